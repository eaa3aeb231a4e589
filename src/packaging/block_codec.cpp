#include "packaging/block_codec.h"

#include "packaging/lzma_block.h"

namespace aiq {

namespace {

constexpr std::array<std::uint32_t, 256> crcTable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        t[i] = c;
    }
    return t;
}();

bool likelyAddressByte(std::uint8_t b) { return b == 0x00 || b == 0xFF; }

}  // namespace

std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc) {
    crc = ~crc;
    for (unsigned char b : bytes) crc = crcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The filter turned the relative targets of CALL (E8) and JMP (E9) into absolute ones,
// skipping opcodes that an earlier near-by E8/E9 makes unlikely; this walks the same
// positions with the same state and subtracts again.
void x86Unfilter(std::span<unsigned char> data) {
    static constexpr bool allowed[8] = {true, true, true, false, true, false, false, false};
    static constexpr std::uint32_t bitNumber[8] = {0, 1, 2, 2, 3, 3, 3, 3};
    if (data.size() < 5) return;
    std::uint32_t prevMask = 0;
    std::uint32_t prevPos = 0u - 5;
    const std::size_t limit = data.size() - 5;
    std::size_t pos = 0;
    while (pos <= limit) {
        unsigned char* p = data.data() + pos;
        if (p[0] != 0xE8 && p[0] != 0xE9) {
            ++pos;
            continue;
        }
        const std::uint32_t here = static_cast<std::uint32_t>(pos);
        const std::uint32_t offset = here - prevPos;
        prevPos = here;
        if (offset > 5) {
            prevMask = 0;
        } else {
            for (std::uint32_t i = 0; i < offset; ++i) {
                prevMask &= 0x77;
                prevMask <<= 1;
            }
        }
        std::uint8_t b = p[4];
        if (likelyAddressByte(b) && allowed[(prevMask >> 1) & 7] && (prevMask >> 1) < 0x10) {
            std::uint32_t src = static_cast<std::uint32_t>(b) << 24 | static_cast<std::uint32_t>(p[3]) << 16 |
                                static_cast<std::uint32_t>(p[2]) << 8 | p[1];
            std::uint32_t dest;
            for (;;) {
                dest = src - (here + 5);
                if (prevMask == 0) break;
                const std::uint32_t i = bitNumber[prevMask >> 1];
                b = static_cast<std::uint8_t>(dest >> (24 - i * 8));
                if (!likelyAddressByte(b)) break;
                src = dest ^ ((1u << (32 - i * 8)) - 1);
            }
            p[4] = static_cast<unsigned char>(~(((dest >> 24) & 1) - 1));
            p[3] = static_cast<unsigned char>(dest >> 16);
            p[2] = static_cast<unsigned char>(dest >> 8);
            p[1] = static_cast<unsigned char>(dest);
            pos += 5;
            prevMask = 0;
        } else {
            ++pos;
            prevMask |= 1;
            if (likelyAddressByte(b)) prevMask |= 0x10;
        }
    }
}

bool unpackLzmaX86(const std::array<unsigned char, 5>& props, std::span<const unsigned char> packed,
                   std::span<unsigned char> out) {
    if (!aiq_lzma_unpack(out.data(), out.size(), packed.data(), packed.size(), props.data())) return false;
    x86Unfilter(out);
    return true;
}

}  // namespace aiq
