// TIFF reader through libtiff, for the files the reader by hand refuses on
// their variant: any compression libtiff decodes but old-style JPEG (6);
// strips or tiles; grey of 1, 2, 4 or 8 bits (BlackIsZero or WhiteIsZero);
// palette of 1, 2, 4 or 8 bits; 8-bit RGB with the samples together or in
// planes, and YCbCr JPEG decoded to RGB; one extra sample of 8-bit alpha,
// read only when it is opaque everywhere in the clip; BigTIFF; either byte
// order; the first page. 16-bit and floating-point samples, CMYK and other
// colour spaces, and more than one extra sample are refused.
//
// Only the strips and tiles the window meets are decoded, one strip (or one
// row of tiles) at a time, several side by side where the processors
// allow; a strip whose rows are too many to hold decoded is decoded a row
// at a time. libtiff reads the already open file by position and prints
// nothing: its first message is kept for the reason.
#include "formats/tiff/tiff_libtiff.h"

#include <cstdarg>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include <pthread.h>

#include <tiffio.h>

#include "image/buffer.h"
#include "image/fileio.h"
#include "image/processors.h"
#include "image/progress.h"
#include "image/reason.h"
#include "image/rows.h"

// The largest block libtiff may ask for at once: 8 MiB. It bounds what the
// directory makes libtiff allocate (the lists of strip or tile offsets and
// byte counts, 8 bytes an entry, so a million strips or tiles; colour maps;
// other tags' values) and the decoders' state, so that a forged header
// that declares a huge list is refused at the allocation instead of costing
// memory. A strip's compressed bytes are held whole while it is decoded;
// libtiff sizes that buffer from the strip's byte count cut to what the
// file holds, so a small file cannot make it large.
constexpr tmsize_t TIFF_LIB_MAX_ALLOC = (tmsize_t)8 << 20;

// Strips decoded whole up to this many bytes, of all planes together; the
// rows of a larger strip (a picture stored as one strip, say) are decoded
// one at a time, though libtiff still holds its compressed bytes whole.
constexpr tmsize_t TIFF_LIB_WHOLE_STRIP = (tmsize_t)4 << 20;

// Strips and tiles are decoded side by side by up to this many lanes,
// where the process has the processors, the window meets more than one
// strip or tile at a time, and the lanes' own chunks together stay within
// TIFF_LIB_LANE_BYTES.
constexpr unsigned TIFF_LIB_LANES = 8;
constexpr size_t TIFF_LIB_LANE_BYTES = (size_t)6 << 20;

// Compression libtiff names old-style JPEG: decoders do not agree on it.
constexpr unsigned TIFF_COMPRESSION_OLD_JPEG = 6;

// The version number of a BigTIFF file, whose offsets are of 64 bits.
constexpr int64_t TIFF_LIB_VERSION_BIG = 43;

// The name libtiff is given for the file, which it puts before messages.
constexpr const char* TIFF_LIB_NAME = "input";

static thread_local char tiff_lib_reason_text[sizeof(TiffLibMessage::text)];

const char* tiff_lib_reason_message()
{
    return tiff_lib_reason_text;
}

bool tiff_lib_takes(ReasonCode code, int64_t value)
{
    switch (code) {
    case REASON_TIFF_VERSION: return value == TIFF_LIB_VERSION_BIG;
    case REASON_TIFF_BITS:
    case REASON_TIFF_NO_BITS:
    case REASON_TIFF_COMPRESSION:
    case REASON_TIFF_PHOTOMETRIC:
    case REASON_TIFF_SAMPLES:
    case REASON_TIFF_PLANAR:
    case REASON_TIFF_NO_STRIPS: return true;
    default: return false;
    }
}

// The first error a file gives is kept, or until one comes its first
// warning; none is printed.
static void tiff_lib_keep(TiffLibMessage* m, bool error, const char* format, va_list args)
{
    if (m->error || (m->kept && !error))
        return;
    vsnprintf(m->text, sizeof m->text, format, args);
    m->kept = true;
    m->error = error;
    // Many messages begin with the name the file was opened under.
    const size_t lead = strlen(TIFF_LIB_NAME);
    if (strncmp(m->text, TIFF_LIB_NAME, lead) == 0 && m->text[lead] == ':' &&
        m->text[lead + 1] == ' ')
        memmove(m->text, m->text + lead + 2, strlen(m->text + lead + 2) + 1);
}

static int tiff_lib_error(TIFF*, void* user, const char*, const char* format, va_list args)
{
    tiff_lib_keep(static_cast<TiffLibMessage*>(user), true, format, args);
    return 1;
}

static int tiff_lib_warning(TIFF*, void* user, const char*, const char* format, va_list args)
{
    tiff_lib_keep(static_cast<TiffLibMessage*>(user), false, format, args);
    return 1;
}

