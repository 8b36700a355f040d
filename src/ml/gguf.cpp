// The GGUF reader: a buffered pass over the header that checks every count
// against the bytes the file still holds, then positioned reads of tensor
// bytes.
#include "ml/gguf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/files.h"
#include "support/text.h"

namespace morlac::ml::gguf {

using support::Error;
using support::Result;

namespace {

// Bytes a scalar of a fixed-size kind takes in the file; 0 for strings,
// arrays and unknown codes.
uint64_t fixedSize(ValueType type) {
    switch (type) {
        case ValueType::Uint8:
        case ValueType::Int8:
        case ValueType::Bool: return 1;
        case ValueType::Uint16:
        case ValueType::Int16: return 2;
        case ValueType::Uint32:
        case ValueType::Int32:
        case ValueType::Float32: return 4;
        case ValueType::Uint64:
        case ValueType::Int64:
        case ValueType::Float64: return 8;
        // Callers read 0 as "no fixed size": value() then goes on to its string and array
        // branches, and isNumeric() answers false.
        default: return 0;
    }
}

// One comparison is enough because the codes run from 0 to 12 without gaps; a new kind must keep
// that true and move the upper bound.
bool knownType(uint32_t code) { return code <= uint32_t(ValueType::Float64); }

uint64_t littleEndian(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    // Each byte is widened before the shift, since shifting a promoted int by 32 or more is
    // undefined. Bytes 2C 01 give 44 + (1 << 8) = 300.
    for (size_t k = 0; k < n; ++k) v |= uint64_t(p[k]) << (8 * k);
    return v;
}

// Decodes a scalar of a fixed-size kind from its bytes.
void decodeScalar(Value& v, const unsigned char* p) {
    // raw arrives zero-extended, so the signed cases first narrow to their own width and let the
    // assignment extend the sign: the Int8 byte FE is 254 in raw, becomes -2 as int8_t and is
    // stored as -2.
    uint64_t raw = littleEndian(p, fixedSize(v.type));
    switch (v.type) {
        case ValueType::Int8: v.scalar.i = int8_t(raw); break;
        case ValueType::Int16: v.scalar.i = int16_t(raw); break;
        case ValueType::Int32: v.scalar.i = int32_t(raw); break;
        case ValueType::Int64: v.scalar.i = int64_t(raw); break;
        case ValueType::Float32: {
            float f;
            uint32_t bits = uint32_t(raw);
            // The four bytes are a bit pattern, not a number to convert, so they are copied into a
            // float and only then widened to the double in scalar.f.
            std::memcpy(&f, &bits, 4);
            v.scalar.f = f;
            break;
        }
        case ValueType::Float64: std::memcpy(&v.scalar.f, &raw, 8); break;
        case ValueType::Bool: v.scalar.u = raw != 0; break;
        default: v.scalar.u = raw; break;
    }
}

// Metadata may not make the parser hold more than this in memory, whatever
// the file's size (a list of strings costs more in memory than on disk).
constexpr uint64_t kMaxMetadataMemory = uint64_t{1} << 30;

// The header reader: a 65,536-byte buffer over the file, a count of the
// bytes consumed and the first error met; after an error every read does
// nothing.
class HeaderReader {
public:
    // The descriptor is borrowed: the reader moves its file position but never closes it, which
    // stays the job of the File that owns it.
    HeaderReader(int fd, uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    uint64_t consumed() const { return consumed_; }
    uint64_t remaining() const { return consumed_ >= fileSize_ ? 0 : fileSize_ - consumed_; }

    // The first error wins, so a cause recorded deep in a nested value is not replaced by a later,
    // vaguer one.
    void fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
    }
    // An early end: "EOF" when not a byte of the field was there, else
    // "unexpected EOF".
    void failEnd(bool partial) { fail(partial ? "unexpected EOF" : "EOF"); }

    // Reads n bytes into out; false (with the error recorded) on a short read.
    bool read(void* out, size_t n) {
        if (failed()) return false;
        auto* dest = static_cast<unsigned char*>(out);
        size_t got = 0;
        while (got < n) {
            if (pos_ == end_ && !refill()) {
                // refill() returns false both for a system error, which it has already recorded,
                // and for a plain end of file, which it leaves to be named here.
                if (!failed()) failEnd(got > 0);
                return false;
            }
            // A field may straddle two buffer fills: with 3 bytes left and 8 wanted, the first
            // round copies 3, the loop refills, and the second copies the other 5.
            size_t take = std::min(n - got, end_ - pos_);
            std::memcpy(dest + got, buffer_.data() + pos_, take);
            pos_ += take;
            got += take;
            consumed_ += take;
        }
        return true;
    }

