// The reason line after each error line: what the system said, what the
// codec refused and why, or the clip that does not fit, one row a reason.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// A BMP's headers, 24 bits a pixel unless told, then the rows of a w x h
// picture, zeroed.
Bytes bmp_file(int32_t w, int32_t h, unsigned depth = 24, unsigned planes = 1,
               uint32_t compression = 0, uint32_t info = 40, uint32_t colours = 0)
{
    Bytes b{'B', 'M'};
    const int64_t stride = ((int64_t)(w > 0 ? w : 0) * (depth / 8) + 3) / 4 * 4;
    const int64_t rows = stride * (h > 0 ? h : h < 0 ? -(int64_t)h : 0);
    put32(b, (uint32_t)(54 + rows));
    put32(b, 0);
    put32(b, 54);
    put32(b, info);
    put32(b, (uint32_t)w);
    put32(b, (uint32_t)h);
    put16(b, planes);
    put16(b, depth);
    put32(b, compression);
    put32(b, (uint32_t)rows);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, colours);
    put32(b, 0);
    b.resize(b.size() + (size_t)rows, 0);
    return b;
}

// A TGA header of type, depth and size, then 24-bit pixels.
Bytes tga_file(int type, int depth, unsigned w, unsigned h)
{
    Bytes b{0, 0, (unsigned char)type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, w);
    put16(b, h);
    b.push_back((unsigned char)depth);
    b.push_back(0x20);
    b.resize(b.size() + (size_t)3 * w * h, 0);
    return b;
}

// A colour-mapped TGA header (map type 1, two entries of `entry_bits`) of
// 4 x 4 pixels of `depth` bits, the map and the pixels zero.
Bytes tga_mapped_file(int depth, int entry_bits)
{
    Bytes b{0, 1, 1, 0, 0, 2, 0, (unsigned char)entry_bits, 0, 0, 0, 0};
    put16(b, 4);
    put16(b, 4);
    b.push_back((unsigned char)depth);
    b.push_back(0x20);
    b.resize(b.size() + 2 * (size_t)((entry_bits + 7) / 8) + 16 * (size_t)(depth / 8), 0);
    return b;
}

// A PCX header (window 0..w-1, 0..h-1) with rows of zeros, and the
// palette block.
Bytes pcx_file(int manufacturer, int bits, int planes, int w, int h, bool palette = true)
{
    Bytes b{(unsigned char)manufacturer, 5, 1, (unsigned char)bits};
    put16(b, 0);
    put16(b, 0);
    put16(b, (unsigned)(w - 1) & 0xFFFF);
    put16(b, (unsigned)(h - 1) & 0xFFFF);
    put16(b, 100);
    put16(b, 100);
    b.resize(b.size() + 48 + 1, 0);
    b.push_back((unsigned char)planes);
    const int line = (w + 3) / 4 * 4;
    put16(b, (unsigned)line);
    put16(b, 1);
    b.resize(128, 0);
    for (int y = 0; y < h; y++)
        for (int left = line; left > 0; left -= 63)
            b.insert(b.end(), {(unsigned char)(0xC0 + (left < 63 ? left : 63)), 0});
    if (palette) {
        b.push_back(12);
        b.resize(b.size() + 768, 0);
    }
    return b;
}

struct TiffField {
    unsigned tag, type;
    uint32_t count, value;
};

// A little-endian TIFF of a 4 x 2 uncompressed RGB picture in one strip,
// its directory's entries changed (a type of 0 removes the tag) or added
// by `changes`.
Bytes tiff_file(const std::vector<TiffField>& changes)
{
    std::vector<TiffField> fields = {
        {256, 4, 1, 4}, {257, 4, 1, 2}, {258, 3, 3, 0 /* bits */},
        {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, 0 /* pixels */},
        {277, 3, 1, 3}, {278, 4, 1, 2}, {279, 4, 1, 24},
    };
    for (const TiffField& c : changes) {
        bool found = false;
        for (TiffField& f : fields)
            if (f.tag == c.tag) {
                f = c;
                found = true;
            }
        if (!found)
            fields.insert(fields.begin(), c);
    }
    std::vector<TiffField> kept;
    for (const TiffField& f : fields)
        if (f.type != 0)
            kept.push_back(f);
    const uint32_t bits_at = 8 + 2 + 12 * (uint32_t)kept.size() + 4;
    const uint32_t pixels_at = bits_at + 6;
    Bytes b{'I', 'I', 42, 0};
    put32(b, 8);
    put16(b, (unsigned)kept.size());
    for (const TiffField& f : kept) {
        uint32_t value = f.value;
        if (f.tag == 258 && f.count == 3 && value == 0)
            value = bits_at;
        if (f.tag == 273 && value == 0)
            value = pixels_at;
        put_tiff_entry(b, f.tag, f.type, f.count, value);
    }
    put32(b, 0);
    for (int k = 0; k < 3; k++)
        put16(b, 8);
    b.resize(b.size() + 24, 0);
    return b;
}