// A refusal that quotes the library's first message.
static int tiff_lib_fail(const TiffLibMessage& m)
{
    if (reason_get().code == REASON_NONE)
        snprintf(tiff_lib_reason_text, sizeof tiff_lib_reason_text, "%s",
                 m.kept ? m.text : "the library gives no reason");
    return reason_fail(REASON_TIFF_LIBRARY);
}

// libtiff's file: the open stream's descriptor, read by position so that
// the stream's own place and buffer are left alone.
struct TiffLibFile {
    int descriptor;
    int64_t size;
    int64_t at;
};

static tmsize_t tiff_lib_read(thandle_t handle, void* buffer, tmsize_t n)
{
    TiffLibFile* const f = static_cast<TiffLibFile*>(handle);
    if (n <= 0 || f->at < 0)
        return 0;
    const size_t got = file_read_at_descriptor(f->descriptor, f->at, buffer, (size_t)n);
    f->at += (int64_t)got;
    return (tmsize_t)got;
}

static tmsize_t tiff_lib_write(thandle_t, void*, tmsize_t)
{
    return -1;
}

static toff_t tiff_lib_seek(thandle_t handle, toff_t offset, int whence)
{
    TiffLibFile* const f = static_cast<TiffLibFile*>(handle);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->size;
    const int64_t to = base + (int64_t)offset;
    if (to < 0)
        return (toff_t)-1;
    f->at = to;
    return (toff_t)to;
}

static int tiff_lib_close_file(thandle_t)
{
    return 0;
}

static toff_t tiff_lib_size(thandle_t handle)
{
    return (toff_t) static_cast<TiffLibFile*>(handle)->size;
}

static int tiff_lib_map(thandle_t, void**, toff_t*)
{
    return 0;
}

static void tiff_lib_unmap(thandle_t, void*, toff_t) {}

// The file record behind the handle's client data is released with it.
void tiff_lib_close(TiffLibReader* reader)
{
    if (reader->tif) {
        TiffLibFile* const f = static_cast<TiffLibFile*>(TIFFClientdata(reader->tif));
        TIFFClose(reader->tif);
        delete f;
        reader->tif = nullptr;
    }
}

// libtiff's process-wide handlers print to standard error; a message that
// does not reach the file's own handlers above (one of a call made without
// the file) is dropped instead.
static bool tiff_lib_quiet()
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
}

static TIFF* tiff_lib_client_open(FILE* file, TiffLibMessage* message)
{
    static const bool quiet = tiff_lib_quiet();
    (void)quiet;
    const int64_t size = file_size(file);
    if (size < 0)
        return nullptr;
    TiffLibFile* const f = new (std::nothrow) TiffLibFile{fileno(file), size, 0};
    TIFFOpenOptions* const options = TIFFOpenOptionsAlloc();
    if (!f || !options) {
        delete f;
        TIFFOpenOptionsFree(options);
        reason_fail(REASON_NO_MEMORY);
        return nullptr;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, TIFF_LIB_MAX_ALLOC);
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_lib_error, message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_lib_warning, message);
    // "m": no mapping of the file, which is read through the calls above.
    TIFF* const tif = TIFFClientOpenExt(TIFF_LIB_NAME, "rm", f, tiff_lib_read, tiff_lib_write,
                                        tiff_lib_seek, tiff_lib_close_file, tiff_lib_size,
                                        tiff_lib_map, tiff_lib_unmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        delete f;
    return tif;
}

// A colour map of 16-bit values, narrowed to the palette's bytes: the high
// byte of each, unless no value reaches 256, a map written with 8-bit
// values, which are taken as they are.
static void tiff_lib_palette(const uint16_t* red, const uint16_t* green, const uint16_t* blue,
                             unsigned entries, unsigned char* palette)
{
    bool eight = true;
    for (unsigned i = 0; i < entries; i++)
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
            eight = false;
    const int shift = eight ? 0 : 8;
    memset(palette, 0, IMG_PALETTE_BYTES);
    for (unsigned i = 0; i < entries; i++) {
        palette[3 * i] = (unsigned char)(red[i] >> shift);
        palette[3 * i + 1] = (unsigned char)(green[i] >> shift);
        palette[3 * i + 2] = (unsigned char)(blue[i] >> shift);
    }
}

