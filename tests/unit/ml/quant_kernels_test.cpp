// The ternary and half-precision kernels: quantisation, the integer row
// dot product on the table and vector paths, the row split, the F16
// conversion and product (vector and portable paths), and the I2_S loader's
// refusals.
#include "ml/quant_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

#include "gguf_builder.h"
#include "ml/kernels.h"

namespace morlac::ml::testing {
namespace {

using namespace morlac::ml::llm;

// Runs f with the vector paths off, then restores the processor's level.
template <typename F>
auto portable(F&& f) {
    // The ceiling applies to the whole process, so f has to finish its work before it is raised
    // again. Avx512 is the highest level the tests set, which leaves the choice to what the
    // processor supports.
    setVectorCeiling(VectorLevel::Base);
    auto result = f();
    setVectorCeiling(VectorLevel::Avx512);
    return result;
}

TEST(QuantKernels, QuantizeI8S) {
    QuantizedVector zero = quantizeI8S({0, 0, 0});
    EXPECT_EQ(zero.q, (std::vector<int8_t>{0, 0, 0}));
    // The largest magnitude is taken as at least 1e-5, so a vector of zeros gets a finite scale
    // instead of a division by zero.
    EXPECT_FLOAT_EQ(zero.scale, 127.0f / 1e-5f);
    // The scale is 127 over the largest magnitude, 127 / 2 = 63.5, which puts -2 exactly on -127.
    QuantizedVector q = quantizeI8S({1, -2, 0.5f});
    EXPECT_EQ(q.q, (std::vector<int8_t>{64, -127, 32}));  // 63.5 rounds away from zero; 31.75 to 32
    EXPECT_FLOAT_EQ(q.scale, 63.5f);
    QuantizedVector odd = quantizeI8S({NAN, 2, -2});
    EXPECT_EQ(odd.q, (std::vector<int8_t>{0, 127, -127}));  // NaN is never the maximum and reads as 0
}

std::string repeatByte(uint8_t b, size_t n) { return std::string(n, char(b)); }

TEST(QuantKernels, RowDotProductOnBothPaths) {
    std::vector<int8_t> ones(128, 1), full(128, 127);
    // A byte holds four 2-bit codes, highest bits first, for columns that lie 32 apart: byte 0
    // serves columns 0, 32, 64 and 96. The weight is the code minus 1.
    std::string codes = repeatByte(0x99, 32);  // codes 2,1,2,1: +1 in columns 0-31 and 64-95
    auto p = reinterpret_cast<const uint8_t*>(codes.data());
    EXPECT_EQ(dotI2SRowTable(p, 0, 128, ones.data()), 64);
    // The last argument is the sum of the vector, 128 ones here. The codes alone give 64*2 + 64*1
    // = 192, and 192 - 128 = 64.
    EXPECT_EQ(dotI2SRow(p, 0, 128, ones.data(), 128), 64);
    EXPECT_EQ(portable([&] { return dotI2SRow(p, 0, 128, ones.data(), 128); }), 64);
    std::string minus = repeatByte(0x00, 32);  // every weight -1
    p = reinterpret_cast<const uint8_t*>(minus.data());
    EXPECT_EQ(dotI2SRowTable(p, 0, 128, full.data()), -16256);
    // All codes are 0, so the result comes entirely from subtracting the vector's sum, 127 * 128 =
    // 16256.
    EXPECT_EQ(dotI2SRow(p, 0, 128, full.data(), 127 * 128), -16256);
}

TEST(QuantKernels, VectorAndTablePathsAgreeExactly) {
    // The block function below is called directly, past any choice of path, and would fault on a
    // processor without these instructions.
    if (!detectAVX2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(5);
    for (int64_t cols : {128, 256, 1024, 2048 + 128}) {
        std::string row(size_t(cols / 4), '\0');
        for (char& c : row) {
            auto b = uint8_t(rng());
            // Marks the low bit of each pair whose two bits are set; the xor then clears the high
            // one, turning code 3 into 1. For 0xE4 (codes 3, 2, 1, 0) the mark is 0x40 and the
            // result 0x64 (codes 1, 2, 1, 0).
            uint8_t both = b & (b >> 1) & 0x55;  // no code 3, as the loader guarantees
            c = char(b ^ (both << 1));
        }
        std::vector<int8_t> q(static_cast<size_t>(cols));
        int32_t qsum = 0;
        // Values cover the full int8 range, -128 included, and are added up in 32 bits as they are
        // drawn.
        for (int8_t& v : q) qsum += (v = int8_t(rng()));
        auto p = reinterpret_cast<const uint8_t*>(row.data());
        // The block function multiplies by the raw codes 0 to 2. Since the weights are one less,
        // subtracting the sum of q once gives the true product.
        EXPECT_EQ(dotI2SBlocksAVX2(p, q.data(), cols / 128) - qsum, dotI2SRowTable(p, 0, cols, q.data())) << cols;
    }
}

// Whole products, four rows at a time and one at a time, with and without
// the vector path: the same floats bit for bit.
TEST(QuantKernels, MatMulI2SIsTheSameOnBothPaths) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> uniform(-3, 3);
    // Row counts cover what groups of four leave over: 37 leaves one row, 4 none, 130 two, and a
    // single row never forms a group.
    for (auto [rows, cols] : {std::pair<int64_t, int64_t>{37, 256}, {4, 128}, {1, 1024}, {130, 640}}) {
        // The weight is filled in by hand without the loader, so the loop below has to remove code
        // 3 itself. Columns stay a multiple of 128, the block the kernels work in.
        I2SWeight w;
        w.nRows = rows;
        w.nCols = cols;
        w.scale = 0.37f;
        w.packed.resize(size_t(rows * cols / 4));
        for (char& c : w.packed) {
            auto b = uint8_t(rng());
            c = char(b ^ ((b & (b >> 1) & 0x55) << 1));
        }
        std::vector<float> x(static_cast<size_t>(cols));
        for (float& v : x) v = uniform(rng);
        std::vector<float> fast = matMulI2S(w, x).value();
        std::vector<float> slow = portable([&] { return matMulI2S(w, x).value(); });
        EXPECT_EQ(fast, slow) << rows << "x" << cols;
    }
}

// An I2_S file of one matrix.
std::string i2sFile(uint64_t cols, uint64_t rows, const std::string& packed, float scale, uint32_t type = 36,
                    int dims = 2) {
    GgufBuilder b;
    b.header(1, 0);
    // GGUF lists the innermost dimension first, so columns precede rows.
    std::vector<uint64_t> shape{cols, rows};
    if (dims == 1) shape = {cols * rows};
    // A trailing dimension of 1 keeps the element count, so only the number of dimensions can
    // cause the refusal.
    if (dims == 3) shape.push_back(1);
    b.tensor("w", shape, type, 0).pad();
    // The scale follows the codes directly; with the 28 filler bytes it takes up 32.
    b.raw(packed).le(scale).raw(std::string(28, '\0'));
    return writeTemp("w.gguf", b.bytes);
}

TEST(QuantKernels, MatMulI2SScalesAndRefusesWrongLength) {
    // One row: +1 in the first two columns, 0 elsewhere; x = [127, 127, 0...]
    // quantises with scale 1, so the dot product is 254.
    std::string row = repeatByte(0x55, 32);
    // 0x95 differs from 0x55 only in its top pair, so columns 32, 64 and 96, which share this
    // byte, keep code 1 and weight 0.
    row[0] = char(0x95);  // column 0: code 2
    row[1] = char(0x95);  // column 1: code 2
    auto f = gguf::File::open(i2sFile(128, 1, row, 0.5f));
    ASSERT_TRUE(f.ok());
    auto w = loadI2SWeight(**f, "w");
    ASSERT_TRUE(w.ok()) << w.error().message();
    std::vector<float> x(128, 0.0f);
    x[0] = x[1] = 127;
    auto out = matMulI2S(*w, x);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)[0], 127.0f);  // (254 / 1) * 0.5
    x[0] = x[1] = 1;  // scale 127: (254 / 127) * 0.5
    EXPECT_EQ(matMulI2S(*w, x).value()[0], 1.0f);
    EXPECT_EQ(matMulI2S(*w, std::vector<float>(64)).error().message(),
              "llm: MatMulI2S: len(x)=64, peso espera NCols=128");
}

