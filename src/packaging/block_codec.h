// Checking and unpacking one block of the payload stream.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "packaging/payload_set.h"

namespace aiq {

// CRC-32 as zlib and xz compute it (reflected 0xEDB88320).
std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);

// Undoes the x86 branch filter (xz's --x86, start offset 0) in place.
void x86Unfilter(std::span<unsigned char> data);

// Unpacks one LZMA block into out, which must have exactly the block's size; false when
// the packed bytes do not unpack to exactly that.
bool unpackLzmaX86(const std::array<unsigned char, 5>& props, std::span<const unsigned char> packed,
                   std::span<unsigned char> out);

}  // namespace aiq