// Reads the directory's fields and checks that the image model holds the
// picture.
static int tiff_lib_checked(TIFF* tif, TiffLibReader* r)
{
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    uint16_t photometric = 0, compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return tiff_lib_fail(r->message);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return tiff_lib_fail(r->message);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return reason_fail(REASON_TIFF_SIZE, reason_pair(width, height));
    if (compression == TIFF_COMPRESSION_OLD_JPEG || !TIFFIsCODECConfigured(compression))
        return reason_fail(REASON_TIFF_COMPRESSION, compression);
    if (format == SAMPLEFORMAT_IEEEFP)
        return reason_fail(REASON_TIFF_FLOAT);
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
        return reason_fail(REASON_TIFF_DEPTH, bits);

    // YCbCr is read only as JPEG decodes it, to RGB, which libtiff does for
    // samples together alone: in planes it would give the Y, Cb and Cr
    // planes as they are.
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG &&
        planar == PLANARCONFIG_SEPARATE)
        return reason_fail(REASON_TIFF_YCBCR_PLANES);
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            return tiff_lib_fail(r->message);
        photometric = PHOTOMETRIC_RGB;
    }
    unsigned colour;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: r->kind = IMG_GRAY; colour = 1; break;
    case PHOTOMETRIC_PALETTE: r->kind = IMG_INDEXED; colour = 1; break;
    case PHOTOMETRIC_RGB: r->kind = IMG_RGB; colour = 3; break;
    default: return reason_fail(REASON_TIFF_PHOTOMETRIC, photometric);
    }
    if (samples < colour)
        return reason_fail(REASON_TIFF_SAMPLES, samples);
    if (samples > colour + 1)
        return reason_fail(REASON_TIFF_EXTRA, samples - colour);
    const bool eight_only = r->kind == IMG_RGB || samples > colour;
    if (bits != 8 && (eight_only || (bits != 1 && bits != 2 && bits != 4)))
        return reason_fail(REASON_TIFF_DEPTH, bits);
    if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE)
        return reason_fail(REASON_TIFF_PLANAR, planar);

    r->width = (int)width;
    r->height = (int)height;
    r->bits = bits;
    r->samples = samples;
    r->alpha = samples > colour;
    r->separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    r->invert = photometric == PHOTOMETRIC_MINISWHITE;
    r->tiled = TIFFIsTiled(tif) != 0;
    if (r->tiled) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        if (tw == 0 || tl == 0 || TIFFTileSize(tif) <= 0)
            return tiff_lib_fail(r->message);
        r->block_width = tw;
        r->block_rows = tl;
    } else {
        uint32_t rows_per_strip = height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        r->block_width = width;
        r->block_rows = rows_per_strip == 0 || rows_per_strip > height ? height : rows_per_strip;
        const tmsize_t strip = TIFFStripSize(tif);
        if (strip <= 0 || TIFFScanlineSize(tif) <= 0)
            return tiff_lib_fail(r->message);
        r->whole_strips = strip * (r->separate ? (tmsize_t)samples : 1) <= TIFF_LIB_WHOLE_STRIP;
    }
    if (r->kind == IMG_INDEXED) {
        uint16_t *red, *green, *blue;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
            return tiff_lib_fail(r->message);
        tiff_lib_palette(red, green, blue, 1u << bits, r->palette);
    }
    return IMG_OK;
}

int tiff_lib_open(FILE* file, TiffLibReader* reader, ImageInfo* info)
{
    reader->file = file;
    reader->message = TiffLibMessage{};
    reader->file_bytes = file_size(file);
    reader->tif = tiff_lib_client_open(file, &reader->message);
    if (!reader->tif)
        return tiff_lib_fail(reader->message);
    if (!tiff_lib_checked(reader->tif, reader)) {
        tiff_lib_close(reader);
        return 0;
    }
    info->width = reader->width;
    info->height = reader->height;
    info->kind = reader->kind;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(reader->tif, TIFFTAG_COMPRESSION, &compression);
    info->decodes = compression != COMPRESSION_NONE;
    // As the reader by hand does: a strip or tile that lies past the end of
    // the file, or that the file lists with no bytes, is said at the start.
    // Strips and tiles that lie in the file but do not decode give black
    // pixels without a word, unless the file is cut while it is read.
    const uint64_t bytes = (uint64_t)reader->file_bytes;
    const uint32_t striles = reader->tiled ? TIFFNumberOfTiles(reader->tif)
                                           : TIFFNumberOfStrips(reader->tif);
    info->ends_early = 0;
    for (uint32_t k = 0; k < striles && !info->ends_early; k++) {
        const uint64_t at = TIFFGetStrileOffset(reader->tif, k);
        const uint64_t count = TIFFGetStrileByteCount(reader->tif, k);
        info->ends_early = count == 0 || at > bytes || count > bytes - at;
    }
    // libtiff's count stops at a loop in the chain of directories.
    const tdir_t pages = TIFFNumberOfDirectories(reader->tif);
    info->more_pages = pages > 1 ? (int)(pages - 1 > INT32_MAX ? INT32_MAX : pages - 1) : 0;
    return IMG_OK;
}

