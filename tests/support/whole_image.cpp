#include "tests/support/whole_image.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/progress.h"
#include "quantize/quantize.h"
#include "save/safe_save.h"
#include "save/target.h"

int load_read_window(ImageReader* reader, Image* image, ImageWindow window, int* ends_early)
{
    if (ends_early)
        *ends_early = 0;
    if (!image_window_inside(window, reader->info.width, reader->info.height) ||
        !image_alloc(image, window.width, window.height, reader->info.kind))
        return 0;
    int cut = 0;
    const bool begun = load_rows_begin(reader, window, image->palette) != 0;
    const bool read = begun && load_rows(reader, 0, *image) != 0;
    const bool ended = begun && load_rows_end(reader, &cut) != 0;
    if (!read || !ended) {
        image_free(image);
        return 0;
    }
    image->valid = IMG_OK;
    if (ends_early)
        *ends_early = cut;
    return IMG_OK;
}

int load_image_as(const Codec* codec, const char* name, Image* image, int width, int height)
{
    ImageReader reader{};
    ReadOptions options{};
    options.width = width;
    options.height = height;
    if (!load_open_as(codec, name, &reader, options))
        return 0;
    const ImageWindow whole = {0, 0, reader.info.width, reader.info.height};
    const int ok = load_read_window(&reader, image, whole);
    load_close(&reader);
    return ok;
}

int load_image(const char* name, Image* image, int width, int height)
{
    return load_image_as(format_of(name), name, image, width, height);
}

int write_image(const Codec* codec, FILE* file, Image image, const JpegMarkers* markers,
                int quality)
{
    if (!image.valid || !codec->accepts(image))
        return 0;
    std::unique_ptr<QuantizeCounts, void (*)(void*)> counts(nullptr, free);
    if (save_rows_counted(codec, image.kind)) {
        counts.reset(static_cast<QuantizeCounts*>(calloc(1, sizeof(QuantizeCounts))));
        if (!counts)
            return 0;
        quantize_count(counts.get(), image);
    }
    const WriteOptions options = {markers, counts.get(), quality, false};
    ImageWriter writer{};
    if (!save_rows_open(codec, file, image, options, &writer))
        return 0;
    // A writer of planes gets the picture whole, which goes on any stream;
    // the others get bands in their order.
    const int step = codec->rows_written == ROWS_PLANES
                         ? image.height
                         : image_band_rows(image.width, image.height, image.kind);
    int ok = IMG_OK;
    for (int done = 0; ok && done < image.height; done += step) {
        const int rows = image.height - done < step ? image.height - done : step;
        const int first = codec->rows_written == ROWS_BOTTOM_UP ? image.height - done - rows : done;
        ok = save_rows(&writer, first, image_band(image, first, rows));
    }
    return save_rows_close(&writer, ok);
}

int save_image(const char* name, Image image, const JpegMarkers* markers)
{
    const Codec* const codec = format_of(name);
    if (!image.valid || !codec->accepts(image))
        return 0;
    SaveTarget target;
    save_target_find(name, &target);
    SafeSave save;
    FILE* file = safe_save_begin(&target, &save);
    if (!file)
        return 0;
    const int written = write_image(codec, file, image, markers);
    return safe_save_end(&save, file, written);
}

int quantize_popularity(Image* out, Image source, int colour_count, int first_index)
{
    if (!source.valid || source.kind != IMG_RGB || colour_count < 1 || colour_count > 256 ||
        first_index < 0 || first_index > 256 - colour_count)
        return 0;
    std::unique_ptr<QuantizeCounts, void (*)(void*)> counts(
        static_cast<QuantizeCounts*>(calloc(1, sizeof(QuantizeCounts))), free);
    std::unique_ptr<unsigned char, void (*)(void*)> map(
        static_cast<unsigned char*>(malloc(QUANTIZE_BINS)), free);
    if (!counts || !map)
        return 0;
    // The output is obtained before any pixel is read: a refusal shows the
    // choice's first step, then idle.
    if (!image_alloc(out, source.width, source.height, IMG_INDEXED)) {
        show_progress(1);
        show_progress(0);
        return 0;
    }
    out->valid = IMG_OK;
    quantize_count(counts.get(), source);
    quantize_choose(*counts, colour_count, first_index, out->palette, map.get());
    quantize_map(map.get(), source, out->plane0);
    return IMG_OK;
}

int image_copy_region(Image* destination, Image source, int x, int y, int w, int h)
{
    if (!source.valid || x < 0 || y < 0 || w <= 0 || h <= 0)
        return 0;
    if ((int64_t)x + w > source.width || (int64_t)y + h > source.height)
        return 0;
    if (!image_alloc(destination, w, h, source.kind))
        return 0;
    destination->valid = IMG_OK;
    unsigned char* const to[3] = {destination->plane0, destination->plane1, destination->plane2};
    const unsigned char* const from[3] = {source.plane0, source.plane1, source.plane2};
    for (int p = 0; p < (source.kind == IMG_RGB ? 3 : 1); p++)
        for (int r = 0; r < h; r++)
            memcpy(to[p] + (size_t)r * w, from[p] + ((size_t)(y + r) * source.width + x), w);
    if (source.kind == IMG_INDEXED)
        memcpy(destination->palette, source.palette, IMG_PALETTE_BYTES);
    return IMG_OK;
}
