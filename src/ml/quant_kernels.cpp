// The ternary and half-precision products of the language model, their
// AVX2/F16C/FMA paths (chosen at run time) beside the portable ones, and the
// thread pool that splits their rows.
#include "ml/quant_kernels.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "ml/kernels.h"
#include "support/text.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace morlac::ml::llm {

using support::Error;
using support::Result;

// ---------------------------------------------------------------------------
// Processor features
// ---------------------------------------------------------------------------

CpuidRegisters cpuid(uint32_t leaf, uint32_t subleaf) {
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    return {a, b, c, d};
#else
    (void)leaf, (void)subleaf;
    return {0, 0, 0, 0};
#endif
}

namespace {

#if defined(__x86_64__)
// The extended control register 0: which register states the operating
// system saves on a context switch.
uint64_t extendedControlRegister0() {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return uint64_t(lo) | uint64_t(hi) << 32;
}
#endif

}  // namespace

bool detectAVX2() {
#if defined(__x86_64__)
    if (cpuid(0, 0).eax < 7) return false;
    if (!(cpuid(1, 0).ecx & (1u << 27))) return false;  // OSXSAVE: xgetbv is there
    if ((extendedControlRegister0() & 6) != 6) return false;  // SSE and AVX state saved
    return (cpuid(7, 0).ebx & (1u << 5)) != 0;
#else
    return false;
#endif
}

bool detectF16CFMA() {
    if (!detectAVX2()) return false;
    uint32_t ecx = cpuid(1, 0).ecx;
    return (ecx & (1u << 29)) && (ecx & (1u << 12));
}

// Asked of the processor on first use, not at every start of the process.
bool ternaryVectorPath() {
    static const bool hasAVX2 = detectAVX2();
    return hasAVX2 && vectorLevel() >= VectorLevel::Avx2;
}
bool halfVectorPath() {
    static const bool hasF16CFMA = detectF16CFMA();
    return hasF16CFMA && vectorLevel() >= VectorLevel::Avx2;
}

// ---------------------------------------------------------------------------
// Row split
// ---------------------------------------------------------------------------

namespace {

std::atomic<int> workerSetting{0};

int processorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

// Threads that run the ranges of one split at a time. The caller of run()
// takes ranges too and returns once every range is done. The claim word
// packs the job's generation (high 32 bits), its range count and the next
// range to take (16 bits each), so a thread that looks late at an old job
// can never take a range of the next one.
class RowPool {
public:
    static RowPool& instance() {
        // Never destroyed: its threads wait for work until the process ends.
        static RowPool* pool = new RowPool();
        return *pool;
    }