TEST(QuantKernels, CodeThreeReadsAsZeroOnEveryPath) {
    std::string row = repeatByte(0xFF, 32);  // every code 3
    row[0] = char(0xBF);                     // column 0: code 2, the rest 3
    auto f = gguf::File::open(i2sFile(128, 1, row, 1.0f));
    ASSERT_TRUE(f.ok());
    auto w = loadI2SWeight(**f, "w");
    ASSERT_TRUE(w.ok());
    std::vector<float> x(128, 1.0f);
    // All inputs quantise to 127 with scale 127, and only column 0 counts: 127 / 127 = 1. Reading
    // code 3 as +2 would give 255.
    EXPECT_EQ(matMulI2S(*w, x).value()[0], 1.0f);
    EXPECT_EQ(portable([&] { return matMulI2S(*w, x).value()[0]; }), 1.0f);
    auto p = reinterpret_cast<const uint8_t*>(row.data());
    std::vector<int8_t> q(128, 1);
    // These are the raw bytes, not those the loader returned, so the table itself must map code 3
    // to 0.
    EXPECT_EQ(dotI2SRowTable(p, 0, 128, q.data()), 1);
}

TEST(QuantKernels, LoaderRefusals) {
    // 64 bytes hold 256 codes, which fits both shapes used below, 2 rows of 128 and 4 rows of 64.
    std::string packed = repeatByte(0x55, 32 * 2);
    auto open = [](const std::string& path) { return std::move(gguf::File::open(path).value()); };
    EXPECT_EQ(loadI2SWeight(*open(i2sFile(128, 2, packed, 1)), "x").error().message(),
              "llm: tensor \"x\" não encontrado");
    EXPECT_EQ(loadI2SWeight(*open(i2sFile(128, 2, packed, 1, 1)), "w").error().message(),
              "llm: tensor \"w\" não é I2_S (é F16)");
    EXPECT_EQ(loadI2SWeight(*open(i2sFile(128, 2, packed, 1, 36, 3)), "w").error().message(),
              "llm: tensor \"w\" tem 3 dimensões, esperado 2");
    // The element count is still 256, but a row of 64 columns doesn't fill a block of 128.
    EXPECT_EQ(loadI2SWeight(*open(i2sFile(64, 4, packed, 1)), "w").error().message(),
              "llm: tensor \"w\" tem forma [64 4]: as linhas devem ter um múltiplo de 128 colunas");
    // A file that ends inside the codes.
    GgufBuilder b;
    // Two rows of 128 codes need 64 bytes and only 40 follow. The error appears when the weight is
    // loaded, not when the file is opened.
    b.header(1, 0).tensor("w", {128, 2}, 36, 0).pad().raw(std::string(40, 'x'));
    auto f = gguf::File::open(writeTemp("short.gguf", b.bytes));
    EXPECT_EQ(loadI2SWeight(**f, "w").error().message(), "gguf: lendo tensor \"w\": EOF");
}

