// Binary packing, day numbers, month-first dates and BMPTOJPG, called
// directly on a VM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>


#include "natives_helpers.h"
#include "temp_dir.h"

// Last: jpeglib.h needs size_t and FILE declared first, and defines TRUE and
// FALSE, which the opcode names also use.
#include <jpeglib.h>

namespace morlac::vm::testing {
namespace {

using runtime::Value;

// Builds text from byte values. A plain literal would end at the first zero byte, and many of the
// expected results contain one.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += char(b);
    return s;
}

TEST(BinaryPacking, IntegersWrapAndSaturateAsSpecified) {
    const double nan = std::nan("");
    struct Case {
        const char* builtin;
        Value arg;
        std::string want;
    };
    // Bytes are expected lowest first. I2BIN keeps the low 16 bits: 65537 is 0x10001 and packs as
    // 01 00. L2BIN does not wrap: after the fraction is dropped, anything outside the 32-bit
    // range, and NaN, gives 00 00 00 80. So 2147483647.9 still fits, while 2147483648 does not.
    // F2BIN turns values too large for a float into an infinity of the same sign.
    const Case cases[] = {
        {"I2BIN", num(32767), bytes({0xFF, 0x7F})},
        {"I2BIN", num(32768), bytes({0x00, 0x80})},
        {"I2BIN", num(-32768.9), bytes({0x00, 0x80})},
        {"I2BIN", num(65537), bytes({0x01, 0x00})},
        {"I2BIN", num(2147483648.0), bytes({0x00, 0x00})},
        {"I2BIN", num(nan), bytes({0x00, 0x00})},
        {"W2BIN", num(65535), bytes({0xFF, 0xFF})},
        {"W2BIN", str("258"), bytes({0x02, 0x01})},
        {"W2BIN", Value::logical(true), bytes({0x01, 0x00})},
        {"L2BIN", num(2147483647), bytes({0xFF, 0xFF, 0xFF, 0x7F})},
        {"L2BIN", num(2147483647.9), bytes({0xFF, 0xFF, 0xFF, 0x7F})},
        {"L2BIN", num(2147483648.0), bytes({0x00, 0x00, 0x00, 0x80})},
        {"L2BIN", num(-2147483648.0), bytes({0x00, 0x00, 0x00, 0x80})},
        {"L2BIN", num(-2147483649.0), bytes({0x00, 0x00, 0x00, 0x80})},
        {"L2BIN", num(INFINITY), bytes({0x00, 0x00, 0x00, 0x80})},
        {"L2BIN", num(nan), bytes({0x00, 0x00, 0x00, 0x80})},
        {"L2BIN", Value(), bytes({0x00, 0x00, 0x00, 0x00})},
        {"F2BIN", num(3.4028234663852886e38), bytes({0xFF, 0xFF, 0x7F, 0x7F})},
        {"F2BIN", num(3.4028235677973362e38), bytes({0xFF, 0xFF, 0x7F, 0x7F})},  // below the half-way point
        {"F2BIN", num(3.4028235677973366e38), bytes({0x00, 0x00, 0x80, 0x7F})},  // at it: ties go up
        {"F2BIN", num(-1e300), bytes({0x00, 0x00, 0x80, 0xFF})},
        {"F2BIN", num(1e-50), bytes({0x00, 0x00, 0x00, 0x00})},
        {"F2BIN", num(-2.5), bytes({0x00, 0x00, 0x20, 0xC0})},
    };
    for (const Case& c : cases) EXPECT_EQ(callOk(c.builtin, {c.arg}).string(), c.want) << c.builtin;
}

TEST(BinaryPacking, DecodersReadFixedWidths) {
    struct Case {
        const char* builtin;
        std::vector<Value> args;
        double want;
    };
    // Short input is filled up with zero bytes and surplus bytes are ignored. Other types are
    // turned into text first: the number 65 becomes "65", bytes 0x36 and 0x35, which read lowest
    // first make 0x3536 = 13622. A missing argument reads as "Nil", whose first two bytes make
    // 0x694E = 26958.
    const Case cases[] = {
        {"BIN2I", {str("A")}, 65},
        {"BIN2I", {str(bytes({0x00, 0x80}))}, -32768},
        {"BIN2W", {str(bytes({0x00, 0x80}))}, 32768},
        {"BIN2L", {str(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x01}))}, -1},
        {"BIN2L", {str(bytes({0x01}))}, 1},
        {"BIN2I", {num(65)}, 13622},
        {"BIN2I", {}, 26958},
        {"BIN2I", {Value()}, 26958},
        {"BIN2W", {Value::logical(true)}, double('.' | ('T' << 8))},
        {"BIN2F", {str(bytes({0x00, 0x00, 0x20, 0xC0}))}, -2.5},
        {"BIN2F", {str("")}, 0},
        {"BIN2D", {str(bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x99}))}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(callOk(c.builtin, c.args).asNumber(), c.want) << c.builtin;
}