// The chunk's bytes for the window: a strip or a row of a plane's strips
// of each plane, or the tiles of a tile row that the window meets.
static int tiff_lib_chunk_alloc(TiffLibRows* rows)
{
    TiffLibReader& r = *rows->reader;
    TIFF* const tif = r.tif;
    const unsigned planes = r.separate ? r.samples : 1;
    if (r.tiled) {
        const uint32_t first = (uint32_t)rows->window.x / r.block_width;
        const uint32_t last = (uint32_t)(rows->window.x + rows->window.width - 1) / r.block_width;
        rows->chunk_x = first * r.block_width;
        rows->pitch = (size_t)TIFFTileRowSize(tif) * (last - first + 1);
        rows->plane_bytes = rows->pitch * r.block_rows;
        rows->tile.reset(buffer_alloc((size_t)TIFFTileSize(tif)));
        if (!rows->tile)
            return reason_fail(REASON_NO_MEMORY, TIFFTileSize(tif));
    } else {
        rows->chunk_x = 0;
        rows->pitch = (size_t)TIFFScanlineSize(tif);
        rows->plane_bytes = rows->pitch * (r.whole_strips ? r.block_rows : 1);
    }
    const int64_t bytes = (int64_t)rows->plane_bytes * planes;
    rows->chunk.reset(buffer_alloc((size_t)bytes));
    return rows->chunk ? IMG_OK : reason_fail(REASON_NO_MEMORY, bytes);
}

// A lane: a handle of its own on the read's file, with the chunk or tile
// it decodes into, and its share of the work at hand. Lane 0 is the read's
// own handle and rows.
struct TiffLibLane {
    TiffLibReader reader;  // the lane's own handle (not lane 0's)
    TiffLibRows own;
    TiffLibRows* rows;     // &own, or the read's for lane 0
    void (*work)(TiffLibLane* lane);
    unsigned index;
    // Strips: picture rows [y_first, y_end) into `band`, whose first row is
    // picture row band_y. Tiles: every count-th (plane, tile) pair of the
    // tile row at `top` into `into`'s chunk, from pair `index`.
    Image band;
    int64_t band_y;
    int64_t y_first;
    int64_t y_end;
    TiffLibRows* into;
    uint32_t top;
    pthread_t thread;
};

struct TiffLibLanes {
    TiffLibLane lane[TIFF_LIB_LANES];
    unsigned count;
};

void TiffLibLanesFree::operator()(TiffLibLanes* lanes) const
{
    for (unsigned i = 1; i < lanes->count; i++)
        tiff_lib_close(&lanes->lane[i].reader);
    delete lanes;
}

static void* tiff_lib_lane_main(void* arg)
{
    TiffLibLane* const lane = static_cast<TiffLibLane*>(arg);
    lane->work(lane);
    return nullptr;
}

// Runs `work` in every lane, lane 0 in this thread; a lane whose thread
// cannot start runs here after it. What a lane could not decode counts as
// the read's.
static void tiff_lib_lanes_run(TiffLibRows* rows, void (*work)(TiffLibLane* lane))
{
    TiffLibLanes& lanes = *rows->lanes;
    bool started[TIFF_LIB_LANES] = {};
    for (unsigned i = 0; i < lanes.count; i++)
        lanes.lane[i].work = work;
    for (unsigned i = 1; i < lanes.count; i++)
        started[i] = pthread_create(&lanes.lane[i].thread, nullptr, tiff_lib_lane_main,
                                    &lanes.lane[i]) == 0;
    work(&lanes.lane[0]);
    for (unsigned i = 1; i < lanes.count; i++) {
        if (started[i])
            pthread_join(lanes.lane[i].thread, nullptr);
        else
            work(&lanes.lane[i]);
        rows->undecoded = rows->undecoded || lanes.lane[i].own.undecoded;
    }
}

