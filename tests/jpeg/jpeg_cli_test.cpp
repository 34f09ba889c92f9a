// Whole-program runs on JPEG files: clips to JPEG and raw files, the
// metadata markers a JPEG clip keeps, load failures and library warnings on
// the console, the memory limit of a progressive file, and a save that
// fails.
#include <cstdlib>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/jpeg/jpeg_test_helpers.h"
#include "tests/support/test_support.h"

namespace {

// The centred w x h rectangle of what djpeg decodes from `path`, as PNM.
std::string djpeg_clip_command(const std::string& path, int w, int h)
{
    return "djpeg -pnm " + shell_quote(path) + " | pamcut -width " + std::to_string(w) +
           " -height " + std::to_string(h) + " -left " + std::to_string((37 - w) / 2) + " -top " +
           std::to_string((23 - h) / 2);
}

struct Clip {
    const char* fixture;  // 37 x 23
    const char* in_name;
};

void PrintTo(const Clip& c, std::ostream* os)
{
    *os << c.fixture << " as " << c.in_name;
}

class JpegRunClipsInterop : public ::testing::TestWithParam<Clip> {
protected:
    // Copies the fixture in under its input name and clips it centred to
    // 20 x 10 into `out_name`.
    RunResult clip_to(const std::string& out_name)
    {
        in = dir / GetParam().in_name;
        out = dir / out_name;
        write_bytes(in, read_bytes(data_path(std::string("jpeg/") + GetParam().fixture)));
        return run_framsel({in, out, "/H20", "/V10"});
    }
    TempDir dir;
    std::string in, out;
};

// The saved file is exactly what cjpeg makes of the same pixels at quality
// 75: the library's defaults and nothing added.
TEST_P(JpegRunClipsInterop, ToJpegAsCjpegEncodesTheRectangle)
{
    const RunResult run = clip_to("out.jpg");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kBanner);
    const std::string done = "Done " + out + "\n";
    ASSERT_GE(run.out.size(), done.size());
    EXPECT_EQ(run.out.substr(run.out.size() - done.size()), done);

    const RunResult reference = run_shell(djpeg_clip_command(in, 20, 10) + " | cjpeg -quality 75");
    ASSERT_EQ(reference.status, 0);
    EXPECT_TRUE(read_bytes(out) == Bytes(reference.out.begin(), reference.out.end()));
}

// A quality option gives what cjpeg makes of the same pixels at that
// quality, chroma at full resolution from 90 up, as an independent reader
// sees the file; without one the file is the quality-75 one. The option
// changes nothing in a file of another format.
TEST(JpegRunInterop, QualityOptionEncodesAsCjpegAtThatQuality)
{
    struct Case {
        const char* fixture;
        const char* option;  // null: none
        const char* cjpeg;
        const char* sampling;  // as ImageMagick reads it
    };
    const Case cases[] = {
        {"baseline_420.jpg", nullptr, "-quality 75", "2x2,1x1,1x1"},
        {"baseline_420.jpg", "/Q75", "-quality 75", "2x2,1x1,1x1"},
        // Tables clamped to 8 bits, as for every quality.
        {"baseline_420.jpg", "/Q1", "-quality 1 -baseline", "2x2,1x1,1x1"},
        {"baseline_420.jpg", "/q89", "-quality 89", "2x2,1x1,1x1"},
        {"baseline_420.jpg", "/Q90", "-quality 90 -sample 1x1", "1x1,1x1,1x1"},
        {"sample_422.jpg", "/q100", "-quality 100 -sample 1x1", "1x1,1x1,1x1"},
        {"gray.jpg", "/Q95", "-quality 95", "1x1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + (c.option ? c.option : "(none)"));
        TempDir dir;
        const std::string in = dir / "in.jpg", out = dir / "out.jpg";
        write_bytes(in, read_bytes(data_path(std::string("jpeg/") + c.fixture)));
        std::vector<std::string> args = {in, out, "/H20", "/V10"};
        if (c.option)
            args.push_back(c.option);
        const RunResult run = run_framsel(args);
        ASSERT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, kBanner);

        const RunResult reference =
            run_shell(djpeg_clip_command(in, 20, 10) + " | cjpeg " + c.cjpeg);
        ASSERT_EQ(reference.status, 0);
        EXPECT_TRUE(read_bytes(out) == Bytes(reference.out.begin(), reference.out.end()));
        EXPECT_EQ(run_shell("identify -format '%[jpeg:sampling-factor]' " + shell_quote(out)).out,
                  c.sampling);
    }

    TempDir dir;
    const std::string in = dir / "in.jpg", plain = dir / "plain.bmp", with = dir / "with.bmp";
    write_bytes(in, read_bytes(data_path("jpeg/baseline_420.jpg")));
    ASSERT_EQ(run_framsel({in, plain, "/H20", "/V10"}).status, 1);
    ASSERT_EQ(run_framsel({in, with, "/H20", "/V10", "/Q100"}).status, 1);
    EXPECT_TRUE(read_bytes(with) == read_bytes(plain));
}

