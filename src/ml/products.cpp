// The matrix product (float32 and float64), the thread split of row ranges
// the kernels share, and the two products that give one number, Dot and
// Norm.
//
// The product fixes each result element's arithmetic: r[i, c] starts at 0
// and adds a[i, j] * b[j, c] for j = 0, 1, ... in turn, every product and
// every sum rounded in the working precision. The blocked kernel below keeps
// exactly that: the accumulator of an element is its running sum (held in a
// register, or stored in the result between blocks of j taken in ascending
// order), and vector lanes and threads only ever hold different elements.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "ml/kernels.h"

namespace morlac::ml {

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

namespace {

std::atomic<int> threadCeiling{0};

// Below this many multiply-adds a job runs on the calling thread: starting
// threads would cost more than it saves.
constexpr int64_t kMinParallelWork = int64_t{1} << 22;

}  // namespace

void setKernelThreads(int threads) { threadCeiling.store(std::max(threads, 0), std::memory_order_relaxed); }

int kernelThreads() {
    int set = threadCeiling.load(std::memory_order_relaxed);
    if (set > 0) return set;
    unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
}

void parallelRows(int64_t rows, int64_t workPerRow, void (*body)(void*, int64_t, int64_t), void* context) {
    int64_t threads = kernelThreads();
    if (rows <= 0) return;
    if (workPerRow > 0) threads = std::min(threads, std::max<int64_t>(1, rows * workPerRow / kMinParallelWork));
    threads = std::min(threads, rows);
    if (threads <= 1) {
        body(context, 0, rows);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads - 1));
    int64_t per = rows / threads, extra = rows % threads, begin = 0;
    int64_t firstEnd = per + (extra > 0 ? 1 : 0);
    begin = firstEnd;
    for (int64_t t = 1; t < threads; ++t) {
        int64_t end = begin + per + (t < extra ? 1 : 0);
        workers.emplace_back(body, context, begin, end);
        begin = end;
    }
    body(context, 0, firstEnd);
    for (std::thread& w : workers) w.join();
}

// ---------------------------------------------------------------------------
// Blocked product kernel
// ---------------------------------------------------------------------------

namespace {

template <typename T, int Bytes>
struct VectorOf {
    typedef T type __attribute__((vector_size(Bytes)));
};

// One product kernel: T the element type, Bytes the vector width, MR rows
// and NV vectors of columns per register tile.
template <typename T, int Bytes, int MR, int NV>
struct Gemm {
    using V = typename VectorOf<T, Bytes>::type;
    static constexpr int kLanes = Bytes / int(sizeof(T));
    static constexpr int NR = kLanes * NV;
    // Depth of one block of j, and the columns of b packed at a time.
    static constexpr int64_t KC = 256;
    static constexpr int64_t NC = (int64_t{1} << 20) / (KC * int64_t(sizeof(T))) / NR * NR;
    static constexpr int64_t MC = MR * 16;

    // c[0..rows, 0..cols) (row stride ldc) += the products of one packed
    // block: ap holds kc steps of MR row values, bp kc steps of NR column
    // values. Lanes beyond rows/cols compute on zero padding and are
    // dropped.
    [[gnu::always_inline]] static inline void tile(int64_t kc, const T* ap, const T* bp, T* c, int64_t ldc, int rows,
                                                   int cols) {
        V acc[MR][NV];
        alignas(64) T edge[MR][NR];
        bool full = rows == MR && cols == NR;
        if (!full) {
            std::memset(edge, 0, sizeof edge);
            for (int r = 0; r < rows; ++r) std::memcpy(edge[r], c + r * ldc, size_t(cols) * sizeof(T));
        }
        for (int r = 0; r < MR; ++r)
            for (int v = 0; v < NV; ++v)
                std::memcpy(&acc[r][v], full ? c + r * ldc + v * kLanes : &edge[r][v * kLanes], sizeof(V));
        for (int64_t j = 0; j < kc; ++j) {
            V b[NV];
            for (int v = 0; v < NV; ++v) std::memcpy(&b[v], bp + j * NR + v * kLanes, sizeof(V));
            for (int r = 0; r < MR; ++r) {
                T scalar = ap[j * MR + r];
                V a = scalar - V{};  // every lane holds the row's a[i, j]
                for (int v = 0; v < NV; ++v) {
                    V product = b[v] * a;
                    acc[r][v] = acc[r][v] + product;
                }
            }
        }
        for (int r = 0; r < MR; ++r)
            for (int v = 0; v < NV; ++v)
                std::memcpy(full ? c + r * ldc + v * kLanes : &edge[r][v * kLanes], &acc[r][v], sizeof(V));
        if (!full)
            for (int r = 0; r < rows; ++r) std::memcpy(c + r * ldc, edge[r], size_t(cols) * sizeof(T));
    }