// Makes the lanes once, where they pay: strips decoded whole, or tiles,
// with more than one in a band's reach and processors for them. A lane
// that cannot be made leaves the read with fewer; the read never fails
// for want of them, and leaves no reason behind.
static bool tiff_lib_lanes_ready(TiffLibRows* rows)
{
    if (rows->lanes_tried)
        return rows->lanes != nullptr;
    rows->lanes_tried = true;
    const TiffLibReader& r = *rows->reader;
    // Uncompressed strips and tiles are copied, not decoded: lanes would
    // only add their threads' cost.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(r.tif, TIFFTAG_COMPRESSION, &compression);
    if ((!r.tiled && !r.whole_strips) || compression == COMPRESSION_NONE)
        return false;
    const unsigned planes = r.separate ? r.samples : 1;
    // A lane costs its chunk (or tile) and its handle's lists of strip or
    // tile offsets and byte counts, 8 bytes an entry each.
    const uint32_t striles = r.tiled ? TIFFNumberOfTiles(r.tif) : TIFFNumberOfStrips(r.tif);
    const size_t each = (r.tiled ? (size_t)TIFFTileSize(r.tif) : rows->plane_bytes * planes) +
                        (size_t)striles * 16;
    const int usable = processors_usable();
    const size_t processors = usable > 0 ? (size_t)usable : std::thread::hardware_concurrency();
    size_t count = std::min<size_t>(processors, TIFF_LIB_LANES);
    count = std::min(count, 1 + TIFF_LIB_LANE_BYTES / each);
    if (r.tiled) {
        const uint32_t across = (uint32_t)(rows->window.x + rows->window.width - 1) / r.block_width -
                                (uint32_t)rows->window.x / r.block_width + 1;
        count = std::min<size_t>(count, (size_t)across * planes);
    } else if (r.block_rows >= (uint32_t)rows->window.height) {
        count = 1;
    }
    if (count < 2)
        return false;
    TiffLibLanes* const lanes = new (std::nothrow) TiffLibLanes{};
    if (!lanes)
        return false;
    const Reason before = reason_take();
    lanes->lane[0].rows = rows;
    lanes->count = 1;
    for (unsigned i = 1; i < count; i++) {
        TiffLibLane& lane = lanes->lane[i];
        lane.reader.file = r.file;
        lane.reader.file_bytes = r.file_bytes;
        lane.reader.tif = tiff_lib_client_open(r.file, &lane.reader.message);
        if (!lane.reader.tif)
            break;
        // Set up as the read's own handle was, JPEG's colour mode among it.
        if (!tiff_lib_checked(lane.reader.tif, &lane.reader)) {
            tiff_lib_close(&lane.reader);
            break;
        }
        lane.own.reader = &lane.reader;
        lane.own.window = rows->window;
        lane.own.chunk_first = -1;
        lane.own.failed_strip = -1;
        lane.rows = &lane.own;
        if (r.tiled)
            lane.own.tile.reset(buffer_alloc((size_t)TIFFTileSize(r.tif)));
        const bool made = r.tiled ? lane.own.tile != nullptr : tiff_lib_chunk_alloc(&lane.own) != 0;
        lanes->count = i + 1;
        if (!made) {
            lanes->count = i;
            tiff_lib_close(&lane.reader);
            break;
        }
    }
    for (unsigned i = 0; i < lanes->count; i++)
        lanes->lane[i].index = i;
    reason_clear();
    reason_keep(before);
    if (lanes->count < 2) {
        TiffLibLanesFree()(lanes);
        return false;
    }
    rows->lanes.reset(lanes);
    return true;
}

// Decodes into `into`'s chunk, from `rows`'s handle and tile, every
// `step`-th (plane, tile) pair of the tile row at `top` that the window's
// columns meet, from pair `from`.
static void tiff_lib_load_tile_share(TiffLibRows* rows, TiffLibRows* into, uint32_t top,
                                     unsigned from, unsigned step)
{
    TiffLibReader& r = *rows->reader;
    const unsigned planes = r.separate ? r.samples : 1;
    const size_t tile_pitch = (size_t)TIFFTileRowSize(r.tif);
    const tmsize_t tile_bytes = TIFFTileSize(r.tif);
    const uint32_t last_x = (uint32_t)(into->window.x + into->window.width - 1);
    const unsigned across = (last_x - into->chunk_x) / r.block_width + 1;
    for (unsigned n = from; n < across * planes; n += step) {
        const unsigned p = n / across;
        const uint32_t x = into->chunk_x + (n % across) * r.block_width;
        unsigned char* const out =
            into->chunk.get() + into->plane_bytes * p + tile_pitch * (n % across);
        const uint32_t tile = TIFFComputeTile(r.tif, x, top, 0, (uint16_t)p);
        const tmsize_t got = TIFFReadEncodedTile(r.tif, tile, rows->tile.get(), tile_bytes);
        if (got < tile_bytes) {
            rows->undecoded = true;
            memset(rows->tile.get() + (got > 0 ? got : 0), 0,
                   (size_t)(tile_bytes - (got > 0 ? got : 0)));
        }
        for (uint32_t k = 0; k < r.block_rows; k++)
            memcpy(out + into->pitch * k, rows->tile.get() + tile_pitch * k, tile_pitch);
    }
}

static void tiff_lib_lane_tiles(TiffLibLane* lane)
{
    tiff_lib_load_tile_share(lane->rows, lane->into, lane->top, lane->index,
                             lane->into->lanes->count);
}

// Decodes the tile row that holds picture row y into the chunk: the tiles
// the window's columns meet, of every plane, side by side in the lanes.
static void tiff_lib_load_tiles(TiffLibRows* rows, int64_t y)
{
    TiffLibReader& r = *rows->reader;
    const uint32_t top = (uint32_t)(y / r.block_rows) * r.block_rows;
    if (tiff_lib_lanes_ready(rows)) {
        for (unsigned i = 0; i < rows->lanes->count; i++) {
            rows->lanes->lane[i].into = rows;
            rows->lanes->lane[i].top = top;
        }
        tiff_lib_lanes_run(rows, tiff_lib_lane_tiles);
    } else {
        tiff_lib_load_tile_share(rows, rows, top, 0, 1);
    }
    rows->chunk_first = top;
    rows->chunk_rows = r.block_rows;
}

