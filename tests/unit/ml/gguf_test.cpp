// The GGUF reader on crafted files: header parsing and data placement,
// metadata getters, tensor sizes and reads, and malformed files (cut short,
// counts past the end, alignment 0, arrays nested too deep) refused with
// errors.
#include "ml/gguf.h"

#include <gtest/gtest.h>

#include "gguf_builder.h"

namespace morlac::ml::testing {
namespace {

using gguf::File;

// Returns null after recording the failure, so callers assert on the pointer before using it.
std::unique_ptr<File> openOk(const std::string& path) {
    auto f = File::open(path);
    EXPECT_TRUE(f.ok()) << f.error().message();
    return f.ok() ? std::move(f.value()) : nullptr;
}

// The text returned for a file that opens matches no error message, so a file accepted by mistake
// shows up clearly in the failed comparison.
std::string openError(std::string_view bytes) {
    auto f = File::open(writeTemp("bad.gguf", bytes));
    return f.ok() ? "(opened)" : f.error().message();
}

// Metadata of every kind and four tensors, data placed after the header.
GgufBuilder sampleFile() {
    GgufBuilder b;
    // The two counts must match the entries written below: four tensors and five keys. The reader
    // relies on them to know where the metadata ends and the tensor descriptions begin.
    b.header(4, 5);
    b.key("n.float", 6).le(3.9f);
    b.key("n.string", 8).str("texto");
    // An array is written as element type, count and then the bare elements: type 5, three of
    // them. In the nested array below, each inner array repeats its own type and count.
    b.key("n.ints", 9).u32(5).u64(3).le(int32_t(-7)).le(int32_t(8)).le(int32_t(9));
    b.key("n.nested", 9).u32(9).u64(2);
    b.u32(8).u64(1).str("a");
    b.u32(8).u64(2).str("b").str("c");
    b.key("n.bool", 7).le(uint8_t(2));
    b.tensor("scalar", {}, 0, 0);
    // 2560 floats of 4 bytes take 10240 bytes from offset 32, so the next tensor starts at 32 +
    // 10240. Offsets count from the start of the data, not of the file.
    b.tensor("f32", {2560}, 0, 32);
    b.tensor("f16", {50}, 1, 32 + 10240);
    b.tensor("dup", {1}, 0, 0);
    // Tensor offset 0 refers to the aligned position after the descriptions, so the padding must
    // come before the data.
    b.pad();
    // The data ends exactly where the last tensor does, 50 elements of 2 bytes after offset 10272.
    // Cutting even one byte from the file therefore shortens that tensor.
    std::string data(32 + 10240 + 100, '\0');
    // Each byte is its offset times 7, modulo 256. Because 7 is odd, 256 neighbouring bytes all
    // differ, so a read from a slightly wrong offset is noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    b.raw(data);
    return b;
}

TEST(GgufReader, HeaderMetadataAndPlacement) {
    GgufBuilder b = sampleFile();
    auto f = openOk(writeTemp("sample.gguf", b.bytes));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->version(), 3u);
    EXPECT_EQ(f->dataStart() % 32, 0u);
    EXPECT_EQ(f->tensors().size(), 4u);

    uint32_t u = 0;
    EXPECT_TRUE(f->uint32("n.float", u));
    EXPECT_EQ(u, 3u);  // the float 3.9 truncated
    float fl = 0;
    EXPECT_TRUE(f->float32("n.float", fl));
    EXPECT_FLOAT_EQ(fl, 3.9f);
    // A getter that refuses still writes to its output: u held 3 from the float above and is 0
    // afterwards.
    EXPECT_FALSE(f->uint32("n.string", u));
    EXPECT_EQ(u, 0u);
    EXPECT_FALSE(f->uint32("n.bool", u));  // a bool is not numeric
    EXPECT_FALSE(f->uint32("missing", u));
    std::string s;
    EXPECT_TRUE(f->string("n.string", s));
    EXPECT_EQ(s, "texto");
    EXPECT_FALSE(f->string("n.float", s));

