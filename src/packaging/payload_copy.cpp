#include "packaging/payload_copy.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "packaging/block_codec.h"
#include "product.h"
#include "text/path_join.h"

namespace aiq {

namespace {

// The memory the unpacking workers hold together. This, not the payload's size, bounds
// the memory a copy takes; packed bytes are read into buffers of their own rather than
// through the image's mapping, whose pages would stay in memory.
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

// The files' ".new" copies, open side by side: bytes of the stream go to the file and
// offset they belong to, whichever job unpacked them.
class NewFiles {
public:
    NewFiles(Platform& p, const std::string& dir, std::span<const PayloadFile> files)
        : p_(p), dir_(dir), files_(files) {}

    // Destroyed before every file was replaced: the ".new" copies not yet renamed go,
    // except the one whose rename failed, which the next attempt writes over anyway.
    ~NewFiles() {
        for (std::size_t i = renamed_; i < out_.size(); ++i) {
            out_[i].reset();
            if (i != keep_) bestEffort(p_, "leftover removed " + fresh(i), p_.removeFile(fresh(i)));
        }
    }

    // Creates (or truncates) every ".new" in order.
    Error create() {
        std::uint64_t start = 0;
        for (std::size_t i = 0; i < files_.size(); ++i) {
            Error e;
            std::unique_ptr<FileWriter> w = p_.createFile(fresh(i), e);
            if (!w) return e;
            out_.push_back(std::move(w));
            starts_.push_back(start);
            start += files_[i].size;
        }
        return {};
    }

    // The bytes at offset in the stream; they may run through several files.
    Error put(std::uint64_t offset, std::span<const char> bytes) {
        if (bytes.empty()) return {};
        // The last file starting at or before offset: the one holding it, past any empty
        // files that start there too.
        auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
        if (it == starts_.begin()) return kPayloadDamaged;
        std::size_t i = static_cast<std::size_t>(it - starts_.begin()) - 1;
        while (!bytes.empty()) {
            if (i >= files_.size()) return kPayloadDamaged;  // more bytes than files
            const std::uint64_t at = offset - starts_[i];
            if (at >= files_[i].size) {
                ++i;
                continue;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(files_[i].size - at, bytes.size()));
            if (Error e = out_[i]->writeAt(at, bytes.first(n))) return e;
            bytes = bytes.subspan(n);
            offset += n;
        }
        return {};
    }

    // Closes every file, then renames each over its target in order, stopping at the
    // first that fails.
    Error replaceAll() {
        for (std::unique_ptr<FileWriter>& w : out_) {
            const Error e = w->finish();
            w.reset();
            if (e) return e;
        }
        for (; renamed_ < files_.size(); ++renamed_) {
            const std::string_view name = files_[renamed_].name;
            // No removal first: the rename replaces the target itself, so a rename that
            // fails (the application open, a scanner holding the fresh file) keeps the old one.
            if (const Error e = p_.renameReplace(fresh(renamed_), pathJoin({dir_, name}))) {
                keep_ = renamed_;
                return {"couldn't replace " + std::string(name) + " (is " AIQ_PRODUCT_NAME " still open?)", e.code()};
            }
        }
        return {};
    }

private:
    std::string fresh(std::size_t i) const { return pathJoin({dir_, files_[i].name}) + ".new"; }

    Platform& p_;
    const std::string& dir_;
    std::span<const PayloadFile> files_;
    std::vector<std::unique_ptr<FileWriter>> out_;
    std::vector<std::uint64_t> starts_;  // of each file in the stream
    std::size_t renamed_ = 0;
    std::size_t keep_ = static_cast<std::size_t>(-1);
};

std::span<const char> asChars(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Each worker holds a window of the dictionary's size and two small buffers, however
// large the blocks; it takes the next block not yet taken until none is left, and writes
// what it unpacks straight into the files.
Error unpackAll(Platform& p, const PayloadSet& set, NewFiles& out) {
    constexpr std::size_t part = 256u << 10;
    const std::size_t n = set.blocks.size();
    const std::size_t window = lzmaWindowSize(set.lzmaProps);
    if (window == 0) return kPayloadDamaged;
    const std::size_t perWorker = window + 2 * part;
    const std::size_t workers = std::clamp<std::size_t>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(p.processorCount(), 1)), kBudget / perWorker), 1,
        std::max<std::size_t>(n, 1));

    std::vector<std::uint64_t> starts(n);
    for (std::size_t i = 1; i < n; ++i) starts[i] = starts[i - 1] + set.blocks[i - 1].size;

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::vector<Error> errors(n);
    std::vector<char> done(n, 0);
    p.runConcurrently(static_cast<int>(workers), [&](int) {
        // A worker without memory leaves its blocks to the others.
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[perWorker]);
        if (!buffer) return;
        const UnpackBuffers buffers{{buffer.get(), window}, {buffer.get() + window, part},
                                    {buffer.get() + window + part, part}};
        for (std::size_t i; !stop && (i = next++) < n;) {
            const PayloadBlock& b = set.blocks[i];
            std::span<const unsigned char> packed = packedBytes(set, b);
            std::uint64_t at = starts[i];
            Error& failure = errors[i];
            const Unpacked result = unpackLzma(
                set.lzmaProps, b.x86, buffers, b.size,
                [&](std::span<unsigned char> into) {
                    const std::size_t k = std::min(into.size(), packed.size());
                    p.copyFromImage(packed.first(k), into.data());
                    packed = packed.subspan(k);
                    return k;
                },
                [&](std::span<const unsigned char> bytes) {
                    if (stop) return false;
                    failure = out.put(at, asChars(bytes));
                    at += bytes.size();
                    return !failure;
                });
            if (result == Unpacked::ok) {
                done[i] = 1;
                continue;
            }
            if (result == Unpacked::damaged) failure = kPayloadDamaged;
            if (result == Unpacked::noMemory) failure = "not enough memory to unpack the files";
            stop = true;
        }
    });
    // The first block's failure in stream order, whatever order the workers met them in.
    for (std::size_t i = 0; i < n; ++i) {
        if (errors[i]) return errors[i];
        if (!done[i] && !stop) return "not enough memory to unpack the files";
    }
    return {};
}

}  // namespace

Error copyPayload(Platform& platform, const std::string& dir, const PayloadSet& set) {
    if (!tableConsistent(set) || !blocksIntact(platform, set)) return kPayloadDamaged;
    NewFiles out(platform, dir, set.files);
    if (Error e = out.create()) return e;
    if (set.packing == Packing::stored) {
        std::uint64_t at = 0;
        for (const PayloadBlock& b : set.blocks) {
            if (Error e = out.put(at, asChars(packedBytes(set, b)))) return e;
            at += b.size;
        }
    } else if (Error e = unpackAll(platform, set, out)) {
        return e;
    }
    return out.replaceAll();
}

}  // namespace aiq
