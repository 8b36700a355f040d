#!/usr/bin/env python3
"""Writes the synthetic GGUF files the language-model tests and benchmark
use, with Python's standard library only (struct and a seeded random).

  llm_fixture.py model OUT [--seed N] [--embd N] [--layers N] [--heads N]
                 [--kv-heads N] [--ff N] [--ctx N] [--rope-dims N]
                 [--zero] [--vocab N] [--merges N] [--eos-token ID]
  llm_fixture.py samples DIR     files that exercise every metadata kind

A model's tokenizer holds the 256 byte symbols, the merges learnt from a
short built-in text, and "<|endoftext|>" (the end-of-text id). --vocab pads
the vocabulary with unused tokens up to that size (the benchmark's 32,000).
"""
import argparse
import os
import random
import struct
import sys

U8, I8, U16, I16, U32, I32, F32, BOOL, STRING, ARRAY, U64, I64, F64 = range(13)
T_F32, T_F16, T_Q4_K, T_I2_S = 0, 1, 12, 36

_SCALAR = {U8: "<B", I8: "<b", U16: "<H", I16: "<h", U32: "<I", I32: "<i", F32: "<f", BOOL: "<?",
           U64: "<Q", I64: "<q", F64: "<d"}


def _string(s):
    b = s.encode("utf-8") if isinstance(s, str) else bytes(s)
    return struct.pack("<Q", len(b)) + b


def _value(kind, v):
    if kind in _SCALAR:
        return struct.pack(_SCALAR[kind], v)
    if kind == STRING:
        return _string(v)
    if kind == ARRAY:
        element, items = v
        out = struct.pack("<IQ", element, len(items))
        for item in items:
            out += _value(element, item)
        return out
    raise ValueError(kind)


def write_gguf(path, metadata, tensors, alignment=None, version=3):
    """metadata: [(key, kind, value)]; tensors: [(name, shape, type, bytes)]
    placed one after another, each at a multiple of the alignment."""
    align = alignment or 32
    header = b"GGUF" + struct.pack("<IQQ", version, len(tensors), len(metadata))
    for key, kind, value in metadata:
        header += _string(key) + struct.pack("<I", kind) + _value(kind, value)
    offset, placed = 0, []
    for name, shape, kind, data in tensors:
        header += _string(name) + struct.pack("<I", len(shape))
        header += b"".join(struct.pack("<Q", d) for d in shape)
        header += struct.pack("<IQ", kind, offset)
        placed.append((offset, data))
        offset += len(data)
        offset += (align - offset % align) % align
    start = len(header) + (align - len(header) % align) % align
    with open(path, "wb") as f:
        f.write(header)
        f.write(b"\0" * (start - len(header)))
        for off, data in placed:
            f.write(b"\0" * (start + off - f.tell()))
            f.write(data)


# ---------------------------------------------------------------------------
# Tokenizer
# ---------------------------------------------------------------------------

CORPUS = ("the quick brown fox jumps over the lazy dog. the dog sleeps in the sun, "
          "and the fox runs to the river. hello world! it's a test of the tokenizer: "
          "numbers 12345 and 678, words like running, jumping and the end.")


def byte_alphabet():
    printable = list(range(33, 127)) + list(range(161, 173)) + list(range(174, 256))
    table, extra = {}, 256
    for b in range(256):
        if b in printable:
            table[b] = chr(b)
        else:
            table[b] = chr(extra)
            extra += 1
    return table


def learn_merges(count):
    """Byte-level BPE merges learnt greedily from CORPUS split at blanks."""
    alphabet = byte_alphabet()
    words = []
    for i, w in enumerate(CORPUS.split(" ")):
        text = (" " if i else "") + w
        words.append([alphabet[b] for b in text.encode("utf-8")])
    merges = []
    while len(merges) < count:
        pairs = {}
        for w in words:
            for a, b in zip(w, w[1:]):
                pairs[(a, b)] = pairs.get((a, b), 0) + 1
        if not pairs:
            break
        best = max(sorted(pairs), key=lambda p: pairs[p])
        merges.append(best)
        for w in words:
            i = 0
            while i + 1 < len(w):
                if (w[i], w[i + 1]) == best:
                    w[i:i + 2] = [w[i] + w[i + 1]]
                i += 1
    return merges


