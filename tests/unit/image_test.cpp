/*
 * Follows an Image record from allocation through copying to release. The cases start either from
 * a zeroed record or from one the make_ helpers have filled, because image_alloc looks at what the
 * record already holds before it decides whether to allocate. Two fields carry the state:
 * allocated says that planes exist, valid that they hold a picture, so a fresh allocation has the
 * first without the second. Refused calls must leave a zeroed record unallocated, and each test
 * releases the records it was granted.
 */
#include "image/image.h"

#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

TEST(ImageAlloc, KindsGetTheirPlanesAndABlackPalette)
{
    struct Case {
        int kind;
        bool colour_planes;
        bool palette;
    } cases[] = {{IMG_RGB, true, false}, {IMG_INDEXED, false, true}, {IMG_GRAY, false, false}};
    for (const Case& c : cases) {
        Image img{};
        ASSERT_EQ(image_alloc(&img, 3, 2, c.kind), IMG_OK);
        EXPECT_EQ(img.allocated, IMG_OK);
        EXPECT_EQ(img.valid, 0);
        EXPECT_EQ(img.kind, c.kind);
        EXPECT_EQ(img.width, 3);
        EXPECT_EQ(img.height, 2);
        EXPECT_NE(img.plane0, nullptr);
        EXPECT_EQ(img.plane1 != nullptr, c.colour_planes);
        EXPECT_EQ(img.plane2 != nullptr, c.colour_planes);
        // An assertion rather than an expectation, since the memcmp below would read through a
        // null palette.
        ASSERT_EQ(img.palette != nullptr, c.palette);
        if (c.palette) {
            unsigned char zero[IMG_PALETTE_BYTES] = {0};
            EXPECT_EQ(memcmp(img.palette, zero, IMG_PALETTE_BYTES), 0);
        }
        image_free(&img);
    }
}

// image_size_fits tells the driver beforehand what image_alloc refuses.
TEST(ImageAlloc, RefusesSizesOutsideTheSigned32BitPlane)
{
    // Besides zero and negative sides, these are products just past or far past INT_MAX: 46341 x
    // 46341 is 2147488281, 4634 too many. In 32-bit arithmetic 65536 x 65536 would wrap to 0 and
    // INT_MAX x 2 to -2, so a check made after such a multiplication could miss them.
    const int sizes[][2] = {{0, 1}, {1, 0}, {-1, 5}, {5, -1}, {INT_MIN, 1}, {46341, 46341},
                            {65536, 65536}, {INT_MAX, 2}};
    for (const auto& s : sizes) {
        for (int kind : {IMG_RGB, IMG_INDEXED, IMG_GRAY})
            EXPECT_FALSE(image_size_fits(s[0], s[1], kind)) << s[0] << "x" << s[1];
        Image img{};
        EXPECT_EQ(image_alloc(&img, s[0], s[1], IMG_GRAY), 0) << s[0] << "x" << s[1];
        EXPECT_EQ(img.allocated, 0);
        EXPECT_EQ(img.plane0, nullptr);
    }
}

// The largest plane, either way round: 2 GiB that are reserved and released
// without a page of them being touched.
TEST(ImageAlloc, PlaneOfExactlyInt32MaxBytesIsGranted)
{
    const int sizes[][2] = {{INT_MAX, 1}, {1, INT_MAX}};
    for (const auto& s : sizes) {
        EXPECT_TRUE(image_size_fits(s[0], s[1], IMG_RGB));
        // The same size passed with a real kind on the line before, so this refusal comes from the
        // kind 0 alone.
        EXPECT_FALSE(image_size_fits(s[0], s[1], 0));
        Image img{};
        // Grey has a single plane and no palette, which keeps the request at 2 GiB instead of the
        // three planes RGB would take.
        EXPECT_EQ(image_alloc(&img, s[0], s[1], IMG_GRAY), IMG_OK) << s[0] << "x" << s[1];
        EXPECT_EQ(img.width, s[0]);
        EXPECT_EQ(img.height, s[1]);
        EXPECT_NE(img.plane0, nullptr);
        image_free(&img);
    }
}

