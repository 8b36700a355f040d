// The GGUF model file reader: the header (metadata and tensor descriptions)
// parsed at open, tensor bytes read on demand with positioned reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/name_map.h"
#include "support/result.h"

namespace morlac::ml::gguf {

// The kinds of metadata value, by their code in the file.
enum class ValueType : uint32_t {
    Uint8 = 0,
    Int8 = 1,
    Uint16 = 2,
    Int16 = 3,
    Uint32 = 4,
    Int32 = 5,
    Float32 = 6,
    Bool = 7,
    String = 8,
    Array = 9,
    Uint64 = 10,
    Int64 = 11,
    Float64 = 12,
};

// The versions whose layout this reader knows: 64-bit counts and lengths
// (version 1 wrote 32-bit ones), little-endian.
inline constexpr uint32_t kOldestVersion = 2;
inline constexpr uint32_t kNewestVersion = 3;

// The deepest nesting of arrays inside arrays a file may use. Every level
// costs the file only 12 bytes, so without a bound a small file could make
// the parser recurse millions of times.
inline constexpr int kMaxArrayDepth = 32;

// One metadata value. Scalars keep their bits in `scalar` (integers
// sign-extended, floats as their IEEE bits widened to a double's), strings
// their bytes in `text`. An array keeps its element type and either the
// elements themselves (`items`, for strings and nested arrays) or, for the
// fixed-size kinds, the elements' bytes as the file holds them (`text`), so a
// long numeric array costs no more memory than it costs file.
struct Value {
    ValueType type = ValueType::Uint8;
    ValueType elementType = ValueType::Uint8;
    uint64_t count = 0;  // array elements
    union {
        uint64_t u;
        int64_t i;
        double f;
    } scalar{0};
    std::string text;
    std::vector<Value> items;

    bool isNumeric() const;
    // The numeric view through a 64-bit float (isNumeric() only).
    double number() const;
    // Element `index` of an array of a fixed-size kind, decoded.
    Value element(uint64_t index) const;
};

// A tensor type code. Names and block sizes of the known codes below; any
// other code sizes as 4 bytes an element.
using GGMLType = uint32_t;
inline constexpr GGMLType kTypeF32 = 0;
inline constexpr GGMLType kTypeF16 = 1;
inline constexpr GGMLType kTypeBF16 = 30;
inline constexpr GGMLType kTypeI2S = 36;

// "F32", "Q4_K", ... or "type%d".
std::string typeName(GGMLType type);

// One tensor description. Shape lists the dimensions in file order: the
// first is the row length, the second the number of rows.
struct Tensor {
    std::string name;
    std::vector<uint64_t> shape;
    GGMLType type = 0;
    uint64_t offset = 0;  // from the data start
    // The byte length; UINT64_MAX when it overflows, which no file can hold.
    uint64_t size = 0;

    // The product of the dimensions (1 without dimensions); UINT64_MAX when
    // it overflows.
    uint64_t nElements() const;
};

// A parsed file, read-only once open() returns, so several threads may read
// tensors at once. The file stays open until close() or destruction.
class File {
public:
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens and parses the header; no tensor data is read. Failures:
    // "open <path>: <cause>", "gguf: magic inválido em <path>", "gguf:
    // versão %d não suportada em <path> (só 2 e 3)", "gguf: <read error>"
    // for a header that ends early or holds an unknown value type, too deep
    // arrays or counts past the end, and "gguf: alinhamento 0 inválido em
    // <path>".
    static support::Result<std::unique_ptr<File>> open(const std::string& path);

    // Closes the file; "invalid argument" when it is already closed.
    support::Status close();

    uint32_t version() const { return version_; }
    const support::NameMap<Value>& metadata() const { return kv_; }
    const std::vector<Tensor>& tensors() const { return tensors_; }
    uint64_t dataStart() const { return dataStart_; }
    const std::string& path() const { return path_; }
    // The file's length at open (0 for anything but a regular file).
    uint64_t fileSize() const { return fileSize_; }

    // The description of that name (the later one of a repeated name).
    const Tensor* tensor(std::string_view name) const;
    // The tensor's whole bytes.
    support::Result<std::string> tensorData(std::string_view name) const;
    // `length` bytes from `offset` within the tensor; the range must lie
    // inside its size.
    support::Result<std::string> tensorRange(std::string_view name, uint64_t offset, uint64_t length) const;

    // Numeric metadata of any numeric kind through a 64-bit float;
    // uint32 truncates toward zero and saturates at the type's ends. False
    // (and 0) for a missing key or another kind.
    bool uint32(std::string_view key, uint32_t& out) const;
    bool float32(std::string_view key, float& out) const;
    // The key's value as text when it is a string.
    bool string(std::string_view key, std::string& out) const;
    // An array whose elements are all strings / all numeric (truncated
    // toward zero, saturated); an empty array succeeds.
    bool stringArray(std::string_view key, std::vector<std::string>& out) const;
    bool int32Array(std::string_view key, std::vector<int32_t>& out) const;

private:
    File() = default;
    support::Result<std::string> readAt(const Tensor& t, uint64_t offset, uint64_t length) const;

    std::string path_;
    int fd_ = -1;
    uint64_t fileSize_ = 0;
    uint32_t version_ = 0;
    support::NameMap<Value> kv_;
    std::vector<Tensor> tensors_;
    support::NameMap<size_t> tensorByName_;
    uint64_t dataStart_ = 0;
};

}  // namespace morlac::ml::gguf
