// Binary and type conversions: numbers packed into little-endian byte
// strings and back, a byte string drawn as its bits, colour numbers split
// into bytes, day numbers counted from 1899-12-30 to and from date-time texts,
// month-first date texts, and BMP pictures written as JPEG files.
//
// None of these raises an error: texts that do not convert answer 0 or Nil,
// and BMPTOJPG reports every failure as -1.
#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "support/files.h"
#include "support/text.h"
#include "support/unicode.h"
#include "lib/byte_text.h"
#include "lib/jpeg.h"
#include "vm/native.h"
#include "lib/families.h"

namespace morlac::lib {

using runtime::Value;

namespace {


// ---------------------------------------------------------------------------
// Fixed-width packing
// ---------------------------------------------------------------------------

// The first argument's text ("Nil" when missing) cut to n bytes or padded
// with zero bytes up to n. NOTE: a number is read as its printed digits.
template <size_t N>
std::array<uint8_t, N> binBytes(Args args) {
    TextArg text(args, 0, "Nil");
    std::array<uint8_t, N> bytes{};
    std::memcpy(bytes.data(), text.view().data(), std::min(N, text.size()));
    return bytes;
}

template <size_t N>
uint64_t littleEndian(const std::array<uint8_t, N>& bytes) {
    uint64_t v = 0;
    for (size_t i = N; i-- > 0;) v = (v << 8) | bytes[i];
    return v;
}

template <size_t N>
Value packBytes(uint64_t v) {
    char out[N];
    for (size_t i = 0; i < N; ++i) out[i] = char((v >> (8 * i)) & 0xFF);
    return runtime::newString(std::string_view(out, N));
}

// The numeric view truncated toward zero to a signed 32-bit integer.
// NOTE: anything outside that range, and NaN, counts as -2147483648.
int32_t packedInt32(Args args) {
    const double x = runtime::toFloat(getArg(args, 0));
    if (x > -2147483649.0 && x < 2147483648.0) return int32_t(x);  // NaN fails both
    return INT32_MIN;
}

Answer bin2I(VM&, Args args) { return Value::number(double(int16_t(littleEndian(binBytes<2>(args))))); }
Answer bin2W(VM&, Args args) { return Value::number(double(uint16_t(littleEndian(binBytes<2>(args))))); }
Answer bin2L(VM&, Args args) { return Value::number(double(int32_t(littleEndian(binBytes<4>(args))))); }

Answer bin2F(VM&, Args args) {
    const auto bits = uint32_t(littleEndian(binBytes<4>(args)));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return Value::number(double(f));
}

Answer bin2D(VM&, Args args) {
    const uint64_t bits = littleEndian(binBytes<8>(args));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return Value::number(d);
}

Answer i2Bin(VM&, Args args) { return packBytes<2>(uint32_t(packedInt32(args))); }
Answer l2Bin(VM&, Args args) { return packBytes<4>(uint32_t(packedInt32(args))); }

// The numeric view rounded to the nearest single-precision value (beyond the
// largest float, to infinity once past its rounding half-way point).
Answer f2Bin(VM&, Args args) {
    const double x = runtime::toFloat(getArg(args, 0));
    constexpr double kOverflow = 0x1.ffffffp127;  // FLT_MAX plus half an ulp: ties go up
    float f;
    if (std::isfinite(x) && std::fabs(x) >= kOverflow) f = x > 0 ? INFINITY : -INFINITY;
    else if (std::isfinite(x) && std::fabs(x) > double(FLT_MAX)) f = x > 0 ? FLT_MAX : -FLT_MAX;
    else f = float(x);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return packBytes<4>(bits);
}

Answer d2Bin(VM&, Args args) {
    const double x = runtime::toFloat(getArg(args, 0));
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return packBytes<8>(bits);
}

// BIN2STR(c): 8 characters per byte, highest bit first: "x" for a set bit,
// a blank for a clear one.
Answer bin2Str(VM&, Args args) {
    TextArg text(args, 0, "Nil");
    if (text.size() > bytetext::kMaxResultBytes / 8) return bytetext::resultTooLarge("BIN2STR");
    auto out = runtime::StringData::allocate(text.size() * 8, text.size() * 8);
    char* dst = out->mutableData();
    for (unsigned char b : text.view())
        for (int bit = 7; bit >= 0; --bit) *dst++ = (b >> bit) & 1 ? 'x' : ' ';
    return Value(std::move(out));
}

// COLORTORGB(n): {bits 0-7, 8-15, 16-23, 24-31} of n as a 64-bit integer.
Answer colorToRgb(VM&, Args args) {
    const auto v = uint64_t(wholeArg(args, 0));
    std::vector<Value> parts;
    parts.reserve(4);
    for (int shift = 0; shift < 32; shift += 8) parts.push_back(Value::number(double((v >> shift) & 0xFF)));
    return runtime::newArray(std::move(parts));
}

// ---------------------------------------------------------------------------
// Day numbers and date texts
// ---------------------------------------------------------------------------

constexpr int64_t kMsPerDay = 86'400'000;

using runtime::civilFromDays;
using runtime::daysFromCivil;
using runtime::floorDiv;

// Day 0 of the day numbers, 1899-12-30, in days since 1970-01-01.
constexpr int64_t kDayNumberEpoch = daysFromCivil(1899, 12, 30);

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int64_t digitsValue(std::string_view s) {
    int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}


// DBL2DT(n): the moment n days after 1899-12-30 00:00 UTC, as
// YYYYMMDD HH:MM:SS.mmm in UTC. The fraction is rounded to whole milliseconds.
Answer dbl2Dt(VM&, Args args) {
    double x = runtime::toFloat(getArg(args, 0));
    // Past about 270 million years the day count no longer fits the calendar
    // arithmetic; such numbers, and NaN, give the nearest date it can write.
    constexpr double kMaxDays = 1e11;
    if (std::isnan(x)) x = 0;
    x = std::clamp(x, -kMaxDays, kMaxDays);
    int64_t days = int64_t(std::floor(x));
    int64_t ms = int64_t(std::llround((x - std::floor(x)) * double(kMsPerDay)));  // halves away from zero
    if (ms >= kMsPerDay) {
        ++days;
        ms -= kMsPerDay;
    }
    int64_t year;
    int month, day;
    civilFromDays(kDayNumberEpoch + days, year, month, day);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld%02d%02d %02d:%02d:%02d.%03d", static_cast<long long>(year), month, day,
                  int(ms / 3'600'000), int(ms / 60'000 % 60), int(ms / 1000 % 60), int(ms % 1000));
    return runtime::newString(buf);
}

// YYYYMMDD, every field its exact width and a day the month has.
std::optional<int64_t> readYmd(std::string_view s) {
    if (s.size() != 8 || !allDigits(s)) return std::nullopt;
    const int64_t y = digitsValue(s.substr(0, 4));
    const int m = int(digitsValue(s.substr(4, 2)));
    const int d = int(digitsValue(s.substr(6, 2)));
    if (!runtime::isCivilDay(y, m, d)) return std::nullopt;
    return daysFromCivil(y, m, d);
}

// H:MM:SS or H:MM (hour of one or two digits, 0-23) as milliseconds.
std::optional<int64_t> readClock(std::string_view s) {
    const size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon < 1 || colon > 2) return std::nullopt;
    const std::string_view hour = s.substr(0, colon);
    std::string_view rest = s.substr(colon + 1);
    std::string_view minute = rest, second;
    if (rest.size() == 5 && rest[2] == ':') {
        minute = rest.substr(0, 2);
        second = rest.substr(3);
    } else if (rest.size() != 2) {
        return std::nullopt;
    }
    if (!allDigits(hour) || !allDigits(minute) || (!second.empty() && !allDigits(second))) return std::nullopt;
    const int64_t h = digitsValue(hour), m = digitsValue(minute), sec = second.empty() ? 0 : digitsValue(second);
    if (h > 23 || m > 59 || sec > 59) return std::nullopt;
    return h * 3'600'000 + m * 60'000 + sec * 1000;
}

// DT2DBL(c): YYYYMMDD, optionally a blank and H:MM[:SS][.fff], as a day
// number; 0 when it does not convert. Days are real calendar days, however
// far the date lies from 1899.
double dt2Dbl(std::string_view text) {
    text = support::trim(text, " \t");
    const size_t blank = text.find(' ');
    auto day = readYmd(text.substr(0, blank));
    if (!day) return 0;
    int64_t ms = 0;
    if (blank != std::string_view::npos) {
        const std::string_view time = text.substr(blank + 1);
        const size_t point = time.find('.');
        auto clock = readClock(time.substr(0, point));
        if (!clock) return 0;
        ms = *clock;
        if (point != std::string_view::npos) {
            // Milliseconds from the first three fraction digits, padded with
            // zeros (.5 is 500 ms); a fraction that does not read is ignored.
            std::string digits(time.substr(point + 1, 3));
            digits.resize(3, '0');
            if (allDigits(digits)) ms += digitsValue(digits);
        }
    }
    return double(*day - kDayNumberEpoch) + double(ms) / double(kMsPerDay);
}

Answer dt2DblBuiltin(VM&, Args args) {
    TextArg text(args, 0, "Nil");
    return Value::number(dt2Dbl(text.view()));
}

// GETDTODATE(c): MMDDYY, MM/DD/YY or MM/DD/YYYY as a day (midnight UTC, as
// CTOD makes it, so it equals Date() on that day); Nil for anything else. A two-digit year is 19yy from 69 on, else 20yy.
std::optional<runtime::Date> getDtoDate(std::string_view text) {
    text = support::trim(text, " \t");
    std::string_view mm, dd, yy;
    if (text.size() == 6) {
        mm = text.substr(0, 2);
        dd = text.substr(2, 2);
        yy = text.substr(4, 2);
    } else if ((text.size() == 8 || text.size() == 10) && text[2] == '/' && text[5] == '/') {
        mm = text.substr(0, 2);
        dd = text.substr(3, 2);
        yy = text.substr(6);
    } else {
        return std::nullopt;
    }
    if (!allDigits(mm) || !allDigits(dd) || !allDigits(yy)) return std::nullopt;
    int64_t year = digitsValue(yy);
    if (yy.size() == 2) year += year >= 69 ? 1900 : 2000;
    const int month = int(digitsValue(mm)), day = int(digitsValue(dd));
    if (!runtime::isCivilDay(year, month, day)) return std::nullopt;
    return runtime::Date::fromCivilUTC(int(year), month, day);
}

Answer getDtoDateBuiltin(VM&, Args args) {
    TextArg text(args, 0, "Nil");
    auto date = getDtoDate(text.view());
    return date ? runtime::newDate(*date) : Value();
}

// ---------------------------------------------------------------------------
// BMPTOJPG
// ---------------------------------------------------------------------------

// Largest source file read, and largest picture (in pixels) converted.
constexpr size_t kMaxBmpFile = size_t(512) << 20;
constexpr uint64_t kMaxPixels = bytetext::kMaxResultBytes / 3;


struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes per pixel
};

uint32_t le16(std::string_view d, size_t at) { return uint8_t(d[at]) | (uint8_t(d[at + 1]) << 8); }
uint32_t le32(std::string_view d, size_t at) { return le16(d, at) | (le16(d, at + 2) << 16); }

// One channel of a bit-field pixel scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    explicit Channel(uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    uint8_t read(uint32_t pixel) const {
        if (!mask) return 0;
        return uint8_t(uint64_t((pixel & mask) >> shift) * 255 / max);
    }
};

