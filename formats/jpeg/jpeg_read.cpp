// JPEG reader through libjpeg, at the library's default decompression
// settings (no scaling; its own DCT method and upsampling). A file that
// decodes to three-component RGB loads as IMG_RGB, a one-component
// greyscale file as IMG_GRAY; CMYK, YCCK and every other component layout
// are refused before any image storage is obtained. Fatal library errors
// answer 0 through the error trap and print nothing; warnings, such as
// compressed data that ends early, are printed by the library on standard
// error and the file still loads, the library completing what is missing.
// A file of several scans (progressive, or a scan per component), whose
// decode holds the coefficients of the whole picture, is refused when they
// would pass the memory limit. The header step can keep the metadata
// markers (APP1, APP2, APP13 and comments) for a JPEG made of the pixels.
//
// A window is read with the library's partial decompression: the columns
// through jpeg_crop_scanline, the rows above and below through
// jpeg_skip_scanlines. Both have edge effects, so the crop is wider than
// the window and the skips keep to the sequences known to give the pixels
// and warnings of a full decode; a sampling layout outside those known
// ones reads every row at full width and keeps the window's part.
//
// The warnings of a full decode need the compressed data read to its end,
// below the window too. In a single-scan file that means entropy-decoding
// every row below it; a second decoder does so beside the window's, reading
// the same open file by position, over the whole file as the run-through,
// and the warnings are its own. The header step and the window read share
// one decoder on the file's stream.
#include "formats/jpeg/jpeg.h"

#include <pthread.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "formats/jpeg/jpeg_memory.h"
#include "formats/jpeg/jpeg_source.h"
#include "formats/jpeg/jpeg_trap.h"
#include "image/buffer.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"
#include "image/rows.h"


// Columns a crop keeps beyond the window. Fancy upsampling blends each
// chroma sample with its neighbours and, at the edges of a crop, repeats
// the edge sample instead: the first column of a crop and the last two can
// differ from a full decode.
constexpr int JPEG_CROP_LEFT = 1;
constexpr int JPEG_CROP_RIGHT = 2;
// Progressive files are block-smoothed while coefficients are not fully
// refined: each block borrows the DC values of two blocks on either side,
// and the first two blocks of a crop see repeats of themselves on the left.
// Two iMCUs cover two blocks of every component.
constexpr int JPEG_SMOOTHING_IMCUS = 2;
// A kept marker is kept whole: its length field allows at most this much.
constexpr unsigned int JPEG_MARKER_LIMIT = 0xFFFF;
// What the program holds outside the decoder whatever the picture: its
// code, libraries and main stack (under 8 MiB), the clip's two bands (up to
// 6 MiB), and the thread that may write beside the reader, with its 8 MiB
// stack and the 64 MiB of address space glibc's malloc reserves for its
// arena. The files this limit holds back, of several scans, have no check
// thread. That is some 86 MiB, rounded up for the library's own buffers.
constexpr int64_t JPEG_MEMORY_ROOM = (int64_t)128 << 20;
// The least a decoder is given, whatever the bounds: enough for the
// coefficients of a progressive picture of some 5 megapixels. A decoder that
// asks for more than the process can then have still fails cleanly, on the
// null answer of its allocation.
constexpr int64_t JPEG_MEMORY_FLOOR = (int64_t)16 << 20;
// The markers a JPEG made of the pixels carries over: Exif and XMP (APP1),
// the ICC profile (APP2), the IPTC record (APP13) and comments. The JFIF
// header (APP0) and Adobe's colour transform (APP14) describe the encoding
// and are the writer's own; other application markers are not kept.
constexpr int JPEG_KEPT_MARKERS[] = {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, JPEG_COM};

// The image kind for a file whose header has been read, or 0 if refused.
static int jpg_kind_of(const jpeg_decompress_struct& codec)
{
    if (codec.num_components == JPEG_COLOR_COMPONENTS && codec.out_color_space == JCS_RGB)
        return IMG_RGB;
    if (codec.num_components == JPEG_GRAY_COMPONENTS && codec.out_color_space == JCS_GRAYSCALE)
        return IMG_GRAY;
    return reason_fail(REASON_JPEG_COLOUR,
                       reason_pair((uint32_t)codec.num_components, codec.jpeg_color_space));
}

