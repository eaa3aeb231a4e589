#include "packaging/payload_copy.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "packaging/block_codec.h"
#include "packaging/staging.h"
#include "packaging/write_queue.h"
#include "product.h"
#include "text/path_join.h"

namespace aiq {

namespace {

// The unpacking workers' windows together: as many workers unpack at once as windows of the
// dictionary's size fit, so that the dictionary, not the payload, sets the memory a copy
// takes. Each worker also holds its parts: one of packed bytes read, one the decoder fills
// and kQueueParts on their way to the disk.
constexpr std::size_t kWindows = AIQ_UNPACK_WINDOWS;
constexpr std::size_t kPart = 256u << 10;
constexpr std::size_t kQueueParts = 4;
constexpr std::size_t kWorkerParts = (2 + kQueueParts) * kPart;
// A stored payload's workers need no window; this share of the budget bounds their number.
constexpr std::size_t kStoredShare = 4u << 20;
// The packer's dictionary cap comes from the build; a larger dictionary would still unpack,
// on one worker, above the budget.
static_assert(kWindows >= std::size_t{AIQ_PAYLOAD_MAX_DICT}, "the windows' budget must hold one window at the packer's dictionary cap");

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
    Error put(std::uint64_t offset, std::span<const unsigned char> bytes, std::vector<Piece>& pieces) const {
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
            pieces.push_back({i, offset, crc32(run), n});
            bytes = bytes.subspan(n);
            offset += n;
        }
        return {};
    }

    std::uint64_t start(std::size_t file) const { return starts_[file]; }

private:
    Staging& staging_;
    std::span<const PayloadFile> files_;
    std::vector<std::uint64_t> starts_;  // of each file in the stream
};

// Every file's bytes, from the pieces of every block, against the table: the pieces of each
// file must cover it end to end, once.
bool filesIntact(std::span<const PayloadFile> files, const StreamOut& out, std::vector<BlockOutput>& outputs) {
    std::vector<Piece> all;
    for (BlockOutput& block : outputs) {
        all.insert(all.end(), block.pieces.begin(), block.pieces.end());
        block.pieces = {};
    }
    std::sort(all.begin(), all.end(), [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
    const Crc32Append appendPart(kPart);  // most pieces are one whole part
    std::vector<std::uint32_t> crc(files.size(), 0);
    std::vector<std::uint64_t> size(files.size(), 0);
    for (const Piece& piece : all) {
        if (piece.file >= files.size() || piece.offset != out.start(piece.file) + size[piece.file]) return false;
        crc[piece.file] = piece.size == kPart ? appendPart(crc[piece.file], piece.crc)
                                              : crc32Combine(crc[piece.file], piece.crc, piece.size);
        size[piece.file] += piece.size;
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        if (size[i] != files[i].size || crc[i] != files[i].crc) return false;
    return true;
}

// How many blocks are unpacked at once: no more than the processors, the blocks, and the
// windows (or the stored share) the budget holds.
std::size_t workerCount(Platform& p, std::size_t blocks, std::size_t window) {
    const std::size_t byMemory = std::max<std::size_t>(kWindows / (window ? window : kStoredShare), 1);
    return std::clamp<std::size_t>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(p.processorCount(), 1)), byMemory), 1,
        std::max<std::size_t>(blocks, 1));
}

// What the unpacking jobs share.
struct Unpacking {
    FileReader& file;
    const PayloadSet& set;
    std::vector<std::uint64_t> starts;  // of each block in the stream
    std::size_t window;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::vector<Error> errors;  // of reading and unpacking, by block
    std::vector<char> done;     // unpacked whole, by block
    std::vector<BlockOutput> outputs;
};

// One block: its packed bytes read once through the setup file's reader in bounded parts,
// their CRC-32 checked as they pass, and what it unpacks (a stored block's "decoder"
// copies) handed to the queue.
void unpackBlock(Unpacking& u, std::size_t i, const UnpackBuffers& buffers, WriteQueue& queue) {
    const PayloadBlock& b = u.set.blocks[i];
    const bool stored = u.set.packing == Packing::stored;
    Error& failure = u.errors[i];
    std::uint64_t from = u.set.seal.blobOffset + b.offset;
    std::uint64_t left = b.packedSize;
    std::uint32_t crc = 0;
    // The block's next packed bytes, read once and checked on the way.
    const auto read = [&](std::span<unsigned char> into) -> std::size_t {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left));
        if (k == 0 || failure) return 0;
        if ((failure = u.file.readAt(from, {reinterpret_cast<char*>(into.data()), k}))) return 0;
        crc = crc32(into.first(k), crc);
        from += k;
        left -= k;
        return k;
    };
    std::uint64_t at = u.starts[i];
    const auto write = [&](std::span<const unsigned char> bytes) {
        if (u.stop) return false;
        const bool taken = queue.put(i, at, bytes);
        at += bytes.size();
        return taken;
    };
    Unpacked result = Unpacked::ok;
    if (stored) {
        for (std::size_t k; result == Unpacked::ok && (k = read(buffers.input)) > 0;)
            if (!write(buffers.input.first(k))) result = Unpacked::stopped;
    } else {
        result = unpackLzma(u.set.lzmaProps, b.x86, buffers, b.size, read, write);
    }
    queue.endBlock();
    // Packed bytes the decoder did not ask for count too: the CRC covers them all.
    while (result == Unpacked::ok && left > 0 && read(buffers.input) > 0) {
    }
    if (!failure && result == Unpacked::ok && (left > 0 || crc != b.crc)) result = Unpacked::damaged;
    if (!failure && result == Unpacked::ok && at - u.starts[i] != b.size) result = Unpacked::damaged;
    if (!failure && result == Unpacked::ok) {
        u.done[i] = 1;
        return;
    }
    if (!failure && result == Unpacked::stopped) return;  // a write or another block failed
    if (!failure) failure = result == Unpacked::noMemory ? Error("not enough memory to unpack the files") : kPayloadDamaged;
    u.stop = true;
}