// Decodes the strip that holds picture row y, of every plane, into the
// chunk.
static void tiff_lib_load_strip(TiffLibRows* rows, int64_t y)
{
    TiffLibReader& r = *rows->reader;
    const unsigned planes = r.separate ? r.samples : 1;
    const int64_t top = y / r.block_rows * r.block_rows;
    const int64_t n = r.height - top < r.block_rows ? r.height - top : r.block_rows;
    const tmsize_t want = (tmsize_t)(rows->pitch * (size_t)n);
    for (unsigned p = 0; p < planes; p++) {
        unsigned char* const plane = rows->chunk.get() + rows->plane_bytes * p;
        const uint32_t strip = TIFFComputeStrip(r.tif, (uint32_t)top, (uint16_t)p);
        const tmsize_t got = TIFFReadEncodedStrip(r.tif, strip, plane, want);
        if (got < want) {
            rows->undecoded = true;
            memset(plane + (got > 0 ? got : 0), 0, (size_t)(want - (got > 0 ? got : 0)));
        }
    }
    rows->chunk_first = top;
    rows->chunk_rows = n;
}

// Decodes picture row y of every plane into the chunk, from a strip too
// large to hold. The compressions cannot start inside a strip: the rows
// before y are decoded through, from where libtiff's read of the strip
// stands when that lies at or before y, else from the strip's first row.
// Once a strip's data has run out its later rows are 0, without decoding
// the strip from its start again for each.
static void tiff_lib_load_row(TiffLibRows* rows, int64_t y)
{
    TiffLibReader& r = *rows->reader;
    TIFF* const tif = r.tif;
    const unsigned planes = r.separate ? r.samples : 1;
    const uint32_t top = (uint32_t)(y / r.block_rows) * r.block_rows;
    for (unsigned p = 0; p < planes; p++) {
        unsigned char* const plane = rows->chunk.get() + rows->plane_bytes * p;
        const uint32_t strip = TIFFComputeStrip(tif, (uint32_t)y, (uint16_t)p);
        bool read = (int64_t)strip != rows->failed_strip;
        uint32_t from = top;
        if (TIFFCurrentStrip(tif) == strip && TIFFCurrentRow(tif) <= (uint32_t)y &&
            TIFFCurrentRow(tif) >= top)
            from = TIFFCurrentRow(tif);
        for (uint32_t k = from; read && k <= (uint32_t)y; k++)
            read = TIFFReadScanline(tif, plane, k, (uint16_t)p) >= 0;
        if (!read) {
            rows->failed_strip = strip;
            rows->undecoded = true;
            memset(plane, 0, rows->pitch);
        }
    }
    rows->chunk_first = y;
    rows->chunk_rows = 1;
}

// Holds the window's rows of the strip that holds picture row y, decoded
// from the strip's first row once; the rows above the window go through the
// chunk. A strip whose data runs out leaves the rest of its rows 0: they
// are never written, so a header that declares a huge strip of a few bytes
// costs address space, not memory. Answers whether they are held: without
// the memory they are decoded row by row, and no reason is left behind.
static bool tiff_lib_hold_strip(TiffLibRows* rows, int64_t y)
{
    TiffLibReader& r = *rows->reader;
    TIFF* const tif = r.tif;
    const unsigned planes = r.separate ? r.samples : 1;
    const int64_t top = y / r.block_rows * r.block_rows;
    const int64_t first = std::max<int64_t>(top, rows->window.y);
    const int64_t end = std::min<int64_t>(std::min<int64_t>(top + r.block_rows, r.height),
                                          (int64_t)rows->window.y + rows->window.height);
    const size_t plane_bytes = rows->pitch * (size_t)(end - first);
    const Reason before = reason_take();
    rows->held.reset(buffer_alloc(plane_bytes * planes, true));
    reason_clear();
    reason_keep(before);
    rows->held_rows = 0;
    if (!rows->held)
        return false;
    for (unsigned p = 0; p < planes; p++) {
        unsigned char* const plane = rows->held.get() + plane_bytes * p;
        const uint32_t strip = TIFFComputeStrip(tif, (uint32_t)top, (uint16_t)p);
        bool read = (int64_t)strip != rows->failed_strip;
        int64_t k = top;
        for (; read && k < end; k++) {
            unsigned char* const out = k >= first ? plane + rows->pitch * (size_t)(k - first)
                                                  : rows->chunk.get() + rows->plane_bytes * p;
            read = TIFFReadScanline(tif, out, (uint32_t)k, (uint16_t)p) >= 0;
        }
        if (!read) {
            rows->failed_strip = strip;
            rows->undecoded = true;
            if (k - 1 >= first)
                memset(plane + rows->pitch * (size_t)(k - 1 - first), 0, rows->pitch);
        }
    }
    rows->chunk_first = -1;
    rows->held_plane_bytes = plane_bytes;
    rows->held_first = first;
    rows->held_rows = end - first;
    return true;
}

