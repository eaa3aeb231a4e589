// The application's files, carried read-only inside the executable and fixed at build time.
// The files, in ascending byte order of name, form one stream; the stream is cut into
// blocks that unpack independently, so that they can be unpacked side by side and checked
// before anything is written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace aiq {

enum class Packing : std::uint8_t {
    stored,   // each block's packed bytes are its bytes
    lzma,    // raw LZMA with an end mark, over bytes run through the x86 branch filter
             // where the block says so
};

struct PayloadFile {
    std::string_view name;  // bare file name
    std::uint64_t size;
};

struct PayloadBlock {
    std::uint64_t offset;      // of its packed bytes in the blob
    std::uint32_t packedSize;
    std::uint32_t size;        // bytes of the stream it unpacks to
    std::uint32_t crc;         // CRC-32 of its packed bytes
    bool x86 = false;          // LZMA over the x86 branch filter's output
};

struct PayloadSet {
    Packing packing;
    std::array<unsigned char, 5> lzmaProps;  // LZMA's property bytes, the same for every block
    std::span<const PayloadFile> files;      // the folder "payload", in stream order
    std::span<const PayloadBlock> blocks;    // in stream order
    std::span<const unsigned char> blob;     // straight from the image, never copied whole
};

const PayloadSet& payloadSet();

}  // namespace aiq