TEST(BinaryPacking, DoublesRoundTripBitForBit) {
    // This NaN carries extra bits in its low part. Copying the pattern in with memcpy shows
    // whether packing keeps them, which a plain NaN would not.
    uint64_t quietNanBits = 0x7FF8'0000'0000'1234ULL;
    double quietNan;
    std::memcpy(&quietNan, &quietNanBits, sizeof quietNan);
    for (double x : {1.0, 0.1, -1e-310, 5e-324, 1.7976931348623157e308, double(INFINITY), -double(INFINITY),
                     quietNan, 123456789.123456789}) {
        const Value packed = callOk("D2BIN", {num(x)});
        ASSERT_EQ(packed.string().size(), 8u);
        const double back = callOk("BIN2D", {packed}).asNumber();
        // The bytes are compared because NaN never equals itself, so a comparison of values would
        // fail for it.
        EXPECT_EQ(std::memcmp(&back, &x, sizeof x), 0) << x;
    }
    // Every float comes back exact through F2BIN and BIN2F.
    for (float f : {0.1f, -3.5f, 1e-40f, 3.4028235e38f}) {
        EXPECT_EQ(callOk("BIN2F", {callOk("F2BIN", {num(double(f))})}).asNumber(), double(f));
    }
}

TEST(BinaryPacking, BitPictureAndColours) {
    // Each byte gives eight characters, highest bit first, with x for a set bit and a blank for a
    // clear one. "A" is 01000001.
    EXPECT_EQ(callOk("BIN2STR", {str("A")}).string(), " x     x");
    EXPECT_EQ(callOk("BIN2STR", {str(bytes({0xFF, 0x00, 0x81}))}).string(), "xxxxxxxx        x      x");
    EXPECT_EQ(callOk("BIN2STR", {str("")}).string(), "");
    EXPECT_EQ(callOk("BIN2STR", {}).string().size(), 24u);  // the text "Nil"

    struct Case {
        double colour;
        std::vector<double> want;
    };
    // The number is split into four bytes, lowest first: 16744512 is 0xFF8040, which gives 64,
    // 128, 255 and 0. Fractions are dropped, so 258.9 counts as 0x102 and gives 2 and 1.
    const Case cases[] = {
        {16744512, {64, 128, 255, 0}},
        {-1, {255, 255, 255, 255}},
        {4278190080.0, {0, 0, 0, 255}},
        {1099511627775.0, {255, 255, 255, 255}},  // bits past 31 are dropped
        {258.9, {2, 1, 0, 0}},
        {std::nan(""), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Value v = callOk("COLORTORGB", {num(c.colour)});
        ASSERT_TRUE(v.isArray());
        std::vector<double> got;
        for (const Value& e : v.asArray().elements) got.push_back(e.asNumber());
        EXPECT_EQ(got, c.want) << c.colour;
    }
}

TEST(DayNumbers, TextsAndNumbersAgreeAcrossTheCalendar) {
    // From year 1 to 9999, including dates beyond 292 years from 1899.
    for (double day = -693593; day <= 2958465; day += 997.25) {
        const std::string text = callOk("DBL2DT", {num(day)}).string();
        // Eight digits of date, a blank and twelve characters of time make 21.
        ASSERT_EQ(text.size(), 21u) << day;
        EXPECT_EQ(callOk("DT2DBL", {str(text)}).asNumber(), day) << text;
    }
    struct Case {
        double day;
        const char* text;
    };
    // Day 0 is 30 December 1899. Days 60 and 61 are 28 February and 1 March, since 1900 had no
    // leap day. Times are rounded to the millisecond, a half going up, and a negative number
    // counts back from midnight: two milliseconds before day 0 falls on the 29th.
    const Case cases[] = {
        {0, "18991230 00:00:00.000"},           {-693593, "00010101 00:00:00.000"},
        {2958465, "99991231 00:00:00.000"},     {60, "19000228 00:00:00.000"},
        {61, "19000301 00:00:00.000"},          {0.5 / 86'400'000, "18991230 00:00:00.001"},
        {0.49 / 86'400'000, "18991230 00:00:00.000"}, {-2.0 / 86'400'000, "18991229 23:59:59.998"},
        {-0.25 / 86'400'000, "18991230 00:00:00.000"},  // rounds up to the next midnight,
    };
    for (const Case& c : cases) EXPECT_EQ(callOk("DBL2DT", {num(c.day)}).string(), c.text) << c.day;
    // Numbers past the calendar's reach still give a text, never a crash.
    for (double x : {1e300, -1e300, double(INFINITY), std::nan("")})
        EXPECT_FALSE(callOk("DBL2DT", {num(x)}).string().empty());
    // A missing argument counts as day 0.
    EXPECT_EQ(callOk("DBL2DT", {}).string(), "18991230 00:00:00.000");
}

TEST(DayNumbers, TextsThatDoNotConvert) {
    // The date must be exactly eight digits naming a real day. A time needs one blank before it,
    // one or two hour digits, two-digit minutes and values within range. One broken part voids the
    // whole text, the valid date included.
    for (const char* text : {"", "2024013", "202401311", "2024-01-31", "20241301", "20240230", "20240131 24:00",
                             "20240131 7:60", "20240131 7:05:60", "20240131 705", "20240131 :05", "20240131 123:05",
                             "20240131 7:5", "20240131 07:05:00:00", "x20240131", "20240131  7:05"}) {
        EXPECT_EQ(callOk("DT2DBL", {str(text)}).asNumber(), 0) << text;
    }
    // 20240131 is day 45322, and the last millisecond of the day must not round up into the next.
    EXPECT_EQ(callOk("DT2DBL", {str("20240131 23:59:59.999")}).asNumber(), 45322 + 86'399'999.0 / 86'400'000);
    EXPECT_EQ(callOk("DT2DBL", {str("20240131 0:00.")}).asNumber(), 45322);
    // A bad fraction is treated differently from the faults above: it counts as zero and the rest
    // of the text still converts.
    EXPECT_EQ(callOk("DT2DBL", {str("20240131 0:00.1x")}).asNumber(), 45322);
}

TEST(GetDtoDate, TheDayAsCtodMakesIt) {
    struct Case {
        const char* text;
        int year, month, day;
    };
    // The month comes first, with or without slashes, and outer blanks are ignored. Two-digit
    // years turn at 69: 69 gives 1969 and 68 gives 2068. Four digits are taken as written, so 0001
    // is the year 1.
    const Case cases[] = {
        {"123124", 2024, 12, 31}, {"12/31/24", 2024, 12, 31}, {"12/31/1969", 1969, 12, 31},
        {"12/31/69", 1969, 12, 31}, {"12/31/68", 2068, 12, 31}, {"01/01/00", 2000, 1, 1},
        {"02/29/2000", 2000, 2, 29}, {"  030524  ", 2024, 3, 5}, {"07/04/0001", 1, 7, 4},
    };
    for (const Case& c : cases) {
        const Value v = callOk("GETDTODATE", {str(c.text)});
        ASSERT_TRUE(v.isDate()) << c.text;
        const runtime::Date d = v.asDate();
        EXPECT_EQ(d.micros, runtime::Date::fromCivilUTC(c.year, c.month, c.day).micros) << c.text;
        const runtime::CivilTime t = runtime::civilTime(d);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        // None of the three parts can be negative, so a sum of zero means midnight.
        EXPECT_EQ(t.hour + t.minute + t.second, 0) << c.text;
    }
    // Only slashes separate the parts, and a year has two or four digits. 29 February 1900 is
    // refused because 1900 was no leap year, while the same day in 2000 passes above.
    for (const char* text : {"", "12-31-24", "12.31.24", "1231245", "02/29/1900", "00/10/24", "12/00/24",
                             "12/31/024", "12/31/2024x", "12 31 24", "ab/cd/ef"})
        EXPECT_TRUE(callOk("GETDTODATE", {str(text)}).isNil()) << text;
    EXPECT_TRUE(callOk("GETDTODATE", {}).isNil());
}

// ---------------------------------------------------------------------------
// BMPTOJPG
// ---------------------------------------------------------------------------

struct Rgb {
    uint8_t r, g, b;
};

// A 32 x 32 picture in four solid quadrants.
Rgb quadrant(int x, int y) {
    // The order is top left, top right, bottom left, bottom right, with y counted from the top.
    // The point (24, 8) gives index 1, the green one. A picture of 16 pixels or fewer a side shows
    // just the first colour.
    static const Rgb colours[4] = {{220, 30, 30}, {30, 200, 40}, {20, 40, 210}, {250, 250, 250}};
    return colours[(y >= 16) * 2 + (x >= 16)];
}

// BMP numbers are stored lowest byte first. The value must fit in 16 bits, as the rest is cut off;
// put32 splits its argument for that reason.
void put16(std::string& s, uint32_t v) { s += char(v & 0xFF); s += char(v >> 8); }
void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF); put16(s, v >> 16); }

