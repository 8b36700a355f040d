// The floor of the printing benchmark: the same lines through the C
// library's printf into standard output (bench/console/run.py).
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    for (long i = 1; i <= lines; ++i) std::printf("linha %ld do lote\n", i);
    return 0;
}
