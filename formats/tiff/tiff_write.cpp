// TIFF writer: every kind as an uncompressed little-endian RGB file with
// 8 bits per sample in one strip (grey repeated three times, palette indices
// expanded to their colours). No colour map is ever written. Images whose
// file would pass what 32-bit offsets address are refused.
#include "formats/tiff/tiff.h"

#include <cstdint>

#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"
#include "image/rows.h"

// Layout: header, directory, next-directory offset, then the values that do
// not fit in their entries, then the pixel data.
constexpr unsigned TIFF_WRITE_ENTRIES = 14;
constexpr uint32_t TIFF_DIRECTORY_OFFSET = TIFF_HEADER_BYTES;
constexpr uint32_t TIFF_BITS_OFFSET =
    TIFF_DIRECTORY_OFFSET + 2 + TIFF_WRITE_ENTRIES * TIFF_ENTRY_BYTES + 4;
constexpr uint32_t TIFF_X_RESOLUTION_OFFSET = TIFF_BITS_OFFSET + 3 * 2;
constexpr uint32_t TIFF_Y_RESOLUTION_OFFSET = TIFF_X_RESOLUTION_OFFSET + 8;
constexpr uint32_t TIFF_PIXEL_OFFSET = TIFF_Y_RESOLUTION_OFFSET + 8;

void tiff_write_entry(int tag, int type, uint32_t count, uint32_t value, FILE* file, int little)
{
    write_u16((unsigned)tag, file, little);   // tag
    write_u16((unsigned)type, file, little);  // field type
    write_u32(count, file, little);           // count of values
    write_u32(value, file, little);           // value, or offset of the values
}

// A single SHORT sits in the first two bytes of its field; written as one
// little-endian 32-bit number it is followed by two zero bytes.
static void tiff_write_header(FILE* f, uint32_t width, uint32_t height, uint32_t strip_bytes)
{
    write_u16(TIFF_ORDER_LITTLE, f, BYTES_LITTLE);      // byte-order mark
    write_u16(TIFF_VERSION, f, BYTES_LITTLE);           // version number
    write_u32(TIFF_DIRECTORY_OFFSET, f, BYTES_LITTLE);  // offset of the directory
    write_u16(TIFF_WRITE_ENTRIES, f, BYTES_LITTLE);     // number of directory entries
    tiff_write_entry(TIFF_TAG_SUBFILE_TYPE, TIFF_LONG, 1, TIFF_SUBFILE_FULL, f, BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_IMAGE_WIDTH, TIFF_LONG, 1, width, f, BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_IMAGE_LENGTH, TIFF_LONG, 1, height, f, BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_BITS_PER_SAMPLE, TIFF_SHORT, TIFF_SAMPLES_RGB, TIFF_BITS_OFFSET, f,
                     BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_COMPRESSION, TIFF_SHORT, 1, TIFF_COMPRESSION_NONE, f, BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_PHOTOMETRIC, TIFF_SHORT, 1, TIFF_PHOTOMETRIC_RGB, f, BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_STRIP_OFFSETS, TIFF_LONG, 1, TIFF_PIXEL_OFFSET, f, BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_SAMPLES_PER_PIXEL, TIFF_SHORT, 1, TIFF_SAMPLES_RGB, f, BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_ROWS_PER_STRIP, TIFF_LONG, 1, height, f, BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_STRIP_BYTE_COUNTS, TIFF_LONG, 1, strip_bytes, f, BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_X_RESOLUTION, TIFF_RATIONAL, 1, TIFF_X_RESOLUTION_OFFSET, f,
                     BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_Y_RESOLUTION, TIFF_RATIONAL, 1, TIFF_Y_RESOLUTION_OFFSET, f,
                     BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_PLANAR_CONFIG, TIFF_SHORT, 1, TIFF_PLANAR_CONTIG, f, BYTES_LITTLE);
    tiff_write_entry(TIFF_TAG_RESOLUTION_UNIT, TIFF_SHORT, 1, TIFF_RESOLUTION_INCH, f,
                     BYTES_LITTLE);
    write_u32(0, f, BYTES_LITTLE);  // offset of a next directory: none
    for (unsigned i = 0; i < TIFF_SAMPLES_RGB; i++)
        write_u16(TIFF_BITS_PER_SAMPLE, f, BYTES_LITTLE);  // bits per sample
    write_u32(TIFF_RESOLUTION_DPI, f, BYTES_LITTLE);       // x resolution numerator
    write_u32(1, f, BYTES_LITTLE);                         // x resolution denominator
    write_u32(TIFF_RESOLUTION_DPI, f, BYTES_LITTLE);       // y resolution numerator
    write_u32(1, f, BYTES_LITTLE);                         // y resolution denominator
}

bool tiff_write_accepts(Image image)
{
    if (image.width <= 0 || image.height <= 0)
        return false;
    const uint64_t strip_bytes = 3 * (uint64_t)image.width * (uint64_t)image.height;
    if (TIFF_PIXEL_OFFSET + strip_bytes > UINT32_MAX)
        return reason_fail(REASON_TIFF_TOO_LARGE, (int64_t)(TIFF_PIXEL_OFFSET + strip_bytes));
    return true;
}

int tiff_sink_open(FILE* f, Image shape, TiffWriter* writer)
{
    if (!tiff_write_accepts(shape))
        return 0;
    const uint64_t strip_bytes = 3 * (uint64_t)shape.width * (uint64_t)shape.height;
    rows_writer_begin(writer, f, shape.height, PIXEL_RGB);
    tiff_write_header(f, (uint32_t)shape.width, (uint32_t)shape.height, (uint32_t)strip_bytes);
    return IMG_OK;
}

int tiff_sink_rows(TiffWriter* writer, Image band)
{
    return rows_writer_put(writer, band);
}

int tiff_sink_close(TiffWriter* writer, int ok)
{
    return rows_writer_end(writer, ok);
}