// Whether crop and skip are proven for the file's sampling layout: one
// component with equal factors 1 or 2, or luma at 1x1, 2x1, 2x2, 1x2, 4x1
// or 4x2 over 1x1 chroma. Anything else is decoded row by row in full.
static bool jpg_partial_proven(const jpeg_decompress_struct& codec)
{
    const jpeg_component_info* c = codec.comp_info;
    if (codec.num_components == JPEG_GRAY_COMPONENTS)
        return c[0].h_samp_factor == c[0].v_samp_factor && c[0].h_samp_factor <= 2;
    for (int k = 1; k < codec.num_components; k++)
        if (c[k].h_samp_factor != 1 || c[k].v_samp_factor != 1)
            return false;
    const int h = c[0].h_samp_factor, v = c[0].v_samp_factor;
    return (h == 1 || h == 2 || h == 4) && (v == 1 || v == 2);
}

// Narrows the decode to the columns the window needs, with the margins
// above. The library moves the first column down to an iMCU boundary and
// answers where the decoded rows start; *first and *count are the columns
// each decoded row then holds.
static void jpg_crop_columns(jpeg_decompress_struct* codec, ImageWindow window,
                             JDIMENSION* first, JDIMENSION* count)
{
    const int64_t width = codec->output_width;
    const int64_t imcu = (int64_t)codec->max_h_samp_factor * DCTSIZE;
    int64_t left = JPEG_CROP_LEFT;
    if (codec->progressive_mode)
        left += JPEG_SMOOTHING_IMCUS * imcu;
    int64_t start = window.x > left ? window.x - left : 0;
    int64_t end = (int64_t)window.x + window.width + JPEG_CROP_RIGHT;
    if (end > width)
        end = width;
    // Every component keeps at least two samples, else the library changes
    // to another upsampling method for the crop.
    const int64_t narrowest = codec->max_h_samp_factor + 1;
    if (end - start < narrowest) {
        end = start + narrowest < width ? start + narrowest : width;
        start = end > narrowest ? end - narrowest : 0;
    }
    *first = 0;
    *count = (JDIMENSION)width;
    if (start == 0 && end == width)
        return;
    JDIMENSION xoffset = (JDIMENSION)start;
    JDIMENSION columns = (JDIMENSION)(end - start);
    jpeg_crop_scanline(codec, &xoffset, &columns);
    *first = xoffset;
    *count = columns;
}

// Passes over the rows up to `end` without keeping them: one skip, or,
// when `skip` is false, reading each row into `row`. The progress, when
// shown, is that of a row loop.
static int jpg_pass_rows(jpeg_decompress_struct* codec, JDIMENSION end, unsigned char* row,
                         bool skip, bool progress)
{
    const JDIMENSION rows = codec->output_height;
    if (skip) {
        const JDIMENSION at = codec->output_scanline;
        if (end <= at)
            return IMG_OK;
        if (progress)
            show_progress_rows(at, end, rows);
        jpeg_skip_scanlines(codec, end - at);
        return codec->output_scanline == end ? IMG_OK : 0;
    }
    while (codec->output_scanline < end) {
        if (progress)
            show_progress(progress_percent(codec->output_scanline, rows));
        JSAMPROW target = row;
        if (jpeg_read_scanlines(codec, &target, 1) != 1)
            return 0;
    }
    return IMG_OK;
}

// Passes over the rows from the current one to the end of the picture so
// that the compressed data is read to its end, as a full decode reads it:
// a skip that reaches the last row takes a shortcut that reads no more
// data (and so misses the warning of a file cut short), so the last row is
// read. A skip that starts inside a row group (two rows at the most common
// vertical sampling) puts the library's row-group count out of step, so
// the rows up to the next group boundary are read first.
static int jpg_pass_to_end(jpeg_decompress_struct* codec, unsigned char* row, bool skip,
                           bool progress)
{
    const JDIMENSION rows = codec->output_height;
    if (skip && codec->output_scanline + 1 < rows) {
        const JDIMENSION group = (JDIMENSION)codec->max_v_samp_factor;
        const JDIMENSION boundary = (codec->output_scanline + group - 1) / group * group;
        if (boundary + 1 < rows) {
            if (!jpg_pass_rows(codec, boundary, row, false, progress) ||
                !jpg_pass_rows(codec, rows - 1, row, true, progress))
                return 0;
        }
    }
    return jpg_pass_rows(codec, rows, row, false, progress);
}

