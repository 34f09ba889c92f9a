#include "formats/jpeg/jpeg_source.h"

#include <cstdint>

#include <jerror.h>

#include "image/fileio.h"

// The stdio source's buffer size, so that the library sees its data in the
// same pieces.
constexpr size_t JPEG_SOURCE_BUFFER = 4096;

namespace {

struct JpegPositionedSource {
    jpeg_source_mgr pub;
    int descriptor;
    int64_t offset;  // of the next byte to read
    bool start_of_file;
    JOCTET buffer[JPEG_SOURCE_BUFFER];
};

}  // namespace

static JpegPositionedSource* jpg_source_of(j_decompress_ptr codec)
{
    return reinterpret_cast<JpegPositionedSource*>(codec->src);
}

static void jpg_source_init(j_decompress_ptr codec)
{
    jpg_source_of(codec)->start_of_file = true;
}

static boolean jpg_source_fill(j_decompress_ptr codec)
{
    JpegPositionedSource* const src = jpg_source_of(codec);
    size_t got =
        file_read_at_descriptor(src->descriptor, src->offset, src->buffer, JPEG_SOURCE_BUFFER);
    if (got == 0) {
        if (src->start_of_file)
            ERREXIT(codec, JERR_INPUT_EMPTY);
        WARNMS(codec, JWRN_JPEG_EOF);
        // A fake end of image, so that the decoder finishes what it has.
        src->buffer[0] = (JOCTET)0xFF;
        src->buffer[1] = (JOCTET)JPEG_EOI;
        got = 2;
    } else {
        src->offset += (int64_t)got;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    src->start_of_file = false;
    return TRUE;
}

static void jpg_source_skip(j_decompress_ptr codec, long count)
{
    jpeg_source_mgr* const src = codec->src;
    if (count <= 0)
        return;
    while (count > (long)src->bytes_in_buffer) {
        count -= (long)src->bytes_in_buffer;
        (void)jpg_source_fill(codec);
    }
    src->next_input_byte += (size_t)count;
    src->bytes_in_buffer -= (size_t)count;
}

static void jpg_source_term(j_decompress_ptr) {}

void jpg_positioned_src(j_decompress_ptr codec, int descriptor)
{
    if (!codec->src)
        codec->src = static_cast<jpeg_source_mgr*>((*codec->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(codec), JPOOL_PERMANENT, sizeof(JpegPositionedSource)));
    JpegPositionedSource* const src = jpg_source_of(codec);
    src->pub.init_source = jpg_source_init;
    src->pub.fill_input_buffer = jpg_source_fill;
    src->pub.skip_input_data = jpg_source_skip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = jpg_source_term;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->descriptor = descriptor;
    src->offset = 0;
    src->start_of_file = true;
}
