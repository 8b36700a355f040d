// COMPRESS/UNCOMPRESS, GZSTRCOMP/GZSTRDECOMP and the bit-string built-ins,
// called directly on a VM.
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "natives_helpers.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;

// A default-constructed Value is Nil. It fills the first two argument slots of COMPRESS and
// UNCOMPRESS, which must be present because the text and the size are the third and fourth
// arguments.
const Value kNil;

// The C++ standard fixes the output of mt19937, so a given seed yields the same bytes on every
// run. Byte values lie in 0 to alphabet - 1: an alphabet of 2 compresses well, 256 hardly at all.
// The alphabet must be above zero because it is the divisor.
std::string randomBytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng() % alphabet);
    return s;
}

// A size of 0 takes the whole text, which the round trips rely on.
Value zlibPack(VM& vm, const std::string& data) { return callOk(vm, "COMPRESS", {kNil, kNil, str(data), num(0)}); }
Value zlibUnpack(VM& vm, const std::string& data) {
    return callOk(vm, "UNCOMPRESS", {kNil, kNil, str(data), num(0)});
}
// There is no size argument here, and empty text is refused with an error, so callers must pass at
// least one byte.
Value gzPack(VM& vm, const std::string& data) { return callOk(vm, "GZSTRCOMP", {str(data)}); }
Value gzUnpack(VM& vm, const std::string& data) { return callOk(vm, "GZSTRDECOMP", {str(data)}); }

TEST(Compression, RoundTripsSmallAndLargeData) {
    auto vm = emptyVM();
    // 70'000 bytes exceed both zlib's 32 KiB window and the 65,535-byte limit of a stored deflate
    // block, while 3 MiB needs output in quantity.
    for (size_t n : {size_t(1), size_t(100), size_t(70'000), size_t(3) << 20}) {
        // With 256 symbols the packed text comes out longer than the source, so an output buffer
        // sized to the input would not do.
        for (int alphabet : {2, 256}) {
            const std::string data = randomBytes(n, uint32_t(n), alphabet);
            const Value z = zlibPack(*vm, data);
            ASSERT_TRUE(z.isString());
            EXPECT_EQ(zlibUnpack(*vm, z.string()).string(), data);
            const Value g = gzPack(*vm, data);
            ASSERT_TRUE(g.isString());
            EXPECT_EQ(gzUnpack(*vm, g.string()).string(), data);
        }
    }
    // Only the zlib pair is tried with empty text, since GZSTRCOMP raises an error for it.
    const std::string empty = zlibPack(*vm, "").string();
    EXPECT_EQ(empty.substr(0, 2), "\x78\x9C");
    EXPECT_EQ(zlibUnpack(*vm, empty).string(), "");
}

TEST(Compression, FixedHeaderBytes) {
    auto vm = emptyVM();
    EXPECT_EQ(zlibPack(*vm, "hello").string().substr(0, 2), "\x78\x9C");
    const std::string g = gzPack(*vm, "hello").string();
    ASSERT_GE(g.size(), 10u);
    // The explicit length 8 is needed because the bytes contain zeros, at which a plain literal
    // would stop. The four zeros at the end are gzip's time field, so equal text does not pack
    // differently from one moment to the next. Byte 8 is left unchecked.
    EXPECT_EQ(g.substr(0, 8), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(uint8_t(g[9]), 0xFF);
}

TEST(Compression, SizeArgumentCutsTheSource) {
    auto vm = emptyVM();
    // The fraction is dropped: 2.7 becomes 2, so only "ab" is packed.
    const Value z = callOk(*vm, "COMPRESS", {kNil, kNil, str("abc"), num(2.7)});
    EXPECT_EQ(zlibUnpack(*vm, z.string()).string(), "ab");
    const std::string full = zlibPack(*vm, "hello").string();
    const Value withTail = str(full + "tail");
    // A size equal to the stream's length hides the tail. One less removes the last checksum byte,
    // and the answer turns to Nil although all the data could be decoded.
    EXPECT_EQ(callOk(*vm, "UNCOMPRESS", {kNil, kNil, withTail, num(double(full.size()))}).string(), "hello");
    EXPECT_TRUE(callOk(*vm, "UNCOMPRESS", {kNil, kNil, withTail, num(double(full.size() - 1))}).isNil());
    // The first two arguments are neither read nor written.
    EXPECT_EQ(callOk(*vm, "UNCOMPRESS", {str("x"), num(-5), str(full)}).string(), "hello");
}

// Every damaged stream answers Nil, never part of the data.
TEST(Compression, DamagedDataIsNil) {
    auto vm = emptyVM();
    // Four symbols carry two bits per byte, so the packed text is roughly a quarter of 2000 bytes
    // and trying every prefix stays quick.
    const std::string data = randomBytes(2000, 3, 4);
    const std::string z = zlibPack(*vm, data).string();
    const std::string g = gzPack(*vm, data).string();
    // The cuts run from the empty text to one byte short of the whole. The last few lose nothing
    // but checksum bytes, so they show that decoded data is withheld until the stream's end has
    // been verified.
    for (size_t cut = 0; cut < z.size(); ++cut) EXPECT_TRUE(zlibUnpack(*vm, z.substr(0, cut)).isNil()) << cut;
    for (size_t cut = 0; cut < g.size(); ++cut) EXPECT_TRUE(gzUnpack(*vm, g.substr(0, cut)).isNil()) << cut;

    // A zlib stream ends with its Adler-32 checksum, so flipping a bit in the last byte leaves the
    // compressed data intact and breaks only the check.
    std::string badAdler = z;
    badAdler.back() ^= 1;
    EXPECT_TRUE(zlibUnpack(*vm, badAdler).isNil());
    std::string badCrc = g;
    // The gzip trailer is eight bytes: the CRC-32 starts at size - 8 and the unpacked length at
    // size - 4. Each is damaged alone, so neither check can cover for the other.
    badCrc[g.size() - 8] ^= 1;
    EXPECT_TRUE(gzUnpack(*vm, badCrc).isNil());
    std::string badLength = g;
    badLength[g.size() - 4] ^= 1;
    EXPECT_TRUE(gzUnpack(*vm, badLength).isNil());

    // What follows a complete gzip stream must be another complete stream: four zero bytes spoil
    // the answer, while a second copy of g is unpacked and joined to the first.
    EXPECT_TRUE(gzUnpack(*vm, g + std::string(4, '\0')).isNil());
    EXPECT_TRUE(gzUnpack(*vm, z).isNil());
    EXPECT_TRUE(zlibUnpack(*vm, g).isNil());
    EXPECT_EQ(gzUnpack(*vm, g + g).string(), data + data);

    // A stream that needs a preset dictionary.
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, Z_DEFAULT_COMPRESSION), Z_OK);
    const char dict[] = "dictionary";
    // The dictionary has to be set after deflateInit and before the first deflate call. The - 1
    // keeps the literal's closing zero out of it.
    ASSERT_EQ(deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict), sizeof dict - 1), Z_OK);
    std::string out(256, '\0');
    std::string in = "dictionary words";
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    // One call can finish the stream because 256 bytes are ample for 16 bytes of input.
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Cutting to the real length matters: leftover zeros would give UNCOMPRESS a second reason to
    // refuse, and the test would no longer be about the dictionary.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    EXPECT_TRUE(zlibUnpack(*vm, out).isNil());
}