// Decodes the next band.height rows of a window `width` columns wide into
// the band's planes. Each decoded row holds the columns from `offset` on;
// colour rows are split into the planes, grey rows copied. A row that spans
// exactly the window lands straight in the grey plane.
static int jpg_read_band_rows(jpeg_decompress_struct* codec, const Image& band, unsigned char* row,
                              size_t offset)
{
    const JDIMENSION rows = codec->output_height;
    const bool direct =
        band.kind == IMG_GRAY && offset == 0 && codec->output_width == (JDIMENSION)band.width;
    for (int k = 0; k < band.height; k++) {
        show_progress(progress_percent(codec->output_scanline, rows));
        const size_t start = (size_t)k * (size_t)band.width;
        JSAMPROW target = direct ? band.plane0 + start : row;
        if (jpeg_read_scanlines(codec, &target, 1) != 1)
            return 0;
        if (band.kind == IMG_RGB)
            row_split3(row + JPEG_COLOR_COMPONENTS * offset, band.width, PIXEL_RGB,
                       band.plane0 + start, band.plane1 + start, band.plane2 + start);
        else if (!direct)
            memcpy(band.plane0 + start, row + offset, (size_t)band.width);
    }
    return IMG_OK;
}

// The decoder's share of a bound on the whole process's memory: half, the
// other half for what scales with the picture beside it (a clip held whole,
// a colour count), less JPEG_MEMORY_ROOM for what the program holds whatever
// the picture.
static int64_t jpg_memory_share(int64_t bound)
{
    return bound / 2 - JPEG_MEMORY_ROOM;
}

// JPEG_MEMORY_LIMIT, or the decoder's share of the physical memory or of
// the process's own limits if that is less; never below JPEG_MEMORY_FLOOR.
static long jpg_memory_limit()
{
    int64_t limit = JPEG_MEMORY_LIMIT;
    for (int64_t bound : {jpg_physical_memory(), jpg_process_memory_limit()}) {
        if (bound > 0 && jpg_memory_share(bound) < limit)
            limit = jpg_memory_share(bound);
    }
    if (limit < JPEG_MEMORY_FLOOR)
        limit = JPEG_MEMORY_FLOOR;
    return limit < LONG_MAX ? (long)limit : LONG_MAX;
}

// Creates the codec object and reads the header, from `file`'s stream or,
// without one, by position from the file below `descriptor`: the image
// kind, or 0 if the layout is refused. With `keep_markers` the metadata
// markers are kept whole in the codec's marker list, in file order.
static int jpg_read_header(jpeg_decompress_struct* codec, FILE* file, int descriptor,
                           bool keep_markers)
{
    jpeg_create_decompress(codec);
    // A window of a progressive file still costs the coefficients of the
    // whole picture, obtained before the first row. Without a backing store
    // the library refuses a file whose buffers would pass the limit.
    codec->mem->max_memory_to_use = jpg_memory_limit();
#ifdef FRAMSEL_FUZZ_MAX_PLANE
    // Fuzzing builds cap them as they cap the planes.
    codec->mem->max_memory_to_use = 1024L * FRAMSEL_FUZZ_MAX_PLANE;
#endif
    if (keep_markers)
        for (int code : JPEG_KEPT_MARKERS)
            jpeg_save_markers(codec, code, JPEG_MARKER_LIMIT);
    if (file)
        jpeg_stdio_src(codec, file);
    else
        jpg_positioned_src(codec, descriptor);
    jpeg_read_header(codec, TRUE);
    return jpg_kind_of(*codec);
}

// Copies the markers the header read kept into one block:
// the records, then the payloads.
static int jpg_markers_copy(const jpeg_decompress_struct& codec, JpegMarkers* markers)
{
    int count = 0;
    size_t bytes = 0;
    for (jpeg_saved_marker_ptr m = codec.marker_list; m; m = m->next) {
        count++;
        bytes += sizeof(JpegMarker) + m->data_length;
    }
    if (count == 0)
        return IMG_OK;
    unsigned char* const block = buffer_alloc(bytes);
    if (!block)
        return 0;
    JpegMarker* const list = reinterpret_cast<JpegMarker*>(block);
    unsigned char* payload = block + sizeof(JpegMarker) * (size_t)count;
    int k = 0;
    for (jpeg_saved_marker_ptr m = codec.marker_list; m; m = m->next, k++) {
        memcpy(payload, m->data, m->data_length);
        list[k] = JpegMarker{m->marker, m->data_length, payload};
        payload += m->data_length;
    }
    markers->list = list;
    markers->count = count;
    return IMG_OK;
}

void jpg_markers_free(JpegMarkers* markers)
{
    free(markers->list);
    markers->list = nullptr;
    markers->count = 0;
}

