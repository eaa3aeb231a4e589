#include "packaging/payload_copy.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "packaging/block_codec.h"
#include "packaging/staging.h"
#include "product.h"
#include "text/path_join.h"

namespace aiq {

namespace {

// The memory the unpacking workers hold together. This, not the payload's size, bounds
// the memory a copy takes, for stored blocks as for packed ones.
constexpr std::size_t kBudget = 36u << 20;
constexpr std::size_t kPart = 256u << 10;
// The packer's dictionary cap comes from the build; a larger dictionary would still unpack,
// on one worker, above the budget.
static_assert(kBudget >= std::size_t{AIQ_PAYLOAD_MAX_DICT} + 2 * kPart,
              "the memory budget must hold one worker at the packer's dictionary cap");

// The table must describe one stream: blocks inside the blob, one after the other, and as
// many bytes in the blocks as in the files, every sum without wrapping. A damaged table is
// a damaged setup like any other.
bool tableConsistent(const PayloadSet& set) {
    constexpr std::uint64_t limit = ~std::uint64_t{0};
    std::uint64_t fileBytes = 0, blockBytes = 0, packedBytes = 0;
    for (const PayloadFile& f : set.files) {
        if (f.size > limit - fileBytes) return false;
        fileBytes += f.size;
    }
    for (const PayloadBlock& b : set.blocks) {
        if (b.offset != packedBytes || b.packedSize > set.seal.blobSize - std::min(set.seal.blobSize, b.offset) ||
            b.offset > set.seal.blobSize)
            return false;
        if (set.packing == Packing::stored && b.packedSize != b.size) return false;
        packedBytes += b.packedSize;
        blockBytes += b.size;  // at most 2^32 blocks of under 2^32 bytes: no wrap
    }
    return fileBytes == blockBytes && packedBytes == set.seal.blobSize;
}

// What a block wrote into one file: the CRC-32 and length of that run of the file's bytes.
struct Piece {
    std::size_t file;
    std::uint32_t crc;
    std::uint64_t size;
};

// The stream's bytes into the files' ".new" copies, wherever they land.
class StreamOut {
public:
    StreamOut(Staging& staging, std::span<const PayloadFile> files) : staging_(staging), files_(files) {
        std::uint64_t start = 0;
        for (const PayloadFile& f : files) {
            starts_.push_back(start);
            start += f.size;
        }
    }

