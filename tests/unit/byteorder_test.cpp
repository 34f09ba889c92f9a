#include "image/byteorder.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "image/image.h"
#include "tests/support/test_support.h"

TEST(ByteOrder, ReadsBothOrdersAndCountsBytesPastTheEndAs255)
{
    FILE* f = temp_stream();
    ASSERT_NE(f, nullptr);
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFE, 0xFF, 0x80};
    fwrite(bytes, 1, sizeof bytes, f);
    rewind(f);
    EXPECT_EQ(read_u16(f, BYTES_LITTLE), 0x0201u);
    EXPECT_EQ(read_u16(f, BYTES_BIG), 0x0304u);
    EXPECT_EQ(read_u32(f, BYTES_LITTLE), 0x08070605u);
    EXPECT_EQ(read_u16(f, BYTES_BIG), 0xFEFFu);     // never sign-extended
    EXPECT_EQ(read_u16(f, BYTES_LITTLE), 0xFF80u);  // the second byte is past the end
    EXPECT_EQ(read_u32(f, BYTES_BIG), 0xFFFFFFFFu);
    fclose(f);
}

TEST(ByteOrder, WritesLowBitsInTheChosenOrder)
{
    FILE* f = temp_stream();
    ASSERT_NE(f, nullptr);
    write_u16(0x12345u, f, BYTES_LITTLE);  // only the low 16 bits
    write_u16(0xABCDu, f, BYTES_BIG);
    write_u32(0x01020304u, f, BYTES_LITTLE);
    write_u32(0x01020304u, f, BYTES_BIG);
    rewind(f);
    unsigned char got[12] = {0};
    ASSERT_EQ(fread(got, 1, sizeof got, f), 12u);
    const unsigned char want[12] = {0x45, 0x23, 0xAB, 0xCD, 4, 3, 2, 1, 1, 2, 3, 4};
    EXPECT_EQ(Bytes(got, got + 12), Bytes(want, want + 12));
    fclose(f);
}
