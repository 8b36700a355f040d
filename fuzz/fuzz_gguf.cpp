// Fuzz target: any bytes as a GGUF file through the reader, its getters and
// tensor reads, the I2_S loader, the tokenizer and the model loader (and one
// forward step of any model that loads) must end in an answer or an error,
// never a crash, a hang or memory out of proportion to the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ml/gguf.h"
#include "ml/llama.h"
#include "ml/quant_kernels.h"
#include "ml/tokenizer.h"

namespace {

using namespace morlac::ml;

// One in-memory file, rewritten for each input.
int memoryFile() {
    static const int fd = memfd_create("fuzz.gguf", 0);
    return fd;
}

void exercise(const gguf::File& file) {
    for (const auto& [key, value] : file.metadata()) {
        uint32_t u;
        float f;
        std::string s;
        std::vector<std::string> strings;
        std::vector<int32_t> ints;
        (void)file.uint32(key, u);
        (void)file.float32(key, f);
        (void)file.string(key, s);
        (void)file.stringArray(key, strings);
        (void)file.int32Array(key, ints);
    }
    for (const gguf::Tensor& t : file.tensors()) {
        (void)file.tensorData(t.name);
        (void)file.tensorRange(t.name, t.size / 2, t.size / 4 + 1);
        if (t.type == gguf::kTypeI2S) {
            if (auto w = llm::loadI2SWeight(file, t.name); w.ok()) (void)llm::matMulI2S(*w, std::vector<float>(size_t(w->nCols), 0.5f));
        }
        if (t.shape.size() == 2 && t.shape[0] < 4096) (void)llm::embedRow(file, t.name, 1, int64_t(t.shape[0]));
    }
    if (auto tok = llm::Tokenizer::fromFile(file); tok.ok()) {
        std::vector<int32_t> ids = tok->encode("hello, world! it's 123 ünïcode");
        ids.push_back(-1);
        (void)tok->decode(ids);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (auto file = gguf::File::open(path); file.ok()) exercise(**file);
    if (auto model = llm::loadModel(path); model.ok()) {
        llm::Context context(*model);
        (void)context.forward(0);
        (void)context.forward(1);
    }
    return 0;
}
