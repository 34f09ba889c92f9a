// TIFF reader: files from other programs checked against libtiff's decoder,
// and crafted files for the strip layouts, refusals and missing pixels.
#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/tiff/tiff.h"
#include "tests/support/test_support.h"

namespace {

// Decodes `path` with netpbm's libtiff-based tifftopnm (first image only).
Pnm decode_independently(const TempDir& dir, const std::string& path)
{
    const std::string ppm = dir / "decoded.ppm";
    const RunResult r = run_shell("tifftopnm " + shell_quote(path) + " > " + shell_quote(ppm));
    EXPECT_EQ(r.status, 0) << r.err;
    Pnm pnm;
    EXPECT_TRUE(load_pnm(ppm, &pnm));
    return pnm;
}

class TiffReadFixtureInterop : public ::testing::TestWithParam<const char*> {};

TEST_P(TiffReadFixtureInterop, MatchesLibtiffPixels)
{
    TempDir dir;
    const std::string path = data_path(std::string("tiff/") + GetParam());
    Image img{};
    ASSERT_EQ(load_image_as(&TIFF_CODEC, path.c_str(), &img), IMG_OK);
    EXPECT_EQ(img.kind, IMG_RGB);
    EXPECT_EQ(img.valid, IMG_OK);
    const Pnm want = decode_independently(dir, path);
    EXPECT_EQ(img.width, want.width);
    EXPECT_EQ(img.height, want.height);
    EXPECT_EQ(image_to_rgb(img), want.pixels);
    image_free(&img);
}

INSTANTIATE_TEST_SUITE_P(Accepted, TiffReadFixtureInterop,
                         ::testing::Values("ii_one_strip.tif", "mm_one_strip.tif", "ii_strips.tif",
                                           "mm_strips.tif", "mm_row_strips.tif",
                                           "thin_strips.tif"));

TEST(TiffRead, MultiPageFileGivesItsFirstPage)
{
    Image first{}, single{};
    ASSERT_EQ(load_image_as(&TIFF_CODEC, data_path("tiff/two_pages.tif").c_str(), &first), IMG_OK);
    ASSERT_EQ(load_image_as(&TIFF_CODEC, data_path("tiff/ii_one_strip.tif").c_str(), &single),
              IMG_OK);
    EXPECT_TRUE(images_equal(first, single));
    image_free(&first);
    image_free(&single);
}

class TiffRefusedFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(TiffRefusedFixture, AnswersZeroAndLeavesTheRecordEmpty)
{
    Image img{};
    EXPECT_EQ(load_image_as(&TIFF_CODEC,
                            data_path(std::string("tiff/refused/") + GetParam()).c_str(), &img),
              0);
    EXPECT_EQ(img.allocated, 0);
    EXPECT_EQ(img.plane0, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TiffRefusedFixture,
                         ::testing::Values("rgb16.tif", "rgb16_lzw.tif", "float_pil.tif",
                                           "cmyk.tif"));

// ---- Crafted files ----------------------------------------------------------
// Layout: 8-byte header, data area from offset 8, then the directory. The
// data area holds BitsPerSample 8,8,8 at 8, the values 8,8,16 at 14, the
// strip offset list at 20, the strip byte counts and then the strips.

constexpr int W = 3, H = 5;
constexpr uint32_t BITS_888 = 8, BITS_8816 = 14, OFFSET_LIST = 20;

unsigned char pixel_byte(int x, int y, int c)
{
    return (unsigned char)(10 + 40 * y + 3 * x + c);  // never 0
}

Bytes expected_rgb(int missing_from_row = H)
{
    Bytes b;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            for (int c = 0; c < 3; c++)
                b.push_back(y < missing_from_row ? pixel_byte(x, y, c) : 0);
    return b;
}

// Two SHORT values packed into a value field read as one 32-bit number.
uint32_t shorts_field(unsigned first, unsigned second, bool little)
{
    return little ? first | (second << 16) : (first << 16) | second;
}

struct Tag {
    unsigned tag, type;
    uint32_t count, value;
};

struct Craft {
    bool little = true;
    unsigned order = 0;  // 0: the mark that `little` names
    unsigned version = TIFF_VERSION;
    uint32_t dir_offset = 0;  // 0: right after the data area; inside it: there
    Bytes data;               // from offset 8
    std::vector<Tag> tags;
    size_t cut = 0;  // bytes left off the end of the file
};

struct StripLayout {
    uint32_t rows_per_strip = H;  // 0: no RowsPerStrip entry
    unsigned offset_type = TIFF_LONG;
    bool reversed = false;       // strips stored last first
    int extra_offsets = 0;       // offsets beyond the strips, pointing nowhere
    int missing_offsets = 0;     // strips the offset list leaves out
    bool last_past_end = false;  // last strip's offset beyond the file
    // The directory before the strips, which then end the file.
    bool directory_ahead = false;
};

// Room in the data area for a directory of up to ten entries.
constexpr uint32_t DIRECTORY_ROOM = 2 + 10 * 12 + 4;

Craft craft_rgb(bool little, const StripLayout& s = {})
{
    Craft c;
    c.little = little;
    const int rps = s.rows_per_strip == 0 || s.rows_per_strip > (uint32_t)H ? H
                                                                             : (int)s.rows_per_strip;
    const int strips = (H + rps - 1) / rps;
    const int listed = strips - s.missing_offsets + s.extra_offsets;
    const unsigned size = s.offset_type == TIFF_SHORT ? 2 : 4;

    const uint32_t counts_list = OFFSET_LIST + listed * size;
    const uint32_t room_at = counts_list + (strips > 1 ? 4 * strips : 0);
    const uint32_t strip_base = room_at + (s.directory_ahead ? DIRECTORY_ROOM : 0);
    if (s.directory_ahead)
        c.dir_offset = room_at;
    c.data.assign(strip_base - 8 + 3 * W * H, 0);
    std::vector<uint32_t> offsets(listed, 60000);  // surplus ones point past the end
    uint32_t at = strip_base;
    for (int k = 0; k < strips; k++) {
        const int strip = s.reversed ? strips - 1 - k : k;
        if (strip < listed)
            offsets[strip] = at;
        for (int y = strip * rps; y < H && y < (strip + 1) * rps; y++)
            for (int x = 0; x < W; x++)
                for (int ch = 0; ch < 3; ch++)
                    c.data[at++ - 8] = pixel_byte(x, y, ch);
    }
    if (s.last_past_end)
        offsets[strips - 1] = 60000;
    Bytes head;
    for (unsigned v : {8, 8, 8, 8, 8, 16})
        put16(head, v, little);
    for (uint32_t o : offsets)
        size == 2 ? put16(head, o, little) : put32(head, o, little);
    for (int k = 0; k < strips && strips > 1; k++)
        put32(head, 3 * W * (std::min(H, (k + 1) * rps) - k * rps), little);
    std::copy(head.begin(), head.end(), c.data.begin());

    uint32_t field = OFFSET_LIST;
    if (listed * size <= 4)
        field = size == 4 ? offsets[0]
                          : shorts_field(offsets[0], listed > 1 ? offsets[1] : 0, little);
    c.tags = {{TIFF_TAG_IMAGE_WIDTH, TIFF_SHORT, 1, shorts_field(W, 0, little)},
              {TIFF_TAG_IMAGE_LENGTH, TIFF_SHORT, 1, shorts_field(H, 0, little)},
              {TIFF_TAG_BITS_PER_SAMPLE, TIFF_SHORT, 3, BITS_888},
              {TIFF_TAG_COMPRESSION, TIFF_SHORT, 1, shorts_field(1, 0, little)},
              {TIFF_TAG_PHOTOMETRIC, TIFF_SHORT, 1, shorts_field(2, 0, little)},
              {TIFF_TAG_STRIP_OFFSETS, s.offset_type, (uint32_t)listed, field},
              {TIFF_TAG_SAMPLES_PER_PIXEL, TIFF_SHORT, 1, shorts_field(3, 0, little)},
              {TIFF_TAG_STRIP_BYTE_COUNTS, TIFF_LONG, (uint32_t)strips,
               strips > 1 ? counts_list : 3 * W * H},
              {TIFF_TAG_PLANAR_CONFIG, TIFF_SHORT, 1, shorts_field(1, 0, little)}};
    if (s.rows_per_strip != 0)
        c.tags.push_back({TIFF_TAG_ROWS_PER_STRIP, TIFF_LONG, 1, s.rows_per_strip});
    return c;
}

// The crafted file, built with the tests' own byte writers so that a slip
// in the program's byte-order routines cannot hide in the fixtures too.
std::string write_craft(const TempDir& dir, const Craft& c)
{
    const std::string path = dir / "crafted.tif";
    const bool little = c.little;
    Bytes b;
    put16(b, c.order ? c.order : little ? TIFF_ORDER_LITTLE : TIFF_ORDER_BIG, little);
    put16(b, c.version, little);
    const uint32_t data_end = 8 + (uint32_t)c.data.size();
    put32(b, c.dir_offset ? c.dir_offset : data_end, little);
    b.insert(b.end(), c.data.begin(), c.data.end());
    const size_t dir_at = b.size();
    put16(b, (unsigned)c.tags.size(), little);
    std::vector<Tag> tags = c.tags;
    std::stable_sort(tags.begin(), tags.end(),
                     [](const Tag& x, const Tag& y) { return x.tag < y.tag; });
    for (const Tag& t : tags) {
        put16(b, t.tag, little);    // tag
        put16(b, t.type, little);   // field type
        put32(b, t.count, little);  // count of values
        put32(b, t.value, little);  // value, or offset of the values
    }
    put32(b, 0, little);  // no next directory
    if (c.dir_offset >= 8 && c.dir_offset + (b.size() - dir_at) <= data_end) {
        std::copy(b.begin() + (long)dir_at, b.end(), b.begin() + c.dir_offset);
        b.resize(dir_at);
    }
    b.resize(b.size() - c.cut);
    write_bytes(path, b);
    return path;
}

void set_tag(Craft& c, Tag t)
{
    for (Tag& old : c.tags)
        if (old.tag == t.tag)
            old = t;
}

void drop_tag(Craft& c, unsigned tag)
{
    for (size_t i = 0; i < c.tags.size(); i++)
        if (c.tags[i].tag == tag)
            c.tags.erase(c.tags.begin() + (long)i);
}

struct Layout {
    const char* name;
    StripLayout strips;
    int missing_from_row;  // rows from here on are not in the file
};

void PrintTo(const Layout& l, std::ostream* os)
{
    *os << l.name;
}

class TiffReadLayoutInterop : public ::testing::TestWithParam<Layout> {};

TEST_P(TiffReadLayoutInterop, GivesEveryPixelFromItsStripInBothByteOrders)
{
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        TempDir dir;
        const std::string path = write_craft(dir, craft_rgb(little, GetParam().strips));
        Image img{};
        ASSERT_EQ(load_image_as(&TIFF_CODEC, path.c_str(), &img), IMG_OK);
        EXPECT_EQ(img.width, W);
        EXPECT_EQ(img.height, H);
        EXPECT_EQ(image_to_rgb(img), expected_rgb(GetParam().missing_from_row));
        // The header step sees a strip the file lacks, in part or whole.
        ImageInfo info{};
        ASSERT_EQ(read_header(path, &info), IMG_OK);
        EXPECT_EQ(info.ends_early != 0, GetParam().missing_from_row < H);
        if (GetParam().missing_from_row == H) {
            EXPECT_EQ(decode_independently(dir, path).pixels, image_to_rgb(img));
        }
        image_free(&img);
    }
}

// Each case: {rows per strip, offset type, reversed, extra, missing, last past end,
// directory ahead}.
INSTANTIATE_TEST_SUITE_P(
    Strips, TiffReadLayoutInterop,
    ::testing::Values(
        Layout{"OneStripLong", {H, TIFF_LONG}, H},
        Layout{"OneStripShortNoRowsPerStrip", {0, TIFF_SHORT}, H},
        Layout{"RowsPerStripBeyondHeight", {0xFFFFFFFFu, TIFF_LONG}, H},
        Layout{"TwoShortOffsetsInTheField", {3, TIFF_SHORT}, H},
        Layout{"ShortOffsetList", {2, TIFF_SHORT}, H},
        Layout{"LongOffsetListOneRowEach", {1, TIFF_LONG}, H},
        Layout{"StripsStoredLastFirst", {2, TIFF_LONG, true}, H},
        Layout{"SurplusOffsetsIgnored", {2, TIFF_LONG, false, 3}, H},
        Layout{"MissingLastStripIsZero", {2, TIFF_LONG, false, 0, 1}, 4},
        Layout{"StripPastTheEndIsZero", {2, TIFF_SHORT, false, 0, 0, true}, 4},
        Layout{"ShortLastStripEndsTheFile", {2, TIFF_LONG, false, 0, 0, false, true}, H}),
    [](const ::testing::TestParamInfo<Layout>& p) { return std::string(p.param.name); });

TEST(TiffRead, LongWidthIsKeptWhole)
{
    TempDir dir;
    Craft c = craft_rgb(true);
    const uint32_t wide = 70000;
    set_tag(c, {TIFF_TAG_IMAGE_WIDTH, TIFF_LONG, 1, wide});
    set_tag(c, {TIFF_TAG_IMAGE_LENGTH, TIFF_LONG, 1, 1});
    Image img{};
    ASSERT_EQ(load_image_as(&TIFF_CODEC, write_craft(dir, c).c_str(), &img), IMG_OK);
    EXPECT_EQ(img.width, (int)wide);
    EXPECT_EQ(img.height, 1);
    // The file holds 3 x 5 pixels' worth of bytes for this row; the rest is 0.
    EXPECT_EQ(img.plane0[0], pixel_byte(0, 0, 0));
    EXPECT_EQ(img.plane2[wide - 1], 0);
    image_free(&img);
}

TEST(TiffRead, ShortFileGivesZeroPixelsAfterItsEnd)
{
    TempDir dir;
    Image src = make_rgb_image(4, 3, 7);
    const std::string path = dir / "short.tif";
    ASSERT_EQ(write_file(&TIFF_CODEC, path, src), IMG_OK);
    Bytes bytes = read_bytes(path);
    const size_t pixels_at = bytes.size() - 3 * 4 * 3;
    bytes.resize(pixels_at + 3 * 4 + 5);  // row 1 stops inside its second pixel
    write_bytes(path, bytes);

    Image img{};
    ASSERT_EQ(load_image_as(&TIFF_CODEC, path.c_str(), &img), IMG_OK);
    Bytes want = image_to_rgb(src);
    for (size_t i = 3 * 4 + 5; i < want.size(); i++)
        want[i] = 0;
    EXPECT_EQ(image_to_rgb(img), want);
    image_free(&img);
    image_free(&src);
}

struct Refusal {
    const char* name;
    void (*change)(Craft&);
};

void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class TiffReadRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(TiffReadRefusal, AnswersZeroInBothByteOrders)
{
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        TempDir dir;
        Craft c = craft_rgb(little, {2, TIFF_LONG});
        GetParam().change(c);
        Image img{};
        EXPECT_EQ(load_image_as(&TIFF_CODEC, write_craft(dir, c).c_str(), &img), 0);
        EXPECT_EQ(img.allocated, 0);
    }
}