// A sparse raw planes file: `planes` planes of w x h zeros, then the size.
void write_sparse_raw(const std::string& path, int planes, int w, int h)
{
    write_bytes(path, {});
    ASSERT_EQ(truncate(path.c_str(), (off_t)planes * w * h), 0);
    const Bytes trailer = raw_trailer(w, h);
    FILE* f = fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(trailer.data(), 1, trailer.size(), f), trailer.size());
    ASSERT_EQ(fclose(f), 0);
}

struct ReasonCase {
    const char* name;
    // Makes the input in the folder, named by `input`.
    std::function<void(const TempDir&, const std::string& input)> setup;
    const char* input;    // the input's name in the folder
    std::string command;  // after the program and the input: {IN}, {OUT} and {DIR}
                          // stand for the input, the output and the folder
    std::string before;  // shell words ahead of the program ("ulimit -f 8;"), names as in `command`
    bool unprivileged;   // run as the user nobody
    std::string error;   // the error line, the names as above
    std::string reason;  // the words after "Reason: "
};

void PrintTo(const ReasonCase& c, std::ostream* os)
{
    *os << c.name;
}

std::function<void(const TempDir&, const std::string&)> bytes(const Bytes& b)
{
    return [b](const TempDir&, const std::string& input) { write_bytes(input, b); };
}

std::function<void(const TempDir&, const std::string&)> fixture(const std::string& relative)
{
    return [relative](const TempDir&, const std::string& input) {
        write_bytes(input, read_bytes(data_path(relative)));
    };
}

const std::string kLoad = "Error: unable to load image '{IN}'";
const std::string kClip = "Error: failed to do clip";

// A 70000 x 1 BMP: wider than TGA, PCX, JPEG and raw planes files hold.
const Bytes kWideBmp = bmp_file(70000, 1);

