// Decode CPU of one payload block through the setup's block unpacker (unpackLzma: the LZMA
// decoder, C or x86-64 assembly loop as built, and the x86 unfilter), natively. The first
// run's bytes are compared with the original; the rest are timed in the thread's CPU time.
// Usage: block_decode PACKED ORIGINAL DICT_SIZE X86(0|1) RUNS   -> prints the median ms
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "packaging/block_codec.h"

namespace {
std::vector<unsigned char> slurp(const char* path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        std::perror(path);
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(f), {}};
}
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s PACKED ORIGINAL DICT_SIZE X86 RUNS\n", argv[0]);
        return 2;
    }
    const auto packed = slurp(argv[1]);
    const auto original = slurp(argv[2]);
    const auto dict = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const bool x86 = std::atoi(argv[4]) != 0;
    const int runs = std::atoi(argv[5]);
    const std::array<unsigned char, 5> props = {(2 * 5 + 0) * 9 + 3, static_cast<unsigned char>(dict),
                                                static_cast<unsigned char>(dict >> 8),
                                                static_cast<unsigned char>(dict >> 16),
                                                static_cast<unsigned char>(dict >> 24)};
    // The setup's worker buffers: a window of the dictionary's size and two 256 KiB parts.
    std::vector<unsigned char> window(aiq::lzmaWindowSize(props)), input(256 << 10), output(256 << 10);
    std::vector<double> ms;
    for (int i = 0; i <= runs; ++i) {
        std::size_t at = 0, out = 0;
        bool same = true;
        const double t0 = cpuSeconds();
        const auto result = aiq::unpackLzma(
            props, x86, {window, input, output}, original.size(),
            [&](std::span<unsigned char> into) {
                const std::size_t n = std::min(into.size(), packed.size() - at);
                std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
                at += n;
                return n;
            },
            [&](std::span<const unsigned char> bytes) {
                if (i == 0) same = same && std::equal(bytes.begin(), bytes.end(), original.begin() + static_cast<std::ptrdiff_t>(out));
                out += bytes.size();
                return true;
            });
        const double t = cpuSeconds() - t0;
        if (result != aiq::Unpacked::ok || out != original.size() || !same) {
            std::fprintf(stderr, "decode failed\n");
            return 1;
        }
        if (i > 0) ms.push_back(t * 1000);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.1f\n", ms[ms.size() / 2]);
}