// A small stream that inflates past the cap answers Nil instead of taking
// the memory.
TEST(Compression, DecompressionIsCapped) {
    // This is 268,439,552 bytes, 4096 more than 256 MiB.
    const size_t total = (size_t(256) << 20) + 4096;
    // The same 1 MiB of zeros is fed again and again, so the source never exists in memory at full
    // size.
    const std::string zeros(1 << 20, '\0');
    auto bomb = [&](bool gzip) {
        z_stream zs{};
        // Window bits of 15 ask for a zlib wrapper, and 31, which is 15 + 16, for a gzip one.
        // EXPECT is used because ASSERT cannot return from a lambda that yields a string.
        EXPECT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::string out(1 << 20, '\0');
        size_t produced = 0, fed = 0;
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            if (zs.avail_in == 0 && fed < total) {
                // The total makes 256 full pieces and a last one of 4096 bytes.
                const size_t piece = std::min(zeros.size(), total - fed);
                zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
                zs.avail_in = uInt(piece);
                fed += piece;
            }
            // Growing must come before next_out is set, because resize may move the buffer.
            if (produced == out.size()) out.resize(out.size() * 2);
            zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            zs.avail_out = uInt(out.size() - produced);
            // Z_FINISH is passed only once every piece has been handed over and consumed; until
            // then the stream has to stay open for more input.
            status = deflate(&zs, fed == total && zs.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
            produced = zs.total_out;
        }
        deflateEnd(&zs);
        out.resize(produced);
        return out;
    };
    auto vm = emptyVM();
    EXPECT_TRUE(zlibUnpack(*vm, bomb(false)).isNil());
    EXPECT_TRUE(gzUnpack(*vm, bomb(true)).isNil());
}