// The first failure in stream order, whatever order the workers met them in.
Error outcome(const Unpacking& u) {
    for (std::size_t i = 0; i < u.set.blocks.size(); ++i) {
        if (u.errors[i]) return u.errors[i];
        if (u.outputs[i].failure) return u.outputs[i].failure;
        if (!u.done[i] && !u.stop) return "not enough memory to unpack the files";
    }
    return {};
}

// Both packings alike: jobs 0 .. workers-1 unpack, each taking the next block not yet taken
// and holding a window of the dictionary's size (none when stored) and its parts, however
// large the payload; job workers + w writes what worker w unpacks. The unpacking jobs come
// first: a job whose thread could not be made runs after them, and they never wait for one.
Error unpackAll(Platform& p, FileReader& file, const PayloadSet& set, const StreamOut& out,
                std::vector<BlockOutput>& outputs) {
    const std::size_t n = set.blocks.size();
    const bool stored = set.packing == Packing::stored;
    Unpacking u{file, set, std::vector<std::uint64_t>(n), stored ? 0 : lzmaWindowSize(set.lzmaProps), {}, {},
                std::vector<Error>(n), std::vector<char>(n, 0), std::vector<BlockOutput>(n)};
    if (!stored && u.window == 0) return kPayloadDamaged;
    for (std::size_t i = 1; i < n; ++i) u.starts[i] = u.starts[i - 1] + set.blocks[i - 1].size;

    const std::size_t workers = workerCount(p, n, u.window);
    const std::size_t perWorker = u.window + kWorkerParts;
    const PartWriter write = [&out](std::uint64_t offset, std::span<const unsigned char> bytes,
                                    std::vector<Piece>& pieces) { return out.put(offset, bytes, pieces); };
    // A worker without memory leaves its blocks to the others.
    std::vector<std::unique_ptr<unsigned char[]>> memory(workers);
    std::vector<std::unique_ptr<WaitPoint>> points(workers);
    std::vector<std::unique_ptr<WriteQueue>> queues(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        memory[w].reset(new (std::nothrow) unsigned char[perWorker]);
        if (!memory[w]) continue;
        points[w] = p.makeWaitPoint();
        queues[w] = std::make_unique<WriteQueue>(
            *points[w], std::span(memory[w].get() + u.window + 2 * kPart, kQueueParts * kPart), kPart, write,
            u.outputs, u.stop);
    }
    const Error threads = p.runConcurrently(static_cast<int>(2 * workers), [&](int job) {
        const std::size_t w = static_cast<std::size_t>(job) % workers;
        if (!queues[w]) return;
        if (static_cast<std::size_t>(job) >= workers) {
            queues[w]->serve();
            return;
        }
        unsigned char* const m = memory[w].get();
        const UnpackBuffers buffers{{m, u.window}, {m + u.window, kPart}, {m + u.window + kPart, kPart}};
        for (std::size_t i; !u.stop && (i = u.next++) < n;) unpackBlock(u, i, buffers, *queues[w]);
        queues[w]->close();
    });
    // Every job ran, on a thread of its own or not; the blocks' outcomes say how it went.
    if (threads) bestEffort(p, "unpacking threads", threads);
    Error e = outcome(u);
    outputs = std::move(u.outputs);
    return e;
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
    const StreamOut out(staging, set.files);
    std::vector<BlockOutput> outputs;
    if (Error e = unpackAll(platform, *file, set, out, outputs)) return e;
    // Every block checked and unpacked; each file's bytes as the table says, before any
    // of them replaces an earlier one.
    if (!filesIntact(set.files, out, outputs)) return kPayloadDamaged;
    std::size_t failed = 0;
    if (Error e = staging.commit(failed)) {
        if (failed == set.files.size()) return e;
        return {"couldn't replace " + std::string(set.files[failed].name) + " (is " AIQ_PRODUCT_NAME " still open?)",
                e.code()};
    }
    return {};
}

}  // namespace aiq
