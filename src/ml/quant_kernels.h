// The language model's matrix-vector products: ternary I2_S weights times
// 8-bit quantised activations, half-precision (F16) rows times float
// vectors, the embedding-row reader, and the row split over the processors.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ml/gguf.h"
#include "support/result.h"

namespace morlac::ml::llm {

// Columns in one I2_S block: 32 bytes, four 2-bit codes a byte.
inline constexpr int64_t kI2SBlock = 128;

// One ternary matrix: W[r][c] = scale * t[r][c], t in {-1, 0, +1}.
//
// Row r is bytes [r * nCols / 4, (r + 1) * nCols / 4) of `packed`, a run of
// 32-byte blocks of 128 columns. Byte j of a block holds, from its top bits
// down, the codes of columns j, 32 + j, 64 + j and 96 + j; code 0 is -1,
// 1 is 0, 2 is +1. Invariants kept by loadI2SWeight: nCols is a multiple of
// kI2SBlock, and no code is 3 (the loader rewrites the unused code 3 as 1,
// so every kernel path reads it as 0).
struct I2SWeight {
    std::string packed;
    float scale = 0;
    int64_t nRows = 0;
    int64_t nCols = 0;
};

// Reads a 2-D I2_S tensor: its packed codes, then the scale as the first
// little-endian float of the trailer. Refuses a missing tensor, another
// type, other than two dimensions, a row length that is not a whole number
// of blocks and a tensor shorter than its codes and scale.
support::Result<I2SWeight> loadI2SWeight(const gguf::File& file, std::string_view name);

// out = w * x, x of length w.nCols quantised to 8 bits first; rows split
// over the processors. Fails only when x has the wrong length.
support::Result<std::vector<float>> matMulI2S(const I2SWeight& w, const std::vector<float>& x);

// Per-vector absolute-maximum quantisation: scale = 127 / max(|x|, 1e-5),
// q[i] = x[i] * scale rounded half away from zero and clamped to
// [-128, 127] (NaN reads as 0).
struct QuantizedVector {
    std::vector<int8_t> q;
    float scale = 0;
};
QuantizedVector quantizeI8S(const std::vector<float>& x);

// The exact integer dot product of row r (nCols a multiple of kI2SBlock)
// with q. qsum is the sum of q over the row's full blocks; the vector path
// uses it to turn the codes 0..2 into -1..+1.
int32_t dotI2SRow(const uint8_t* packed, int64_t r, int64_t nCols, const int8_t* q, int32_t qsum);
// The table path of dotI2SRow, whatever the processor.
int32_t dotI2SRowTable(const uint8_t* packed, int64_t r, int64_t nCols, const int8_t* q);

// Runs fn(lo, hi) over [0, n) split into ceil(n / workers) sized ranges,
// workers = rowWorkers() but at most n, and returns when every range is
// done. With fewer than two workers fn(0, n) runs on the caller's thread.
// The ranges run on a pool of threads kept for the life of the process; a
// call made while another is using the pool runs on its caller alone. fn
// must write only what belongs to its own rows.
template <typename F>
void parallelRows(int64_t n, F&& fn);
void parallelRowsRaw(int64_t n, void (*fn)(void* context, int64_t lo, int64_t hi), void* context);

// The processors the row split uses: the ones this process may run on,
// unless setRowWorkers set a count (0 restores that default).
int rowWorkers();
void setRowWorkers(int workers);

// The ranges parallelRows cuts [0, n) into for that many workers.
std::vector<std::pair<int64_t, int64_t>> rowRanges(int64_t n, int workers);

// One token's row of an F16 matrix whose rows are n values long, read from
// the file (the matrix itself is never loaded).
support::Result<std::vector<float>> embedRow(const gguf::File& file, std::string_view name, int32_t token, int64_t n);

// out = W * x for an F16 matrix of rows x cols held as little-endian bytes
// (at least rows * cols * 2 of them). Each row's sum adds table[h] * x[c]
// in float32 column by column; the vector path sums blocks of 8 columns in
// 8 fused lanes first, so the two paths differ only in the order of the
// additions.
std::vector<float> matMulF16(std::string_view w, int64_t rows, int64_t cols, const std::vector<float>& x);

// The exact IEEE 754 binary16 to binary32 conversion, and its table over
// all 65,536 patterns (built once, read-only).
float float16ToFloat32Bits(uint16_t h);
std::array<float, 65536> buildFloat16Table();
const std::array<float, 65536>& float16Table();

// Processor support, read once: AVX2 with the 256-bit registers saved by the
// operating system; that and F16C and FMA.
struct CpuidRegisters {
    uint32_t eax, ebx, ecx, edx;
};
CpuidRegisters cpuid(uint32_t leaf, uint32_t subleaf);
bool detectAVX2();
bool detectF16CFMA();
// Whether the vector paths are in use: the processor has them and the
// ml vector ceiling (setVectorCeiling) allows AVX2.
bool ternaryVectorPath();
bool halfVectorPath();

// The vector kernels (processors with the features above only): the sum of
// code * q over `blocks` full 128-column blocks of one row, and the fused
// sum of 8-column blocks of one F16 row with x.
int32_t dotI2SBlocksAVX2(const uint8_t* row, const int8_t* q, int64_t blocks);
float dotF16BlocksAVX2(const uint8_t* row, const float* x, int64_t blocks);

template <typename F>
void parallelRows(int64_t n, F&& fn) {
    parallelRowsRaw(
        n, [](void* context, int64_t lo, int64_t hi) { (*static_cast<std::remove_reference_t<F>*>(context))(lo, hi); },
        const_cast<void*>(static_cast<const void*>(&fn)));
}

}  // namespace morlac::ml::llm
