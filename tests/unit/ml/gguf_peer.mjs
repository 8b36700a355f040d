// Prints what @huggingface/gguf reads from each GGUF file named on the
// command line, one line per fact, in the canonical form that
// gguf_peer_test.cpp prints from morlac's reader: numbers of the two float
// kinds as the hex bits of their 64-bit value, texts as hex bytes.
import { gguf } from "@huggingface/gguf";

const FLOAT32 = 6, FLOAT64 = 12, STRING = 8, BOOL = 7, ARRAY = 9;

function floatBits(x) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x, true);
  return view.getBigUint64(0, true).toString(16);
}

function scalar(type, v) {
  if (type === FLOAT32 || type === FLOAT64) return "f" + floatBits(v);
  if (type === STRING) return "s" + Buffer.from(v, "utf8").toString("hex");
  if (type === BOOL) return v ? "true" : "false";
  return "i" + v.toString();
}

// Arrays print their elements; the parser keeps no element type below the
// first level, so nested arrays print their elements by their JS kind.
function value(type, subType, v) {
  if (type !== ARRAY) return scalar(type, v);
  return "[" + v.map((e) => (Array.isArray(e) ? value(ARRAY, undefined, e) : subType === undefined ? untyped(e) : scalar(subType, e))).join(",") + "]";
}

function untyped(e) {
  if (typeof e === "string") return "s" + Buffer.from(e, "utf8").toString("hex");
  if (typeof e === "boolean") return e ? "true" : "false";
  return "?";
}

for (const path of process.argv.slice(2)) {
  const r = await gguf(path, { allowLocalFile: true, typedMetadata: true });
  console.log("file " + path);
  const m = r.typedMetadata;
  console.log("version " + m.version.value);
  console.log("data " + r.tensorDataOffset.toString());
  for (const [key, entry] of Object.entries(m)) {
    if (key === "version" || key === "tensor_count" || key === "kv_count") continue;
    const sub = entry.type === ARRAY ? " " + entry.subType : "";
    console.log("kv " + Buffer.from(key, "utf8").toString("hex") + " " + entry.type + sub + " " + value(entry.type, entry.subType, entry.value));
  }
  for (const t of r.tensorInfos) {
    console.log("tensor " + Buffer.from(t.name, "utf8").toString("hex") + " [" + t.shape.map(String).join(",") + "] " + t.dtype + " " + t.offset.toString());
  }
}