const ReasonCase kCases[] = {
    // Opening the input.
    {"InputMissing", nullptr, "none.bmp", "{OUT} /H1 /V1", "", false, kLoad,
     "No such file or directory"},
    {"InputUnreadable",
     [](const TempDir& dir, const std::string& input) {
         write_bytes(input, bmp_file(4, 4));
         ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
         ASSERT_EQ(chmod(input.c_str(), 0), 0);
     },
     "locked.bmp", "{OUT} /H1 /V1", "", true, kLoad, "Permission denied"},
    {"InputUnderAFile",
     [](const TempDir& dir, const std::string&) { write_bytes(dir / "file", bmp_file(4, 4)); },
     "file/in.bmp", "{OUT} /H1 /V1", "", false, kLoad, "Not a directory"},

    // BMP.
    {"BmpEmpty", bytes({}), "in.bmp", "{OUT} /H1 /V1", "", false, kLoad, "the file is empty"},
    {"BmpHeaderShort", bytes({'B', 'M', 0, 0, 0}), "in.bmp", "{OUT} /H1 /V1", "", false, kLoad,
     "the file ends inside the BMP header, after 5 bytes"},
    {"BmpSignature", bytes(Bytes(64, 'x')), "in.bmp", "{OUT} /H1 /V1", "", false, kLoad,
     "not a BMP file: it does not begin with BM"},
    {"BmpInfoHeader", bytes(bmp_file(4, 4, 24, 1, 0, 20)), "in.bmp", "{OUT} /H1 /V1", "", false,
     kLoad, "a BMP information header of 20 bytes is not read (12, or 40 or more)"},
    {"BmpPlanes", bytes(bmp_file(4, 4, 24, 3)), "in.bmp", "{OUT} /H1 /V1", "", false, kLoad,
     "a BMP of 3 colour planes is not read (only 1)"},
    {"BmpDepth", bytes(bmp_file(4, 4, 64)), "in.bmp", "{OUT} /H1 /V1", "", false, kLoad,
     "BMP files of 64 bits a pixel are not read (only 1, 2, 4, 8, 16, 24 and 32)"},
    {"BmpCompression", bytes(bmp_file(4, 4, 8, 1, 5)), "in.bmp", "{OUT} /H1 /V1", "", false, kLoad,
     "BMP compression 5 (PNG) is not read"},
    {"BmpDepthCompression", bytes(bmp_file(4, 4, 4, 1, 1)), "in.bmp", "{OUT} /H1 /V1", "", false,
     kLoad, "BMP compression 1 (8-bit run-length) does not go with 4 bits a pixel"},
    {"BmpRunsTopFirst", bytes(bmp_file(4, -4, 8, 1, 1)), "in.bmp", "{OUT} /H1 /V1", "", false,
     kLoad, "a BMP of compression 1 (8-bit run-length) cannot be stored top row first"},
    {"BmpMaskTenBits", fixture("bmp/refused_mask10.bmp"), "in.bmp", "{OUT} /H1 /V1", "", false,
     kLoad,
     "the BMP red mask 0x3ff00000 is not read (one run of 1 to 8 bits, apart from the others)"},
    // Transparent only in the top left 4 x 2 corner: a clip beside it loads.
    {"BmpAlphaInTheClip", fixture("bmp/alpha_corner_im.bmp"), "in.bmp", "{OUT} /X2 /Y1 /H3 /V3",
     "", false, kLoad,
     "the BMP is transparent inside the clip (at pixel 2,1), and the picture keeps no alpha"},
    {"BmpColours", bytes(bmp_file(4, 4, 8, 1, 0, 40, 300)), "in.bmp", "{OUT} /H1 /V1", "", false,
     kLoad, "a BMP colour table of 300 entries is not read (256 at most)"},
    {"BmpSize", bytes(bmp_file(-4, 4)), "in.bmp", "{OUT} /H1 /V1", "", false, kLoad,
     "the BMP header gives a size of -4x4 pixels"},
    // 37838 x 37838 x 3 bytes is one plane in memory but more than 4 GiB.
    {"BmpOver4GiB",
     [](const TempDir&, const std::string& input) { write_sparse_raw(input, 3, 37838, 37838); },
     "big.raw", "{DIR}/big.bmp /H37838 /V37838", "", false, "Error: unable to save image '{DIR}/big.bmp'",
     "a BMP cannot hold more than 4 GiB: this one would take 4295218462 bytes"},

    // PCX.
    {"PcxHeaderShort", bytes({10, 5, 1, 8}), "in.pcx", "{OUT} /H1 /V1", "", false, kLoad,
     "the file ends inside the PCX header, after 4 bytes"},
    {"PcxManufacturer", bytes(pcx_file(7, 8, 1, 4, 4)), "in.pcx", "{OUT} /H1 /V1", "", false, kLoad,
     "not a PCX file: its first byte is 7, not 10"},
    {"PcxDepth", bytes(pcx_file(10, 16, 1, 4, 4)), "in.pcx", "{OUT} /H1 /V1", "", false, kLoad,
     "PCX files of 16 bits a pixel are not read (only 1, 2, 4 or 8)"},
    {"PcxPlanes", bytes(pcx_file(10, 8, 2, 4, 4)), "in.pcx", "{OUT} /H1 /V1", "", false, kLoad,
     "PCX files of 2 colour planes are not read (only 1, 3 or 4)"},
    // A fourth, alpha plane of 8 bits; 4 bits packed in three planes.
    {"PcxLayoutFourPlanes", bytes(pcx_file(10, 2, 4, 4, 4)), "in.pcx", "{OUT} /H1 /V1", "", false,
     kLoad,
     "PCX files of 4 colour planes of 2 bits are not read (only 1 plane of 1, 2, 4 or 8 bits, 3 "
     "or 4 planes of 8 bits or 4 planes of 1 bit)"},
    {"PcxLayoutPlanes", bytes(pcx_file(10, 4, 3, 4, 4)), "in.pcx", "{OUT} /H1 /V1", "", false,
     kLoad,
     "PCX files of 3 colour planes of 4 bits are not read (only 1 plane of 1, 2, 4 or 8 bits, 3 "
     "or 4 planes of 8 bits or 4 planes of 1 bit)"},
    {"PcxAlpha", fixture("pcx/im_rgba_clear.pcx"), "in.pcx", "{OUT} /X28 /Y10 /H5 /V5", "", false,
     kLoad, "the PCX is transparent inside the clip (at pixel 30,12), and the picture keeps no alpha"},
    // Three planes of 8 bits need 4 bytes a line for 4 pixels, not 3.
    {"PcxLineShort",
     [](const TempDir&, const std::string& input) {
         Bytes b = pcx_file(10, 8, 3, 4, 4);
         b[66] = 3;
         write_bytes(input, b);
     },
     "in.pcx", "{OUT} /H1 /V1", "", false, kLoad,
     "the PCX lines of 3 bytes are too short for 4 pixels"},
    {"PcxNoPalette", bytes(pcx_file(10, 8, 1, 4, 4, false)), "in.pcx", "{OUT} /H1 /V1", "", false,
     kLoad, "the PCX file does not end with a 256-colour palette"},
    // Its window starts at column 10 and ends at column 3.
    {"PcxWindow",
     [](const TempDir&, const std::string& input) {
         Bytes b = pcx_file(10, 8, 1, 4, 4);
         b[4] = 10;
         write_bytes(input, b);
     },
     "in.pcx", "{OUT} /H1 /V1", "", false, kLoad, "the PCX header gives a size of -6x4 pixels"},
    {"PcxTooWide", bytes(kWideBmp), "in.bmp", "{DIR}/o.pcx /H70000 /V1", "", false,
     "Error: unable to save image '{DIR}/o.pcx'", "a PCX holds at most 65532x65536 pixels, not 70000x1"},

    // TIFF.
    {"TiffHeaderShort", bytes({'I', 'I', 42}), "in.tif", "{OUT} /H1 /V1", "", false, kLoad,
     "the file ends inside the TIFF header, after 3 bytes"},
    {"TiffOrder", bytes(Bytes(16, 'x')), "in.tif", "{OUT} /H1 /V1", "", false, kLoad,
     "not a TIFF file: it does not begin with II or MM"},
    {"TiffVersion", bytes({'I', 'I', 44, 0, 8, 0, 0, 0, 0, 0}), "in.tif", "{OUT} /H1 /V1", "", false,
     kLoad, "TIFF version 44 is not read (only 42)"},
    {"TiffBigShort", bytes({'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}), "in.tif", "{OUT} /H1 /V1", "", false,
     kLoad, "the TIFF cannot be decoded: Cannot read TIFF header"},
    {"TiffSubfile", bytes(tiff_file({{255, 4, 1, 2}})), "in.tif", "{OUT} /H1 /V1", "", false, kLoad,
     "TIFF subfile type 2 is not read (only 1, a full picture)"},
    {"TiffBits", bytes(tiff_file({{258, 3, 1, 16}})), "in.tif", "{OUT} /H1 /V1", "", false, kLoad,
     "TIFF samples of 16 bits are not read (only 8, or 1, 2 or 4 for grey and palette)"},
    {"TiffNoBits", bytes(tiff_file({{258, 0, 0, 0}})), "in.tif", "{OUT} /H1 /V1", "", false, kLoad,
     "the TIFF directory gives no bits per sample"},
    {"TiffCompression", bytes(tiff_file({{259, 3, 1, 6}})), "in.tif", "{OUT} /H1 /V1", "", false,
     kLoad, "TIFF compression 6 is not read"},
    {"TiffPhotometric", bytes(tiff_file({{262, 3, 1, 5}})), "in.tif", "{OUT} /H1 /V1", "", false,
     kLoad, "TIFF photometric interpretation 5 is not read"},
    {"TiffSamples", bytes(tiff_file({{277, 3, 1, 4}})), "in.tif", "{OUT} /H1 /V1", "", false, kLoad,
     "TIFF files of 4 samples a pixel are not read (only 3)"},
    {"TiffPlanar", bytes(tiff_file({{284, 3, 1, 3}})), "in.tif", "{OUT} /H1 /V1", "", false, kLoad,
     "TIFF planar configuration 3 is not read (only 1, samples together)"},
    {"TiffFloat", fixture("tiff/refused/float_pil.tif"), "in.tif", "{OUT} /H1 /V1", "", false,
     kLoad, "TIFF floating-point samples are not read"},
    {"TiffCmyk", fixture("tiff/refused/cmyk.tif"), "in.tif", "{OUT} /H1 /V1", "", false, kLoad,
     "TIFF photometric interpretation 5 is not read"},
    {"Tiff16BitLzw", fixture("tiff/refused/rgb16_lzw.tif"), "in.tif", "{OUT} /H1 /V1", "", false,
     kLoad, "TIFF samples of 16 bits are not read (only 8, or 1, 2 or 4 for grey and palette)"},
    {"TiffExtraSamples", bytes(tiff_file({{277, 3, 1, 5}, {258, 3, 1, 8}})), "in.tif",
     "{OUT} /H1 /V1", "", false, kLoad,
     "TIFF files of 2 extra samples a pixel are not read (only one, 8-bit alpha)"},
    {"TiffYCbCrJpegInPlanes", fixture("tiff/refused/ycbcr_jpeg_planar.tif"), "in.tif",
     "{OUT} /H1 /V1", "", false, kLoad, "TIFF YCbCr JPEG stored in planes is not read"},
    {"TiffAlphaInTheClip", fixture("tiff/variants/rgba_clear_pil.tif"), "in.tif",
     "{OUT} /X1 /Y1 /H2 /V2", "", false, kLoad, "the TIFF's alpha is not fully opaque in the clip"},
    {"TiffNoStrips", bytes(tiff_file({{273, 0, 0, 0}})), "in.tif", "{OUT} /H1 /V1", "", false, kLoad,
     "the TIFF directory lists no strips (tiled files are not read)"},
    {"TiffStripType", bytes(tiff_file({{273, 5, 1, 0}})), "in.tif", "{OUT} /H1 /V1", "", false,
     kLoad, "TIFF strip offsets of field type 5 are not read"},
    {"TiffSize", bytes(tiff_file({{256, 4, 1, 0}})), "in.tif", "{OUT} /H1 /V1", "", false, kLoad,
     "the TIFF directory gives a size of 0x2 pixels"},
    {"TiffOver4GiB",
     [](const TempDir&, const std::string& input) { write_sparse_raw(input, 3, 37838, 37838); },
     "big.raw", "{DIR}/big.tif /H37838 /V37838", "", false, "Error: unable to save image '{DIR}/big.tif'",
     "a TIFF cannot hold more than 4 GiB: this one would take 4295142936 bytes"},

    // TGA.
    {"TgaHeaderShort", bytes({0, 0, 2, 0, 0}), "in.tga", "{OUT} /H1 /V1", "", false, kLoad,
     "the file ends inside the TGA header, after 5 bytes"},
    {"TgaType", bytes(tga_file(32, 24, 4, 4)), "in.tga", "{OUT} /H1 /V1", "", false, kLoad,
     "TGA image type 32 is not read (only 1, 2, 3, 9, 10 and 11)"},
    {"TgaDepth", bytes(tga_file(2, 8, 4, 4)), "in.tga", "{OUT} /H1 /V1", "", false, kLoad,
     "TGA true-colour files of 8 bits a pixel are not read (only 15, 16, 24 and 32)"},
    {"TgaGreyDepth", fixture("tga/refused/grey_alpha_pil.tga"), "in.tga", "{OUT} /H1 /V1",
     "", false, kLoad, "TGA grey files of 16 bits a pixel are not read (only 8)"},
    {"TgaNoMap", bytes(tga_file(1, 8, 4, 4)), "in.tga", "{OUT} /H1 /V1", "", false, kLoad,
     "the colour-mapped TGA has colour-map type 0, not 1"},
    {"TgaIndexDepth", bytes(tga_mapped_file(16, 24)), "in.tga", "{OUT} /H1 /V1", "", false, kLoad,
     "TGA colour-mapped files of 16-bit indices are not read (only 8)"},
    {"TgaMapEntry", bytes(tga_mapped_file(8, 8)), "in.tga", "{OUT} /H1 /V1", "", false, kLoad,
     "TGA colour maps of 8-bit entries are not read (only 15, 16, 24 and 32)"},
    {"TgaAlpha", fixture("tga/refused/alpha_clear_pil.tga"), "in.tga", "{OUT} /H23 /V9",
     "", false, kLoad, "the TGA's alpha is not opaque everywhere in the clip"},
    {"TgaSize", bytes(tga_file(2, 24, 0, 4)), "in.tga", "{OUT} /H1 /V1", "", false, kLoad,
     "the TGA header gives a size of 0x4 pixels"},
    {"TgaTooWide", bytes(kWideBmp), "in.bmp", "{DIR}/o.tga /H70000 /V1", "", false,
     "Error: unable to save image '{DIR}/o.tga'", "a TGA holds at most 65535x65535 pixels, not 70000x1"},

    // JPEG: the refusals, the library's own errors, in the header and in the
    // rows below the window, and a write the library fails.
    {"JpegCmyk", fixture("jpeg/cmyk.jpg"), "in.jpg", "{OUT} /H1 /V1", "", false, kLoad,
     "a JPEG of 4 components in YCCK (CMYK) is not read (only colour and grey)"},
    {"JpegNotJpeg", fixture("jpeg/malformed/not_jpeg.jpg"), "in.jpg", "{OUT} /H1 /V1", "", false,
     kLoad, "not a JPEG file: starts with 0x54 0x68"},
    {"JpegLateError", fixture("jpeg/late_error.jpg"), "in.jpg", "{OUT} /X0 /Y0 /H8 /V8", "", false,
     kLoad, "didn't expect more than one scan"},
    {"JpegLateErrorOnOneCore", fixture("jpeg/late_error.jpg"), "in.jpg", "{OUT} /X0 /Y0 /H8 /V8",
     "taskset -c 0", false, kLoad, "didn't expect more than one scan"},
    {"JpegTooWide", bytes(kWideBmp), "in.bmp", "{DIR}/o.jpg /H70000 /V1", "", false,
     "Error: unable to save image '{DIR}/o.jpg'",
     "a JPEG holds at most 65500x65500 pixels, not 70000x1"},
    {"JpegWriteOnAFullDevice", fixture("jpeg/baseline_420.jpg"), "in.jpg", "/dev/full /H16 /V16",
     "", false, "Error: unable to save image '/dev/full'", "No space left on device"},

    // Raw planes.
    {"RawShort", bytes({1, 2}), "in.raw", "{OUT} /H1 /V1", "", false, kLoad,
     "a raw planes file ends with a 4-byte size; this one holds 2 bytes"},
    {"RawSize", bytes({9, 9, 0, 0, 5, 0}), "in.raw", "{OUT} /H1 /V1", "", false, kLoad,
     "the raw planes' size trailer gives 0x5 pixels"},
    {"RawPlanesMissing", bytes({9, 9, 10, 0, 10, 0}), "in.raw", "{OUT} /H1 /V1", "", false, kLoad,
     "the file holds fewer bytes than one 10x10 plane"},
    {"RawTooWide", bytes(kWideBmp), "in.bmp", "{DIR}/o.raw /H70000 /V1", "", false,
     "Error: unable to save image '{DIR}/o.raw'",
     "a raw planes file holds at most 65535x65535 pixels, not 70000x1"},

    // The save: the system's errors where it is written.
    {"SaveFolderMissing", bytes(gray_raw(8, 8)), "in.raw", "{DIR}/none/o.raw /H4 /V4", "", false,
     "Error: unable to save image '{DIR}/none/o.raw'", "No such file or directory"},
    {"SaveUnderAFile", bytes(gray_raw(8, 8)), "in.raw", "{IN}/o.raw /H4 /V4", "", false,
     "Error: unable to save image '{IN}/o.raw'", "Not a directory"},
    {"SaveOntoAFolder", bytes(gray_raw(8, 8)), "in.raw", "{DIR} /H4 /V4", "", false,
     "Error: unable to save image '{DIR}'", "Is a directory"},
    {"SaveInAFolderNotWritable",
     [](const TempDir& dir, const std::string& input) {
         write_bytes(input, gray_raw(8, 8));
         ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
     },
     "in.raw", "{DIR}/o.raw /H4 /V4", "", true, "Error: unable to save image '{DIR}/o.raw'",
     "Permission denied"},
    {"SaveOverAReadOnlyFile",
     [](const TempDir& dir, const std::string& input) {
         write_bytes(input, gray_raw(8, 8));
         ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
         ASSERT_EQ(chmod(input.c_str(), 0444), 0);
     },
     "in.raw", "/H4 /V4", "", true, "Error: unable to save image '{IN}'", "Permission denied"},
    {"SaveOnAFullDevice", bytes(gray_raw(8, 8)), "in.raw", "/dev/full /H4 /V4", "", false,
     "Error: unable to save image '/dev/full'", "No space left on device"},
    {"SaveOverTheFileSizeLimit", bytes(gray_raw(300, 300)), "in.raw", "/H200 /V200",
     "trap '' XFSZ; ulimit -f 16;", false, "Error: unable to save image '{IN}'",
     "File too large"},
    // The writer in a thread of its own beside the PCX decoder.
    {"SaveOverTheFileSizeLimitBesideTheReader", bytes(pcx_file(10, 8, 1, 64, 200)), "in.pcx", "{DIR}/o.bmp /X0 /Y0 /H64 /V200", "trap '' XFSZ; ulimit -f 8;", false,
     "Error: unable to save image '{DIR}/o.bmp'", "File too large"},
    {"SaveLinkLoop",
     [](const TempDir& dir, const std::string& input) {
         write_bytes(input, gray_raw(8, 8));
         ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
     },
     "in.raw", "{DIR}/loop /H4 /V4", "", false, "Error: unable to save image '{DIR}/loop'",
     "Too many levels of symbolic links"},
    {"SaveToAReadOnlyDescriptor", bytes(gray_raw(8, 8)), "in.raw", "/dev/fd/3 /H4 /V4",
     "exec 3</dev/null;", false, "Error: unable to save image '/dev/fd/3'",
     "descriptor 3 is not open for writing"},
    {"SaveToTheInputsOwnDescriptor", bytes(gray_raw(8, 8)), "in.raw", "/dev/fd/3 /H4 /V4",
     "exec 3>>{IN};", false, "Error: unable to save image '/dev/fd/3'",
     "descriptor 3 is open on the input file itself"},

    // The clip.
    {"ClipOutside", bytes(gray_raw(30, 20)), "in.raw", "{OUT} /X0 /Y15 /H10 /V10", "", false, kClip,
     "the clip 10x10 at 0,15 lies outside the 30x20 picture"},
};

// Under the memory checker too: a row of each kind of failure.
const std::vector<std::string> kCheckedCases = {
    "InputMissing",           "BmpDepth",          "PcxNoPalette",
    "TiffCompression",        "TgaTooWide",        "JpegLateError",
    "JpegWriteOnAFullDevice", "SaveOnAFullDevice", "ClipOutside"};

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(Reasons, FollowTheErrorLine)
{
    const ReasonCase& c = GetParam();
    if (c.unprivileged && geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    TempDir dir;
    const std::string in = dir / c.input, out = dir / "out.raw";
    if (c.setup)
        c.setup(dir, in);
    auto expand = [&](std::string s) {
        for (const auto& [key, value] :
             {std::pair{"{IN}", in}, std::pair{"{OUT}", out}, std::pair{"{DIR}", dir.path}}) {
            for (size_t p = 0; (p = s.find(key, p)) != std::string::npos; p += value.size())
                s.replace(p, strlen(key), value);
        }
        return s;
    };
    std::string words;
    for (size_t at = 0, next; at < c.command.size(); at = next + 1) {
        next = c.command.find(' ', at);
        if (next == std::string::npos)
            next = c.command.size();
        words += " " + shell_quote(expand(c.command.substr(at, next - at)));
    }
    std::string command =
        expand(c.before) + " " + framsel_shell_command() + " " + shell_quote(in) + words;
    if (c.unprivileged)
        command = as_nobody(command);
    const RunResult r = run_shell(command);
    EXPECT_EQ(r.status, 0);
    const std::string ending = expand(c.error) + "\nReason: " + c.reason + "\n";
    ASSERT_GE(r.err.size(), ending.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - ending.size()), ending) << r.err;
}

std::string case_name(const testing::TestParamInfo<ReasonCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, Reasons,
                         ::testing::ValuesIn(rows_named(kCases, kCheckedCases, true)), case_name);
INSTANTIATE_TEST_SUITE_P(Native, Reasons,
                         ::testing::ValuesIn(rows_named(kCases, kCheckedCases, false)), case_name);

}  // namespace