// Bounds checks end the run: ordinary errors, tested in their fixed order.
TEST(BitStrings, BoundsErrorsInOrder) {
    const Value a = str("a");
    struct Case {
        const char* builtin;
        std::vector<Value> args;
        const char* error;
    };
    // Several rows break more than one rule to pin the order of the checks. STUFFBIT with -1, -1,
    // -1 reports the start; with the start mended it reports the count, then the length, and last
    // that 2 exceeds the one-byte text.
    const Case cases[] = {
        {"COMPRESS", {kNil, kNil, str("abc"), num(4)}, "Unpacked size overflow on compress"},
        {"COMPRESS", {kNil, kNil, str("abc"), num(-1)}, "Unpacked size underflow on compress"},
        {"COMPRESS", {kNil, kNil, kNil, num(4)}, "Unpacked size overflow on compress"},
        {"UNCOMPRESS", {kNil, kNil, str("abc"), num(4)}, "Packed size overflow on uncompress"},
        {"UNCOMPRESS", {kNil, kNil, str("abc"), num(-0.5 - 1)}, "Packed size underflow on uncompress"},
        {"GZSTRCOMP", {}, "Error in GzStrComp(): String is empty."},
        {"GZSTRCOMP", {str("")}, "Error in GzStrComp(): String is empty."},
        {"BITON", {a, num(1), num(8), num(2)}, "Bit string out of bounds on BitOn"},
        {"LOOK4BIT", {a, num(0), num(1), num(-1)}, "Start Bit out of bounds on Look4Bit"},
        {"LOOK4BIT", {a, num(1), num(1), num(-1)}, "Length Bit out of bounds on Look4Bit"},
        {"LOOK4BIT", {a, num(1), num(1), num(2)}, "Bit string out of bounds on Look4Bit"},
        {"NOTBIT", {str("ab"), num(3)}, "Bit string out of bounds on NotBit"},
        {"STUFFBIT", {a, num(-1), num(-1), num(-1)}, "Start Bit out of bounds on StuffBit"},
        {"STUFFBIT", {a, num(1), num(-1), num(-1)}, "Test Bit out of bounds on StuffBit"},
        {"STUFFBIT", {a, num(1), num(1), num(-1)}, "Length Bit out of bounds on StuffBit"},
        {"STUFFBIT", {a, num(1), num(1), num(2)}, "Bit string out of bounds on StuffBit"},
        {"UNSTUFF", {a, num(-1), num(-1), num(9)}, "Start bit underflow on UnStuff"},
        {"UNSTUFF", {a, num(1), num(-1), num(9)}, "Test Bit underflow on UnStuff"},
        {"UNSTUFF", {a, num(1), num(1), num(2)}, "Bit string length out of bounds on UnStuff"},
    };
    auto vm = emptyVM();
    for (const Case& c : cases) {
        auto r = callBuiltin(*vm, c.builtin, c.args);
        ASSERT_FALSE(r.ok()) << c.builtin << " " << c.error;
        EXPECT_EQ(r.error().message(), c.error);
        EXPECT_FALSE(isLanguageError(r.error())) << c.error;
    }
    // What the others refuse, these accept.
    EXPECT_EQ(callOk(*vm, "BITON", {a, num(1), num(8), num(-1)}).asNumber(), 0);
    EXPECT_EQ(callOk(*vm, "UNSTUFF", {a, num(1), num(8), num(-1)}).string(), std::string(1, '\0'));
    // The size limit is inclusive: 3 is accepted for three bytes, 4 is not.
    EXPECT_EQ(callOk(*vm, "COMPRESS", {kNil, kNil, str("abc"), num(3)}).isString(), true);
}

// A straightforward model of the bit rules: positions counted from 1, used
// only from 1 to the text's bits and within (nStrLen + 1) * 8 when nStrLen > 0.
struct BitModel {
    std::string bits;
    // Zero or less sets no limit. A positive value allows one byte more than it says: 1 admits
    // positions 1 to 16.
    int64_t strLen;

    bool used(int64_t pos) const {
        return pos >= 1 && pos <= int64_t(bits.size()) * 8 && (strLen <= 0 || pos <= (strLen + 1) * 8);
    }
    // Bits run from the highest down: position 10 is in byte 1, shifted by 6, which is mask 0x40.
    // There is no range check here or in put, so used must have accepted the position first.
    bool get(int64_t pos) const { return (uint8_t(bits[size_t(pos - 1) / 8]) >> (7 - (pos - 1) % 8)) & 1; }
    void put(int64_t pos, bool on) {
        char& b = bits[size_t(pos - 1) / 8];
        const int mask = 0x80 >> ((pos - 1) % 8);
        b = char(on ? (b | mask) : (b & ~mask));
    }
};