def tokenizer_metadata(merge_count, vocab, eos_token=None):
    alphabet = byte_alphabet()
    tokens = [alphabet[b] for b in range(256)]
    merges = learn_merges(merge_count)
    for a, b in merges:
        if a + b not in tokens:
            tokens.append(a + b)
    eos = len(tokens)
    tokens.append("<|endoftext|>")
    while vocab and len(tokens) < vocab:
        tokens.append("<unused%d>" % len(tokens))
    meta = [
        ("tokenizer.ggml.model", STRING, "gpt2"),
        ("tokenizer.ggml.tokens", ARRAY, (STRING, tokens)),
        ("tokenizer.ggml.merges", ARRAY, (STRING, ["%s %s" % m for m in merges])),
        ("tokenizer.ggml.bos_token_id", U32, eos),
        ("tokenizer.ggml.eos_token_id", U32, eos if eos_token is None else eos_token),
    ]
    return meta, len(tokens)


# ---------------------------------------------------------------------------
# Weights
# ---------------------------------------------------------------------------

# Every 2-bit field that holds code 3 becomes code 1 (weight 0).
_TERNARY = bytes(sum(((((b >> s) & 3) if ((b >> s) & 3) != 3 else 1) << s) for s in (0, 2, 4, 6))
                 for b in range(256))
_ZERO_CODES = bytes([0x55])


def ternary(rng, rows, cols, scale, zero=False):
    n = rows * cols // 4
    packed = _ZERO_CODES * n if zero else rng.randbytes(n).translate(_TERNARY)
    return packed + struct.pack("<f", scale) + bytes(28)


def halves(rng, count):
    """Random F16 values of magnitude 2^-7 to 1, both signs."""
    high = bytes(((b & 0x83) | ((8 + (b >> 2) % 7) << 2)) for b in range(256))
    out = bytearray(2 * count)
    out[0::2] = rng.randbytes(count)
    out[1::2] = rng.randbytes(count).translate(high)
    return bytes(out)


def floats(rng, count, low, high):
    return struct.pack("<%df" % count, *[rng.uniform(low, high) for _ in range(count)])


def write_model(path, a):
    rng = random.Random(a.seed)
    tok_meta, vocab = tokenizer_metadata(a.merges, a.vocab, a.eos_token)
    head = a.embd // a.heads
    kv = a.kv_heads * head
    meta = [
        ("general.architecture", STRING, "llama"),
        ("general.name", STRING, "synthetic"),
        ("llama.block_count", U32, a.layers),
        ("llama.embedding_length", U32, a.embd),
        ("llama.attention.head_count", U32, a.heads),
        ("llama.attention.head_count_kv", U32, a.kv_heads),
        ("llama.feed_forward_length", U32, a.ff),
        ("llama.rope.freq_base", F32, 10000.0),
        ("llama.attention.layer_norm_rms_epsilon", F32, 1e-5),
        ("llama.vocab_size", U32, vocab),
        ("llama.context_length", U32, a.ctx),
    ]
    if a.rope_dims:
        meta.append(("llama.rope.dimension_count", U32, a.rope_dims))
    meta += tok_meta
    tensors = [("token_embd.weight", [a.embd, vocab], T_F16, halves(rng, a.embd * vocab))]
    for n in range(a.layers):
        blk = "blk.%d." % n
        tensors += [
            (blk + "attn_norm.weight", [a.embd], T_F32, floats(rng, a.embd, 0.5, 1.5)),
            (blk + "ffn_norm.weight", [a.embd], T_F32, floats(rng, a.embd, 0.5, 1.5)),
        ]
        for role, rows, cols in (("attn_q", a.embd, a.embd), ("attn_k", kv, a.embd), ("attn_v", kv, a.embd),
                                 ("attn_output", a.embd, a.embd), ("ffn_gate", a.ff, a.embd),
                                 ("ffn_up", a.ff, a.embd), ("ffn_down", a.embd, a.ff)):
            scale = 1.0 / (cols ** 0.5) * rng.uniform(1.0, 2.0)
            tensors.append((blk + role + ".weight", [cols, rows], T_I2_S, ternary(rng, rows, cols, scale, a.zero)))
    tensors.append(("output_norm.weight", [a.embd], T_F32, floats(rng, a.embd, 0.5, 1.5)))
    tensors.append(("output.weight", [a.embd, vocab], T_F16, halves(rng, a.embd * vocab)))
    write_gguf(path, meta, tensors)


