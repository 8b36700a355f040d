#!/usr/bin/env python3
"""An independent float32 forward pass of a ternary LLaMA GGUF model in
numpy, with a GGUF parser of its own, for the language-model tests.

  llm_reference.py MODEL STEPS ID...

Feeds the prompt ids, then greedily generates up to STEPS tokens (stopping
at the end-of-text id), and prints one line per generated token:
  <id> <margin> <largest |logit|> <logit 0> <logit 1> ...
where margin is the gap between the largest and the second largest logit.
The products quantise their input to 8 bits per vector, as the model's
definition does; the sums run in numpy's own order.
"""
import struct
import sys

import numpy as np


def parse(path):
    data = open(path, "rb").read()
    pos = 0

    def take(fmt):
        nonlocal pos
        v = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return v[0]

    def string():
        n = take("<Q")
        nonlocal pos
        s = data[pos:pos + n].decode("utf-8", "surrogateescape")
        pos += n
        return s

    scalar = {0: "<B", 1: "<b", 2: "<H", 3: "<h", 4: "<I", 5: "<i", 6: "<f", 7: "<?", 10: "<Q", 11: "<q", 12: "<d"}

    def value(kind):
        if kind in scalar:
            return take(scalar[kind])
        if kind == 8:
            return string()
        element, count = take("<I"), take("<Q")
        return [value(element) for _ in range(count)]

    assert data[:4] == b"GGUF"
    pos = 4
    take("<I")
    n_tensors, n_kv = take("<Q"), take("<Q")
    meta = {}
    for _ in range(n_kv):
        key = string()
        meta[key] = value(take("<I"))
    infos = []
    for _ in range(n_tensors):
        name = string()
        dims = [take("<Q") for _ in range(take("<I"))]
        kind, offset = take("<I"), take("<Q")
        infos.append((name, dims, kind, offset))
    align = meta.get("general.alignment", 32)
    start = pos + (align - pos % align) % align
    tensors = {}
    for name, dims, kind, offset in infos:
        n = int(np.prod(dims)) if dims else 1
        at = start + offset
        if kind == 0:
            tensors[name] = np.frombuffer(data, "<f4", n, at).astype(np.float32)
        elif kind == 1:
            tensors[name] = np.frombuffer(data, "<f2", n, at).astype(np.float32).reshape(dims[::-1])
        elif kind == 36:
            tensors[name] = ternary(data, at, dims)
    return meta, tensors