// Raw planes keep the decoded pixels exactly.
TEST_P(JpegRunClipsInterop, ToRawKeepsTheDecodedPixels)
{
    const RunResult run = clip_to("out.raw");
    EXPECT_EQ(run.status, 1);

    const RunResult reference = run_shell(djpeg_clip_command(in, 20, 10));
    Pnm clip;
    ASSERT_TRUE(parse_pnm(Bytes(reference.out.begin(), reference.out.end()), &clip));
    Bytes expected;
    for (int p = 0; p < clip.channels; p++)
        for (size_t i = (size_t)p; i < clip.pixels.size(); i += (size_t)clip.channels)
            expected.push_back(clip.pixels[i]);
    for (unsigned char b : {20, 0, 10, 0})
        expected.push_back(b);
    EXPECT_TRUE(read_bytes(out) == expected);
}

INSTANTIATE_TEST_SUITE_P(Files, JpegRunClipsInterop,
                         ::testing::Values(Clip{"baseline_420.jpg", "in.jpg"},
                                           Clip{"progressive.jpg", "in.JIF"},
                                           Clip{"gray.jpg", "in.jif"}));

// A marker segment: the marker, the length field and the payload.
Bytes segment(unsigned char code, const Bytes& payload)
{
    Bytes s{0xFF, code};
    put16(s, (unsigned)payload.size() + 2, false);
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

Bytes text(const std::string& t)
{
    return Bytes(t.begin(), t.end());
}

// The bytes of a string literal, inner NULs included.
template <size_t N> Bytes literal(const char (&s)[N])
{
    return Bytes(s, s + N - 1);
}

// Where the segment that starts at `at` ends.
size_t segment_end(const Bytes& file, size_t at)
{
    return at + 2 + get16(file, at + 2, false);
}

void append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The APP1 and APP2 segments of a photo, in file order: Exif whose
// Orientation is 6 (shown turned a quarter clockwise), XMP, and an ICC
// profile in two chunks, which `profile` receives joined.
Bytes photo_segments(Bytes* profile)
{
    Bytes exif = text(std::string("Exif\0\0MM\0*", 10));
    put32(exif, 8, false);       // the first directory
    put16(exif, 1, false);       // one entry:
    put16(exif, 0x0112, false);  // Orientation
    put16(exif, 3, false);       // SHORT
    put32(exif, 1, false);       // one value
    put16(exif, 6, false);       // 6, in the first half of the value field
    put16(exif, 0, false);
    put32(exif, 0, false);  // no next directory

    // A profile header (size, version, display class, RGB to XYZ, the
    // signature), no tags, and some bytes that no chunk boundary may lose.
    Bytes& icc = *profile;
    icc.clear();
    put32(icc, 200, false);
    put32(icc, 0, false);
    put32(icc, 0x02100000, false);
    append(icc, text("mntrRGB XYZ "));
    icc.resize(36, 0);
    append(icc, text("acsp"));
    icc.resize(128, 0);
    put32(icc, 0, false);
    while (icc.size() < 200)
        icc.push_back((unsigned char)(icc.size() * 7));

    Bytes out = segment(0xE1, exif);
    append(out, segment(0xE1, text(std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                                   "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>")));
    for (int chunk = 1; chunk <= 2; chunk++) {
        Bytes payload = text(std::string("ICC_PROFILE\0", 12));
        payload.push_back((unsigned char)chunk);
        payload.push_back(2);
        const size_t from = chunk == 1 ? 0 : 120, to = chunk == 1 ? 120 : icc.size();
        payload.insert(payload.end(), icc.begin() + (long)from, icc.begin() + (long)to);
        append(out, segment(0xE2, payload));
    }
    return out;
}

// A JPEG clip saved as JPEG carries the photo's APP1, APP2 and APP13
// segments and its comments, as they were and in their order, right after
// the JFIF header; everything else is the clip of the same picture without
// them, byte for byte. The Adobe segment, which describes the colour
// transform of the encoding, and other application segments are not
// carried, and a clip saved in another format is that of the picture
// without any of them. Both ways of saving, in place too.
TEST(JpegRunInterop, ClipToJpegKeepsMetadataSegmentsInTheirOrder)
{
    TempDir dir;
    const std::string plain = dir / "plain.jpg", photo = dir / "photo.jpg";
    const Bytes source = read_bytes(data_path("jpeg/baseline_420.jpg"));
    write_bytes(plain, source);
    Bytes profile;
    const Bytes apps = photo_segments(&profile);
    // Exif, XMP and the two profile chunks, split where the others go.
    const size_t exif_end = segment_end(apps, 0), xmp_end = segment_end(apps, exif_end),
                 chunk_end = segment_end(apps, xmp_end);
    auto part = [&](size_t from, size_t to) {
        return Bytes(apps.begin() + (long)from, apps.begin() + (long)to);
    };
    // A Photoshop resource holding one IPTC dataset: keyword "harbour".
    const Bytes iptc = segment(0xED, literal("Photoshop 3.0\0008BIM\004\004\0\0\0\0\0\014"
                                             "\034\002\031\0\007harbour"));
    // Adobe's segment with the YCbCr transform this file has anyway, so
    // that the pixels stay those of the plain file.
    const Bytes adobe = segment(0xEE, literal("Adobe\0\144\0\0\0\0\001"));
    Bytes kept = part(0, exif_end);
    append(kept, segment(0xFE, text("a comment")));
    append(kept, iptc);
    append(kept, part(exif_end, chunk_end));
    append(kept, segment(0xFE, text("between the chunks")));
    append(kept, part(chunk_end, apps.size()));

    const size_t app0_end = segment_end(source, 2);
    Bytes photo_bytes(source.begin(), source.begin() + (long)app0_end);
    append(photo_bytes, part(0, exif_end));
    append(photo_bytes, segment(0xFE, text("a comment")));
    append(photo_bytes, iptc);
    append(photo_bytes, segment(0xEC, literal("Ducky\0\001\0\004\0\0\0\100")));
    append(photo_bytes, part(exif_end, xmp_end));
    append(photo_bytes, adobe);
    append(photo_bytes, part(xmp_end, chunk_end));
    append(photo_bytes, segment(0xFE, text("between the chunks")));
    append(photo_bytes, part(chunk_end, apps.size()));
    append(photo_bytes, Bytes(source.begin() + (long)app0_end, source.end()));

    struct Case {
        const char* out;  // null: in place
        SaveWay way;
    };
    const Case cases[] = {{"out.jpg", SAVE_UNNAMED},        {nullptr, SAVE_UNNAMED},
                          {"out.jpg", SAVE_PRIVATE_FOLDER}, {nullptr, SAVE_PRIVATE_FOLDER},
                          {"out.bmp", SAVE_UNNAMED},        {"out.tga", SAVE_UNNAMED}};
    for (const Case& c : cases) {
        const std::string ext = c.out ? std::string(c.out).substr(3) : ".jpg";
        const std::string plain_clip = dir / ("plain_clip" + ext);
        if (!file_exists(plain_clip)) {
            ASSERT_EQ(run_framsel({plain, plain_clip, "/H20", "/V10"}).status, 1);
        }
        Bytes want = read_bytes(plain_clip);
        if (ext == ".jpg")
            want.insert(want.begin() + (long)segment_end(want, 2), kept.begin(), kept.end());

        write_bytes(photo, photo_bytes);
        const std::string out = c.out ? dir / c.out : photo;
        const RunResult run = run_shell(framsel_command(c.way) + " " + shell_quote(photo) + " " +
                                        (c.out ? shell_quote(out) : "") + " /H20 /V10");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(read_bytes(out) == want)
            << (c.out ? c.out : "in place") << ", " << save_way_name(c.way);
    }

    // An independent reader finds the orientation and the whole profile.
    const std::string out = shell_quote(dir / "out.jpg");
    EXPECT_EQ(run_shell("convert " + out + " -format '%[EXIF:Orientation]' info:").out, "6");
    const RunResult icc = run_shell("convert " + out + " icc:-");
    EXPECT_TRUE(Bytes(icc.out.begin(), icc.out.end()) == profile);
}

// The segments of a JPEG file as exiftool lists them, one name a line.
std::string segments_listed(const std::string& path)
{
    return run_shell("exiftool -v1 " + shell_quote(path) +
                     " | sed -n 's/^JPEG \\([A-Z0-9]*\\).*/\\1/p'")
        .out;
}

// Metadata that exiftool, wrjpgcom and cjpeg wrote survives a clip in place
// as exiftool and rdjpgcom read it; the Adobe segment, which said the
// pixels were stored as RGB, gives way to the writer's JFIF header.
TEST(JpegRunInterop, ClipInPlaceKeepsMetadataOtherProgramsWrote)
{
    TempDir dir;
    const std::string photo = dir / "photo.jpg";
    write_bytes(photo, read_bytes(data_path("jpeg/metadata.jpg")));
    ASSERT_EQ(segments_listed(photo), "APP1\nAPP13\nAPP14\nDQT\nCOM\nSOF0\nDHT\nDHT\nSOS\n");
    const RunResult run = run_framsel({photo, "/H20", "/V10"});
    ASSERT_EQ(run.status, 1) << run.err;

    EXPECT_EQ(segments_listed(photo),
              "APP0\nAPP1\nAPP13\nCOM\nDQT\nDQT\nSOF0\nDHT\nDHT\nDHT\nDHT\nSOS\n");
    EXPECT_EQ(
        run_shell("exiftool -s3 -Artist -Keywords -By-line -Comment " + shell_quote(photo)).out,
        "A. Photographer\nharbour, boats\nA. Photographer\nclip of a photo\n");
    EXPECT_EQ(run_shell("rdjpgcom " + shell_quote(photo)).out, "clip of a photo\n");
}

TEST(JpegRun, ConsoleShowsLoadErrorsAndLibraryWarningsOnly)
{
    struct Case {
        const char* fixture;
        int status;
        std::string err_after_banner;  // with IN for the input name
    };
    const Case cases[] = {
        {"cmyk.jpg", 0,
         "Error: unable to load image 'IN'\n"
         "Reason: a JPEG of 4 components in YCCK (CMYK) is not read (only colour and grey)\n"},
        // The refused header's warning, as a whole read prints it.
        {"malformed/cmyk_junk.jpg", 0,
         "Corrupt JPEG data: 3 extraneous bytes before marker 0xc0\n"
         "Error: unable to load image 'IN'\n"
         "Reason: a JPEG of 4 components in YCCK (CMYK) is not read (only colour and grey)\n"},
        {"malformed/not_jpeg.jpg", 0,
         "Error: unable to load image 'IN'\nReason: not a JPEG file: starts with 0x54 0x68\n"},
        {"malformed/undefined_table.jpg", 0,
         "Error: unable to load image 'IN'\nReason: huffman table 0x03 was not defined\n"},
        {"truncated.jpg", 1, "Premature end of JPEG file\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string in = dir / "in.jpg";
        write_bytes(in, read_bytes(data_path(std::string("jpeg/") + c.fixture)));
        const RunResult run = run_framsel({in, dir / "out.jpg", "/H20", "/V10"});
        std::string err = c.err_after_banner;
        const size_t at = err.find("IN");
        if (at != std::string::npos)
            err.replace(at, 2, in);
        EXPECT_EQ(run.status, c.status) << c.fixture;
        EXPECT_EQ(run.err, kBanner + err) << c.fixture;
        EXPECT_EQ(file_exists(dir / "out.jpg"), c.status == 1) << c.fixture;
    }
}

// A window with rows below it is decoded with a second pass over those rows
// beside it where a second processor can run it, and in order where there
// is one: the same file, progress and warnings either way.
TEST(JpegRun, OneProcessorOrManyGiveTheSameClip)
{
    for (const char* fixture : {"baseline_420.jpg", "truncated.jpg", "late_error.jpg",
                                "stray_marker.jpg", "restart.jpg"}) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        const std::string in = dir / "in.jpg";
        write_bytes(in, read_bytes(data_path(std::string("jpeg/") + fixture)));
        RunResult runs[2];
        Bytes outputs[2];
        const std::string out = dir / "clip.tga";
        for (int one = 0; one < 2; one++) {
            runs[one] =
                run_shell(std::string(one ? "taskset -c 0 " : "") + framsel_shell_command() + " " +
                          shell_quote(in) + " " + shell_quote(out) + " /X1 /Y1 /H6 /V3");
            if (file_exists(out))
                outputs[one] = read_bytes(out);
            unlink(out.c_str());
        }
        EXPECT_EQ(runs[0].status, runs[1].status);
        EXPECT_EQ(runs[0].out, runs[1].out);
        EXPECT_EQ(runs[0].err, runs[1].err);
        EXPECT_TRUE(outputs[0] == outputs[1]);
    }
}

// The largest mapping a traced run asked for: the length of each mmap in an
// strace log.
unsigned long long largest_mapping(const std::string& log)
{
    unsigned long long largest = 0;
    for (size_t at = log.find("mmap("); at != std::string::npos; at = log.find("mmap(", at + 1)) {
        const size_t comma = log.find(", ", at);
        if (comma == std::string::npos)
            break;
        const unsigned long long length = strtoull(log.c_str() + comma + 2, nullptr, 10);
        if (length > largest)
            largest = length;
    }
    return largest;
}

// A progressive file keeps the coefficients of the whole picture from the
// start of its decode: this 316-byte file declares 65500 x 65500 grey, 8
// GiB of them. The load is refused before any of it is asked for, so a low
// address-space limit changes nothing: the usual error, and no mapping in
// the trace comes near the size of the buffer. The limit is the decoder's
// share of that address space.
TEST(JpegRun, ProgressiveBeyondTheMemoryLimitIsRefusedBeforeItsBuffer)
{
#ifdef FRAMSEL_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not start under an address-space limit";
#endif
    TempDir dir;
    const std::string in = dir / "in.jpg", out = dir / "out.jpg", log = dir / "mmap.log";
    write_bytes(in, read_bytes(data_path("jpeg/malformed/huge_progressive.jpg")));
    const RunResult run = run_shell("ulimit -v 1048576; strace -f -qq -e trace=mmap -o " +
                                    shell_quote(log) + " " + shell_quote(FRAMSEL_BIN) + " " +
                                    shell_quote(in) + " " + shell_quote(out) + " /H10 /V10");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kBanner + "Error: unable to load image '" + in +
                           "'\nReason: decoding this JPEG would take more than its memory limit "
                           "of 384 MiB\n");
    EXPECT_FALSE(file_exists(out));
    const Bytes trace = read_bytes(log);
    ASSERT_FALSE(trace.empty());
    EXPECT_LT(largest_mapping(std::string(trace.begin(), trace.end())), 64ull << 20);
}