    // False when another split holds the pool; the caller then runs alone.
    bool run(int64_t n, int64_t chunk, int64_t count, void (*fn)(void*, int64_t, int64_t), void* context) {
        std::unique_lock<std::mutex> lock(submit_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        while (threads_.size() + 1 < size_t(count)) threads_.emplace_back([this] { workerLoop(); });
        fn_ = fn;
        context_ = context;
        n_ = n;
        chunk_ = chunk;
        pending_.store(uint32_t(count), std::memory_order_relaxed);
        ++generation_;
        claim_.store(uint64_t(generation_) << 32 | uint64_t(count) << 16, std::memory_order_release);
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_all();
        drain();
        for (int spins = 0;;) {
            uint32_t left = pending_.load(std::memory_order_acquire);
            if (left == 0) break;
            if (++spins < kSpins) {
                pause();
            } else {
                pending_.wait(left, std::memory_order_acquire);
            }
        }
        return true;
    }

    // Ranges per split are counted in 16 bits.
    static constexpr int kMaxRanges = 0xFFFF;

private:
    // About 50 to 100 microseconds of polling before a thread sleeps: the
    // splits of one token follow each other closer than that.
    static constexpr int kSpins = 2000;

    static void pause() {
#if defined(__x86_64__)
        _mm_pause();
#endif
    }

    void workerLoop() {
        uint32_t seen = wake_.load(std::memory_order_acquire);
        for (;;) {
            uint32_t now;
            for (int spins = 0; (now = wake_.load(std::memory_order_acquire)) == seen;) {
                if (++spins < kSpins) {
                    pause();
                } else {
                    wake_.wait(seen, std::memory_order_acquire);
                }
            }
            seen = now;
            drain();
        }
    }

    // Takes ranges of the current job until none is left.
    void drain() {
        uint64_t word = claim_.load(std::memory_order_acquire);
        for (;;) {
            uint64_t index = word & 0xFFFF, count = (word >> 16) & 0xFFFF;
            if (index >= count) return;
            if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
                continue;
            // The job's fields stay put until this range is counted done.
            int64_t lo = int64_t(index) * chunk_;
            fn_(context_, lo, std::min(lo + chunk_, n_));
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_all();
            word = claim_.load(std::memory_order_acquire);
        }
    }

    std::mutex submit_;
    std::vector<std::thread> threads_;
    uint32_t generation_ = 0;
    void (*fn_)(void*, int64_t, int64_t) = nullptr;
    void* context_ = nullptr;
    int64_t n_ = 0, chunk_ = 0;
    std::atomic<uint64_t> claim_{0};
    std::atomic<uint32_t> pending_{0};
    std::atomic<uint32_t> wake_{0};
};

}  // namespace

int rowWorkers() {
    int set = workerSetting.load(std::memory_order_relaxed);
    static const int available = processorsAvailable();
    return std::min(set > 0 ? set : available, RowPool::kMaxRanges);
}

void setRowWorkers(int workers) { workerSetting.store(std::max(workers, 0), std::memory_order_relaxed); }

std::vector<std::pair<int64_t, int64_t>> rowRanges(int64_t n, int workers) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (n <= 0) return ranges;
    int64_t w = std::min<int64_t>(std::max(workers, 1), n);
    if (w < 2) return {{0, n}};
    int64_t chunk = (n + w - 1) / w;
    for (int64_t s = 0; s < n; s += chunk) ranges.emplace_back(s, std::min(s + chunk, n));
    return ranges;
}

void parallelRowsRaw(int64_t n, void (*fn)(void*, int64_t, int64_t), void* context) {
    if (n <= 0) return;
    int64_t workers = std::min<int64_t>(rowWorkers(), n);
    if (workers < 2) {
        fn(context, 0, n);
        return;
    }
    int64_t chunk = (n + workers - 1) / workers;
    int64_t count = (n + chunk - 1) / chunk;
    if (!RowPool::instance().run(n, chunk, count, fn, context)) fn(context, 0, n);
}

// ---------------------------------------------------------------------------
// Ternary weights
// ---------------------------------------------------------------------------

namespace {

Error tensorError(std::string_view name, std::string_view what) {
    return Error("llm: tensor " + support::quote(name) + " " + std::string(what));
}

// Rewrites every code 3 of the packed bytes as 1 (zero).
void clearCodeThree(std::string& packed) {
    for (char& c : packed) {
        auto b = uint8_t(c);
        // Low bit of each 2-bit field set where both of its bits are.
        uint8_t both = uint8_t(b & (b >> 1) & 0x55);
        c = char(b ^ uint8_t(both << 1));
    }
}

}  // namespace

Result<I2SWeight> loadI2SWeight(const gguf::File& file, std::string_view name) {
    const gguf::Tensor* t = file.tensor(name);
    if (!t) return tensorError(name, "não encontrado");
    if (t->type != gguf::kTypeI2S)
        return tensorError(name, "não é I2_S (é " + gguf::typeName(t->type) + ")");
    if (t->shape.size() != 2)
        return tensorError(name, "tem " + std::to_string(t->shape.size()) + " dimensões, esperado 2");
    uint64_t cols = t->shape[0], rows = t->shape[1];
    // Whole blocks only: a partial block would need bytes the row does not
    // have. Below 2^24 columns a row's dot product fits 32 bits; no model
    // comes near either bound.
    if (cols == 0 || cols % kI2SBlock != 0 || cols >= (uint64_t{1} << 24) || rows >= (uint64_t{1} << 31))
        return tensorError(name, "tem forma [" + std::to_string(cols) + " " + std::to_string(rows) +
                                     "]: as linhas devem ter um múltiplo de 128 colunas");
    std::string bytes = MORLAC_TRY(file.tensorData(name));
    uint64_t packed = cols * rows / 4;
    if (bytes.size() < packed + 4)
        return tensorError(name, "menor que o esperado (" + std::to_string(bytes.size()) + " bytes)");
    I2SWeight w;
    std::memcpy(&w.scale, bytes.data() + packed, 4);
    bytes.resize(size_t(packed));
    clearCodeThree(bytes);
    w.packed = std::move(bytes);
    w.nRows = int64_t(rows);
    w.nCols = int64_t(cols);
    return w;
}

