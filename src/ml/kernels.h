// What the kernel files share: splitting a range of rows across threads,
// and the square and rectangular working matrices of the linear algebra.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ml/tensor.h"

namespace morlac::ml {

// Runs body(begin, end) over [0, rows) split into contiguous ranges, one per
// thread, and joins them before returning. Splits only when the whole job
// is at least `minWork` units (rows * workPerRow) and the thread ceiling
// allows; a body must write only the rows of its own range, so the result
// is the same for any split.
void parallelRows(int64_t rows, int64_t workPerRow, void (*body)(void* context, int64_t begin, int64_t end),
                  void* context);

template <typename F>
void parallelRows(int64_t rows, int64_t workPerRow, F&& f) {
    parallelRows(
        rows, workPerRow,
        [](void* context, int64_t begin, int64_t end) { (*static_cast<F*>(context))(begin, end); },
        static_cast<void*>(&f));
}

// One row of softmax; y may be x itself. m is the first element replaced by
// each later greater one (a NaN never replaces it); e_j = exp(x_j - m)
// rounded to T and stored; s sums the stored e_j in order from 0;
// y_j = e_j / s.
template <typename T>
void softmaxRow(const T* x, T* y, size_t n) {
    if (n == 0) return;
    T m = x[0];
    for (size_t j = 1; j < n; ++j)
        if (x[j] > m) m = x[j];
    T s = 0;
    for (size_t j = 0; j < n; ++j) {
        T d = x[j] - m;
        y[j] = T(std::exp(double(d)));
        s = s + y[j];
    }
    for (size_t j = 0; j < n; ++j) y[j] = y[j] / s;
}

// The widest vector instructions the product kernels may use, for runs that
// compare them (the results are the same at every level). The processor's
// own level applies when no lower ceiling is set.
enum class VectorLevel { Base, Avx2, Avx512 };
void setVectorCeiling(VectorLevel ceiling);
VectorLevel vectorLevel();

// A working matrix of 64-bit floats held as a list of row pointers into one
// block, so exchanging two rows swaps two pointers.
class RowMatrix {
public:
    RowMatrix() = default;
    RowMatrix(size_t rows, size_t cols) : rows_(rows), cols_(cols), storage_(rows * cols, 0.0), index_(rows) {
        for (size_t i = 0; i < rows; ++i) index_[i] = storage_.data() + i * cols;
    }
    RowMatrix(const RowMatrix&) = delete;
    RowMatrix& operator=(const RowMatrix&) = delete;
    RowMatrix(RowMatrix&&) = default;
    RowMatrix& operator=(RowMatrix&&) = default;

    static RowMatrix identity(size_t n) {
        RowMatrix m(n, n);
        for (size_t i = 0; i < n; ++i) m[i][i] = 1.0;
        return m;
    }

    double* operator[](size_t row) { return index_[row]; }
    const double* operator[](size_t row) const { return index_[row]; }
    void swapRows(size_t a, size_t b) { std::swap(index_[a], index_[b]); }
    size_t rows() const { return rows_; }
    size_t cols() const { return cols_; }

    // A float64 tensor [rows, cols] of the rows in their current order.
    Tensor toTensor() const;

private:
    size_t rows_ = 0, cols_ = 0;
    std::vector<double> storage_;
    std::vector<double*> index_;
};

// mat2D: a 64-bit copy of a square 2-D tensor of either type; fails with
// "esperada matriz quadrada [n,n], veio %v" for any other shape.
support::Result<RowMatrix> squareMatrix(const Tensor& t);

// A float64 tensor of this shape over these elements (already counted).
Tensor float64Tensor(Shape shape, std::vector<double> values);

}  // namespace morlac::ml