def ternary(data, at, dims):
    cols, rows = dims
    packed = np.frombuffer(data, np.uint8, rows * cols // 4, at).reshape(rows, cols // 128, 32)
    scale = np.frombuffer(data, "<f4", 1, at + rows * cols // 4)[0]
    fields = [(packed >> s) & 3 for s in (6, 4, 2, 0)]  # columns j, 32+j, 64+j, 96+j of a block
    codes = np.concatenate(fields, axis=2).reshape(rows, cols).astype(np.int64)
    weights = np.select([codes == 0, codes == 2], [-1, 1], 0)
    return weights, np.float32(scale)


def quantize(x):
    amax = np.float32(max(np.float32(1e-5), np.max(np.abs(x))))
    scale = np.float32(127) / amax
    v = (x * scale).astype(np.float64)
    q = np.sign(v) * np.floor(np.abs(v) + 0.5)
    return np.clip(q, -128, 127).astype(np.int64), scale


def matmul_i2s(w, x):
    weights, wscale = w
    q, scale = quantize(x)
    dots = (weights @ q).astype(np.float32)
    return (dots / scale * wscale).astype(np.float32)


def rms_norm(x, w, eps):
    s = np.sum(x * x, dtype=np.float32)
    inv = np.float32(1.0 / np.sqrt(float(s) / len(x) + float(eps)))
    return (x * inv * w[:len(x)]).astype(np.float32)


def rope(v, p, d, base):
    v = v.copy()
    i = np.arange(d // 2, dtype=np.float64)
    theta = p * (1.0 / np.power(float(base), 2 * i / d))
    c, s = np.cos(theta).astype(np.float32), np.sin(theta).astype(np.float32)
    a, b = v[0:d:2].copy(), v[1:d:2].copy()
    v[0:d:2] = a * c - b * s
    v[1:d:2] = a * s + b * c
    return v


def softmax(x):
    e = np.exp((x - np.max(x)).astype(np.float64)).astype(np.float32)
    return (e / np.sum(e, dtype=np.float32)).astype(np.float32)


class Model:
    def __init__(self, path):
        self.meta, self.t = parse(path)
        m = self.meta
        self.layers = m["llama.block_count"]
        self.embd = m["llama.embedding_length"]
        self.heads = m["llama.attention.head_count"]
        self.kv_heads = m["llama.attention.head_count_kv"]
        self.head = self.embd // self.heads
        self.rope_dims = m.get("llama.rope.dimension_count", 0)
        self.base = np.float32(m["llama.rope.freq_base"])
        self.eps = np.float32(m["llama.attention.layer_norm_rms_epsilon"])
        self.eos = m.get("tokenizer.ggml.eos_token_id", 0)
        self.keys = [[] for _ in range(self.layers)]
        self.values = [[] for _ in range(self.layers)]
        self.pos = 0

    def forward(self, token):
        t, h = self.t, self.head
        x = t["token_embd.weight"][token].copy()
        group = self.heads // self.kv_heads
        for n in range(self.layers):
            blk = "blk.%d." % n
            xn = rms_norm(x, t[blk + "attn_norm.weight"], self.eps)
            q = matmul_i2s(t[blk + "attn_q.weight"], xn)
            k = matmul_i2s(t[blk + "attn_k.weight"], xn)
            v = matmul_i2s(t[blk + "attn_v.weight"], xn)
            for head in range(self.heads):
                q[head * h:(head + 1) * h] = rope(q[head * h:(head + 1) * h], self.pos, self.rope_dims, self.base)
            for head in range(self.kv_heads):
                k[head * h:(head + 1) * h] = rope(k[head * h:(head + 1) * h], self.pos, self.rope_dims, self.base)
            self.keys[n].append(k)
            self.values[n].append(v)
            keys, values = np.stack(self.keys[n]), np.stack(self.values[n])
            a = np.zeros(self.embd, np.float32)
            scale = np.float32(1.0 / np.sqrt(h))
            for head in range(self.heads):
                kv = head // group
                scores = softmax((keys[:, kv * h:(kv + 1) * h] @ q[head * h:(head + 1) * h]) * scale)
                a[head * h:(head + 1) * h] = scores @ values[:, kv * h:(kv + 1) * h]
            hidden = matmul_i2s(t[blk + "attn_output.weight"], a) + x
            hn = rms_norm(hidden, t[blk + "ffn_norm.weight"], self.eps)
            gate = matmul_i2s(t[blk + "ffn_gate.weight"], hn)
            up = matmul_i2s(t[blk + "ffn_up.weight"], hn)
            act = (gate / (np.exp(-gate.astype(np.float64)).astype(np.float32) + np.float32(1)) * up)
            x = (matmul_i2s(t[blk + "ffn_down.weight"], act.astype(np.float32)) + hidden).astype(np.float32)
        xf = rms_norm(x, t["output_norm.weight"], self.eps)
        self.pos += 1
        return (t["output.weight"] @ xf).astype(np.float32)


def main():
    model = Model(sys.argv[1])
    steps = int(sys.argv[2])
    prompt = [int(a) for a in sys.argv[3:]]
    logits = None
    for token in prompt:
        logits = model.forward(token)
    for _ in range(steps):
        order = np.argsort(-logits, kind="stable")
        best = int(order[0])
        margin = float(logits[order[0]] - logits[order[1]])
        print(best, repr(margin), repr(float(np.max(np.abs(logits)))), " ".join(repr(float(v)) for v in logits))
        if best == model.eos:
            break
        logits = model.forward(best)
    return 0


if __name__ == "__main__":
    sys.exit(main())