// A BMP with a 40-byte header. Palette pictures use the four quadrant
// colours; 16-bit pictures are 5-6-5 bit fields.
std::string makeBmp(int bpp, bool topDown, int size = 32) {
    // Depths 1, 4 and 8 get 2, 16 and 256 palette entries; deeper pictures have none.
    const int paletteCount = bpp <= 8 ? (1 << bpp) : 0;
    // BMP rows are padded to a multiple of four bytes. Two pixels of 24 bits are 48 bits, and (48
    // + 31) / 32 * 4 gives 8 bytes.
    const uint32_t stride = uint32_t((size * bpp + 31) / 32 * 4);
    const bool fields = bpp == 16;
    // Pixels start after both headers, the three colour masks of a 16-bit picture and four bytes
    // per palette entry: at 54 for 24 bits, 66 for 16 bits and 1078 for 8 bits.
    const uint32_t offset = 14 + 40 + (fields ? 12 : 0) + uint32_t(paletteCount) * 4;
    std::string s = "BM";
    put32(s, offset + stride * uint32_t(size));
    put32(s, 0);
    put32(s, offset);
    put32(s, 40);
    put32(s, uint32_t(size));
    // A negative height marks a picture whose rows are stored from the top down.
    put32(s, uint32_t(topDown ? -size : size));
    put16(s, 1);
    put16(s, uint32_t(bpp));
    // Compression 3 announces the colour masks that are written after the header; without it a
    // reader would not look for them.
    put32(s, fields ? 3 : 0);
    for (int i = 0; i < 5; ++i) put32(s, 0);
    if (fields) {
        put32(s, 0xF800);
        put32(s, 0x07E0);
        put32(s, 0x001F);
    }
    auto index = [](int x, int y) {
        // bpp 1 has two entries: quadrants alternate between them.
        return (y >= 16) * 2 + (x >= 16);
    };
    for (int i = 0; i < paletteCount; ++i) {
        // Entries 0 to 3 get the quadrant colours in the order that index counts them, and later
        // entries repeat these four. Each entry is stored as blue, green, red and a zero.
        const Rgb c = quadrant(i % 2 ? 16 : 0, i / 2 % 2 ? 16 : 0);
        s += char(c.b); s += char(c.g); s += char(c.r); s += '\0';
    }
    for (int row = 0; row < size; ++row) {
        // The first stored row is the picture's bottom one unless topDown is set: for size 32, row
        // 0 then holds y = 31.
        const int y = topDown ? row : size - 1 - row;
        std::string line(stride, '\0');
        for (int x = 0; x < size; ++x) {
            const Rgb c = quadrant(x, y);
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                // One bit can choose between two entries only, so the lower half repeats the
                // colours of the upper half.
                const int idx = bpp == 1 ? index(x, y) % 2 : index(x, y);
                const int bit = x * bpp;
                // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 is
                // shifted by 4 and x = 1 by 0; at 1 bit, x = 9 lands in byte 1 shifted by 6. OR
                // keeps the neighbours already written there.
                line[size_t(bit / 8)] = char(uint8_t(line[size_t(bit / 8)]) | (idx << (8 - bpp - bit % 8)));
                break;
            }
            case 16: {
                // Red and blue lose their low three bits and green two. The colour 220, 30, 30
                // becomes 27, 7, 3, packed as 0xD8E3. The loss stays well within the tolerance of
                // the colour checks.
                const uint32_t p = ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
                line[size_t(x * 2)] = char(p & 0xFF);
                line[size_t(x * 2 + 1)] = char(p >> 8);
                break;
            }
            case 24:
            case 32: {
                // At 32 bits the fourth byte of each pixel keeps the zero that line was filled
                // with.
                const size_t at = size_t(x * bpp / 8);
                line[at] = char(c.b);
                line[at + 1] = char(c.g);
                line[at + 2] = char(c.r);
                break;
            }
            }
        }
        s += line;
    }
    return s;
}