    // A failed read yields 0, which is also a legal value, so callers check failed() before acting
    // on the result.
    uint32_t u32() {
        unsigned char b[4];
        return read(b, 4) ? uint32_t(littleEndian(b, 4)) : 0;
    }
    uint64_t u64() {
        unsigned char b[8];
        return read(b, 8) ? littleEndian(b, 8) : 0;
    }

    // Whether `count` items of at least `each` bytes can still be in the
    // file; records an early end when they cannot.
    bool fits(uint64_t count, uint64_t each) {
        if (failed()) return false;
        // Dividing the remaining bytes avoids the overflow that count * each could hit with a huge
        // count. With 100 bytes left and items of at least 24, a count of 4 passes and 5 fails.
        if (each == 0 || count <= remaining() / each) return true;
        failEnd(false);
        return false;
    }

    // Charges memory the parse keeps; records an error past the budget.
    bool charge(uint64_t bytes) {
        if (failed()) return false;
        // spent_ never exceeds the limit, so the subtraction cannot wrap; adding bytes to spent_
        // first could.
        if (bytes > kMaxMetadataMemory - spent_) {
            fail("gguf: metadados ocupariam mais de 1 GiB de memória");
            return false;
        }
        spent_ += bytes;
        return true;
    }

    bool string(std::string& out) {
        uint64_t n = u64();
        // The length comes from the file, so it is checked against the remaining bytes and the
        // budget before the string is resized to it. A zero length passes and gives an empty
        // string.
        if (!fits(n, 1) || !charge(n)) return false;
        out.resize(size_t(n));
        return read(out.data(), size_t(n));
    }

    // A value of the given kind; arrays nest up to kMaxArrayDepth.
    bool value(Value& v, ValueType type, int depth) {
        v.type = type;
        // Charged for nested values too, because an array element costs a whole Value in memory
        // even when it takes few bytes in the file.
        if (!charge(sizeof(Value))) return false;
        if (uint64_t size = fixedSize(type)) {
            unsigned char b[8];
            if (!read(b, size_t(size))) return false;
            decodeScalar(v, b);
            return true;
        }
        if (type == ValueType::String) return string(v.text);
        if (type != ValueType::Array) {
            fail("gguf: tipo de valor desconhecido: " + std::to_string(uint32_t(type)));
            return false;
        }
        // The outermost value has depth 0, so arrays at depths 0 to 31 are accepted and one at
        // depth 32 is refused before its own header is read.
        if (depth >= kMaxArrayDepth) {
            fail("gguf: arrays aninhados em mais de " + std::to_string(kMaxArrayDepth) + " níveis");
            return false;
        }
        uint32_t element = u32();
        v.count = u64();
        // After a short read both fields could be 0, which would pass for an empty Uint8 array;
        // stopping here keeps the failure visible.
        if (failed()) return false;
        if (!knownType(element)) {
            // An empty array has no elements to decode, so its unknown element code is kept and
            // parsing goes on; with elements, their length would be unknown and the rest of the
            // header unreadable.
            if (v.count == 0) {
                v.elementType = ValueType(element);
                return true;
            }
            fail("gguf: tipo de valor desconhecido: " + std::to_string(element));
            return false;
        }
        v.elementType = ValueType(element);
        if (uint64_t size = fixedSize(v.elementType)) {
            // The order matters: once fits() has passed, count * size is at most the bytes
            // remaining, so the products here and in the resize below cannot overflow.
            if (!fits(v.count, size) || !charge(v.count * size)) return false;
            v.text.resize(size_t(v.count * size));
            return read(v.text.data(), v.text.size());
        }
        // The smallest encoding of one element: a string has at least its 8-byte length, a nested
        // array its 4-byte element type and 8-byte count.
        uint64_t least = v.elementType == ValueType::String ? 8 : 12;
        if (!fits(v.count, least)) return false;
        v.items.reserve(size_t(v.count));
        for (uint64_t k = 0; k < v.count; ++k) {
            v.items.emplace_back();
            // The recursion fills the new element in place; it adds nothing to v.items itself, so
            // the reference from back() stays valid throughout.
            if (!value(v.items.back(), v.elementType, depth + 1)) return false;
        }
        return true;
    }

private:
    // Called only when the buffer is used up, since it overwrites it from the start. At end of
    // file pos_ and end_ are both 0, so the buffer stays empty.
    bool refill() {
        for (;;) {
            ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                fail(std::string("read: ") + std::strerror(errno));
                return false;
            }
            pos_ = 0;
            end_ = size_t(n);
            return n > 0;
        }
    }