// The decoder's limit is its share of the process's own address-space
// limit too: under 1 GiB, the 450 MB of coefficients this 316-byte file
// declares (15000 x 15000 grey) are refused before any of it is asked for,
// where they used to be taken for a 16 x 16 clip. A picture of common size
// still loads under that limit.
TEST(JpegRun, ProgressiveBeyondAShareOfTheAddressSpaceLimitIsRefused)
{
#ifdef FRAMSEL_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not start under an address-space limit";
#endif
    struct Case {
        const char* fixture;
        bool loads;
    };
    for (const Case& c : {Case{"progressive_15000.jpg", false}, Case{"progressive.jpg", true},
                          Case{"wide_progressive.jpg", true}}) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        const std::string in = dir / "in.jpg", out = dir / "out.jpg", log = dir / "mmap.log";
        write_bytes(in, read_bytes(data_path(std::string("jpeg/") + c.fixture)));
        const RunResult run = run_shell("ulimit -v 1048576; strace -f -qq -e trace=mmap -o " +
                                        shell_quote(log) + " " + shell_quote(FRAMSEL_BIN) + " " +
                                        shell_quote(in) + " " + shell_quote(out) + " /H16 /V16");
        EXPECT_EQ(run.status, c.loads ? 1 : 0);
        EXPECT_EQ(run.err, kBanner + (c.loads ? ""
                                              : "Error: unable to load image '" + in +
                                                    "'\nReason: decoding this JPEG would take "
                                                    "more than its memory limit of 384 MiB\n"));
        EXPECT_EQ(file_exists(out), c.loads);
        const Bytes trace = read_bytes(log);
        ASSERT_FALSE(trace.empty());
        EXPECT_LT(largest_mapping(std::string(trace.begin(), trace.end())), 64ull << 20);
    }
}