// The second decoder of a window read: the run-through of the same file,
// by position through its descriptor, in a thread of its own with its own
// trap, showing no progress. `quiet`
// when the window's decoder has printed a warning of the header already:
// the library prints only the first warning of a decode.
struct JpegCheck {
    JpegErrorTrap trap;
    int descriptor;
    bool quiet;
    pthread_t thread;
    volatile int started;  // IMG_OK once the thread runs: it must be joined
    int ok;
    Reason reason;  // why it failed, handed to the reader's thread at the join
};

// One read: the codec object from its header to the end of its decode,
// and the trap its library calls run under. A window's decode spans the
// calls from jpg_rows_begin to jpg_rows_end, its check running beside it.
struct JpegReader {
    JpegErrorTrap trap;
    jpeg_decompress_struct codec;
    int kind;
    bool begun;  // a window's decode or a pass has been started
    // The decode has failed or ended: after a long jump the codec's state
    // is unusable, so nothing but its destruction calls the library again.
    bool stopped;
    ImageWindow window;
    int given;      // rows of the window decoded so far
    bool partial;   // crop and skip are used
    bool checked;   // the check reads the data below the window
    size_t offset;  // where the window starts in each decoded row
    unsigned char* row;
    JpegCheck check;
};

// Warnings of the window's decoder once the check prints them instead.
static void jpg_emit_nothing(j_common_ptr, int) {}

// Decodes every row of a codec whose header has been read, keeping none,
// so that the compressed data is read to its end as a full decode reads it.
// `row` reports the buffer obtained, for the caller to release on every way
// out.
static int jpg_decode_through(jpeg_decompress_struct* codec, unsigned char* volatile* row,
                              bool progress)
{
    jpeg_start_decompress(codec);
    if (codec->output_width != codec->image_width || codec->output_height != codec->image_height)
        return 0;
    *row = buffer_alloc((size_t)codec->output_components * codec->output_width);
    if (!*row)
        return 0;
    if (!jpg_pass_to_end(codec, *row, jpg_partial_proven(*codec), progress))
        return 0;
    jpeg_finish_decompress(codec);
    return IMG_OK;
}

// The check's decode, run with its trap armed.
static int jpg_check_run(JpegCheck* check)
{
    // Zeroed so that destroying it is safe however early the trap fires.
    jpeg_decompress_struct codec = {};
    unsigned char* volatile row = nullptr;
    volatile int ok = 0;
    codec.err = &check->trap.manager;
    if (setjmp(check->trap.jump) == 0)
        ok = jpg_read_header(&codec, nullptr, check->descriptor, false) &&
             jpg_decode_through(&codec, &row, false);
    jpeg_destroy_decompress(&codec);
    free(row);
    return ok;
}

static void* jpg_check_main(void* arg)
{
    JpegCheck* check = static_cast<JpegCheck*>(arg);
    jpg_trap_reset(&check->trap);
    if (check->quiet)
        check->trap.manager.emit_message = jpg_emit_nothing;
    check->ok = jpg_check_run(check);
    check->reason = reason_take();
    return nullptr;
}

// Starts the check of a single-scan file if the window leaves rows below
// it and a second processor can run it; from then on the check prints the
// warnings. Answers whether it runs. Without it the decode passes over the
// rows below itself, to the same pixels, progress and warnings.
static bool jpg_start_check(jpeg_decompress_struct* codec, ImageWindow window, JpegCheck* check)
{
    const bool single_scan =
        !codec->progressive_mode && codec->comps_in_scan == codec->num_components;
    if (!single_scan || (JDIMENSION)window.y + window.height >= codec->image_height ||
        !jpg_cores_to_spare())
        return false;
    check->quiet = codec->err->num_warnings != 0;
    if (pthread_create(&check->thread, nullptr, jpg_check_main, check) != 0)
        return false;
    check->started = IMG_OK;
    codec->err->emit_message = jpg_emit_nothing;
    return true;
}

// Joins the check if it runs; answers whether it succeeded, IMG_OK when
// there is none.
static int jpg_join_check(JpegCheck* check)
{
    if (!check->started)
        return IMG_OK;
    pthread_join(check->thread, nullptr);
    check->started = 0;
    if (!check->ok)
        reason_keep(check->reason);
    return check->ok;
}