// Pixels run row by row from the top without padding, so the pixel at x, y starts at (y * width +
// x) * components.
struct Decoded {
    unsigned width = 0, height = 0, components = 0;
    std::vector<uint8_t> pixels;
};

std::optional<Decoded> readJpeg(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string data;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
    // The start marker is checked before libjpeg sees the data, because its standard error handler
    // ends the process on a fatal error. Text that is no JPEG would otherwise stop the whole test
    // run instead of giving an empty result.
    if (data.size() < 4 || uint8_t(data[0]) != 0xFF || uint8_t(data[1]) != 0xD8) return std::nullopt;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler has to be in place before the decoder is created, since creation can
    // already report errors.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), (unsigned long)data.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output sizes are valid only after jpeg_start_decompress has set them.
    Decoded d{cinfo.output_width, cinfo.output_height, unsigned(cinfo.output_components), {}};
    d.pixels.resize(size_t(d.width) * d.height * d.components);
    while (cinfo.output_scanline < cinfo.output_height) {
        // libjpeg advances output_scanline with every row it delivers, so the row's address is
        // worked out anew each time and the loop needs no counter.
        JSAMPROW row = d.pixels.data() + size_t(cinfo.output_scanline) * d.width * d.components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}

// Runs each test against files in a temporary folder, with helpers to call BMPTOJPG, read back a
// target and count what the folder holds.
class BmpToJpg : public morlac::testing::TempDirTest {
protected:
    double convert(const std::string& source, const std::string& target, bool lower = false) {
        return callOk("BMPTOJPG", {str(source), str(target), Value::logical(lower)}).asNumber();
    }
    // The marker text tells a missing file from an empty one.
    std::string readAll(const std::string& p) {
        std::FILE* f = std::fopen(p.c_str(), "rb");
        if (!f) return "<missing>";
        std::string data;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
        std::fclose(f);
        return data;
    }
    // Counts the direct entries of the folder, which exposes leftover temporary files whatever
    // their names.
    size_t entries() const {
        return size_t(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()));
    }
};