TEST(ImageAlloc, SameGeometryKeepsAFilledRecordOtherKindReallocates)
{
    Image img = make_rgb_image(4, 3);
    unsigned char* before = img.plane0;
    // A sample from row 1, column 1 (1 * 4 + 1), kept to show that the pixels survive the next
    // call.
    const unsigned char first = img.plane0[5];
    ASSERT_EQ(image_alloc(&img, 4, 3, IMG_RGB), IMG_OK);
    EXPECT_EQ(img.valid, IMG_OK);
    EXPECT_EQ(img.plane0, before);
    EXPECT_EQ(img.plane0[5], first);

    // The size still matches, so only the kind forces the new allocation. The old pixels are gone
    // with it: valid drops to 0, and the pointer in before must not be used from here on.
    ASSERT_EQ(image_alloc(&img, 4, 3, IMG_GRAY), IMG_OK);
    EXPECT_EQ(img.valid, 0);
    EXPECT_EQ(img.kind, IMG_GRAY);
    EXPECT_EQ(img.plane1, nullptr);
    image_free(&img);
}

TEST(ImageFree, EmptiesTheRecordButKeepsKind)
{
    Image img = make_indexed_image(2, 2);
    image_free(&img);
    EXPECT_EQ(img.allocated, 0);
    EXPECT_EQ(img.valid, 0);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 0);
    EXPECT_EQ(img.plane0, nullptr);
    EXPECT_EQ(img.palette, nullptr);
    EXPECT_EQ(img.kind, IMG_INDEXED);
    image_free(&img);  // a second release does nothing
    EXPECT_EQ(img.allocated, 0);
}

TEST(ImageCopyRegion, CopiesRowsOfEveryPlaneAndThePalette)
{
    Image kinds[] = {make_rgb_image(7, 5), make_gray_image(7, 5), make_indexed_image(7, 5)};
    for (Image& src : kinds) {
        Image dst{};
        ASSERT_EQ(image_copy_region(&dst, src, 2, 1, 4, 3), IMG_OK);
        EXPECT_EQ(dst.valid, IMG_OK);
        EXPECT_EQ(dst.kind, src.kind);
        ASSERT_EQ(dst.width, 4);
        ASSERT_EQ(dst.height, 3);
        unsigned char* src_planes[] = {src.plane0, src.plane1, src.plane2};
        unsigned char* dst_planes[] = {dst.plane0, dst.plane1, dst.plane2};
        // Stops at the first null plane, so grey and indexed images compare plane0 only. The
        // region starts at column 2, row 1: its first byte comes from source index 1 * 7 + 2 = 9,
        // and its last, index 11, from 3 * 7 + 5 = 26.
        for (int p = 0; p < 3 && src_planes[p]; p++)
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < 4; x++)
                    EXPECT_EQ(dst_planes[p][y * 4 + x], src_planes[p][(y + 1) * 7 + x + 2]);
        if (src.kind == IMG_INDEXED) {
            EXPECT_EQ(memcmp(dst.palette, src.palette, IMG_PALETTE_BYTES), 0);
        }
        image_free(&dst);
        image_free(&src);
    }
}

TEST(ImageCopyRegion, RectangleMustLieInsideAFilledSource)
{
    Image src = make_gray_image(10, 8);
    // The accepted rectangles touch the far edges exactly, such as x 9 with width 1 in a picture
    // 10 wide; one step further is refused. For the INT_MAX rows, x + w or y + h does not fit an
    // int, so the bounds cannot be tested with that plain sum.
    struct Case {
        int x, y, w, h, expected;
    } cases[] = {
        {0, 0, 10, 8, IMG_OK}, {9, 0, 1, 8, IMG_OK},  {0, 7, 10, 1, IMG_OK},
        {1, 0, 10, 8, 0},      {0, 1, 10, 8, 0},      {0, 0, 11, 1, 0},
        {0, 0, 0, 1, 0},       {0, 0, 1, 0, 0},       {-1, 0, 1, 1, 0},
        {0, -1, 1, 1, 0},      {INT_MAX, 0, 10, 1, 0}, {0, INT_MAX, 1, 10, 0},
    };
    for (const Case& c : cases) {
        Image dst{};
        EXPECT_EQ(image_copy_region(&dst, src, c.x, c.y, c.w, c.h), c.expected)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
        if (!c.expected) {
            EXPECT_EQ(dst.allocated, 0);
        }
        image_free(&dst);
    }
    // The planes stay in place and the 1 x 1 rectangle lies inside, which leaves the cleared flag
    // as the only ground for refusal.
    src.valid = 0;
    Image dst{};
    EXPECT_EQ(image_copy_region(&dst, src, 0, 0, 1, 1), 0);
    EXPECT_EQ(dst.allocated, 0);
    image_free(&src);
}