    // Rows [rowBegin, rowEnd) of c = a [m, k] times b [k, n]; c starts
    // zeroed.
    [[gnu::always_inline]] static inline void run(const T* a, const T* b, T* c, int64_t k, int64_t n,
                                                  int64_t rowBegin, int64_t rowEnd) {
        std::vector<T> bpack(size_t(KC * ((std::min(NC, n) + NR - 1) / NR) * NR));
        std::vector<T> apack(size_t(KC * MC));
        for (int64_t jc = 0; jc < n; jc += NC) {
            int64_t nc = std::min(NC, n - jc);
            // Blocks of j in ascending order: each element's sum goes on
            // from where the previous block stored it.
            for (int64_t pc = 0; pc < k; pc += KC) {
                int64_t kc = std::min(KC, k - pc);
                for (int64_t p = 0; p * NR < nc; ++p) {
                    T* panel = bpack.data() + p * KC * NR;
                    int64_t cols = std::min<int64_t>(NR, nc - p * NR);
                    for (int64_t j = 0; j < kc; ++j) {
                        const T* row = b + (pc + j) * n + jc + p * NR;
                        T* dst = panel + j * NR;
                        std::memcpy(dst, row, size_t(cols) * sizeof(T));
                        std::fill(dst + cols, dst + NR, T(0));
                    }
                }
                for (int64_t ic = rowBegin; ic < rowEnd; ic += MC) {
                    int64_t mc = std::min(MC, rowEnd - ic);
                    for (int64_t q = 0; q * MR < mc; ++q) {
                        T* panel = apack.data() + q * KC * MR;
                        int64_t rows = std::min<int64_t>(MR, mc - q * MR);
                        for (int64_t j = 0; j < kc; ++j)
                            for (int64_t r = 0; r < MR; ++r)
                                panel[j * MR + r] = r < rows ? a[(ic + q * MR + r) * k + pc + j] : T(0);
                    }
                    for (int64_t p = 0; p * NR < nc; ++p) {
                        int cols = int(std::min<int64_t>(NR, nc - p * NR));
                        for (int64_t q = 0; q * MR < mc; ++q) {
                            int rows = int(std::min<int64_t>(MR, mc - q * MR));
                            T* tileStart = c + (ic + q * MR) * n + jc + p * NR;
                            tile(kc, apack.data() + q * KC * MR, bpack.data() + p * KC * NR, tileStart, n, rows, cols);
                        }
                    }
                }
            }
        }
    }
};

using GemmF32Avx512 = Gemm<float, 64, 6, 4>;
using GemmF64Avx512 = Gemm<double, 64, 6, 4>;
using GemmF32Avx2 = Gemm<float, 32, 6, 2>;
using GemmF64Avx2 = Gemm<double, 32, 6, 2>;
using GemmF32Base = Gemm<float, 16, 4, 2>;
using GemmF64Base = Gemm<double, 16, 4, 2>;

[[gnu::target("avx512f")]] void gemmAvx512(const float* a, const float* b, float* c, int64_t k, int64_t n, int64_t r0,
                                           int64_t r1) {
    GemmF32Avx512::run(a, b, c, k, n, r0, r1);
}
[[gnu::target("avx512f")]] void gemmAvx512(const double* a, const double* b, double* c, int64_t k, int64_t n,
                                           int64_t r0, int64_t r1) {
    GemmF64Avx512::run(a, b, c, k, n, r0, r1);
}
[[gnu::target("avx2")]] void gemmAvx2(const float* a, const float* b, float* c, int64_t k, int64_t n, int64_t r0,
                                      int64_t r1) {
    GemmF32Avx2::run(a, b, c, k, n, r0, r1);
}
[[gnu::target("avx2")]] void gemmAvx2(const double* a, const double* b, double* c, int64_t k, int64_t n, int64_t r0,
                                      int64_t r1) {
    GemmF64Avx2::run(a, b, c, k, n, r0, r1);
}
void gemmBase(const float* a, const float* b, float* c, int64_t k, int64_t n, int64_t r0, int64_t r1) {
    GemmF32Base::run(a, b, c, k, n, r0, r1);
}
void gemmBase(const double* a, const double* b, double* c, int64_t k, int64_t n, int64_t r0, int64_t r1) {
    GemmF64Base::run(a, b, c, k, n, r0, r1);
}

VectorLevel processorLevel() {
    static const VectorLevel level = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return VectorLevel::Avx512;
        if (__builtin_cpu_supports("avx2")) return VectorLevel::Avx2;
        return VectorLevel::Base;
    }();
    return level;
}