// Decodes an uncompressed BMP: 1, 4 and 8 bits with a palette, 16 and 32 bits
// plain or with bit fields, 24 bits; rows bottom-up or top-down. Alpha is
// dropped (JPEG has none). Nullopt for anything else and for data that does
// not fit the file.
std::optional<Picture> decodeBmp(std::string_view d) {
    if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') return std::nullopt;
    const uint32_t pixelOffset = le32(d, 10);
    const uint32_t headerSize = le32(d, 14);
    int64_t width, height;
    uint32_t bpp, compression = 0, colorsUsed = 0;
    size_t paletteEntry = 4;
    if (headerSize == 12) {
        width = le16(d, 18);
        height = int16_t(le16(d, 20));
        bpp = le16(d, 24);
        paletteEntry = 3;
    } else if (headerSize >= 40 && d.size() >= 14 + size_t(headerSize)) {
        width = int32_t(le32(d, 18));
        height = int32_t(le32(d, 22));
        bpp = le16(d, 28);
        compression = le32(d, 30);
        colorsUsed = le32(d, 46);
    } else {
        return std::nullopt;
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxPixels) return std::nullopt;

    Channel red, green, blue;
    size_t afterHeader = 14 + headerSize;
    if (compression == 3 || compression == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
        if (bpp != 16 && bpp != 32) return std::nullopt;
        size_t masksAt = 14 + 40;
        if (headerSize == 40) afterHeader += compression == 3 ? 12 : 16;
        if (masksAt + 12 > d.size()) return std::nullopt;
        red = Channel(le32(d, masksAt));
        green = Channel(le32(d, masksAt + 4));
        blue = Channel(le32(d, masksAt + 8));
    } else if (compression != 0) {
        return std::nullopt;  // run-length and embedded JPEG/PNG pictures
    } else if (bpp == 16) {
        red = Channel(0x7C00);
        green = Channel(0x03E0);
        blue = Channel(0x001F);
    }

    std::vector<uint8_t> palette;  // 3 bytes (R, G, B) per entry
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        const uint32_t entries = colorsUsed ? std::min<uint32_t>(colorsUsed, 1u << bpp) : 1u << bpp;
        if (afterHeader + size_t(entries) * paletteEntry > d.size()) return std::nullopt;
        palette.resize(size_t(1u << bpp) * 3, 0);
        for (uint32_t i = 0; i < entries; ++i) {
            const size_t at = afterHeader + i * paletteEntry;
            palette[i * 3] = uint8_t(d[at + 2]);
            palette[i * 3 + 1] = uint8_t(d[at + 1]);
            palette[i * 3 + 2] = uint8_t(d[at]);
        }
    } else if (bpp != 16 && bpp != 24 && bpp != 32) {
        return std::nullopt;
    }

    const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
    if (pixelOffset > d.size() || stride * uint64_t(height) > d.size() - pixelOffset) return std::nullopt;

    Picture pic;
    pic.width = uint32_t(width);
    pic.height = uint32_t(height);
    pic.rgb.resize(size_t(width) * size_t(height) * 3);
    const auto* src = reinterpret_cast<const uint8_t*>(d.data()) + pixelOffset;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = src + stride * uint64_t(topDown ? y : height - 1 - y);
        uint8_t* out = pic.rgb.data() + size_t(y) * size_t(width) * 3;
        for (int64_t x = 0; x < width; ++x, out += 3) {
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                const uint64_t bit = uint64_t(x) * bpp;
                const uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                std::memcpy(out, &palette[index * 3], 3);
                break;
            }
            case 16: {
                const uint32_t p = row[x * 2] | (row[x * 2 + 1] << 8);
                out[0] = red.read(p);
                out[1] = green.read(p);
                out[2] = blue.read(p);
                break;
            }
            case 24:
                out[0] = row[x * 3 + 2];
                out[1] = row[x * 3 + 1];
                out[2] = row[x * 3];
                break;
            case 32:
                if (compression == 0) {
                    out[0] = row[x * 4 + 2];
                    out[1] = row[x * 4 + 1];
                    out[2] = row[x * 4];
                } else {
                    const uint32_t p = row[x * 4] | (row[x * 4 + 1] << 8) | (row[x * 4 + 2] << 16) |
                                       (uint32_t(row[x * 4 + 3]) << 24);
                    out[0] = red.read(p);
                    out[1] = green.read(p);
                    out[2] = blue.read(p);
                }
                break;
            }
        }
    }
    return pic;
}



