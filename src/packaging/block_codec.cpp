#include "packaging/block_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "packaging/lzma_block.h"

namespace aiq {

namespace {

// Slicing-by-8: table k maps a byte to its CRC contribution k bytes ahead, so eight bytes
// fold into the register with eight independent lookups instead of a chain of eight.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crcTables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}();

bool likelyAddressByte(std::uint8_t b) { return b == 0x00 || b == 0xFF; }

}  // namespace

std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc) {
    static_assert(std::endian::native == std::endian::little, "the eight-byte step reads little-endian words");
    const auto& t = crcTables;
    const unsigned char* p = bytes.data();
    std::size_t n = bytes.size();
    crc = ~crc;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; --n, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

// Multiplication by a matrix over GF(2), as zlib's crc32_combine does it: appending n zero
// bytes to a message is a linear map of its CRC register, built by squaring.
std::uint32_t gf2Times(const std::array<std::uint32_t, 32>& matrix, std::uint32_t vector) {
    std::uint32_t sum = 0;
    for (int i = 0; vector; ++i, vector >>= 1)
        if (vector & 1) sum ^= matrix[static_cast<std::size_t>(i)];
    return sum;
}

void gf2Square(std::array<std::uint32_t, 32>& square, const std::array<std::uint32_t, 32>& matrix) {
    for (std::size_t i = 0; i < 32; ++i) square[i] = gf2Times(matrix, matrix[i]);
}

}  // namespace

std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t sizeB) {
    if (sizeB == 0) return crcA;
    std::array<std::uint32_t, 32> even{}, odd{};
    odd[0] = 0xEDB88320u;  // one zero bit
    for (std::size_t i = 1; i < 32; ++i) odd[i] = 1u << (i - 1);
    gf2Square(even, odd);  // two zero bits
    gf2Square(odd, even);  // four
    do {
        gf2Square(even, odd);  // one zero byte first, then doubling
        if (sizeB & 1) crcA = gf2Times(even, crcA);
        sizeB >>= 1;
        if (!sizeB) break;
        gf2Square(odd, even);
        if (sizeB & 1) crcA = gf2Times(odd, crcA);
        sizeB >>= 1;
    } while (sizeB);
    return crcA ^ crcB;
}

// Combining is linear in crcA: the matrix's columns are the combines of its unit vectors.
Crc32Append::Crc32Append(std::uint64_t sizeB) {
    for (std::size_t i = 0; i < 32; ++i) matrix_[i] = crc32Combine(1u << i, 0, sizeB);
}

std::uint32_t Crc32Append::operator()(std::uint32_t crcA, std::uint32_t crcB) const {
    return gf2Times(matrix_, crcA) ^ crcB;
}

// The filter turned the relative targets of CALL (E8) and JMP (E9) into absolute ones,
// skipping opcodes that an earlier near-by E8/E9 makes unlikely; this walks the same
// positions with the same state and subtracts again. Like the filter, it looks at a
// position only when the 4 bytes after it are there.
std::size_t X86Unfilter::run(std::span<unsigned char> data) {
    static constexpr bool allowed[8] = {true, true, true, false, true, false, false, false};
    static constexpr std::uint32_t bitNumber[8] = {0, 1, 2, 2, 3, 3, 3, 3};
    if (data.size() < 5) return 0;
    std::uint32_t prevMask = prevMask_;
    std::uint32_t prevPos = prevPos_;
    const std::size_t limit = data.size() - 5;
    std::size_t pos = 0;
    while (pos <= limit) {
        unsigned char* p = data.data() + pos;
        if (p[0] != 0xE8 && p[0] != 0xE9) {
            ++pos;
            continue;
        }
        const std::uint32_t here = start_ + static_cast<std::uint32_t>(pos);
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
    prevMask_ = prevMask;
    prevPos_ = prevPos;
    start_ += static_cast<std::uint32_t>(pos);
    return pos;
}

namespace {

// Between the decoder and the writer: unpacked bytes gather in the output buffer, are
// unfiltered there and go out; the few the filter cannot settle yet stay at its front.
struct Stream {
    const UnpackBuffers& buffers;
    const std::function<std::size_t(std::span<unsigned char>)>& read;
    const std::function<bool(std::span<const unsigned char>)>& write;
    bool x86;
    X86Unfilter unfilter;
    std::size_t held = 0;

    bool drain() {
        const std::span<unsigned char> out = buffers.output.first(held);
        const std::size_t done = x86 ? unfilter.run(out) : held;
        if (!write(out.first(done))) return false;
        std::copy(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), out.begin());
        held -= done;
        return true;
    }
    bool put(const unsigned char* bytes, std::size_t size) {
        while (size > 0) {
            const std::size_t n = std::min(size, buffers.output.size() - held);
            std::copy_n(bytes, n, buffers.output.data() + held);
            held += n;
            bytes += n;
            size -= n;
            if (held == buffers.output.size() && !drain()) return false;
        }
        return true;
    }

    static std::size_t readFor(void* self, unsigned char* buffer, std::size_t size) {
        return static_cast<Stream*>(self)->read({buffer, size});
    }
    static int emitFor(void* self, const unsigned char* bytes, std::size_t size) {
        return static_cast<Stream*>(self)->put(bytes, size);
    }
};

}  // namespace

std::size_t lzmaWindowSize(const std::array<unsigned char, 5>& props) { return aiq_lzma_dict_size(props.data()); }

Unpacked unpackLzma(const std::array<unsigned char, 5>& props, bool x86, const UnpackBuffers& buffers,
                    std::uint64_t size, const std::function<std::size_t(std::span<unsigned char>)>& read,
                    const std::function<bool(std::span<const unsigned char>)>& write) {
    if (buffers.output.size() < 5) return Unpacked::noMemory;
    Stream stream{buffers, read, write, x86, {}};
    switch (aiq_lzma_stream(props.data(), buffers.window.data(), buffers.window.size(), buffers.input.data(),
                            buffers.input.size(), size, Stream::readFor, Stream::emitFor, &stream)) {
        case AIQ_LZMA_OK:
            break;
        case AIQ_LZMA_NO_MEMORY:
            return Unpacked::noMemory;
        case AIQ_LZMA_STOPPED:
            return Unpacked::stopped;
        default:
            return Unpacked::damaged;
    }
    // The block's last bytes were never a whole instruction to the filter.
    if (!stream.drain() || !write(buffers.output.first(stream.held))) return Unpacked::stopped;
    return Unpacked::ok;
}

}  // namespace aiq