std::atomic<VectorLevel> vectorCeiling{VectorLevel::Avx512};

// c [m, n] = a [m, k] times b [k, n]; c arrives zeroed.
template <typename T>
void matrixProduct(const T* a, const T* b, T* c, int64_t m, int64_t k, int64_t n) {
    if (m == 0 || n == 0 || k == 0) return;
    parallelRows(m, k * n, [&](int64_t r0, int64_t r1) {
        switch (vectorLevel()) {
            case VectorLevel::Avx512: gemmAvx512(a, b, c, k, n, r0, r1); break;
            case VectorLevel::Avx2: gemmAvx2(a, b, c, k, n, r0, r1); break;
            case VectorLevel::Base: gemmBase(a, b, c, k, n, r0, r1); break;
        }
    });
}

// r [m] = a [m, k] times b [k]: each r[i] a plain ordered dot product.
template <typename T>
void matrixVector(const T* a, const T* b, T* r, int64_t m, int64_t k) {
    parallelRows(m, k, [&](int64_t r0, int64_t r1) {
        for (int64_t i = r0; i < r1; ++i) {
            const T* row = a + i * k;
            T sum = 0;
            for (int64_t j = 0; j < k; ++j) sum = sum + row[j] * b[j];
            r[i] = sum;
        }
    });
}

}  // namespace

void setVectorCeiling(VectorLevel ceiling) { vectorCeiling.store(ceiling, std::memory_order_relaxed); }

VectorLevel vectorLevel() { return std::min(processorLevel(), vectorCeiling.load(std::memory_order_relaxed)); }

TensorResult Tensor::matMul(const Tensor& b) const {
    bool fits = rank() == 2 && ((b.rank() == 1 && b.shape[0] == shape[1]) || (b.rank() == 2 && b.shape[0] == shape[1]));
    if (!fits) return support::Error("MatMul: dims incompatíveis " + shapeText(shape) + " x " + shapeText(b.shape));
    bool wide = isFloat64() || b.isFloat64();
    DType type = wide ? DType::Float64 : DType::Float32;
    int64_t m = shape[0], k = shape[1];
    Shape resultShape = b.rank() == 1 ? Shape{m} : Shape{m, b.shape[1]};
    Tensor out = MORLAC_TRY(zeros(resultShape, type));
    // matMul64: a float32 operand is widened exactly first.
    Tensor wideA = wide && !isFloat64() ? converted(DType::Float64) : Tensor();
    Tensor wideB = wide && !b.isFloat64() ? b.converted(DType::Float64) : Tensor();
    const Tensor& x = wide && !isFloat64() ? wideA : *this;
    const Tensor& y = wide && !b.isFloat64() ? wideB : b;
    if (b.rank() == 1) {
        if (wide) {
            matrixVector(x.data64.data(), y.data64.data(), out.data64.data(), m, k);
        } else {
            matrixVector(x.data.data(), y.data.data(), out.data.data(), m, k);
        }
    } else if (wide) {
        matrixProduct(x.data64.data(), y.data64.data(), out.data64.data(), m, k, b.shape[1]);
    } else {
        matrixProduct(x.data.data(), y.data.data(), out.data.data(), m, k, b.shape[1]);
    }
    return out;
}

support::Result<double> Tensor::dot(const Tensor& b) const {
    if (size() != b.size()) {
        return support::Error("Dot: tamanhos diferentes " + std::to_string(size()) + " e " + std::to_string(b.size()));
    }
    if (!isFloat64() && !b.isFloat64()) {
        float sum = 0;
        for (size_t i = 0; i < data.size(); ++i) sum = sum + data[i] * b.data[i];
        return double(sum);
    }
    double sum = 0;
    for (int64_t i = 0; i < size(); ++i) sum = sum + get(i) * b.get(i);
    return sum;
}

double Tensor::norm() const {
    if (isFloat64()) {
        double sum = 0;
        for (double x : data64) sum = sum + x * x;
        return std::sqrt(sum);
    }
    float sum = 0;
    for (float x : data) sum = sum + x * x;
    return std::sqrt(double(sum));
}

}  // namespace morlac::ml