QuantizedVector quantizeI8S(const std::vector<float>& x) {
    float amax = 1e-5f;
    for (float v : x) {
        float a = std::fabs(v);
        if (a > amax) amax = a;
    }
    QuantizedVector out;
    out.scale = 127.0f / amax;
    out.q.resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        float v = std::round(x[i] * out.scale);
        if (std::isnan(v)) v = 0;
        out.q[i] = int8_t(std::clamp(v, -128.0f, 127.0f));
    }
    return out;
}

int32_t dotI2SRowTable(const uint8_t* packed, int64_t r, int64_t nCols, const int8_t* q) {
    static constexpr int32_t kDecode[4] = {-1, 0, 1, 0};
    const uint8_t* row = packed + r * (nCols / 4);
    int32_t sum = 0;
    for (int64_t b = 0; b < nCols / kI2SBlock; ++b) {
        const uint8_t* block = row + b * 32;
        const int8_t* qb = q + b * kI2SBlock;
        for (int j = 0; j < 32; ++j) {
            uint8_t byte = block[j];
            sum += kDecode[byte >> 6] * qb[j] + kDecode[(byte >> 4) & 3] * qb[32 + j] +
                   kDecode[(byte >> 2) & 3] * qb[64 + j] + kDecode[byte & 3] * qb[96 + j];
        }
    }
    return sum;
}

#if defined(__x86_64__)

namespace {

// The sum of code * q over one block, in eight 32-bit lanes. Every 16-bit
// lane stays within 4 * 2 * 3 * 128 = 3,072 in magnitude.
[[gnu::target("avx2")]] inline __m256i blockProducts(__m256i codes, __m256i q0, __m256i q1, __m256i q2, __m256i q3) {
    const __m256i mask = _mm256_set1_epi8(3);
    __m256i f0 = _mm256_and_si256(_mm256_srli_epi16(codes, 6), mask);
    __m256i f1 = _mm256_and_si256(_mm256_srli_epi16(codes, 4), mask);
    __m256i f2 = _mm256_and_si256(_mm256_srli_epi16(codes, 2), mask);
    __m256i f3 = _mm256_and_si256(codes, mask);
    __m256i s = _mm256_add_epi16(_mm256_maddubs_epi16(f0, q0), _mm256_maddubs_epi16(f1, q1));
    s = _mm256_add_epi16(s, _mm256_add_epi16(_mm256_maddubs_epi16(f2, q2), _mm256_maddubs_epi16(f3, q3)));
    return _mm256_madd_epi16(s, _mm256_set1_epi16(1));
}

[[gnu::target("avx2")]] inline int32_t laneSum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

[[gnu::target("avx2")]] inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// Asks for the same bytes of the next four rows: a product streams its
// weights from memory once, and the processor's own prefetching alone
// leaves a single thread well short of the memory's bandwidth. A prefetch
// past the end of the weights is harmless: it never faults.
inline void prefetchNextRows(const uint8_t* p, int64_t stride) {
    for (int64_t k = 4; k < 8; ++k) _mm_prefetch(reinterpret_cast<const char*>(p + k * stride), _MM_HINT_T0);
}

// Four rows at once, sharing each block's activations; each row's sum is
// exact, so it equals the one-row kernel's.
[[gnu::target("avx2")]] void dotI2SFourRowsAVX2(const uint8_t* row, int64_t stride, const int8_t* q, int64_t blocks,
                                                 int32_t out[4]) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (int64_t b = 0; b < blocks; ++b) {
        const int8_t* qb = q + b * kI2SBlock;
        __m256i q0 = load256(qb), q1 = load256(qb + 32), q2 = load256(qb + 64), q3 = load256(qb + 96);
        const uint8_t* p = row + b * 32;
        prefetchNextRows(p, stride);
        a0 = _mm256_add_epi32(a0, blockProducts(load256(p), q0, q1, q2, q3));
        a1 = _mm256_add_epi32(a1, blockProducts(load256(p + stride), q0, q1, q2, q3));
        a2 = _mm256_add_epi32(a2, blockProducts(load256(p + 2 * stride), q0, q1, q2, q3));
        a3 = _mm256_add_epi32(a3, blockProducts(load256(p + 3 * stride), q0, q1, q2, q3));
    }
    out[0] = laneSum(a0);
    out[1] = laneSum(a1);
    out[2] = laneSum(a2);
    out[3] = laneSum(a3);
}

}  // namespace

