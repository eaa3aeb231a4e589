// CRC-32 throughput of the setup's crc32 (src/packaging/block_codec.cpp) against the bytewise
// table form it replaced, over one buffer of pseudo-random bytes. Prints figures; judges none.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "packaging/block_codec.h"

namespace {

std::uint32_t bytewise(std::span<const unsigned char> bytes, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial goes in without a branch. For i = 128, seven plain shifts bring c to 1
            // and the eighth step gives t[128] = 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
            t[i] = c;
        }
        return t;
    }();
    // Inverting on entry and on exit lets a call carry on from an earlier result: bytewise(b,
    // bytewise(a)) is the CRC of a followed by b.
    crc = ~crc;
    for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

template <typename F>
void measure(const char* name, F crc, std::span<const unsigned char> data, int runs, std::uint32_t want) {
    std::vector<double> mbps;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::uint32_t got = crc(data);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A wrong result ends the program before a speed is printed for this form.
        if (got != want) {
            std::fprintf(stderr, "%s: wrong CRC %08x, want %08x\n", name, got, want);
            std::exit(1);
        }
        mbps.push_back(static_cast<double>(data.size()) / 1e6 / s);
    }
    std::sort(mbps.begin(), mbps.end());
    // Speeds count millions of bytes, but the size is cut to whole MiB: the odd-start span, 64 MiB
    // less 3 bytes, shows as 63.
    std::printf("%-22s median %7.0f MB/s, best %7.0f, worst %7.0f (%d runs of %zu MiB)\n", name,
                mbps[mbps.size() / 2], mbps.back(), mbps.front(), runs, data.size() >> 20);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    std::vector<unsigned char> data(64u << 20);
    std::uint32_t x = 1;
    for (unsigned char& b : data) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    // This untimed call also builds the static table, so the first timed bytewise run does not pay
    // for it.
    const std::uint32_t want = bytewise(data);
    measure("bytewise (256 entries)", [](auto d) { return bytewise(d); }, data, runs, want);
    measure("slicing-by-8 (setup)", [](auto d) { return aiq::crc32(d); }, data, runs, want);
    // An odd start, as a block's or a file's bytes lie anywhere in a buffer.
    const auto odd = std::span<const unsigned char>(data).subspan(3);
    measure("the same, odd start", [](auto d) { return aiq::crc32(d); }, odd, runs, bytewise(odd));
}