// The start of the decode of the reader's window on a codec whose header
// has been read, up to the window's first row, run with the trap armed.
// What it obtains is kept in the reader, which releases it on every way
// out, a long jump included.
static int jpg_begin_window(JpegReader* reader)
{
    jpeg_decompress_struct* const codec = &reader->codec;
    const ImageWindow window = reader->window;
    if (!image_window_inside(window, (int)codec->image_width, (int)codec->image_height))
        return 0;
    reader->partial = jpg_partial_proven(*codec);
    reader->checked = reader->partial && jpg_start_check(codec, window, &reader->check);

    jpeg_start_decompress(codec);
    // The window was placed by the header's size; the decoded rows must
    // have it.
    if (codec->output_width != codec->image_width || codec->output_height != codec->image_height)
        return 0;
    JDIMENSION first = 0;
    JDIMENSION columns = codec->output_width;
    if (reader->partial)
        jpg_crop_columns(codec, window, &first, &columns);
    reader->offset = (size_t)(window.x - (int)first);
    reader->row = buffer_alloc((size_t)codec->output_components * columns);
    if (!reader->row)
        return 0;
    return jpg_pass_rows(codec, (JDIMENSION)window.y, reader->row, reader->partial, true);
}

// The rows below the window and the end of the decode, run with the trap
// armed.
static int jpg_end_window(JpegReader* reader)
{
    jpeg_decompress_struct* const codec = &reader->codec;
    if (reader->checked) {
        // The check reads the data below; the skip to the end reads none.
        const JDIMENSION rows = codec->output_height;
        show_progress_rows(codec->output_scanline, rows, rows);
        jpeg_skip_scanlines(codec, rows - codec->output_scanline);
    } else if (!jpg_pass_to_end(codec, reader->row, reader->partial, true)) {
        return 0;
    }
    jpeg_finish_decompress(codec);
    return IMG_OK;
}

void jpg_close(JpegReader* reader)
{
    if (!reader)
        return;
    jpg_join_check(&reader->check);
    free(reader->row);
    jpeg_destroy_decompress(&reader->codec);
    delete reader;
}

int jpg_open(FILE* file, JpegReader** out, ImageInfo* info, JpegMarkers* markers)
{
    *out = nullptr;
    // Value-initialised, so that destroying the codec is safe however early
    // the trap fires.
    JpegReader* const reader = new (std::nothrow) JpegReader();
    if (!reader)
        return reason_fail(REASON_NO_MEMORY, sizeof(JpegReader));
    reader->check.descriptor = fileno(file);
    reader->codec.err = jpg_trap_reset(&reader->trap);
    volatile int kind = 0;
    if (setjmp(reader->trap.jump) == 0)
        kind = jpg_read_header(&reader->codec, file, -1, markers != nullptr);
    // The marker list lives in the codec object's memory.
    if (!kind || (markers && !jpg_markers_copy(reader->codec, markers))) {
        jpg_close(reader);
        return 0;
    }
    reader->kind = kind;
    info->width = (int)reader->codec.image_width;
    info->height = (int)reader->codec.image_height;
    info->kind = kind;
    info->ends_early = 0;
    *out = reader;
    return IMG_OK;
}

int jpg_rows_begin(JpegReader* reader, ImageWindow window)
{
    if (reader->begun)
        return 0;
    reader->begun = true;
    reader->window = window;
    volatile int ok = 0;
    if (setjmp(reader->trap.jump) == 0)
        ok = jpg_begin_window(reader);
    if (!ok)
        reader->stopped = true;
    return ok;
}

int jpg_rows(JpegReader* reader, Image band)
{
    if (!reader->begun || reader->stopped)
        return 0;
    const ImageWindow& window = reader->window;
    if (band.kind != reader->kind || band.width != window.width || band.height < 1 ||
        band.height > window.height - reader->given) {
        reader->stopped = true;
        return 0;
    }
    volatile int ok = 0;
    if (setjmp(reader->trap.jump) == 0)
        ok = jpg_read_band_rows(&reader->codec, band, reader->row, reader->offset);
    if (!ok)
        reader->stopped = true;
    else
        reader->given += band.height;
    return ok;
}

int jpg_rows_end(JpegReader* reader)
{
    volatile int ok = 0;
    // A window not given whole ends as a failed decode, without the library.
    if (reader->begun && !reader->stopped && reader->given == reader->window.height) {
        if (setjmp(reader->trap.jump) == 0)
            ok = jpg_end_window(reader);
    }
    reader->stopped = true;
    free(reader->row);
    reader->row = nullptr;
    if (!jpg_join_check(&reader->check))
        ok = 0;
    return ok;
}

int jpg_pass(JpegReader* reader)
{
    if (reader->begun)
        return 0;
    reader->begun = true;
    reader->stopped = true;
    unsigned char* volatile row = nullptr;
    volatile int ok = 0;
    if (setjmp(reader->trap.jump) == 0)
        ok = jpg_decode_through(&reader->codec, &row, true);
    free(row);
    return ok;
}