[[gnu::target("avx2")]] int32_t dotI2SBlocksAVX2(const uint8_t* row, const int8_t* q, int64_t blocks) {
    __m256i acc = _mm256_setzero_si256();
    for (int64_t b = 0; b < blocks; ++b) {
        const int8_t* qb = q + b * kI2SBlock;
        acc = _mm256_add_epi32(acc, blockProducts(load256(row + b * 32), load256(qb), load256(qb + 32),
                                                  load256(qb + 64), load256(qb + 96)));
    }
    return laneSum(acc);
}

namespace {

// Sums the eight lanes as ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)).
[[gnu::target("avx2,f16c,fma")]] inline float laneSum(__m256 v) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Four rows at once sharing the loads of x; each row keeps the one-row
// kernel's order exactly.
[[gnu::target("avx2,f16c,fma")]] void dotF16FourRowsAVX2(const uint8_t* row, int64_t stride, const float* x,
                                                          int64_t blocks, float out[4]) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (int64_t b = 0; b < blocks; ++b) {
        __m256 xv = _mm256_loadu_ps(x + b * 8);
        const uint8_t* p = row + b * 16;
        if (b % 4 == 0) prefetchNextRows(p, stride);  // one 64-byte line holds 4 blocks
        a0 = _mm256_fmadd_ps(_mm256_cvtph_ps(load128(p)), xv, a0);
        a1 = _mm256_fmadd_ps(_mm256_cvtph_ps(load128(p + stride)), xv, a1);
        a2 = _mm256_fmadd_ps(_mm256_cvtph_ps(load128(p + 2 * stride)), xv, a2);
        a3 = _mm256_fmadd_ps(_mm256_cvtph_ps(load128(p + 3 * stride)), xv, a3);
    }
    out[0] = laneSum(a0);
    out[1] = laneSum(a1);
    out[2] = laneSum(a2);
    out[3] = laneSum(a3);
}

}  // namespace

[[gnu::target("avx2,f16c,fma")]] float dotF16BlocksAVX2(const uint8_t* row, const float* x, int64_t blocks) {
    __m256 acc = _mm256_setzero_ps();
    for (int64_t b = 0; b < blocks; ++b)
        acc = _mm256_fmadd_ps(_mm256_cvtph_ps(load128(row + b * 16)), _mm256_loadu_ps(x + b * 8), acc);
    return laneSum(acc);
}

#else

int32_t dotI2SBlocksAVX2(const uint8_t*, const int8_t*, int64_t) { return 0; }
float dotF16BlocksAVX2(const uint8_t*, const float*, int64_t) { return 0; }

#endif

