#include "formats/format.h"

#include <gtest/gtest.h>

TEST(FormatOf, ExtensionRule)
{
    const struct {
        const char* name;
        FileFormat format;
    } cases[] = {
        {"photo.bmp", FORMAT_BMP},   {"PHOTO.BMP", FORMAT_BMP},     {"Photo.Bmp", FORMAT_BMP},
        {"x.y.tga", FORMAT_TGA},     {"a.pcx", FORMAT_PCX},         {"scan.tif", FORMAT_TIFF},
        {"p.jpg", FORMAT_JPEG},      {"p.JIF", FORMAT_JPEG},        {"dir.v1/pic.Tga", FORMAT_TGA},
        {"photo.jpeg", FORMAT_RAW},  {"scan.tiff", FORMAT_RAW},     {"name.", FORMAT_RAW},
        {"..\\pic", FORMAT_RAW},     {"a.bmp.\\x", FORMAT_RAW},     {"pic.bmpxx", FORMAT_RAW},
        {"bmp", FORMAT_RAW},         {"", FORMAT_RAW},              {".bmp", FORMAT_BMP},
        {"a.bm", FORMAT_RAW},        {"a.bmp ", FORMAT_RAW},        {"x.tif/raw", FORMAT_RAW},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_of(c.name), c.format) << '"' << c.name << '"';
}