// A large real progressive picture is well inside the limit: 2000 x 2000
// at 4:2:0 keeps 12 MB of coefficients.
TEST(JpegRunInterop, LargeProgressivePictureLoads)
{
    TempDir dir;
    const int side = 2000;
    const std::string head = "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    Bytes ppm(head.begin(), head.end());
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            for (int c = 0; c < 3; c++)
                ppm.push_back((unsigned char)(x * (c + 1) + y * (3 - c)));
    const std::string source = dir / "source.ppm", in = dir / "in.jpg", out = dir / "out.raw";
    write_bytes(source, ppm);
    ASSERT_EQ(
        run_shell("cjpeg -progressive " + shell_quote(source) + " > " + shell_quote(in)).status, 0);
    const RunResult run = run_framsel({in, out, "/X1990", "/Y1990", "/H10", "/V10"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, kBanner);
}

// The encoder meets a file size limit part-way: the save fails, the file
// of that name keeps its old bytes and nothing else is left behind.
TEST(JpegRunInterop, FailedEncodeLeavesTheExistingFile)
{
    TempDir dir;
    const std::string ppm = dir / "noise.ppm", in = dir / "in.jpg", out = dir / "out.jpg";
    Image noise = make_rgb_image(200, 200);
    const Bytes rgb = image_to_rgb(noise);
    image_free(&noise);
    Bytes file{'P', '6', '\n', '2', '0', '0', ' ', '2', '0', '0', '\n', '2', '5', '5', '\n'};
    file.insert(file.end(), rgb.begin(), rgb.end());
    write_bytes(ppm, file);
    ASSERT_EQ(run_shell("cjpeg -quality 95 " + shell_quote(ppm) + " > " + shell_quote(in)).status,
              0);
    const Bytes old = read_bytes(data_path("jpeg/gray.jpg"));
    write_bytes(out, old);

    // 16 blocks of 512 bytes: far less than the clipped noise needs.
    const RunResult run = run_shell("ulimit -f 16 && " + shell_quote(FRAMSEL_BIN) + " " +
                                    shell_quote(in) + " " + shell_quote(out) + " /H180 /V180");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("Error: unable to save image '" + out + "'\n"), std::string::npos);
    EXPECT_TRUE(read_bytes(out) == old);
    const RunResult listing = run_shell("ls -A " + shell_quote(dir.path));
    EXPECT_EQ(listing.out, "in.jpg\nnoise.ppm\nout.jpg\n");
}

}  // namespace