namespace {

// a - b where the exact difference fits 32 bits but a, a sum of codes 0..2
// times q, may have wrapped.
inline int32_t minus(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

}  // namespace

int32_t dotI2SRow(const uint8_t* packed, int64_t r, int64_t nCols, const int8_t* q, int32_t qsum) {
    int64_t blocks = nCols / kI2SBlock;
    if (!ternaryVectorPath() || blocks == 0) return dotI2SRowTable(packed, r, nCols, q);
    return minus(dotI2SBlocksAVX2(packed + r * (nCols / 4), q, blocks), qsum);
}

Result<std::vector<float>> matMulI2S(const I2SWeight& w, const std::vector<float>& x) {
    if (int64_t(x.size()) != w.nCols)
        return Error("llm: MatMulI2S: len(x)=" + std::to_string(x.size()) +
                     ", peso espera NCols=" + std::to_string(w.nCols));
    QuantizedVector qv = quantizeI8S(x);
    int64_t blocks = w.nCols / kI2SBlock;
    int32_t qsum = 0;
    for (int64_t c = 0; c < blocks * kI2SBlock; ++c) qsum += qv.q[size_t(c)];
    std::vector<float> out(static_cast<size_t>(w.nRows));
    const auto* packed = reinterpret_cast<const uint8_t*>(w.packed.data());
    const int8_t* q = qv.q.data();
    const float scale = qv.scale, weightScale = w.scale;
    const bool vector = ternaryVectorPath() && blocks > 0;
    const int64_t stride = w.nCols / 4;
    parallelRows(w.nRows, [&](int64_t lo, int64_t hi) {
        int64_t r = lo;
#if defined(__x86_64__)
        if (vector) {
            int32_t dots[4];
            for (; r + 4 <= hi; r += 4) {
                dotI2SFourRowsAVX2(packed + r * stride, stride, q, blocks, dots);
                for (int k = 0; k < 4; ++k) out[size_t(r + k)] = (float(minus(dots[k], qsum)) / scale) * weightScale;
            }
        }
#endif
        for (; r < hi; ++r)
            out[size_t(r)] = (float(dotI2SRow(packed, r, w.nCols, q, qsum)) / scale) * weightScale;
    });
    return out;
}

// ---------------------------------------------------------------------------
// Half precision
// ---------------------------------------------------------------------------

float float16ToFloat32Bits(uint16_t h) {
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t fraction = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | fraction << 13;  // infinity, or NaN keeping its payload
    } else if (exponent != 0) {
        bits = sign | (exponent + 112) << 23 | fraction << 13;
    } else if (fraction == 0) {
        bits = sign;
    } else {
        // Subnormal: shift the leading 1 up to the hidden bit.
        uint32_t e = 113;
        while (!(fraction & 0x400)) {
            fraction <<= 1;
            --e;
        }
        bits = sign | e << 23 | (fraction & 0x3FF) << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::array<float, 65536> buildFloat16Table() {
    std::array<float, 65536> table{};
    for (uint32_t h = 0; h < 65536; ++h) table[h] = float16ToFloat32Bits(uint16_t(h));
    return table;
}

const std::array<float, 65536>& float16Table() {
    // On the heap, made on first use: as a static of the executable it would
    // be 256 KB of its writable data, which every start maps in.
    static const std::array<float, 65536>* table = new std::array<float, 65536>(buildFloat16Table());
    return *table;
}

namespace {

inline uint16_t half(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

Result<std::vector<float>> embedRow(const gguf::File& file, std::string_view name, int32_t token, int64_t n) {
    uint64_t rowBytes = uint64_t(n) * 2;
    // A negative id lies before the matrix: outside it, like one past its end.
    uint64_t offset = token < 0 ? UINT64_MAX : uint64_t(token) * rowBytes;
    std::string bytes = MORLAC_TRY(file.tensorRange(name, offset, rowBytes));
    const auto& table = float16Table();
    std::vector<float> out(static_cast<size_t>(n));
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (int64_t i = 0; i < n; ++i) out[size_t(i)] = table[half(p + 2 * i)];
    return out;
}

std::vector<float> matMulF16(std::string_view w, int64_t rows, int64_t cols, const std::vector<float>& x) {
    std::vector<float> out(static_cast<size_t>(rows));
    const auto* bytes = reinterpret_cast<const uint8_t*>(w.data());
    const float* xs = x.data();
    const auto& table = float16Table();
    const int64_t blocks = cols / 8;
    const bool vector = halfVectorPath() && blocks > 0;
    const int64_t stride = cols * 2;
    parallelRows(rows, [&](int64_t lo, int64_t hi) {
        auto tail = [&](const uint8_t* row, float sum, int64_t from) {
            for (int64_t c = from; c < cols; ++c) sum = sum + table[half(row + 2 * c)] * xs[c];
            return sum;
        };
        int64_t r = lo;
#if defined(__x86_64__)
        if (vector) {
            float sums[4];
            for (; r + 4 <= hi; r += 4) {
                dotF16FourRowsAVX2(bytes + r * stride, stride, xs, blocks, sums);
                for (int k = 0; k < 4; ++k) out[size_t(r + k)] = tail(bytes + (r + k) * stride, sums[k], blocks * 8);
            }
            for (; r < hi; ++r) {
                const uint8_t* row = bytes + r * stride;
                out[size_t(r)] = tail(row, dotF16BlocksAVX2(row, xs, blocks), blocks * 8);
            }
        }
#endif
        for (; r < hi; ++r) out[size_t(r)] = tail(bytes + r * stride, 0.0f, 0);
    });
    return out;
}

}  // namespace morlac::ml::llm
