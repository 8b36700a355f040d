// Compression of texts in memory (zlib and gzip formats) and bit strings:
// texts read as rows of bits, 8 per byte, most significant bit first, so
// bit 1 is the top bit of the first byte.
//
// The bounds checks of both families end the run with an ordinary error;
// data that does not decompress answers Nil. Nothing partly decompressed is
// ever returned.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/byte_text.h"
#include "vm/native.h"
#include "lib/families.h"

namespace morlac::lib {

using runtime::Value;
using bytetext::fatal;

namespace {


// ---------------------------------------------------------------------------
// Compression
// ---------------------------------------------------------------------------

constexpr int kZlibWindow = 15;       // zlib wrapper (RFC 1950)
constexpr int kGzipWindow = 15 + 16;  // gzip wrapper (RFC 1952)
// zlib counts in uInt; feed it in pieces no larger than this.
constexpr size_t kChunk = size_t(1) << 30;

// One deflate stream of the data at the default level; nullopt when the
// compressor fails. `gzip` writes a gzip member with no name, no comment, no
// extra field, modification time 0 and the operating system "unknown" (255).
std::optional<std::string> deflateAll(std::string_view data, bool gzip) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? kGzipWindow : kZlibWindow, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    gz_header header{};
    header.os = 255;
    if (gzip && deflateSetHeader(&zs, &header) != Z_OK) {
        deflateEnd(&zs);
        return std::nullopt;
    }
    std::string out;
    out.resize(std::min<size_t>(deflateBound(&zs, uLong(std::min(data.size(), kChunk))), kChunk) + 64);
    size_t produced = 0;
    auto* next = reinterpret_cast<const Bytef*>(data.data());
    size_t left = data.size();
    int status = Z_OK;
    do {
        if (zs.avail_in == 0 && left > 0) {
            const size_t piece = std::min(left, kChunk);
            zs.next_in = const_cast<Bytef*>(next);
            zs.avail_in = uInt(piece);
            next += piece;
            left -= piece;
        }
        if (produced == out.size()) out.resize(out.size() * 2);
        const size_t room = std::min(out.size() - produced, kChunk);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = uInt(room);
        status = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        produced += room - zs.avail_out;
    } while (status == Z_OK || status == Z_BUF_ERROR);
    deflateEnd(&zs);
    if (status != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

// Output gathered in pieces that are never zero-filled or moved, then copied
// once into the result: decompressed data can be hundreds of times its input.
class PieceBuffer {
public:
    // Room for more output: at least one byte unless the cap is reached.
    std::pair<char*, size_t> room() {
        if (used_ == capacity_) {
            const size_t total = size();
            const size_t want = std::clamp<size_t>(total, 64 << 10, kChunk);
            const size_t size = std::min(want, bytetext::kMaxResultBytes - total);
            if (size == 0) return {nullptr, 0};
            pieces_.push_back({std::unique_ptr<char[]>(new char[size]), 0});
            used_ = 0;
            capacity_ = size;
        }
        return {pieces_.back().data.get() + used_, capacity_ - used_};
    }
    void wrote(size_t n) {
        used_ += n;
        pieces_.back().size = used_;
    }
    size_t size() const {
        size_t total = 0;
        for (const Piece& p : pieces_) total += p.size;
        return total;
    }
    Value take() const {
        const size_t total = size();
        if (total == 0) return runtime::newString("");
        auto out = runtime::StringData::allocate(total, total);
        char* dst = out->mutableData();
        for (const Piece& p : pieces_) {
            std::memcpy(dst, p.data.get(), p.size);
            dst += p.size;
        }
        return Value(std::move(out));
    }

private:
    struct Piece {
        std::unique_ptr<char[]> data;
        size_t size;
    };
    std::vector<Piece> pieces_;
    size_t used_ = 0, capacity_ = 0;
};

// The bytes one zlib stream at the start of data decompresses to (bytes after
// the stream are ignored), or every gzip member of data one after the other
// (bytes after the last member must form another member). Nil for a bad
// header, a preset dictionary, corrupt or cut data, a checksum mismatch, empty
// data, and for output past the size cap.
Value inflateAll(std::string_view data, bool gzip) {
    if (data.empty()) return Value();
    z_stream zs{};
    if (inflateInit2(&zs, gzip ? kGzipWindow : kZlibWindow) != Z_OK) return Value();
    PieceBuffer out;
    auto* next = reinterpret_cast<const Bytef*>(data.data());
    size_t left = data.size();
    bool ok = false;
    while (true) {
        if (zs.avail_in == 0 && left > 0) {
            const size_t piece = std::min(left, kChunk);
            zs.next_in = const_cast<Bytef*>(next);
            zs.avail_in = uInt(piece);
            next += piece;
            left -= piece;
        }
        auto [space, room] = out.room();
        if (!space) break;  // past the cap
        zs.next_out = reinterpret_cast<Bytef*>(space);
        zs.avail_out = uInt(room);
        const int status = inflate(&zs, Z_NO_FLUSH);
        out.wrote(room - zs.avail_out);
        if (status == Z_STREAM_END) {
            const bool more = zs.avail_in > 0 || left > 0;
            if (!gzip || !more) {
                ok = true;
                break;
            }
            // Another gzip member follows.
            if (inflateReset(&zs) != Z_OK) break;
            continue;
        }
        if (status == Z_BUF_ERROR) {
            // No progress possible: input is used up (the data was cut), or
            // output is full and the next round makes room.
            if (zs.avail_in == 0 && left == 0) break;
            continue;
        }
        if (status != Z_OK) break;  // Z_NEED_DICT, Z_DATA_ERROR, Z_MEM_ERROR
    }
    inflateEnd(&zs);
    return ok ? out.take() : Value();
}

// The size argument of COMPRESS and UNCOMPRESS: the first n bytes of source,
// all of it when n is 0 or its full length.
support::Result<std::string_view> sizedSource(std::string_view source, int64_t n, std::string_view underflow,
                                              std::string_view overflow) {
    if (n < 0) return fatal(underflow);
    if (uint64_t(n) > source.size()) return fatal(overflow);
    return n == 0 ? source : source.substr(0, size_t(n));
}

// COMPRESS(cTarget, nTargetLen, cSource, nSourceLen): the zlib stream of the
// source. The first two arguments are neither read nor written.
Answer compress(VM&, Args args) {
    TextArg source(args, 2, "");
    const std::string_view data = MORLAC_TRY(sizedSource(source.view(), wholeArg(args, 3),
                                                         "Unpacked size underflow on compress",
                                                         "Unpacked size overflow on compress"));
    auto packed = deflateAll(data, false);
    return packed ? runtime::newString(*packed) : Value();
}

Answer uncompress(VM&, Args args) {
    TextArg source(args, 2, "");
    const std::string_view data = MORLAC_TRY(sizedSource(source.view(), wholeArg(args, 3),
                                                         "Packed size underflow on uncompress",
                                                         "Packed size overflow on uncompress"));
    return inflateAll(data, false);
}

Answer gzStrComp(VM&, Args args) {
    TextArg text(args, 0, "");
    if (text.empty()) return fatal("Error in GzStrComp(): String is empty.");
    auto packed = deflateAll(text.view(), true);
    return packed ? runtime::newString(*packed) : Value();
}

// GZSTRDECOMP(cData, nLen): only the first nLen bytes when 0 < nLen < length.
Answer gzStrDecomp(VM&, Args args) {
    TextArg data(args, 0, "");
    std::string_view bytes = data.view();
    const int64_t n = wholeArg(args, 1);
    if (n > 0 && uint64_t(n) < bytes.size()) bytes = bytes.substr(0, size_t(n));
    return inflateAll(bytes, true);
}

// ---------------------------------------------------------------------------
// Bit strings
// ---------------------------------------------------------------------------

// The bit positions a call may touch: from 1 to the smaller of the text's
// bits and the bound of nStrLen. A positive nStrLen bounds them at
// (nStrLen + 1) * 8 bits; zero or a negative one leaves all bits of the text.
// NOTE: the bound is one byte past nStrLen bytes, not nStrLen * 8.
int64_t lastUsableBit(size_t textBytes, int64_t strLen) {
    int64_t last = int64_t(std::min<size_t>(textBytes, size_t(INT64_MAX / 8))) * 8;
    if (strLen > 0 && strLen < INT64_MAX / 8 - 1) last = std::min(last, (strLen + 1) * 8);
    return last;
}

// The used positions among start .. start + count - 1: [first, last], empty
// when first > last. Saturating, so no count can overflow.
struct BitRange {
    int64_t first;
    int64_t last;
};

BitRange usedRange(int64_t start, int64_t count, int64_t lastUsable) {
    int64_t end;  // start + count - 1
    if (count <= 0) return {1, 0};
    if (__builtin_add_overflow(start, count - 1, &end)) end = INT64_MAX;
    return {std::max<int64_t>(start, 1), std::min(end, lastUsable)};
}

// The mask of the bits first..last (1-based positions) within the byte that
// holds bit `byteStart + 1`, for a range that may start or end mid-byte.
uint8_t maskWithin(int64_t byteStart, int64_t first, int64_t last) {
    const int lo = int(std::max<int64_t>(first - 1 - byteStart, 0));
    const int hi = int(std::min<int64_t>(last - 1 - byteStart, 7));
    return uint8_t((0xFF >> lo) & (0xFF << (7 - hi)));
}

// Calls visit(byteIndex, mask) for every byte the range touches, whole
// bytes with the mask FF: the bit loops run per byte, not per bit.
template <typename Visit>
void forEachByte(BitRange r, Visit visit) {
    if (r.first > r.last) return;
    for (int64_t byte = (r.first - 1) / 8, lastByte = (r.last - 1) / 8; byte <= lastByte; ++byte) {
        if (!visit(size_t(byte), maskWithin(byte * 8, r.first, r.last))) return;
    }
}

struct BitArgs {
    int64_t start, count, strLen;
};

BitArgs bitArgs(Args args) { return {wholeArg(args, 1), wholeArg(args, 2), wholeArg(args, 3)}; }

// BITON(cBits, nStart, nCount, nStrLen): 0 when a bit of the range is set,
// 1 when none is. NOTE: the inverted answer is the built-in's own.
Answer bitOn(VM&, Args args) {
    TextArg bits(args, 0, "");
    const BitArgs a = bitArgs(args);
    if (a.strLen > 0 && uint64_t(a.strLen) > bits.size()) return fatal("Bit string out of bounds on BitOn");
    bool found = false;
    forEachByte(usedRange(a.start, a.count, lastUsableBit(bits.size(), a.strLen)), [&](size_t byte, uint8_t mask) {
        found = (uint8_t(bits.view()[byte]) & mask) != 0;
        return !found;
    });
    return Value::number(found ? 0 : 1);
}

// LOOK4BIT(cBits, nStart, nCount, nStrLen): how many bits of the range are set.
Answer look4Bit(VM&, Args args) {
    TextArg bits(args, 0, "");
    const BitArgs a = bitArgs(args);
    if (a.start < 1) return fatal("Start Bit out of bounds on Look4Bit");
    if (a.strLen < 0) return fatal("Length Bit out of bounds on Look4Bit");
    if (uint64_t(a.strLen) > bits.size()) return fatal("Bit string out of bounds on Look4Bit");
    int64_t set = 0;
    forEachByte(usedRange(a.start, a.count, lastUsableBit(bits.size(), a.strLen)), [&](size_t byte, uint8_t mask) {
        set += __builtin_popcount(uint8_t(bits.view()[byte]) & mask);
        return true;
    });
    return Value::number(double(set));
}

// NOTBIT(cBits, nBytes): the first nBytes bytes complemented.
Answer notBit(VM&, Args args) {
    TextArg bits(args, 0, "");
    const int64_t n = wholeArg(args, 1);
    if (n > 0 && uint64_t(n) > bits.size()) return fatal("Bit string out of bounds on NotBit");
    if (n <= 0) return runtime::newString(bits.view());
    auto out = runtime::StringData::make(bits.view());
    char* dst = out->mutableData();
    for (int64_t i = 0; i < n; ++i) dst[i] = char(~uint8_t(dst[i]));
    return Value(std::move(out));
}

// Sets (or clears) the used bits of the range in a copy of the text.
Value writeBits(std::string_view bits, int64_t first, int64_t count, int64_t strLen, bool set) {
    const BitRange r = usedRange(first, count, lastUsableBit(bits.size(), strLen));
    if (r.first > r.last) return runtime::newString(bits);
    auto out = runtime::StringData::make(bits);
    auto* dst = reinterpret_cast<uint8_t*>(out->mutableData());
    forEachByte(r, [&](size_t byte, uint8_t mask) {
        dst[byte] = set ? uint8_t(dst[byte] | mask) : uint8_t(dst[byte] & ~mask);
        return true;
    });
    return Value(std::move(out));
}

// STUFFBIT(cBits, nStart, nCount, nStrLen): the range set to 1; a start of
// 0 counts as 1.
Answer stuffBit(VM&, Args args) {
    TextArg bits(args, 0, "");
    const BitArgs a = bitArgs(args);
    if (a.start < 0) return fatal("Start Bit out of bounds on StuffBit");
    if (a.count < 0) return fatal("Test Bit out of bounds on StuffBit");
    if (a.strLen < 0) return fatal("Length Bit out of bounds on StuffBit");
    if (uint64_t(a.strLen) > bits.size()) return fatal("Bit string out of bounds on StuffBit");
    return writeBits(bits.view(), a.start == 0 ? 1 : a.start, a.count, a.strLen, true);
}

// UNSTUFF(cBits, nStart, nCount, nStrLen): the range cleared to 0.
// NOTE: unlike STUFFBIT, a negative nStrLen is accepted (no bound).
Answer unStuff(VM&, Args args) {
    TextArg bits(args, 0, "");
    const BitArgs a = bitArgs(args);
    if (a.start < 0) return fatal("Start bit underflow on UnStuff");
    if (a.count < 0) return fatal("Test Bit underflow on UnStuff");
    if (a.strLen > 0 && uint64_t(a.strLen) > bits.size()) return fatal("Bit string length out of bounds on UnStuff");
    return writeBits(bits.view(), a.start == 0 ? 1 : a.start, a.count, a.strLen, false);
}


}  // namespace

constexpr NativeEntry kCompressionEntries[] = {
    {"COMPRESS", compress},       {"UNCOMPRESS", uncompress}, {"GZSTRCOMP", gzStrComp},
    {"GZSTRDECOMP", gzStrDecomp}, {"BITON", bitOn},           {"LOOK4BIT", look4Bit},
    {"NOTBIT", notBit},           {"STUFFBIT", stuffBit},     {"UNSTUFF", unStuff},
};

constinit const NativeFamily kCompressionFamily{"lib/compression.cpp", kCompressionEntries};

}  // namespace morlac::lib