TEST_F(BmpToJpg, EveryDepthGivesTheSamePicture) {
    struct Case {
        int bpp;
        bool topDown;
    };
    for (const Case c : {Case{24, false}, Case{24, true}, Case{32, false}, Case{32, true}, Case{8, false},
                         Case{4, true}, Case{1, false}, Case{16, false}}) {
        const std::string name = "p" + std::to_string(c.bpp) + (c.topDown ? "t" : "b");
        const std::string source = writeFile(name + ".bmp", makeBmp(c.bpp, c.topDown));
        const std::string target = path(name + ".jpg");
        ASSERT_EQ(convert(source, target), 0) << name;
        auto jpeg = readJpeg(target);
        ASSERT_TRUE(jpeg) << name;
        EXPECT_EQ(jpeg->width, 32u);
        EXPECT_EQ(jpeg->height, 32u);
        ASSERT_EQ(jpeg->components, 3u);
        // These points are the quadrant centres, away from the borders where lossy JPEG coding
        // blends neighbouring colours.
        for (auto [x, y] : {std::pair{8, 8}, {24, 8}, {8, 24}, {24, 24}}) {
            Rgb want = quadrant(x, y);
            if (c.bpp == 1) want = quadrant(x, 0);  // two palette entries: the top row's colours
            const uint8_t* px = &jpeg->pixels[(size_t(y) * 32 + size_t(x)) * 3];
            // JPEG does not preserve exact values, so each channel may be off by up to 16.
            EXPECT_NEAR(px[0], want.r, 16) << name << " at " << x << "," << y;
            EXPECT_NEAR(px[1], want.g, 16) << name << " at " << x << "," << y;
            EXPECT_NEAR(px[2], want.b, 16) << name << " at " << x << "," << y;
        }
    }
}