    std::vector<int32_t> ints;
    EXPECT_TRUE(f->int32Array("n.ints", ints));
    EXPECT_EQ(ints, (std::vector<int32_t>{-7, 8, 9}));
    std::vector<std::string> strings;
    EXPECT_FALSE(f->stringArray("n.ints", strings));
    // A nested array is read whole, but its elements are not strings.
    const gguf::Value& nested = f->metadata().find(std::string_view("n.nested"))->second;
    ASSERT_EQ(nested.items.size(), 2u);
    // The second inner array is {"b", "c"}, so this is its second string.
    EXPECT_EQ(nested.items[1].items[1].text, "c");
    EXPECT_FALSE(f->stringArray("n.nested", strings));
    EXPECT_FALSE(f->int32Array("n.nested", ints));
}

TEST(GgufReader, TensorSizesAndReads) {
    GgufBuilder b = sampleFile();
    auto f = openOk(writeTemp("sample.gguf", b.bytes));
    ASSERT_TRUE(f);
    const gguf::Tensor* scalar = f->tensor("scalar");
    ASSERT_TRUE(scalar);
    // A tensor without dimensions has one element, the product of an empty shape, and so takes 4
    // bytes.
    EXPECT_EQ(scalar->nElements(), 1u);
    EXPECT_EQ(scalar->size, 4u);
    EXPECT_EQ(f->tensor("f32")->size, 10240u);
    EXPECT_EQ(f->tensor("f16")->size, 100u);
    EXPECT_EQ(f->tensor("nothing"), nullptr);

    auto data = f->tensorData("f32");
    ASSERT_TRUE(data.ok());
    ASSERT_EQ(data->size(), 10240u);
    EXPECT_EQ((*data)[0], char(32 * 7));
    // The range ends exactly at the tensor's 100 bytes, 90 + 10, and is allowed. One byte more is
    // refused below, although the request starts inside the tensor.
    auto range = f->tensorRange("f16", 90, 10);
    ASSERT_TRUE(range.ok()) << range.error().message();
    EXPECT_EQ((*range)[0], char((32 + 10240 + 90) * 7));
    EXPECT_EQ(f->tensorRange("f16", 90, 11).error().message(),
              "gguf: intervalo fora dos limites do tensor \"f16\"");
    // The offset plus the length would wrap around to 1 in 64 bits and look like a valid end, so
    // the check must not rely on that plain sum.
    EXPECT_EQ(f->tensorRange("f16", UINT64_MAX, 2).error().message(),
              "gguf: intervalo fora dos limites do tensor \"f16\"");
    EXPECT_EQ(f->tensorData("nada").error().message(), "gguf: tensor \"nada\" não encontrado");
    EXPECT_EQ(f->tensorRange("nada", 0, 1).error().message(), "gguf: tensor \"nada\" não encontrado");
    EXPECT_TRUE(f->close().ok());
    // The first close succeeds; a second one reports an error instead of closing again.
    EXPECT_EQ(f->close().error().message(), "invalid argument");
}

TEST(GgufReader, SizesOfEveryType) {
    struct Case {
        uint32_t type;
        std::vector<uint64_t> shape;
        uint64_t size;
    };
    // The block types round into fixed-size blocks: for type 2, 64 elements are 2 blocks of 18
    // bytes, 36 in all. Type 36 packs four elements into a byte and adds 32 bytes: 2560 * 2560 / 4
    // + 32 = 1638432. The unlisted type 99 is counted as 4 bytes per element.
    const Case cases[] = {
        {36, {2560, 2560}, 1638432}, {1, {3, 2}, 12},       {30, {5}, 10},       {2, {64}, 36},
        {3, {32}, 20},               {6, {32}, 22},         {7, {32}, 24},       {8, {64}, 68},
        {9, {32}, 40},               {10, {512}, 168},      {11, {256}, 110},    {12, {256}, 144},
        {13, {256}, 176},            {14, {256}, 210},      {15, {256}, 292},    {99, {3}, 12},
    };
    GgufBuilder b;
    // No data follows the descriptions. The sizes come from type and shape alone, and opening does
    // not require the tensors' bytes to be present.
    b.header(std::size(cases), 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        b.tensor("t" + std::to_string(i), cases[i].shape, cases[i].type, 0);
    auto f = openOk(writeTemp("sizes.gguf", b.bytes));
    ASSERT_TRUE(f);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(f->tensors()[i].size, cases[i].size) << gguf::typeName(cases[i].type);
    EXPECT_EQ(gguf::typeName(36), "I2_S");
    EXPECT_EQ(gguf::typeName(12), "Q4_K");
    EXPECT_EQ(gguf::typeName(4), "type4");
}

TEST(GgufReader, RepeatedNamesAndKeysTakeTheLaterOne) {
    GgufBuilder b;
    b.header(2, 2);
    b.key("k", 4).u32(1);
    b.key("k", 4).u32(2);
    b.tensor("t", {1}, 0, 0);
    b.tensor("t", {2}, 0, 0);
    auto f = openOk(writeTemp("dup.gguf", b.bytes));
    ASSERT_TRUE(f);
    uint32_t v = 0;
    EXPECT_TRUE(f->uint32("k", v));
    EXPECT_EQ(v, 2u);
    // The list keeps both descriptions in file order; only the lookup by name prefers the later
    // one.
    EXPECT_EQ(f->tensors().size(), 2u);
    EXPECT_EQ(f->tensor("t")->shape, std::vector<uint64_t>{2});
}

TEST(GgufReader, Alignment) {
    // Without the key: the next multiple of 32.
    GgufBuilder plain;
    plain.header(0, 0);  // 24 bytes
    auto f = openOk(writeTemp("plain.gguf", plain.bytes));
    ASSERT_TRUE(f);
    // The empty header is 4 bytes of magic, 4 of version and two counts of 8, so 24 is rounded up
    // to 32.
    EXPECT_EQ(f->dataStart(), 32u);

    // A 64-bit unsigned alignment of 64 is used as it is.
    GgufBuilder wide;
    wide.header(0, 1).key("general.alignment", 10).u64(64);
    f = openOk(writeTemp("wide.gguf", wide.bytes));
    ASSERT_TRUE(f);
    // The header, the key's length, its 17 characters, the type number and the 8-byte value make
    // 61 bytes, which round up to 64.
    EXPECT_EQ(wide.bytes.size(), 24u + 8 + 17 + 4 + 8);
    EXPECT_EQ(f->dataStart(), 64u);

    // A header that already ends on the alignment starts the data right there.
    GgufBuilder exact;
    exact.header(0, 1).key("a key of 24 bytes exactl", 4).u32(8);
    // 24 bytes of header, 8 of key length, 24 of key, 4 of type and 4 of value. The check guards
    // the key's length, on which this case depends.
    ASSERT_EQ(exact.bytes.size(), 64u);
    f = openOk(writeTemp("exact.gguf", exact.bytes));
    ASSERT_TRUE(f);
    // Rounding must leave a multiple of the alignment unchanged. Always adding padding would put
    // the data at 96.
    EXPECT_EQ(f->dataStart(), exact.bytes.size());

    // Alignment 0 cannot place anything.
    GgufBuilder zero;
    zero.header(0, 1).key("general.alignment", 4).u32(0);
    std::string path = writeTemp("zero.gguf", zero.bytes);
    // The message contains the path, so the file is opened here directly rather than through
    // openError, which does not give its path back.
    auto refused = File::open(path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "gguf: alinhamento 0 inválido em " + path);
}

TEST(GgufReader, OpenFailures) {
    EXPECT_EQ(openError(""), "gguf: EOF");
    // A file that ends exactly between two fields gives "EOF"; one that ends inside a field gives
    // "unexpected EOF". Here the version is missing entirely, and on the next line it is cut
    // short.
    EXPECT_EQ(openError("GGUF"), "gguf: EOF");
    EXPECT_EQ(openError("GGUF\3\0"), "gguf: unexpected EOF");
    std::string path = writeTemp("ggml.gguf", "GGML\3\0\0\0");
    EXPECT_EQ(File::open(path).error().message(), "gguf: magic inválido em " + path);
    EXPECT_EQ(File::open("/nonexistent/model.gguf").error().message(),
              "open /nonexistent/model.gguf: No such file or directory");
    // Only the versions with 64-bit counts are read; version 1 wrote 32-bit ones.
    for (uint32_t version : {0u, 1u, 4u, 9999u}) {
        GgufBuilder b;
        b.header(0, 0, version);
        path = writeTemp("version.gguf", b.bytes);
        EXPECT_EQ(File::open(path).error().message(),
                  "gguf: versão " + std::to_string(version) + " não suportada em " + path + " (só 2 e 3)");
    }
    // Version 2 has the same layout for an empty header as version 3 and is accepted.
    GgufBuilder two;
    two.header(0, 0, 2);
    EXPECT_TRUE(File::open(writeTemp("two.gguf", two.bytes)).ok());

    GgufBuilder unknown;
    unknown.header(0, 1).key("k", 13).u32(0);
    // The prefix appears twice because the error from reading the value is wrapped once more on
    // its way out of open.
    EXPECT_EQ(openError(unknown.bytes), "gguf: gguf: tipo de valor desconhecido: 13");
    GgufBuilder unknownElement;
    // The element type of an array is checked in the same way as the type of a plain value.
    unknownElement.header(0, 1).key("k", 9).u32(77).u64(1).u32(0);
    EXPECT_EQ(openError(unknownElement.bytes), "gguf: gguf: tipo de valor desconhecido: 77");
}

// Counts that cannot fit in what the file still holds are refused before
// anything is allocated for them.
TEST(GgufReader, HugeCountsAreRefused) {
    // Either wording is accepted, since it depends on whether any bytes were left when the reader
    // gave up. What matters is that the file is reported as too short.
    auto expectEnd = [](const GgufBuilder& b, const char* what) {
        std::string e = openError(b.bytes);
        EXPECT_TRUE(e == "gguf: EOF" || e == "gguf: unexpected EOF") << what << ": " << e;
    };
    GgufBuilder metadata;
    metadata.header(0, uint64_t{1} << 62);
    expectEnd(metadata, "metadata count");
    GgufBuilder tensors;
    tensors.header(UINT64_MAX, 0);
    expectEnd(tensors, "tensor count");
    GgufBuilder key;
    // A length this close to the 64-bit limit wraps when it is added to the current position, so a
    // check on that sum would let it through.
    key.header(0, 1).u64(UINT64_MAX - 3);
    expectEnd(key, "key length");
    GgufBuilder text;
    text.header(0, 1).key("k", 8).u64(uint64_t{1} << 40);
    expectEnd(text, "string length");
    GgufBuilder array;
    // 2^61 elements of 8 bytes are 2^64 bytes, which wraps to 0 in 64 bits. The count has to be
    // compared without that multiplication.
    array.header(0, 1).key("k", 9).u32(12).u64(uint64_t{1} << 61);
    expectEnd(array, "array count");
    GgufBuilder strings;
    // Strings have no fixed size, but each needs at least the 8 bytes of its length. After the
    // count only 16 bytes remain, far too few for 1000.
    strings.header(0, 1).key("k", 9).u32(8).u64(1000).str("only one");
    expectEnd(strings, "string array count");
    GgufBuilder dims;
    dims.header(1, 0).str("t").u32(UINT32_MAX);
    expectEnd(dims, "dimension count");
}

TEST(GgufReader, ArraysNestOnlySoDeep) {
    auto nested = [](int depth) {
        GgufBuilder b;
        b.header(0, 1).key("deep", 9);
        // The key's own type is the outermost array, so depth - 1 further levels of one element
        // each follow, and the innermost array holds a single 32-bit number.
        for (int i = 1; i < depth; ++i) b.u32(9).u64(1);
        b.u32(4).u64(1).u32(42);
        return b;
    };
    auto f = File::open(writeTemp("ok.gguf", nested(gguf::kMaxArrayDepth).bytes));
    EXPECT_TRUE(f.ok()) << f.error().message();
    EXPECT_EQ(openError(nested(gguf::kMaxArrayDepth + 1).bytes), "gguf: gguf: arrays aninhados em mais de 32 níveis");
    // Reading stops at the limit, so a file with 100000 levels gives the same error as one with 33
    // and cannot use up the stack.
    EXPECT_EQ(openError(nested(100000).bytes), "gguf: gguf: arrays aninhados em mais de 32 níveis");
}

// Every prefix of a valid file is refused (or, past the header, opens and
// refuses the tensors it no longer holds); none crashes.
TEST(GgufReader, EveryTruncationIsAnError) {
    GgufBuilder b = sampleFile();
    auto whole = openOk(writeTemp("whole.gguf", b.bytes));
    ASSERT_TRUE(whole);
    const uint64_t headerEnd = whole->dataStart();
    // Every length is tried up to 64 bytes past the data start, where each cut can hit a different
    // field. After that, steps of 997 bytes keep the number of files small.
    for (size_t cut = 0; cut < b.bytes.size(); cut += cut < headerEnd + 64 ? 1 : 997) {
        auto f = File::open(writeTemp("cut.gguf", std::string_view(b.bytes).substr(0, cut)));
        if (!f.ok()) {
            EXPECT_EQ(f.error().message().rfind("gguf: ", 0), 0u) << cut;
            continue;
        }
        // The padding before the data is at most 31 bytes. A cut inside it has lost no
        // description, so such a file may open.
        EXPECT_GE(cut, headerEnd - 31) << "a cut inside the header opened";
        // This tensor lies last in the data, so no cut leaves it whole, even one that spares all
        // the others.
        auto data = (*f)->tensorData("f16");
        ASSERT_FALSE(data.ok()) << cut;
        EXPECT_EQ(data.error().message(), "gguf: lendo tensor \"f16\": EOF");
    }
}

TEST(GgufReader, OverflowingShapesCannotBeRead) {
    GgufBuilder b;
    b.header(1, 0).tensor("big", {uint64_t{1} << 40, uint64_t{1} << 40}, 0, 0).pad();
    auto f = openOk(writeTemp("big.gguf", b.bytes));
    ASSERT_TRUE(f);
    // The product is 2^80. In 64 bits it would wrap to 0 and make the tensor look empty, so the
    // count stays at the largest value instead. The file opens, and only reading the tensor fails.
    EXPECT_EQ(f->tensor("big")->nElements(), UINT64_MAX);
    EXPECT_EQ(f->tensorData("big").error().message(), "gguf: lendo tensor \"big\": EOF");
}

TEST(GgufReader, GettersConvertThroughFloat) {
    GgufBuilder b;
    b.header(0, 6);
    b.key("neg", 5).le(int32_t(-5));
    b.key("big", 10).u64(uint64_t{1} << 40);
    // Floats in an array are truncated toward zero, not rounded down: -2.5 becomes -2.
    b.key("mixed", 9).u32(6).u64(2).le(2.5f).le(-2.5f);
    // An array with no elements is accepted by both array getters, whatever its element type says;
    // there is nothing to convert.
    b.key("empty", 9).u32(8).u64(0);
    b.key("bools", 9).u32(7).u64(1).le(uint8_t(1));
    b.key("half", 12).le(-0.5);
    auto f = openOk(writeTemp("getters.gguf", b.bytes));
    ASSERT_TRUE(f);
    // The start value differs from every expected result, so the 0 below shows that the getter
    // wrote it.
    uint32_t u = 7;
    EXPECT_TRUE(f->uint32("neg", u));
    EXPECT_EQ(u, 0u);  // saturated at the unsigned range's end
    EXPECT_TRUE(f->uint32("big", u));
    EXPECT_EQ(u, UINT32_MAX);
    EXPECT_TRUE(f->uint32("half", u));
    EXPECT_EQ(u, 0u);
    std::vector<int32_t> ints;
    EXPECT_TRUE(f->int32Array("mixed", ints));
    EXPECT_EQ(ints, (std::vector<int32_t>{2, -2}));
    EXPECT_TRUE(f->int32Array("empty", ints));
    EXPECT_TRUE(ints.empty());
    std::vector<std::string> strings;
    EXPECT_TRUE(f->stringArray("empty", strings));
    // Bools are refused in arrays as they are for single values, even though the stored byte is 1.
    EXPECT_FALSE(f->int32Array("bools", ints));
}

}  // namespace
}  // namespace morlac::ml::testing