// A single SHORT value in the entry's field, in the craft's byte order.
void set_short(Craft& c, unsigned tag, unsigned v)
{
    set_tag(c, {tag, TIFF_SHORT, 1, shorts_field(v, 0, c.little)});
}

// An entry of `tag` whose value is refused, then one whose value would be
// accepted: the first ends the reading.
void refused_then_accepted(Craft& c, unsigned tag, unsigned refused, unsigned accepted)
{
    drop_tag(c, tag);
    c.tags.push_back({tag, TIFF_SHORT, 1, shorts_field(refused, 0, c.little)});
    c.tags.push_back({tag, TIFF_SHORT, 1, shorts_field(accepted, 0, c.little)});
}

INSTANTIATE_TEST_SUITE_P(
    Directory, TiffReadRefusal,
    ::testing::Values(
        Refusal{"NoBitsPerSample", [](Craft& c) { drop_tag(c, TIFF_TAG_BITS_PER_SAMPLE); }},
        Refusal{"BitsPerSample8816",
                [](Craft& c) { set_tag(c, {TIFF_TAG_BITS_PER_SAMPLE, TIFF_SHORT, 3, BITS_8816}); }},
        Refusal{"FourSamplesPerPixel",
                [](Craft& c) { set_short(c, TIFF_TAG_SAMPLES_PER_PIXEL, 4); }},
        Refusal{"PhotometricWhiteIsZero", [](Craft& c) { set_short(c, TIFF_TAG_PHOTOMETRIC, 0); }},
        Refusal{"PhotometricCmyk", [](Craft& c) { set_short(c, TIFF_TAG_PHOTOMETRIC, 5); }},
        Refusal{"PhotometricYCbCr", [](Craft& c) { set_short(c, TIFF_TAG_PHOTOMETRIC, 6); }},
        Refusal{"ReducedSubfile",
                [](Craft& c) {
                    c.tags.insert(c.tags.begin(), {TIFF_TAG_SUBFILE_TYPE, TIFF_LONG, 1, 2});
                }},
        Refusal{"ReducedSubfileThenFull",
                [](Craft& c) { refused_then_accepted(c, TIFF_TAG_SUBFILE_TYPE, 2, 1); }},
        Refusal{"FourSamplesThenThree",
                [](Craft& c) { refused_then_accepted(c, TIFF_TAG_SAMPLES_PER_PIXEL, 4, 3); }},
        Refusal{"PhotometricCmykThenRgb",
                [](Craft& c) { refused_then_accepted(c, TIFF_TAG_PHOTOMETRIC, 5, 2); }},
        Refusal{"BitsPerSample8816Then888",
                [](Craft& c) {
                    set_tag(c, {TIFF_TAG_BITS_PER_SAMPLE, TIFF_SHORT, 3, BITS_8816});
                    c.tags.push_back({TIFF_TAG_BITS_PER_SAMPLE, TIFF_SHORT, 3, BITS_888});
                }},
        Refusal{"NoStripOffsets", [](Craft& c) { drop_tag(c, TIFF_TAG_STRIP_OFFSETS); }},
        Refusal{"NoImageLength", [](Craft& c) { drop_tag(c, TIFF_TAG_IMAGE_LENGTH); }},
        Refusal{"WidthBeyondInt",
                [](Craft& c) { set_tag(c, {TIFF_TAG_IMAGE_WIDTH, TIFF_LONG, 1, 0x80000000u}); }},
        Refusal{"PlaneTooLargeToAllocate",
                [](Craft& c) {
                    set_tag(c, {TIFF_TAG_IMAGE_WIDTH, TIFF_LONG, 1, 100000});
                    set_tag(c, {TIFF_TAG_IMAGE_LENGTH, TIFF_LONG, 1, 100000});
                }},
        Refusal{"NoEntries", [](Craft& c) { c.tags.clear(); }},
        Refusal{"DirectoryPastTheEnd", [](Craft& c) { c.dir_offset = 1u << 20; }},
        Refusal{"MixedOrderMark", [](Craft& c) { c.order = 0x4D49; }},
        Refusal{"WrongVersion", [](Craft& c) { c.version = 43; }}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// Directories the reader by hand refuses on their variant, which libtiff
// then reads as it reads such files: BitsPerSample with one value for all
// samples, or a fourth value it does not use, gives the pixels; data marked
// LZW that is not gives black (the data lies in the file: nothing is
// missing); planes that
// lie where the file's one strip list puts them give what lies there. Of
// two entries of a tag libtiff takes the first, as the reader by hand does.
enum HandedOutcome { HANDED_PIXELS, HANDED_BLACK, HANDED_LOADS };

struct HandedOver {
    const char* name;
    void (*change)(Craft&);
    HandedOutcome outcome;
};

void PrintTo(const HandedOver& h, std::ostream* os)
{
    *os << h.name;
}

class TiffReadHandedOver : public ::testing::TestWithParam<HandedOver> {};

TEST_P(TiffReadHandedOver, LoadsAsLibtiffReadsItInBothByteOrders)
{
    const HandedOutcome outcome = GetParam().outcome;
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        TempDir dir;
        Craft c = craft_rgb(little, {2, TIFF_LONG});
        GetParam().change(c);
        Image img{};
        int ends_early = -1;
        ASSERT_EQ(read_window(write_craft(dir, c), &img, {0, 0, W, H}, &ends_early), IMG_OK);
        EXPECT_EQ(ends_early, 0);
        if (outcome != HANDED_LOADS) {
            EXPECT_EQ(image_to_rgb(img), expected_rgb(outcome == HANDED_BLACK ? 0 : H));
        }
        image_free(&img);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Directory, TiffReadHandedOver,
    ::testing::Values(
        HandedOver{"OneBitsPerSample",
                   [](Craft& c) {
                       set_tag(c, {TIFF_TAG_BITS_PER_SAMPLE, TIFF_SHORT, 1,
                                   shorts_field(8, 0, c.little)});
                   },
                   HANDED_PIXELS},
        HandedOver{"FourBitsPerSample",
                   [](Craft& c) {
                       set_tag(c, {TIFF_TAG_BITS_PER_SAMPLE, TIFF_SHORT, 4, BITS_888});
                   },
                   HANDED_PIXELS},
        HandedOver{"Compressed", [](Craft& c) { set_short(c, TIFF_TAG_COMPRESSION, 5); },
                   HANDED_BLACK},
        HandedOver{"CompressedThenUncompressed",
                   [](Craft& c) { refused_then_accepted(c, TIFF_TAG_COMPRESSION, 5, 1); },
                   HANDED_BLACK},
        HandedOver{"PlanarSeparate", [](Craft& c) { set_short(c, TIFF_TAG_PLANAR_CONFIG, 2); },
                   HANDED_LOADS},
        HandedOver{"PlanarSeparateThenContiguous",
                   [](Craft& c) { refused_then_accepted(c, TIFF_TAG_PLANAR_CONFIG, 2, 1); },
                   HANDED_LOADS}),
    [](const ::testing::TestParamInfo<HandedOver>& p) { return std::string(p.param.name); });

// Directories the reader takes although they differ from the usual RGB one.
struct Variant {
    const char* name;
    void (*change)(Craft&);
};

void PrintTo(const Variant& v, std::ostream* os)
{
    *os << v.name;
}

class TiffReadVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(TiffReadVariant, LoadsEveryPixelInBothByteOrders)
{
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        TempDir dir;
        Craft c = craft_rgb(little, {2, TIFF_LONG});
        GetParam().change(c);
        const std::string path = write_craft(dir, c);
        ImageInfo info{};
        ASSERT_EQ(read_header(path, &info), IMG_OK);
        EXPECT_EQ(info.ends_early, 0);
        Image img{};
        ASSERT_EQ(load_image_as(&TIFF_CODEC, path.c_str(), &img), IMG_OK);
        EXPECT_EQ(image_to_rgb(img), expected_rgb());
        image_free(&img);
    }
}

// Grey and palette files are told apart from RGB ones by their samples per
// pixel, not by the photometric value; a directory cut off by the end of
// the file ends at its last whole entry (the last entry, PlanarConfig,
// then takes its default).
INSTANTIATE_TEST_SUITE_P(
    Directory, TiffReadVariant,
    ::testing::Values(
        Variant{"PhotometricMinIsBlack", [](Craft& c) { set_short(c, TIFF_TAG_PHOTOMETRIC, 1); }},
        Variant{"PhotometricPalette", [](Craft& c) { set_short(c, TIFF_TAG_PHOTOMETRIC, 3); }},
        Variant{"CutBeforeTheLastEntrysValue", [](Craft& c) { c.cut = 4 + 4; }}),
    [](const ::testing::TestParamInfo<Variant>& p) { return std::string(p.param.name); });

TEST(TiffRead, MissingFileAnswersZero)
{
    TempDir dir;
    Image img{};
    EXPECT_EQ(load_image_as(&TIFF_CODEC, (dir / "absent.tif").c_str(), &img), 0);
}

TEST(TiffRead, ShowsRowProgressThenIdle)
{
    TempDir dir;
    const std::string path = write_craft(dir, craft_rgb(false, {2, TIFF_LONG}));
    Image img{};
    capture_stdout();
    ASSERT_EQ(load_image_as(&TIFF_CODEC, path.c_str(), &img), IMG_OK);
    const std::vector<std::string> texts = progress_texts(testing::internal::GetCapturedStdout());
    const std::vector<std::string> want{"Idle ", " 20% ", " 40% ", " 60% ", " 80% ", "Idle "};
    EXPECT_EQ(texts, want);
    image_free(&img);
}

}  // namespace

namespace {

// Inputs the fuzz targets found. Each is answered quickly, within a small
// address space, whatever its header claims.
// The whole picture cannot be held (its clip by the program is in the
// whole-program tests).
TEST(TiffReadFuzzFound, HugeDeclaredWidthIsRefusedWhole)
{
    const std::string path = data_path("tiff/malformed/fuzz_huge_width.tif");
    Image img{};
    EXPECT_EQ(load_image_as(&TIFF_CODEC, path.c_str(), &img), 0);
    EXPECT_EQ(img.allocated, 0);
}

}  // namespace
