"""numpy's side of bench/ml/run.py: the same cases on the inputs that
tensor_bench wrote into the folder given, one line per case (name, best
seconds, checksum of the result)."""
import sys
import time

import numpy as np


def load(folder, name, shape):
    return np.fromfile("%s/%s.f64" % (folder, name), dtype=np.float64).reshape(shape)


def measure(name, repeat, work):
    best = float("inf")
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = work()
        best = min(best, time.perf_counter() - start)
    print("%s %.6f %.10g" % (name, best, float(np.sum(result, dtype=np.float64))))
    sys.stdout.flush()


def main():
    folder, repeat = sys.argv[1], int(sys.argv[2])
    a, b = load(folder, "a", (512, 512)), load(folder, "b", (512, 512))
    system, rhs = load(folder, "system", (512, 512)), load(folder, "rhs", (512,))
    svd_input = load(folder, "svd", (128, 128))
    a32, b32 = a.astype(np.float32), b.astype(np.float32)
    measure("matmul_f32_512", repeat, lambda: a32 @ b32)
    measure("matmul_f64_512", repeat, lambda: a @ b)
    measure("solve_512", repeat, lambda: np.linalg.solve(system, rhs))
    measure("svd_128", repeat, lambda: np.linalg.svd(svd_input, compute_uv=True)[1])


if __name__ == "__main__":
    main()
