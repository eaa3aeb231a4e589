// The application's files, carried read-only in the setup file and fixed at build time.
// The files, in ascending byte order of name, form one stream; the stream is cut into
// blocks that unpack independently, so that they can be unpacked side by side and checked
// before anything is written.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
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
    std::uint32_t crc;      // CRC-32 of its bytes
};

struct PayloadBlock {
    std::uint64_t offset;      // of its packed bytes in the blob
    std::uint32_t packedSize;
    std::uint32_t size;        // bytes of the stream it unpacks to
    std::uint32_t crc;         // CRC-32 of its packed bytes
    bool x86 = false;          // LZMA over the x86 branch filter's output
};

// Written into the linked image at build time, before any signing: where the packed bytes
// lie in the setup file, and a CRC-32 of every other byte of it but the PE checksum field,
// the certificate table's directory entry and this crc field (the certificate table comes
// after sealedSize). A signature added later leaves it valid.
struct Seal {
    std::uint64_t blobOffset = 0;  // of the packed bytes (the blocks, in order) in the file
    std::uint64_t blobSize = 0;
    std::uint64_t sealedSize = 0;  // of the file before signing; 0: never sealed
    std::uint64_t sealOffset = 0;  // of the seal itself in the file
    std::uint32_t crc = 0;
};

// The seal's bytes as payload_seal.py lays them out after its 16-byte mark.
inline Seal readSeal(const unsigned char* at) {
    Seal s;
    at += 16;
    std::memcpy(&s.blobOffset, at, 8);
    std::memcpy(&s.blobSize, at + 8, 8);
    std::memcpy(&s.sealedSize, at + 16, 8);
    std::memcpy(&s.sealOffset, at + 24, 8);
    std::memcpy(&s.crc, at + 32, 4);
    return s;
}
inline constexpr std::uint64_t kSealCrcAt = 16 + 32;  // the crc field's place in the seal

struct PayloadSet {
    Packing packing;
    std::array<unsigned char, 5> lzmaProps;  // LZMA's property bytes, the same for every block
    std::span<const PayloadFile> files;      // the folder "payload", in stream order
    std::span<const PayloadBlock> blocks;    // in stream order
    Seal seal;                               // the packed bytes are read from the setup file
};

const PayloadSet& payloadSet();

}  // namespace aiq