    int fd_;
    uint64_t fileSize_;
    std::array<unsigned char, 65536> buffer_{};
    size_t pos_ = 0, end_ = 0;
    // Counts bytes handed to callers, not bytes fetched: the descriptor's position runs ahead by
    // whatever is still buffered, so the data start must be worked out from this.
    uint64_t consumed_ = 0;
    uint64_t spent_ = 0;
    std::string error_;
};

// A type is stored in blocks: `elements` values packed into `bytes` bytes. Unquantized types use a
// block of one element.
struct BlockSize {
    GGMLType type;
    const char* name;
    uint64_t elements;
    uint64_t bytes;
};

// The I2_S row supplies its name; tensorSize() handles that type before looking here, because its
// trailer does not fit a per-block size.
constexpr BlockSize kTypes[] = {
    {0, "F32", 1, 4},       {1, "F16", 1, 2},       {2, "Q4_0", 32, 18},    {3, "Q4_1", 32, 20},
    {6, "Q5_0", 32, 22},    {7, "Q5_1", 32, 24},    {8, "Q8_0", 32, 34},    {9, "Q8_1", 32, 40},
    {10, "Q2_K", 256, 84},  {11, "Q3_K", 256, 110}, {12, "Q4_K", 256, 144}, {13, "Q5_K", 256, 176},
    {14, "Q6_K", 256, 210}, {15, "Q8_K", 256, 292}, {30, "BF16", 1, 2},     {36, "I2_S", 4, 1},
};

const BlockSize* blockSize(GGMLType type) {
    for (const BlockSize& b : kTypes)
        if (b.type == type) return &b;
    return nullptr;
}

// Doubles as the mark for "too large": sizes that reach it fail the range check in readAt().
constexpr uint64_t kOverflow = std::numeric_limits<uint64_t>::max();

uint64_t saturatingMul(uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? kOverflow : r;
}

// The byte length of a tensor of this type and element count.
uint64_t tensorSize(GGMLType type, uint64_t n) {
    // Tested before any division, which would turn the mark into an ordinary-looking size.
    if (n == kOverflow) return kOverflow;
    if (type == kTypeI2S) return n / 4 + 32;  // codes, then the 32-byte trailer with the scale
    const BlockSize* b = blockSize(type);
    if (!b) return saturatingMul(n, 4);
    // Q4_0 with 64 elements is 64 / 32 = 2 blocks of 18 bytes, so 36 bytes.
    return saturatingMul(n / b->elements, b->bytes);
}

Error tensorNotFound(std::string_view name) { return Error("gguf: tensor " + support::quote(name) + " não encontrado"); }

// Truncation toward zero of a float into [lo, hi]; NaN reads as 0.
template <typename T>
T saturate(double v) {
    if (std::isnan(v)) return 0;
    double t = std::trunc(v);
    // The ends are handled before the cast because converting a double outside T's range is
    // undefined. For uint32_t, -5.0 gives 0 and 3.9 gives 3.
    if (t <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (t >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return T(t);
}

}  // namespace

bool Value::isNumeric() const { return fixedSize(type) != 0 && type != ValueType::Bool; }

double Value::number() const {
    switch (type) {
        case ValueType::Int8:
        case ValueType::Int16:
        case ValueType::Int32:
        case ValueType::Int64: return double(scalar.i);
        case ValueType::Float32:
        case ValueType::Float64: return scalar.f;
        default: return double(scalar.u);
    }
}

// For arrays whose elements are held as raw bytes in `text`; index must be below count, as nothing
// here checks it. Element 3 of an Int16 array is decoded from byte 6.
Value Value::element(uint64_t index) const {
    Value v;
    v.type = elementType;
    uint64_t size = fixedSize(elementType);
    decodeScalar(v, reinterpret_cast<const unsigned char*>(text.data()) + index * size);
    return v;
}

std::string typeName(GGMLType type) {
    if (const BlockSize* b = blockSize(type)) return b->name;
    return "type" + std::to_string(type);
}

uint64_t Tensor::nElements() const {
    uint64_t n = 1;
    // Overflow sticks: without the test, a later dimension of 0 would multiply the mark back to 0
    // and hide it.
    for (uint64_t d : shape) n = n == kOverflow ? n : saturatingMul(n, d);
    return n;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<File>> File::open(const std::string& path) {
    // A name holding a zero byte names no file (the system would read it cut).
    if (support::holdsZeroByte(path)) return Error("open " + path.substr(0, path.find('\0')) + "...: invalid name");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<File> file(new File());
    file->fd_ = fd;  // closed by the destructor on every failure below
    file->path_ = path;
    struct stat st {};
    // For anything but a regular file the size stays 0, so fits() rejects every nonzero count or
    // length.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file->fileSize_ = uint64_t(st.st_size);

    // On the heap because the reader carries its 65,536-byte buffer inside it.
    auto reader = std::make_unique<HeaderReader>(fd, file->fileSize_);
    HeaderReader& in = *reader;
    char magic[4];
    // A file too short for the magic does not return here: the error is recorded, later reads do
    // nothing, and the check after both loops reports it.
    if (in.read(magic, 4) && std::memcmp(magic, "GGUF", 4) != 0) return Error("gguf: magic inválido em " + path);
    file->version_ = in.u32();
    if (!in.failed() && (file->version_ < kOldestVersion || file->version_ > kNewestVersion))
        return Error("gguf: versão " + std::to_string(file->version_) + " não suportada em " + path + " (só " +
                     std::to_string(kOldestVersion) + " e " + std::to_string(kNewestVersion) + ")");
    uint64_t tensorCount = in.u64();
    uint64_t metadataCount = in.u64();

    // The smallest entry is 13 bytes: an 8-byte key length, a 4-byte type and a 1-byte value. The
    // result is not needed, as a failure is recorded and stops the loop.
    in.fits(metadataCount, 13);
    for (uint64_t k = 0; k < metadataCount && !in.failed(); ++k) {
        std::string key;
        if (!in.string(key)) break;
        uint32_t type = in.u32();
        if (in.failed()) break;
        Value v;
        if (!in.value(v, ValueType(type), 0)) break;
        // A repeated key keeps its last value.
        file->kv_.insert_or_assign(std::move(key), std::move(v));
    }

    // The smallest description is 24 bytes: 8 for the name length, 4 for the dimension count, 4
    // for the type and 8 for the offset. This also bounds the reserve below.
    in.fits(tensorCount, 24);
    if (!in.failed()) file->tensors_.reserve(size_t(tensorCount));
    for (uint64_t k = 0; k < tensorCount && !in.failed(); ++k) {
        Tensor t;
        if (!in.string(t.name)) break;
        uint32_t dims = in.u32();
        // The dimension count is checked before the shape is resized to it, and widened to 64 bits
        // so that the multiplication by 8 cannot wrap.
        if (!in.fits(dims, 8) || !in.charge(uint64_t(dims) * 8 + sizeof(Tensor))) break;
        t.shape.resize(dims);
        for (uint64_t& d : t.shape) d = in.u64();
        t.type = in.u32();
        t.offset = in.u64();
        if (in.failed()) break;
        file->tensors_.push_back(std::move(t));
    }
    if (in.failed()) return Error("gguf: " + in.error());

    uint32_t alignment = 32;
    // uint32() sets its output to 0 when the key is missing or not numeric, so the default has to
    // be restored; a 0 after this line came from the file's own value.
    if (!file->uint32("general.alignment", alignment)) alignment = 32;
    if (alignment == 0) return Error("gguf: alinhamento 0 inválido em " + path);
    uint64_t consumed = in.consumed();
    // Rounds up to the next multiple of the alignment. With 100 bytes consumed and alignment 32,
    // 100 % 32 = 4, so 28 are added to reach 128; at 96 the outer remainder makes the padding 0.
    file->dataStart_ = consumed + (alignment - consumed % alignment) % alignment;

    for (size_t k = 0; k < file->tensors_.size(); ++k) {
        Tensor& t = file->tensors_[k];
        t.size = tensorSize(t.type, t.nElements());
        // The map holds positions in tensors_, and a repeated name ends up pointing at its later
        // description.
        file->tensorByName_.insert_or_assign(t.name, k);
    }
    return file;
}

support::Status File::close() {
    if (fd_ < 0) return Error("invalid argument");
    int rc = ::close(fd_);
    // Cleared even if the close failed, so neither the destructor nor a second call closes a
    // descriptor number that may since have been reused.
    fd_ = -1;
    if (rc != 0) return Error("close " + path_ + ": " + std::strerror(errno));
    return {};
}

// The pointer leads into tensors_, so it is valid only as long as this File lives; null means
// there is no such name.
const Tensor* File::tensor(std::string_view name) const {
    auto it = tensorByName_.find(name);
    return it == tensorByName_.end() ? nullptr : &tensors_[it->second];
}

Result<std::string> File::readAt(const Tensor& t, uint64_t offset, uint64_t length) const {
    auto readError = [&](std::string_view cause) {
        return Error("gguf: lendo tensor " + support::quote(t.name) + ": " + std::string(cause));
    };
    if (fd_ < 0) return readError("file already closed");
    // The range must lie inside the file before anything is allocated.
    uint64_t available = fileSize_ - std::min(dataStart_, fileSize_);
    // Each test makes the next subtraction safe from wrapping. With 1000 bytes available, a tensor
    // at 900, offset 40 and length 70, only 60 are left, so the read is refused.
    if (t.offset > available || offset > available - t.offset || length > available - t.offset - offset)
        return readError("EOF");
    uint64_t start = dataStart_ + t.offset + offset;
    std::string out(size_t(length), '\0');
    uint64_t got = 0;
    while (got < length) {
        // pread takes its position as an argument and leaves the descriptor's own alone, which
        // lets threads read at once. It may return fewer bytes than asked, hence the loop.
        ssize_t n = ::pread(fd_, out.data() + got, size_t(length - got), off_t(start + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return readError(std::strerror(errno));
        // The range was inside the file as measured at open, so reaching the end here means the
        // file has become shorter since.
        if (n == 0) return readError(got == 0 ? "EOF" : "unexpected EOF");
        got += uint64_t(n);
    }
    return out;
}

Result<std::string> File::tensorData(std::string_view name) const {
    const Tensor* t = tensor(name);
    if (!t) return tensorNotFound(name);
    return readAt(*t, 0, t->size);
}

Result<std::string> File::tensorRange(std::string_view name, uint64_t offset, uint64_t length) const {
    const Tensor* t = tensor(name);
    if (!t) return tensorNotFound(name);
    // Checked against the tensor's own size, because readAt() only knows the file's end and would
    // read on into the next tensor's bytes.
    if (offset > t->size || length > t->size - offset)
        return Error("gguf: intervalo fora dos limites do tensor " + support::quote(name));
    return readAt(*t, offset, length);
}

bool File::uint32(std::string_view key, uint32_t& out) const {
    out = 0;
    auto it = kv_.find(key);
    if (it == kv_.end() || !it->second.isNumeric()) return false;
    out = saturate<uint32_t>(it->second.number());
    return true;
}

bool File::float32(std::string_view key, float& out) const {
    out = 0;
    auto it = kv_.find(key);
    if (it == kv_.end() || !it->second.isNumeric()) return false;
    out = float(it->second.number());
    return true;
}

bool File::string(std::string_view key, std::string& out) const {
    out.clear();
    auto it = kv_.find(key);
    if (it == kv_.end() || it->second.type != ValueType::String) return false;
    out = it->second.text;
    return true;
}

bool File::stringArray(std::string_view key, std::vector<std::string>& out) const {
    out.clear();
    auto it = kv_.find(key);
    if (it == kv_.end() || it->second.type != ValueType::Array) return false;
    const Value& v = it->second;
    // Accepted before the element type is looked at, so an empty array of any type gives an empty
    // list; int32Array() does the same.
    if (v.count == 0) return true;
    if (v.elementType != ValueType::String) return false;
    out.reserve(v.items.size());
    for (const Value& item : v.items) out.push_back(item.text);
    return true;
}

bool File::int32Array(std::string_view key, std::vector<int32_t>& out) const {
    out.clear();
    auto it = kv_.find(key);
    if (it == kv_.end() || it->second.type != ValueType::Array) return false;
    const Value& v = it->second;
    if (v.count == 0) return true;
    // Borrows isNumeric() to test the element type, which turns away Bool, strings and nested
    // arrays before element() is asked to decode raw bytes.
    Value probe;
    probe.type = v.elementType;
    if (!probe.isNumeric()) return false;
    out.reserve(size_t(v.count));
    for (uint64_t k = 0; k < v.count; ++k) out.push_back(saturate<int32_t>(v.element(k).number()));
    return true;
}

}  // namespace morlac::ml::gguf