TEST(BitStrings, AgreeWithTheModelOnRandomCases) {
    std::mt19937 rng(5);
    auto vm = emptyVM();
    for (int n = 0; n < 4000; ++n) {
        const std::string bits = randomBytes(rng() % 4, rng());
        // Text holds at most 24 bits, while start and count run from -3 to 36 and strLen from -2
        // to 4. Negative, zero and overlong values therefore all turn up.
        const int64_t start = int64_t(rng() % 40) - 3, count = int64_t(rng() % 40) - 3,
                      strLen = int64_t(rng() % 7) - 2;
        const std::vector<Value> args{str(bits), num(double(start)), num(double(count)), num(double(strLen))};
        const bool tooLong = strLen > int64_t(bits.size());
        BitModel m{bits, strLen};

        auto biton = callBuiltin(*vm, "BITON", args);
        ASSERT_EQ(biton.ok(), !tooLong);
        if (biton.ok()) {
            bool any = false;
            // Counting begins at the raw start, so positions below 1 use up part of the count:
            // start 0 with count 3 looks at bits 1 and 2 only.
            for (int64_t p = start; p < start + count; ++p) any = any || (m.used(p) && m.get(p));
            EXPECT_EQ(biton.value().asNumber(), any ? 0 : 1);
        }

        auto look = callBuiltin(*vm, "LOOK4BIT", args);
        // LOOK4BIT refuses a start of 0 and a negative length, but takes a negative count and
        // answers 0.
        ASSERT_EQ(look.ok(), start >= 1 && strLen >= 0 && !tooLong);
        if (look.ok()) {
            int set = 0;
            for (int64_t p = start; p < start + count; ++p) set += m.used(p) && m.get(p);
            EXPECT_EQ(look.value().asNumber(), set);
        }

        // The two writing built-ins treat start 0 as 1, so here count 3 reaches bits 1 to 3.
        const int64_t first = start == 0 ? 1 : start;
        auto stuff = callBuiltin(*vm, "STUFFBIT", args);
        ASSERT_EQ(stuff.ok(), start >= 0 && count >= 0 && strLen >= 0 && !tooLong);
        if (stuff.ok()) {
            BitModel want = m;
            for (int64_t p = first; p < first + count; ++p)
                if (want.used(p)) want.put(p, true);
            EXPECT_EQ(stuff.value().string(), want.bits);
        }

        auto unstuff = callBuiltin(*vm, "UNSTUFF", args);
        // Unlike STUFFBIT, UNSTUFF accepts a negative length, which then sets no limit.
        ASSERT_EQ(unstuff.ok(), start >= 0 && count >= 0 && !tooLong);
        if (unstuff.ok()) {
            BitModel want = m;
            for (int64_t p = first; p < first + count; ++p)
                if (want.used(p)) want.put(p, false);
            EXPECT_EQ(unstuff.value().string(), want.bits);
        }
    }
}

// Counts far past the text touch only the text's bits, without overflow.
TEST(BitStrings, HugeCountsStayWithinTheText) {
    auto vm = emptyVM();
    const std::string ones(1000, '\xFF');
    // 9.3e18 is above the largest int64_t, about 9.22e18, yet the count ends at 1000 * 8 bits.
    EXPECT_EQ(callOk(*vm, "LOOK4BIT", {str(ones), num(1), num(9.3e18)}).asNumber(), 8000);
    // Start and count each fit in 64 bits but their sum does not.
    EXPECT_EQ(callOk(*vm, "LOOK4BIT", {str(ones), num(9e18), num(9e18)}).asNumber(), 0);
    EXPECT_EQ(callOk(*vm, "BITON", {str(ones), num(-9e18), num(9e18)}).asNumber(), 1);
    // Starting at position 2 leaves the top bit clear, hence 7F in the first byte.
    EXPECT_EQ(callOk(*vm, "STUFFBIT", {str(std::string(3, '\0')), num(2), num(1e300)}).string(), "\x7F\xFF\xFF");
    EXPECT_EQ(callOk(*vm, "UNSTUFF", {str(ones.substr(0, 2)), num(1), num(1e19), num(-9e18)}).string(),
              std::string(2, '\0'));
    EXPECT_EQ(callOk(*vm, "NOTBIT", {str("ab"), num(-1e300)}).string(), "ab");
}

}  // namespace
}  // namespace morlac::vm::testing