TEST_F(BmpToJpg, FailuresReturnMinusOneAndKeepTheTarget) {
    const std::string target = writeFile("keep.jpg", "keep");
    std::string truncated = makeBmp(24, false);
    // The headers stay whole while the last stored row lacks ten bytes.
    truncated.resize(truncated.size() - 10);
    std::string rle = makeBmp(8, false);
    rle[30] = 1;  // BI_RLE8
    std::string huge = makeBmp(24, false, 2);
    // Width and height sit at offsets 18 and 22, lowest byte first. Both become 0x007F7F7F, or
    // 8,355,711, while the file holds data for 2 x 2 pixels. The sizes in the header must be
    // checked before memory is taken for them.
    for (int i = 0; i < 4; ++i) huge[size_t(18 + i)] = huge[size_t(22 + i)] = char(i == 3 ? 0x00 : 0x7F);

    for (const auto& [name, data] : std::vector<std::pair<std::string, std::string>>{
             {"text.bmp", "hello"}, {"empty.bmp", ""}, {"cut.bmp", truncated}, {"rle.bmp", rle},
             {"huge.bmp", huge}, {"header.bmp", makeBmp(24, false).substr(0, 30)}}) {
        EXPECT_EQ(convert(writeFile(name, data), target), -1) << name;
        EXPECT_EQ(readAll(target), "keep") << name;
    }
    // Taken after the loop has written its sources, so that only good.bmp may be added by the
    // final count.
    const size_t before = entries();
    EXPECT_EQ(convert(path("missing.bmp"), target), -1);
    EXPECT_EQ(convert(path("missing.bmp"), path("new.jpg")), -1);
    EXPECT_FALSE(std::filesystem::exists(path("new.jpg")));
    // An unwritable target leaves no temporary file behind.
    const std::string good = writeFile("good.bmp", makeBmp(24, false));
    EXPECT_EQ(convert(good, path("no-folder/out.jpg")), -1);
    EXPECT_EQ(convert(good, path("")), -1);
    EXPECT_EQ(entries(), before + 1);
}

TEST_F(BmpToJpg, ReplacesAnExistingTarget) {
    const std::string target = writeFile("out.jpg", "old contents");
    const std::string source = writeFile("pic.bmp", makeBmp(24, false));
    EXPECT_EQ(convert(source, target), 0);
    // The old contents lack the JPEG start marker, so a readable picture proves that the file was
    // replaced.
    EXPECT_TRUE(readJpeg(target));
}

// The flag lower-cases both whole paths, folders included, so this needs a
// folder whose path is lower case already.
TEST(BmpToJpgPaths, LowerCasesBothPathsOnRequest) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("morlac-lower-" + std::to_string(::getpid()));
    const std::string base = folder.string();
    if (support::foldCase(base) != base) GTEST_SKIP() << "temporary folder has upper-case letters";
    std::filesystem::create_directories(folder);
    std::FILE* f = std::fopen((base + "/pic.bmp").c_str(), "wb");
    ASSERT_TRUE(f);
    const std::string bmp = makeBmp(24, true);
    std::fwrite(bmp.data(), 1, bmp.size(), f);
    std::fclose(f);
    // Without the flag the names are used as given, and the folder holds only pic.bmp. This needs
    // a file system that tells upper from lower case.
    EXPECT_EQ(callOk("BMPTOJPG", {str(base + "/PIC.BMP"), str(base + "/OUT.JPG")}).asNumber(), -1);
    EXPECT_EQ(callOk("BMPTOJPG", {str(base + "/PIC.BMP"), str(base + "/OUT.JPG"), Value::logical(true)}).asNumber(), 0);
    // The target was asked for as OUT.JPG, so finding it under the lower-case name shows that the
    // flag covers the second path too.
    EXPECT_TRUE(readJpeg(base + "/out.jpg"));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace morlac::vm::testing
