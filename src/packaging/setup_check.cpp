#include "packaging/setup_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "packaging/block_codec.h"
#include "packaging/payload_copy.h"
#include "packaging/plain_name.h"

namespace aiq {

namespace {

struct Range {
    std::uint64_t at, size;
    std::uint64_t end() const { return at + size; }
};

constexpr std::size_t kPart = 64u << 10;

// The walk over the sealed bytes outside the blob: each part read once, its bytes
// outside the excluded ranges fed to the CRC, the certificate entry kept on the way.
class SealedWalk {
public:
    SealedWalk(FileReader& file, const Seal& seal) : file_(file), seal_(seal) {}

    // False when the bytes do not match; error set when they could not be read.
    bool run(Error& error) {
        const auto buffer = std::unique_ptr<char[]>(new (std::nothrow) char[kPart]);
        if (!buffer) {
            error = "not enough memory to check the setup file";
            return false;
        }
        std::uint32_t crc = 0;
        for (std::uint64_t pos = 0; pos < seal_.sealedSize;) {
            if (pos == seal_.blobOffset && seal_.blobSize > 0) {
                pos += seal_.blobSize;
                continue;
            }
            std::uint64_t n = std::min<std::uint64_t>(kPart, seal_.sealedSize - pos);
            if (pos < seal_.blobOffset) n = std::min(n, seal_.blobOffset - pos);
            const std::span<char> part(buffer.get(), static_cast<std::size_t>(n));
            if ((error = file_.readAt(pos, part))) return false;
            if (pos == 0 && !locateHeader(part)) return false;
            crc = feed(crc, pos, part);
            pos += n;
        }
        return crc == seal_.crc && std::memcmp(magic_.data(), "PE\0\0\x64\x86", 6) == 0;
    }

    std::uint64_t certOffset() const { return load32(cert_.data()); }
    std::uint64_t certSize() const { return load32(cert_.data() + 4); }

private:
    static std::uint32_t load32(const unsigned char* b) {
        return b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    }

    // The NT headers' place, from the DOS header in the first part; the ranges left out of
    // the CRC follow from it.
    bool locateHeader(std::span<const char> first) {
        if (first.size() < 64) return false;
        const std::uint64_t nt = load32(reinterpret_cast<const unsigned char*>(first.data()) + 60);
        if (nt < 64) return false;
        excluded_ = {Range{nt + kPeChecksumAt, 4}, Range{nt + kPeCertEntryAt, 8},
                     Range{seal_.sealOffset + kSealCrcAt, 4}};
        std::ranges::sort(excluded_, {}, &Range::at);
        magicAt_ = nt;
        certAt_ = nt + kPeCertEntryAt;
        return true;
    }

    // Copies the bytes of [at, at + out.size()) that lie in the part at pos.
    static void capture(std::uint64_t pos, std::span<const char> part, std::uint64_t at, std::span<unsigned char> out) {
        for (std::size_t i = 0; i < out.size(); ++i)
            if (at + i >= pos && at + i < pos + part.size()) out[i] = static_cast<unsigned char>(part[at + i - pos]);
    }

    std::uint32_t feed(std::uint32_t crc, std::uint64_t pos, std::span<const char> part) {
        capture(pos, part, magicAt_, magic_);
        capture(pos, part, certAt_, cert_);
        const auto bytes = [&](std::uint64_t from, std::uint64_t to) {
            return std::span(reinterpret_cast<const unsigned char*>(part.data()) + (from - pos),
                             static_cast<std::size_t>(to - from));
        };
        std::uint64_t at = pos;
        const std::uint64_t end = pos + part.size();
        for (const Range& r : excluded_) {
            if (r.end() <= at || r.at >= end) continue;
            if (r.at > at) crc = crc32(bytes(at, r.at), crc);
            at = std::min(end, std::max(at, r.end()));
        }
        if (at < end) crc = crc32(bytes(at, end), crc);
        return crc;
    }

    FileReader& file_;
    const Seal& seal_;
    std::array<Range, 3> excluded_{};
    std::uint64_t magicAt_ = 0, certAt_ = 0;
    std::array<unsigned char, 6> magic_{};
    std::array<unsigned char, 8> cert_{};
};

}  // namespace

Error checkSetupFile(Platform& platform, const PayloadSet& set) {
    const Result<FileReader*> opened = platform.setupFile();
    if (opened.error) return opened.error;
    FileReader* const file = opened.value;
    // A name that is not a plain file name would write outside the install folder, or
    // somewhere else than it says.
    if (!std::ranges::all_of(set.files, [](const PayloadFile& f) { return plainFileName(f.name); }))
        return kPayloadDamaged;
    Error error;
    const Seal& seal = set.seal;
    const std::uint64_t size = file->size();
    // The blob lies inside the sealed bytes, the sealed bytes inside the file; sums are
    // checked against wrapping before they are compared.
    if (seal.sealedSize == 0 || seal.sealedSize > size || seal.blobOffset > seal.sealedSize ||
        seal.blobSize > seal.sealedSize - seal.blobOffset || seal.sealOffset > seal.sealedSize ||
        kSealCrcAt + 4 > seal.sealedSize - seal.sealOffset)
        return kPayloadDamaged;
    SealedWalk walk(*file, seal);
    if (!walk.run(error)) return error ? error : Error(kPayloadDamaged);
    // After the sealed bytes: nothing, or a certificate table as a signing tool appends it,
    // at the next 8-aligned offset (the format's rule), after the zeros that align it.
    if (walk.certOffset() == 0 && walk.certSize() == 0) return size == seal.sealedSize ? Error{} : kPayloadDamaged;
    const std::uint64_t at = walk.certOffset();
    if (at != (seal.sealedSize + 7) / 8 * 8 || walk.certSize() != size - std::min(size, at) || at >= size)
        return kPayloadDamaged;
    std::array<char, 8> padding{};
    const std::span<char> gap(padding.data(), static_cast<std::size_t>(at - seal.sealedSize));
    if ((error = file->readAt(seal.sealedSize, gap))) return error;
    if (std::ranges::any_of(gap, [](char c) { return c != 0; })) return kPayloadDamaged;
    return {};
}

Error checkSetupFile(Platform& platform) { return checkSetupFile(platform, payloadSet()); }

}  // namespace aiq