// Whether reading picture row y a row at a time would decode again rows
// of its strip already decoded: a row above the one libtiff's read stands
// at, or the planes of a picture stored in planes, whose strips take turns.
static bool tiff_lib_decodes_again(const TiffLibRows& rows, int64_t y)
{
    const TiffLibReader& r = *rows.reader;
    if (r.separate)
        return true;
    const uint32_t strip = TIFFComputeStrip(r.tif, (uint32_t)y, 0);
    return TIFFCurrentStrip(r.tif) == strip && TIFFCurrentRow(r.tif) > (uint32_t)y;
}

// The row of picture row y, of plane 0, and in `plane_step` how far its
// next plane lies; the chunk is loaded as needed.
static const unsigned char* tiff_lib_row(TiffLibRows* rows, int64_t y, size_t* plane_step)
{
    if (rows->held_rows > 0 && y >= rows->held_first && y < rows->held_first + rows->held_rows) {
        *plane_step = rows->held_plane_bytes;
        return rows->held.get() + rows->pitch * (size_t)(y - rows->held_first);
    }
    if (rows->chunk_first < 0 || y < rows->chunk_first || y >= rows->chunk_first + rows->chunk_rows) {
        if (rows->reader->tiled)
            tiff_lib_load_tiles(rows, y);
        else if (rows->reader->whole_strips)
            tiff_lib_load_strip(rows, y);
        else if (tiff_lib_decodes_again(*rows, y) && tiff_lib_hold_strip(rows, y))
            return tiff_lib_row(rows, y, plane_step);
        else
            tiff_lib_load_row(rows, y);
    }
    *plane_step = rows->plane_bytes;
    return rows->chunk.get() + rows->pitch * (size_t)(y - rows->chunk_first);
}

// Whether the alpha of the window's row at `row` is all opaque.
static bool tiff_lib_row_opaque(const TiffLibRows& rows, const unsigned char* row,
                                size_t plane_step)
{
    const TiffLibReader& r = *rows.reader;
    const int x = rows.window.x - (int)rows.chunk_x;
    const int w = rows.window.width;
    unsigned char all = 255;
    if (r.separate) {
        const unsigned char* const a = row + plane_step * (r.samples - 1) + x;
        for (int i = 0; i < w; i++)
            all &= a[i];
    } else {
        const unsigned s = r.samples;
        const unsigned char* const a = row + (size_t)x * s + (s - 1);
        for (int i = 0; i < w; i++)
            all &= a[(size_t)i * s];
    }
    return all == 255;
}

int tiff_lib_rows_begin(TiffLibReader* reader, ImageWindow window, unsigned char* palette,
                        TiffLibRows* rows)
{
    if (!image_window_inside(window, reader->width, reader->height))
        return 0;
    rows->reader = reader;
    rows->window = window;
    rows->chunk_first = -1;
    rows->chunk_rows = 0;
    rows->failed_strip = -1;
    rows->undecoded = false;
    rows->shown = 0;
    rows->held_rows = 0;
    rows->lanes.reset();
    rows->lanes_tried = false;
    if (!tiff_lib_chunk_alloc(rows))
        return 0;
    if (reader->kind == IMG_INDEXED && palette)
        memcpy(palette, reader->palette, IMG_PALETTE_BYTES);
    // The window's alpha is read through before the first row is given, so
    // that a read cannot be refused part way.
    if (reader->alpha) {
        for (int64_t y = window.y; y < (int64_t)window.y + window.height; y++) {
            size_t step;
            const unsigned char* const row = tiff_lib_row(rows, y, &step);
            if (!tiff_lib_row_opaque(*rows, row, step))
                return reason_fail(REASON_TIFF_ALPHA);
        }
        rows->undecoded = false;
        rows->failed_strip = -1;
    }
    return IMG_OK;
}

