// Writes a generated program of at least the given number of lines (whole
// routines only) for the `check` benchmark.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "source_gen.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: check_source LINES OUT.prw\n");
        return 2;
    }
    const size_t lines = std::strtoull(argv[1], nullptr, 10);
    // Routines run about 30 bytes a line; generate a little more, then cut
    // at the first routine end past the wanted count.
    std::string text = morlac::bench::generateSource(lines * 32 + 4096, true);
    size_t seen = 0, cut = text.size();
    for (size_t p = 0; p < text.size(); ++p) {
        if (text[p] != '\n') continue;
        ++seen;
        if (seen >= lines && p + 1 < text.size() && text[p + 1] == '\n') {
            cut = p + 2;  // the blank line that ends a routine
            break;
        }
    }
    text.resize(cut);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