# ---------------------------------------------------------------------------
# Files with every metadata kind, for the comparison with another parser
# ---------------------------------------------------------------------------

def write_samples(folder):
    rng = random.Random(7)
    every_kind = [
        ("k.u8", U8, 200), ("k.i8", I8, -100), ("k.u16", U16, 60000), ("k.i16", I16, -30000),
        ("k.u32", U32, 4000000000), ("k.i32", I32, -2000000000), ("k.f32", F32, 3.9),
        ("k.bool", BOOL, True), ("k.string", STRING, "olá, mundo"), ("k.u64", U64, 2 ** 63 + 5),
        ("k.i64", I64, -(2 ** 62)), ("k.f64", F64, -0.1),
        ("k.strings", ARRAY, (STRING, ["a", "", "ção"])),
        ("k.ints", ARRAY, (I32, [1, -2, 3])),
        ("k.floats", ARRAY, (F32, [0.5, -1.25])),
        ("k.empty", ARRAY, (U8, [])),
        ("k.nested", ARRAY, (ARRAY, [(STRING, ["x", "y"]), (STRING, ["z"])])),
        ("k.repeated", U32, 1), ("k.repeated", U32, 2),
    ]
    tensors = [
        ("f32", [2560], T_F32, floats(rng, 2560, -1, 1)),
        ("f16", [7, 3], T_F16, halves(rng, 21)),
        ("scalar", [], T_F32, floats(rng, 1, -1, 1)),
        ("i2s", [256, 4], T_I2_S, ternary(rng, 4, 256, 0.5)),
        ("q4k", [512, 2], T_Q4_K, rng.randbytes(2 * 2 * 144)),
        ("twice", [4], T_F32, floats(rng, 4, -1, 1)),
        ("twice", [8], T_F32, floats(rng, 8, -1, 1)),
    ]
    write_gguf(os.path.join(folder, "every_kind.gguf"), every_kind, tensors)
    write_gguf(os.path.join(folder, "aligned64.gguf"), [("general.alignment", U64, 64), ("k", STRING, "v")],
               [("t", [5], T_F32, floats(rng, 5, -1, 1)), ("u", [3], T_F16, halves(rng, 3))], alignment=64)
    write_gguf(os.path.join(folder, "empty.gguf"), [], [], version=2)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    m = sub.add_parser("model")
    m.add_argument("out")
    m.add_argument("--seed", type=int, default=1)
    m.add_argument("--embd", type=int, default=128)
    m.add_argument("--layers", type=int, default=2)
    m.add_argument("--heads", type=int, default=4)
    m.add_argument("--kv-heads", type=int, default=2)
    m.add_argument("--ff", type=int, default=256)
    m.add_argument("--ctx", type=int, default=64)
    m.add_argument("--rope-dims", type=int, default=None)
    m.add_argument("--merges", type=int, default=40)
    m.add_argument("--vocab", type=int, default=0)
    m.add_argument("--zero", action="store_true")
    m.add_argument("--eos-token", type=int, default=None, help="another end-of-text id")
    s = sub.add_parser("samples")
    s.add_argument("folder")
    a = parser.parse_args()
    if a.command == "model":
        if a.rope_dims is None:
            a.rope_dims = a.embd // a.heads
        write_model(a.out, a)
    else:
        write_samples(a.folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
