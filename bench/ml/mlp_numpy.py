"""numpy's twin of mlp_bench: the same two-layer network, SoftmaxCE and
Adam in float32, with the backward pass written out by hand, trained from
the weights, inputs and targets mlp_bench wrote into the folder given.
Prints the same line: steps per second (best of the runs), the last loss.

  mlp_numpy.py DIR STEPS REPEAT
"""
import sys
import time

import numpy as np

BATCH, INPUTS, HIDDEN, CLASSES = 64, 784, 256, 10


def load(folder, name, shape):
    return np.fromfile("%s/%s.f64" % (folder, name), dtype=np.float64).reshape(shape)


def main():
    folder, steps, repeat = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    w1 = load(folder, "w1", (INPUTS, HIDDEN)).astype(np.float32)
    w2 = load(folder, "w2", (HIDDEN, CLASSES)).astype(np.float32)
    x = load(folder, "x", (BATCH, INPUTS)).astype(np.float32)
    targets = load(folder, "targets", (BATCH,)).astype(np.int64)
    params = [w1, np.zeros(HIDDEN, np.float32), w2, np.zeros(CLASSES, np.float32)]
    m = [np.zeros_like(p) for p in params]
    v = [np.zeros_like(p) for p in params]
    lr, b1, b2, eps, one = np.float32(1e-3), np.float32(0.9), np.float32(0.999), np.float32(1e-8), np.float32(1)
    rows = np.arange(BATCH)
    state = {"t": 0, "loss": 0.0}

    def train():
        w1, c1, w2, c2 = params
        z = x @ w1 + c1
        h = np.maximum(z, 0)
        logits = h @ w2 + c2
        e = np.exp(logits - logits.max(axis=1, keepdims=True))
        p = e / e.sum(axis=1, keepdims=True)
        state["loss"] = float(-np.log(p[rows, targets] + 1e-12).mean())
        g = p
        g[rows, targets] -= 1
        g /= np.float32(BATCH)
        gh = g @ w2.T
        gz = gh * (z > 0)
        grads = [x.T @ gz, gz.sum(axis=0), h.T @ g, g.sum(axis=0)]
        state["t"] += 1
        t = state["t"]
        bias1 = one - np.float32(float(b1) ** t)
        bias2 = one - np.float32(float(b2) ** t)
        for i, grad in enumerate(grads):
            m[i] *= b1
            m[i] += (one - b1) * grad
            v[i] *= b2
            v[i] += grad * ((one - b2) * grad)
            params[i] -= ((m[i] / bias1) * lr) / (np.sqrt(v[i] / bias2) + eps)

    best = 0.0
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(steps):
            train()
        best = max(best, steps / (time.perf_counter() - start))
    print("%.2f %.9g" % (best, state["loss"]))


if __name__ == "__main__":
    main()