TEST(QuantKernels, RowRanges) {
    using Ranges = std::vector<std::pair<int64_t, int64_t>>;
    // The range length is the row count over the workers, rounded up: 10 / 8 gives 2, hence five
    // ranges for eight workers.
    EXPECT_EQ(rowRanges(10, 8), (Ranges{{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}}));
    EXPECT_EQ(rowRanges(10, 1), (Ranges{{0, 10}}));
    EXPECT_EQ(rowRanges(1, 8), (Ranges{{0, 1}}));
    // 7 / 3 rounds up to 3, and the last range takes the single row left.
    EXPECT_EQ(rowRanges(7, 3), (Ranges{{0, 3}, {3, 6}, {6, 7}}));
    EXPECT_TRUE(rowRanges(0, 4).empty());

    // parallelRows runs exactly those ranges.
    setRowWorkers(8);
    std::mutex lock;
    std::set<std::pair<int64_t, int64_t>> seen;
    parallelRows(10, [&](int64_t lo, int64_t hi) {
        // Ranges may run on different threads, and std::set doesn't allow concurrent inserts.
        std::lock_guard<std::mutex> guard(lock);
        seen.insert({lo, hi});
    });
    EXPECT_EQ(seen, (std::set<std::pair<int64_t, int64_t>>{{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}}));
    setRowWorkers(0);
}

TEST(QuantKernels, SplitsFromManyThreadsAtOnce) {
    setRowWorkers(4);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                // Each round has its own counters. The ranges don't overlap, so the increments
                // need no lock, but parallelRows must not return before its last range is done, or
                // the check would read unfinished counts.
                std::vector<int> hits(97, 0);
                parallelRows(97, [&](int64_t lo, int64_t hi) {
                    for (int64_t i = lo; i < hi; ++i) ++hits[size_t(i)];
                });
                // A skipped row shows as 0 and a repeated one as 2 or more; both add one to wrong.
                for (int h : hits) wrong += h != 1;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    setRowWorkers(0);
}

