// Unpacked bytes handed from the worker that unpacks a block to one that writes them, so
// that unpacking goes on while the disk and the files' CRC-32 take their time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/outcome.h"
#include "platform/platform.h"

namespace aiq {

// What a part of the stream wrote into one file: where it starts in the stream, and the
// CRC-32 and length of that run of the file's bytes.
struct Piece {
    std::size_t file;
    std::uint64_t offset;
    std::uint32_t crc;
    std::uint64_t size;
};

// What became of a block's bytes on their way out: the pieces written, in any order, and
// the first failure.
struct BlockOutput {
    std::vector<Piece> pieces;
    Error failure;
};

// Writes the bytes at offset in the stream and appends the pieces it wrote.
using PartWriter =
    std::function<Error(std::uint64_t offset, std::span<const unsigned char> bytes, std::vector<Piece>& pieces)>;

// Parts of equal size in memory the caller owns. The unpacking side gathers bytes into a
// part and hands it over full; it never waits: with no part free it writes the oldest full
// one itself, so it also finishes when the writing side never runs (a thread that could not
// be made runs its job after the others). The writing side takes parts as they come.
class WriteQueue {
public:
    WriteQueue(WaitPoint& point, std::span<unsigned char> memory, std::size_t partSize, const PartWriter& write,
               std::vector<BlockOutput>& outputs, std::atomic<bool>& stop);
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // The unpacking side. False once a write of this block failed or stop is set.
    bool put(std::size_t block, std::uint64_t offset, std::span<const unsigned char> bytes);
    // Hands over what is gathered of the block: its last bytes are unpacked.
    void endBlock();
    // Nothing more will come; the writing side returns once every part is written.
    void close();

    // The writing side: writes parts until the queue is closed and empty.
    void serve();

private:
    struct Part {
        unsigned char* data;
        std::size_t block;
        std::uint64_t offset;
        std::size_t size;
    };
    void handOver();  // the gathered part to the full ones, with the lock not held
    void writePart(const Part& part);

    WaitPoint& point_;
    std::size_t partSize_;
    const PartWriter& write_;
    std::vector<BlockOutput>& outputs_;
    std::atomic<bool>& stop_;
    std::vector<unsigned char*> free_;
    std::vector<Part> full_;  // oldest first
    std::size_t oldest_ = 0;  // full_'s first not yet taken
    Part gathering_{nullptr, 0, 0, 0};
    bool closed_ = false;
};

}  // namespace aiq