    // The bytes at offset in the stream; they may run through several files. Each run
    // goes into pieces, so that every file's bytes can be checked once all are written.
    Error put(std::uint64_t offset, std::span<const unsigned char> bytes, std::vector<Piece>& pieces) {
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
            const std::span<const unsigned char> run = bytes.first(n);
            if (Error e = staging_.file(i).writeAt(at, {reinterpret_cast<const char*>(run.data()), n})) return e;
            if (pieces.empty() || pieces.back().file != i) pieces.push_back({i, 0, 0});
            pieces.back().crc = crc32(run, pieces.back().crc);
            pieces.back().size += n;
            bytes = bytes.subspan(n);
            offset += n;
        }
        return {};
    }

private:
    Staging& staging_;
    std::span<const PayloadFile> files_;
    std::vector<std::uint64_t> starts_;  // of each file in the stream
};

// Every file's bytes, from the pieces of every block in stream order, against the table.
bool filesIntact(std::span<const PayloadFile> files, const std::vector<std::vector<Piece>>& pieces) {
    std::vector<std::uint32_t> crc(files.size(), 0);
    std::vector<std::uint64_t> size(files.size(), 0);
    for (const std::vector<Piece>& block : pieces)
        for (const Piece& piece : block) {
            crc[piece.file] = crc32Combine(crc[piece.file], piece.crc, piece.size);
            size[piece.file] += piece.size;
        }
    for (std::size_t i = 0; i < files.size(); ++i)
        if (size[i] != files[i].size || crc[i] != files[i].crc) return false;
    return true;
}

// One loop for both packings: each worker takes the next block not yet taken, reads its
// packed bytes once through the setup file's reader in bounded parts, checks their CRC-32
// as they pass, and writes what it unpacks (a stored block's "decoder" copies) straight
// into the files. Each holds a window of the dictionary's size (none when stored) and two
// small buffers, however large the payload.
Error unpackAll(Platform& p, FileReader& file, const PayloadSet& set, StreamOut& out,
                std::vector<std::vector<Piece>>& pieces) {
    const std::size_t n = set.blocks.size();
    const bool stored = set.packing == Packing::stored;
    const std::size_t window = stored ? 0 : lzmaWindowSize(set.lzmaProps);
    if (!stored && window == 0) return kPayloadDamaged;
    const std::size_t perWorker = window + 2 * kPart;
    const std::size_t workers = std::clamp<std::size_t>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(p.processorCount(), 1)), kBudget / perWorker), 1,
        std::max<std::size_t>(n, 1));

    std::vector<std::uint64_t> starts(n);
    for (std::size_t i = 1; i < n; ++i) starts[i] = starts[i - 1] + set.blocks[i - 1].size;

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::vector<Error> errors(n);
    std::vector<char> done(n, 0);
    const Error threads = p.runConcurrently(static_cast<int>(workers), [&](int) {
        // A worker without memory leaves its blocks to the others.
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[perWorker]);
        if (!buffer) return;
        const UnpackBuffers buffers{{buffer.get(), window}, {buffer.get() + window, kPart},
                                    {buffer.get() + window + kPart, kPart}};
        for (std::size_t i; !stop && (i = next++) < n;) {
            const PayloadBlock& b = set.blocks[i];
            Error& failure = errors[i];
            std::uint64_t from = set.seal.blobOffset + b.offset;
            std::uint64_t left = b.packedSize;
            std::uint32_t crc = 0;
            // The block's next packed bytes, read once and checked on the way.
            const auto read = [&](std::span<unsigned char> into) -> std::size_t {
                const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left));
                if (k == 0 || failure) return 0;
                if ((failure = file.readAt(from, {reinterpret_cast<char*>(into.data()), k}))) return 0;
                crc = crc32(into.first(k), crc);
                from += k;
                left -= k;
                return k;
            };
            std::uint64_t at = starts[i];
            const auto write = [&](std::span<const unsigned char> bytes) {
                if (stop) return false;
                failure = out.put(at, bytes, pieces[i]);
                at += bytes.size();
                return !failure;
            };
            Unpacked result = Unpacked::ok;
            if (stored) {
                for (std::size_t k; result == Unpacked::ok && (k = read(buffers.input)) > 0;)
                    if (!write(buffers.input.first(k))) result = Unpacked::stopped;
            } else {
                result = unpackLzma(set.lzmaProps, b.x86, buffers, b.size, read, write);
            }
            // Packed bytes the decoder did not ask for count too: the CRC covers them all.
            while (result == Unpacked::ok && left > 0 && read(buffers.input) > 0) {
            }
            if (!failure && result == Unpacked::ok && (left > 0 || crc != b.crc)) result = Unpacked::damaged;
            if (!failure && result == Unpacked::ok && at - starts[i] != b.size) result = Unpacked::damaged;
            if (!failure && result == Unpacked::ok) {
                done[i] = 1;
                continue;
            }
            if (!failure && result == Unpacked::stopped) continue;  // another block failed
            if (!failure) {
                if (result == Unpacked::noMemory)
                    failure = "not enough memory to unpack the files";
                else
                    failure = kPayloadDamaged;
            }
            stop = true;
        }
    });
    // Every job ran, on a thread of its own or not; the blocks' outcomes say how it went.
    if (threads) bestEffort(p, "unpacking threads", threads);
    // The first block's failure in stream order, whatever order the workers met them in.
    for (std::size_t i = 0; i < n; ++i) {
        if (errors[i]) return errors[i];
        if (!done[i] && !stop) return "not enough memory to unpack the files";
    }
    return {};
}

}  // namespace

Error copyPayload(Platform& platform, const std::string& dir, const PayloadSet& set) {
    if (!tableConsistent(set)) return kPayloadDamaged;
    const Result<FileReader*> opened = platform.setupFile();
    if (opened.error()) return opened.error();
    FileReader* const file = opened.value();
    if (set.seal.blobSize > file->size() || set.seal.blobOffset > file->size() - set.seal.blobSize)
        return kPayloadDamaged;
    std::vector<std::string> targets;
    for (const PayloadFile& f : set.files) targets.push_back(pathJoin({dir, f.name}));
    Staging staging(platform, std::move(targets));
    if (Error e = staging.create()) return e;
    StreamOut out(staging, set.files);
    std::vector<std::vector<Piece>> pieces(set.blocks.size());
    if (Error e = unpackAll(platform, *file, set, out, pieces)) return e;
    // Every block checked and unpacked; each file's bytes as the table says, before any
    // of them replaces an earlier one.
    if (!filesIntact(set.files, pieces)) return kPayloadDamaged;
    std::size_t failed = 0;
    if (Error e = staging.commit(failed)) {
        if (failed == set.files.size()) return e;
        return {"couldn't replace " + std::string(set.files[failed].name) + " (is " AIQ_PRODUCT_NAME " still open?)",
                e.code()};
    }
    return {};
}

}  // namespace aiq
