#include "packaging/payload_copy.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "packaging/block_codec.h"
#include "product.h"
#include "text/path_join.h"

namespace aiq {

namespace {

// Blocks held at once, packed and unpacked, being unpacked or written. This, not the payload's size, bounds the memory a copy takes; packed bytes are
// read into buffers of their own rather than through the image's mapping, whose pages
// would stay in memory.
constexpr std::size_t kBudget = 36u << 20;
constexpr int kMaxCheckers = 8;

// The table must describe one stream: blocks inside the blob, and as many bytes in the
// blocks as in the files. A damaged table is a damaged setup like any other.
bool tableConsistent(const PayloadSet& set) {
    std::uint64_t fileBytes = 0, blockBytes = 0;
    for (const PayloadFile& f : set.files) fileBytes += f.size;
    for (const PayloadBlock& b : set.blocks) {
        if (b.offset > set.blob.size() || b.packedSize > set.blob.size() - b.offset) return false;
        if (set.packing == Packing::stored && b.packedSize != b.size) return false;
        blockBytes += b.size;
    }
    return fileBytes == blockBytes;
}

std::span<const unsigned char> packedBytes(const PayloadSet& set, const PayloadBlock& b) {
    return set.blob.subspan(b.offset, b.packedSize);
}

// Every block's packed bytes against its CRC, spread over the processors. The bytes come
// through the platform in small parts, so that the check holds little memory.
bool blocksIntact(Platform& p, const PayloadSet& set) {
    constexpr std::size_t part = 1u << 20;
    const int n = static_cast<int>(set.blocks.size());
    const int jobs = std::clamp(std::min(p.processorCount(), kMaxCheckers), 1, std::max(n, 1));
    std::vector<char> bad(static_cast<std::size_t>(jobs), 0);
    p.runConcurrently(jobs, [&](int job) {
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[part]);
        if (!buffer) {
            bad[static_cast<std::size_t>(job)] = 1;
            return;
        }
        for (int i = job; i < n; i += jobs) {
            const PayloadBlock& b = set.blocks[static_cast<std::size_t>(i)];
            const std::span<const unsigned char> packed = packedBytes(set, b);
            std::uint32_t crc = 0;
            for (std::size_t at = 0; at < packed.size(); at += part) {
                const std::span<const unsigned char> piece = packed.subspan(at, std::min(part, packed.size() - at));
                p.copyFromImage(piece, buffer.get());
                crc = crc32({buffer.get(), piece.size()}, crc);
            }
            if (crc != b.crc) bad[static_cast<std::size_t>(job)] = 1;
        }
    });
    return std::ranges::find(bad, 1) == bad.end();
}

// Cuts the stream back into files: each one written to its ".new" in parts as its bytes
// come, then renamed over the target.
class StreamWriter {
public:
    StreamWriter(Platform& p, const std::string& dir, std::span<const PayloadFile> files)
        : p_(p), dir_(dir), files_(files) {}

    Error put(std::span<const char> bytes) {
        for (;;) {
            while (!out_ && next_ < files_.size()) {
                if (Error e = open()) return e;
                if (left_ == 0)
                    if (Error e = close()) return e;
            }
            if (bytes.empty()) return {};
            if (!out_) return kPayloadDamaged;  // more bytes than files
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
            if (Error e = out_->write(bytes.first(n))) return e;
            left_ -= n;
            bytes = bytes.subspan(n);
            if (left_ == 0)
                if (Error e = close()) return e;
        }
    }

    // Empty files after the last byte are still written.
    Error finish() {
        if (Error e = put({})) return e;
        return out_ ? Error(kPayloadDamaged) : Error{};
    }

private:
    Error open() {
        const PayloadFile& f = files_[next_];
        fresh_ = pathJoin({dir_, f.name}) + ".new";
        Error e;
        out_ = p_.createFile(fresh_, e);
        if (!out_) return e;
        left_ = f.size;
        return {};
    }

    Error close() {
        const std::string_view name = files_[next_].name;
        const Error e = out_->finish();
        out_.reset();
        if (e) return e;
        // No removal first: the rename replaces the target itself, so a rename that
        // fails (the application open, a scanner holding the fresh file) keeps the old one.
        if (const Error e = p_.renameReplace(fresh_, pathJoin({dir_, name})))
            return {"couldn't replace " + std::string(name) + " (is " AIQ_PRODUCT_NAME " still open?)", e.code()};
        ++next_;
        return {};
    }

