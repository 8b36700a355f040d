"""Answers the tensor tests' cases with numpy (run by Debian's python3 with
its python3-numpy package).

Input, on standard input: one case per block,
    case NAME OP COUNT
then COUNT operand lines "ROWS COLS v1 v2 ...". Output: for each case
    result NAME COUNT
then COUNT lines of the same form. All numbers in 17 significant digits.
"""
import sys

import numpy as np


def read_matrix(line):
    parts = line.split()
    rows, cols = int(parts[0]), int(parts[1])
    values = np.array([float(x) for x in parts[2:]], dtype=np.float64)
    return values.reshape(rows, cols)


def write_matrix(out, m):
    m = np.atleast_2d(np.asarray(m, dtype=np.float64))
    out.write("%d %d %s\n" % (m.shape[0], m.shape[1], " ".join("%.17g" % x for x in m.ravel())))


def gelu(x):
    h = 0.5 * x
    u = (x + 0.044715 * x * x * x) * 0.7978845608
    return (np.tanh(u) + 1.0) * h


def softmax_rows(x):
    e = np.exp(x - x.max(axis=1, keepdims=True))
    return e / e.sum(axis=1, keepdims=True)


def sgd(param, lr, *grads):
    """The values after each SGD step; a 0 x 0 gradient is an absent one."""
    x, rate, values = param.astype(np.float32), np.float32(lr[0, 0]), []
    for g in grads:
        if g.size:
            x = x - g.astype(np.float32) * rate
        values.append(x.copy())
    return values


def adam(param, lr, *grads):
    """The values after each Adam step, every operation in float32 in the
    order of the step; the bias-correction powers in float64, rounded."""
    x, rate, values = param.astype(np.float32), np.float32(lr[0, 0]), []
    b1, b2, eps, one = np.float32(0.9), np.float32(0.999), np.float32(1e-8), np.float32(1)
    m, v = np.zeros_like(x), np.zeros_like(x)
    for t, g in enumerate(grads, start=1):
        c1 = one - np.float32(float(b1) ** t)
        c2 = one - np.float32(float(b2) ** t)
        if g.size:
            g = g.astype(np.float32)
            m = m * b1 + (one - b1) * g
            v = g * ((one - b2) * g) + v * b2
            x = x - ((m / c1) * rate) / (np.sqrt(v / c2) + eps)
        values.append(x.copy())
    return values


OPS = {
    "sgd": sgd,
    "adam": adam,
    "matmul32": lambda a, b: [np.matmul(a.astype(np.float32), b.astype(np.float32))],
    "matmul64": lambda a, b: [a @ b],
    "solve": lambda a, b: [np.linalg.solve(a, b)],
    "inv": lambda a: [np.linalg.inv(a)],
    "det": lambda a: [np.array([[np.linalg.det(a)]])],
    "qr": lambda a: list(np.linalg.qr(a, mode="complete")),
    "eigh": lambda a: [np.linalg.eigh(a)[0][::-1], np.linalg.eigh(a)[1][:, ::-1]],
    "eigvals": lambda a: [np.linalg.eigvals(a).real, np.linalg.eigvals(a).imag],
    "svd": lambda a: (lambda u, s, vt: [u, s, vt.T])(*np.linalg.svd(a, full_matrices=False)),
    "unary32": lambda x: [np.float32(np.exp(x)), np.float32(np.tanh(x)), np.float32(1.0 / (1.0 + np.exp(-x))),
                          np.float32(gelu(x)), np.float32(np.log(x)), np.float32(np.sqrt(x))],
    "softmax": lambda x: [softmax_rows(x)],
    "sums": lambda x: [x.sum(axis=0), x.sum(axis=1), x.max(axis=0), x.mean(axis=1)],
}


def main():
    lines = sys.stdin.read().splitlines()
    out = sys.stdout
    i = 0
    while i < len(lines):
        _, name, op, count = lines[i].split()
        operands = [read_matrix(lines[i + 1 + k]) for k in range(int(count))]
        i += 1 + int(count)
        with np.errstate(all="ignore"):
            results = OPS[op](*operands)
        out.write("result %s %d\n" % (name, len(results)))
        for r in results:
            write_matrix(out, r)


if __name__ == "__main__":
    main()