// BMPTOJPG(cSource, cTarget, lLower): 0 when the JPEG file was written, -1 on
// any failure.
Answer bmpToJpg(VM&, Args args) {
    std::string source = getArg(args, 0).string();
    std::string target = getArg(args, 1).string();
    if (getArg(args, 2).isTruthy()) {
        source = support::foldCase(source);
        target = support::foldCase(target);
    }
    const Value failed = Value::number(-1);
    if (source.find('\0') != std::string::npos || target.find('\0') != std::string::npos) return failed;
    std::optional<Picture> picture;
    {
        auto file = support::readFile(source, kMaxBmpFile);
        if (!file.ok()) return failed;
        picture = decodeBmp(*file);
    }
    if (!picture) return failed;
    std::optional<std::string> jpeg = encodeJpeg(picture->rgb.data(), picture->width, picture->height, 85);
    if (!jpeg) return failed;
    return support::replaceFile(target, *jpeg, 0644).ok() ? Value::number(0) : failed;
}


}  // namespace

constexpr NativeEntry kConversionEntries[] = {
    {"BIN2D", bin2D},       {"BIN2F", bin2F},           {"BIN2I", bin2I},
    {"BIN2L", bin2L},       {"BIN2STR", bin2Str},       {"BIN2W", bin2W},
    {"BMPTOJPG", bmpToJpg}, {"COLORTORGB", colorToRgb}, {"D2BIN", d2Bin},
    {"DBL2DT", dbl2Dt},     {"DT2DBL", dt2DblBuiltin},  {"F2BIN", f2Bin},
    {"GETDTODATE", getDtoDateBuiltin}, {"I2BIN", i2Bin}, {"L2BIN", l2Bin},
    {"W2BIN", i2Bin},
};

constinit const NativeFamily kConversionFamily{"lib/conversions.cpp", kConversionEntries};

}  // namespace morlac::lib