TEST(QuantKernels, Float16Conversion) {
    // Half precision has an exponent bias of 15: 0x3C00 stores exponent 15 and no fraction, so
    // 1.0; 0xC000 has the sign bit and exponent 16, so -2.0.
    EXPECT_EQ(float16ToFloat32Bits(0x3C00), 1.0f);
    EXPECT_EQ(float16ToFloat32Bits(0xC000), -2.0f);
    EXPECT_EQ(float16ToFloat32Bits(0x7C00), INFINITY);
    // With exponent bits of 0 the value is the fraction times 2^-24. These two are the smallest
    // and the largest such subnormal numbers.
    EXPECT_EQ(float16ToFloat32Bits(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(float16ToFloat32Bits(0x03FF), std::ldexp(1023.0f, -24));
    float negativeZero = float16ToFloat32Bits(0x8000);
    EXPECT_EQ(negativeZero, 0.0f);
    // Negative zero compares equal to zero, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(negativeZero));
    EXPECT_TRUE(std::isnan(float16ToFloat32Bits(0x7E01)));
    // Every pattern agrees with the processor's own conversion.
    const auto& table = float16Table();
    for (uint32_t h = 0; h < 65536; ++h) {
        _Float16 half;
        auto bits = uint16_t(h);
        std::memcpy(&half, &bits, 2);
        float expected = float(half);
        // NaN is unequal even to itself, so these patterns can't go through the equality check.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(table[h])) << h;
        } else {
            EXPECT_EQ(table[h], expected) << h;
        }
    }
}

std::vector<float> f16Product(const std::string& w, int64_t rows, int64_t cols, const std::vector<float>& x) {
    return matMulF16(w, rows, cols, x);
}

TEST(QuantKernels, F16ProductPathsDifferOnlyInAdditionOrder) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uniform(-1, 1);
    // Lengths 1 and 5 stay below a group of eight, 13 and 100 leave a tail of 5 and 4, and the
    // others divide evenly.
    for (int64_t cols : {1, 5, 8, 13, 64, 100, 2048}) {
        const int64_t rows = 37;
        std::string w(size_t(rows * cols * 2), '\0');
        std::vector<double> exact(size_t(rows), 0.0);
        std::vector<float> x(static_cast<size_t>(cols));
        for (float& v : x) v = uniform(rng);
        for (int64_t r = 0; r < rows; ++r) {
            for (int64_t c = 0; c < cols; ++c) {
                _Float16 h = _Float16(uniform(rng));
                std::memcpy(&w[size_t((r * cols + c) * 2)], &h, 2);
                // An 11-bit times a 24-bit significand fits the 53 bits of a double, so each
                // product is exact and only the additions round, far below the tolerance used
                // later.
                exact[size_t(r)] += double(float(h)) * double(x[size_t(c)]);
            }
        }
        std::vector<float> fast = f16Product(w, rows, cols, x);
        std::vector<float> slow = portable([&] { return f16Product(w, rows, cols, x); });
        for (int64_t r = 0; r < rows; ++r) {
            // The portable path is the plain ordered sum.
            float ordered = 0;
            for (int64_t c = 0; c < cols; ++c) {
                _Float16 h;
                std::memcpy(&h, &w[size_t((r * cols + c) * 2)], 2);
                ordered = ordered + float(h) * x[size_t(c)];
            }
            EXPECT_EQ(slow[size_t(r)], ordered);
            // Rounding error grows with the number of terms, so the tolerance does too: 1e-5 for
            // one column, about 0.02 for 2048.
            double bound = 1e-5 * double(cols);
            EXPECT_NEAR(fast[size_t(r)], exact[size_t(r)], bound) << cols;
            EXPECT_NEAR(slow[size_t(r)], exact[size_t(r)], bound) << cols;
            // Rows shorter than eight columns, or a processor without the vector path, leave the
            // plain ordered sum on both sides, so the results must be identical.
            if (cols < 8 || !halfVectorPath()) {
                EXPECT_EQ(fast[size_t(r)], slow[size_t(r)]);
            }
        }
    }
}

TEST(QuantKernels, EmbedRow) {
    GgufBuilder b;
    // Four columns by three rows, columns first; the loop stores 0 to 11, so row 2 begins at
    // element 2 * 4 = 8.
    b.header(1, 0).tensor("emb", {4, 3}, 1, 0).pad();
    for (int i = 0; i < 12; ++i) {
        _Float16 h = _Float16(i);
        b.le(h);
    }
    auto f = gguf::File::open(writeTemp("emb.gguf", b.bytes));
    ASSERT_TRUE(f.ok());
    auto last = embedRow(**f, "emb", 2, 4);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(*last, (std::vector<float>{8, 9, 10, 11}));
    // Row 3 would need elements 12 to 15 of a tensor that ends at 11. A negative row gets the same
    // message instead of reading before the data.
    EXPECT_EQ(embedRow(**f, "emb", 3, 4).error().message(), "gguf: intervalo fora dos limites do tensor \"emb\"");
    EXPECT_EQ(embedRow(**f, "emb", -1, 4).error().message(), "gguf: intervalo fora dos limites do tensor \"emb\"");
}

TEST(QuantKernels, FeatureDetectionMatchesTheCompiler) {
    __builtin_cpu_init();
    EXPECT_EQ(detectAVX2(), bool(__builtin_cpu_supports("avx2")));
    EXPECT_EQ(detectF16CFMA(), detectAVX2() && __builtin_cpu_supports("fma"));
    // CPUID leaf 0 returns the highest supported basic leaf in eax.
    EXPECT_GE(cpuid(0, 0).eax, 1u);
}

}  // namespace
}  // namespace morlac::ml::testing