// One window row from its chunk row: samples of 1, 2 or 4 bits widened
// by bit replication (WhiteIsZero grey inverted first), indices kept;
// 8-bit samples picked from their pixels or planes.
static void tiff_lib_convert(const TiffLibRows& rows, const unsigned char* row, size_t plane_step,
                             Image band, size_t start)
{
    const TiffLibReader& r = *rows.reader;
    const int x = rows.window.x - (int)rows.chunk_x;
    const int w = rows.window.width;
    unsigned char* const out = band.plane0 + start;
    if (r.bits < 8) {
        const unsigned mask = (1u << r.bits) - 1;
        const unsigned flip = r.invert ? mask : 0;
        const unsigned scale = r.kind == IMG_GRAY ? 255 / mask : 1;
        row_unpack_bits(row, r.bits, x, w, out);
        for (int i = 0; i < w; i++)
            out[i] = (unsigned char)((out[i] ^ flip) * scale);
        return;
    }
    const unsigned char flip = r.invert ? 255 : 0;
    if (r.kind != IMG_RGB) {
        const size_t s = r.separate ? 1 : r.samples;
        const unsigned char* const in = row + (size_t)x * s;
        for (int i = 0; i < w; i++)
            out[i] = (unsigned char)(in[(size_t)i * s] ^ flip);
        return;
    }
    unsigned char* const outs[3] = {band.plane0 + start, band.plane1 + start, band.plane2 + start};
    for (int c = 0; c < 3; c++) {
        const size_t s = r.separate ? 1 : r.samples;
        const unsigned char* const in =
            r.separate ? row + plane_step * c + x : row + (size_t)x * s + c;
        unsigned char* const o = outs[c];
        for (int i = 0; i < w; i++)
            o[i] = in[(size_t)i * s];
    }
}

// Picture rows [y_first, y_end) into the band, whose first row is picture
// row band_y.
static void tiff_lib_rows_share(TiffLibRows* rows, Image band, int64_t band_y, int64_t y_first,
                                int64_t y_end)
{
    for (int64_t y = y_first; y < y_end; y++) {
        size_t step;
        const unsigned char* const row = tiff_lib_row(rows, y, &step);
        tiff_lib_convert(*rows, row, step, band, (size_t)(y - band_y) * (size_t)rows->window.width);
    }
}

static void tiff_lib_lane_strips(TiffLibLane* lane)
{
    tiff_lib_rows_share(lane->rows, lane->band, lane->band_y, lane->y_first, lane->y_end);
}

// Strips decoded whole share out among the lanes by whole strips, each
// lane a run of them. The lane that holds the strip of the band's first
// row, the last of the band before, takes the first run, so that a strip
// two bands share is decoded once.
int tiff_lib_rows(TiffLibRows* rows, int first, Image band)
{
    const int64_t y0 = (int64_t)rows->window.y + first;
    const int64_t y1 = y0 + band.height;
    const TiffLibReader& r = *rows->reader;
    const int64_t strips = r.tiled ? 1 : (y1 - 1) / r.block_rows - y0 / r.block_rows + 1;
    if (strips < 2 || !tiff_lib_lanes_ready(rows)) {
        tiff_lib_rows_share(rows, band, y0, y0, y1);
        return IMG_OK;
    }
    TiffLibLanes& lanes = *rows->lanes;
    const int64_t s0 = y0 / r.block_rows;
    unsigned holder = 0;
    for (unsigned i = 0; i < lanes.count; i++) {
        const TiffLibRows& held = *lanes.lane[i].rows;
        if (held.chunk_first >= 0 && y0 >= held.chunk_first && y0 < held.chunk_first + held.chunk_rows)
            holder = i;
    }
    for (unsigned i = 0; i < lanes.count; i++) {
        TiffLibLane& lane = lanes.lane[i == 0 ? holder : i == holder ? 0 : i];
        lane.band = band;
        lane.band_y = y0;
        lane.y_first = std::max(y0, (s0 + strips * i / lanes.count) * r.block_rows);
        lane.y_end = std::min(y1, (s0 + strips * (i + 1) / lanes.count) * r.block_rows);
    }
    tiff_lib_lanes_run(rows, tiff_lib_lane_strips);
    return IMG_OK;
}

// The texts are those of a whole read in file order, as the reader by hand
// shows them.
void tiff_lib_rows_shown(TiffLibRows* rows, int64_t done, int64_t total)
{
    const int64_t height = rows->reader->height;
    show_progress_share(&rows->shown, height, height, done, total);
}

void tiff_lib_rows_end(TiffLibRows* rows, int* ends_early)
{
    show_progress_rows(rows->shown, rows->reader->height, rows->reader->height);
    show_progress(0);
    // Pixels that did not decode count as missing when the file is now
    // shorter than when it was opened.
    const int64_t now = file_size(rows->reader->file);
    *ends_early = rows->undecoded && now >= 0 && now < rows->reader->file_bytes;
    rows->chunk.reset();
    rows->tile.reset();
    rows->held.reset();
    rows->held_rows = 0;
    rows->lanes.reset();
}

void tiff_lib_pass(const TiffLibReader& reader)
{
    show_progress_rows(0, reader.height, reader.height);
    show_progress(0);
}