    Platform& p_;
    const std::string& dir_;
    std::span<const PayloadFile> files_;
    std::size_t next_ = 0;
    std::unique_ptr<FileWriter> out_;
    std::uint64_t left_ = 0;
    std::string fresh_;
};

std::span<const char> asChars(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Rounds of blocks unpacked side by side. With a processor to spare for each block the
// budget holds, a round fills every buffer and is written once it is unpacked; with fewer
// processors the budget is split in two halves, and the writer writes the last round from
// one half while the workers unpack the next into the other.
Error unpackAndWrite(Platform& p, const PayloadSet& set, StreamWriter& writer) {
    const std::size_t n = set.blocks.size();
    std::size_t largest = 1, largestPacked = 1;
    for (const PayloadBlock& b : set.blocks) {
        largest = std::max<std::size_t>(largest, b.size);
        largestPacked = std::max<std::size_t>(largestPacked, b.packedSize);
    }
    // Each worker holds its packed block too.
    const std::size_t slots = std::max<std::size_t>(1, kBudget / (largest + largestPacked));
    const std::size_t halfSlots = std::max<std::size_t>(1, kBudget / (2 * largest + largestPacked));
    const std::size_t processors = static_cast<std::size_t>(std::max(p.processorCount(), 1));
    const bool overlap = processors < slots;
    const std::size_t halves = overlap ? 2 : 1;
    const std::size_t workers =
        std::clamp<std::size_t>(overlap ? std::min(processors, halfSlots) : slots, 1, std::max<std::size_t>(n, 1));

    std::vector<std::unique_ptr<unsigned char[]>> buffers(halves * workers), packed(workers);
    enum : char { damaged, unpacked, noMemory };
    std::vector<char> outcome(n, damaged);
    const auto writeRound = [&](std::size_t round) -> Error {
        const std::size_t from = round * workers;
        for (std::size_t i = from; i < from + workers && i < n; ++i) {
            if (outcome[i] != unpacked)
                return outcome[i] == noMemory ? Error("not enough memory to unpack the files") : Error(kPayloadDamaged);
            const auto& buffer = buffers[round % halves * workers + (i - from)];
            if (Error e = writer.put({reinterpret_cast<const char*>(buffer.get()), set.blocks[i].size})) return e;
        }
        return {};
    };
    const auto unpackOne = [&](std::size_t round, std::size_t slot) {
        const std::size_t i = round * workers + slot;
        auto& buffer = buffers[round % halves * workers + slot];
        auto& in = packed[slot];
        if (!buffer) buffer.reset(new (std::nothrow) unsigned char[largest]);
        if (!in) in.reset(new (std::nothrow) unsigned char[largestPacked]);
        if (!buffer || !in) {
            outcome[i] = noMemory;
            return;
        }
        const PayloadBlock& b = set.blocks[i];
        p.copyFromImage(packedBytes(set, b), in.get());
        if (unpackLzmaX86(set.lzmaProps, {in.get(), b.packedSize}, {buffer.get(), b.size})) outcome[i] = unpacked;
    };

    Error failure;
    const std::size_t rounds = (n + workers - 1) / workers;
    for (std::size_t round = 0; round <= rounds && !failure; ++round) {
        const std::size_t unpacking = round < rounds ? std::min(workers, n - round * workers) : 0;
        if (!overlap) {
            if (unpacking == 0) break;
            p.runConcurrently(static_cast<int>(unpacking),
                              [&](int job) { unpackOne(round, static_cast<std::size_t>(job)); });
            failure = writeRound(round);
            continue;
        }
        p.runConcurrently(static_cast<int>(1 + unpacking), [&](int job) {
            if (job == 0) {
                if (round > 0) failure = writeRound(round - 1);
            } else {
                unpackOne(round, static_cast<std::size_t>(job - 1));
            }
        });
    }
    return failure;
}

}  // namespace

Error copyPayload(Platform& platform, const std::string& dir, const PayloadSet& set) {
    if (!tableConsistent(set) || !blocksIntact(platform, set)) return kPayloadDamaged;
    StreamWriter writer(platform, dir, set.files);
    if (set.packing == Packing::stored) {
        for (const PayloadBlock& b : set.blocks)
            if (Error e = writer.put(asChars(packedBytes(set, b)))) return e;
    } else if (Error e = unpackAndWrite(platform, set, writer)) {
        return e;
    }
    return writer.finish();
}

std::int64_t dirSizeKB(Platform& platform, const std::string& dir) {
    std::int64_t bytes = 0;
    platform.walk(dir, [&](const WalkEntry& entry) {
        if (!entry.error && !entry.isFolder) bytes += entry.size;
    });
    return bytes / 1024;
}

}  // namespace aiq
