// Checking and unpacking one block of the payload stream.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "packaging/payload_set.h"

namespace aiq {

// CRC-32 as zlib and xz compute it (reflected 0xEDB88320).
std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);
// The CRC-32 of a followed by b, from a's CRC, b's CRC and b's length.
std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t sizeB);
// crc32Combine for one length of b, worked out once: each use is then a few dozen steps.
class Crc32Append {
public:
    explicit Crc32Append(std::uint64_t sizeB);
    std::uint32_t operator()(std::uint32_t crcA, std::uint32_t crcB) const;

private:
    std::array<std::uint32_t, 32> matrix_{};
};

// Undoes the x86 branch filter (xz's --x86, start offset 0) over a block given in parts,
// its state carried from one part to the next.
class X86Unfilter {
public:
    // Undoes the filter in place over the block's next bytes; returns how many of them are
    // final. The rest (at most 4) depend on bytes still to come and must lead the next
    // part; the last bytes of the block stay as they are.
    std::size_t run(std::span<unsigned char> data);

private:
    std::uint32_t start_ = 0;         // position in the block of the part's first byte
    std::uint32_t prevMask_ = 0;
    std::uint32_t prevPos_ = 0u - 5;  // position of the last E8/E9 looked at
};

// Where a worker unpacks: the window is the LZMA history (at least the dictionary size),
// the two parts buffers for packed bytes read and unpacked bytes written.
struct UnpackBuffers {
    std::span<unsigned char> window, input, output;
};

enum class Unpacked { ok, damaged, noMemory, stopped };

// Unpacks one LZMA block of exactly size bytes, as a stream, and undoes the x86 filter
// when it was applied: read fills a buffer with the next packed bytes (0 at their end),
// write takes the unpacked bytes in order and returns false to stop. Damaged when the
// packed bytes do not unpack to exactly size bytes.
Unpacked unpackLzma(const std::array<unsigned char, 5>& props, bool x86, const UnpackBuffers& buffers,
                    std::uint64_t size, const std::function<std::size_t(std::span<unsigned char>)>& read,
                       const std::function<bool(std::span<const unsigned char>)>& write);

// The window a block packed with these properties needs; 0 when they are invalid.
std::size_t lzmaWindowSize(const std::array<unsigned char, 5>& props);

}  // namespace aiq
