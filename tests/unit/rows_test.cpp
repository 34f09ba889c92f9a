/*
 * Interleaves one row of each image kind into three-byte pixels, in both channel orders, and
 * splits it back, checking both steps against image_to_rgb.
 */
#include "image/rows.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

TEST(Rows, InterleaveEveryKindInBothOrdersAndSplitBack)
{
    Image kinds[] = {make_rgb_image(5, 3), make_gray_image(5, 3), make_indexed_image(5, 3)};
    for (Image& img : kinds) {
        const Bytes rgb = image_to_rgb(img);
        for (PixelOrder order : {PIXEL_RGB, PIXEL_BGR}) {
            unsigned char row[15];
            // Row 2 is the last of three, so its pixel x starts at rgb[3 * (10 + x)].
            row_interleave3(img, 2, order, row);
            for (int x = 0; x < 5; x++) {
                const unsigned char* want = &rgb[3 * (2 * 5 + x)];
                EXPECT_EQ(row[3 * x + 1], want[1]);
                EXPECT_EQ(row[3 * x], want[order == PIXEL_RGB ? 0 : 2]);
                EXPECT_EQ(row[3 * x + 2], want[order == PIXEL_RGB ? 2 : 0]);
            }
            unsigned char r[5], g[5], b[5];
            // Given the order the row was built with, the split must return the same channels for
            // RGB and BGR alike.
            row_split3(row, 5, order, r, g, b);
            for (int x = 0; x < 5; x++) {
                EXPECT_EQ(r[x], rgb[3 * (10 + x)]);
                EXPECT_EQ(g[x], rgb[3 * (10 + x) + 1]);
                EXPECT_EQ(b[x], rgb[3 * (10 + x) + 2]);
            }
        }
        image_free(&img);
    }
}
