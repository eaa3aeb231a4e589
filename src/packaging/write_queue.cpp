/*
 * Passes unpacked bytes through a fixed set of parts that circulate between the free list, the
 * part being gathered, the full list and a writer. One thread runs put, endBlock and close, so the
 * gathered part needs no lock; the two lists, the outputs and the closed mark are touched under
 * the wait point's lock. Both sides write through writePart, which returns the part to the free
 * list whether or not the write succeeded.
 */
#include "packaging/write_queue.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace aiq {

namespace {

// Holds the wait point's lock for a scope.
class Held {
public:
    explicit Held(WaitPoint& point) : point_(point) { point_.lock(); }
    ~Held() { point_.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    WaitPoint& point_;
};

}  // namespace

WriteQueue::WriteQueue(WaitPoint& point, std::span<unsigned char> memory, std::size_t partSize,
                       const PartWriter& write, std::vector<BlockOutput>& outputs, std::atomic<bool>& stop)
    : point_(point), partSize_(partSize), write_(write), outputs_(outputs), stop_(stop) {
    // Only whole parts count: 10 bytes with a part size of 4 give parts at 0 and 4, and the last 2
    // stay unused.
    for (std::size_t at = 0; partSize > 0 && memory.size() - at >= partSize; at += partSize)
        free_.push_back(memory.data() + at);
    full_.reserve(free_.size());
}

void WriteQueue::writePart(const Part& part) {
    std::vector<Piece> pieces;
    Error e;
    {
        // The lock covers only the look at the outcome, so the slow write below runs without it
        // and other parts can move meanwhile.
        Held held(point_);
        if (outputs_[part.block].failure) e = outputs_[part.block].failure;
    }
    // A block already failed: its other parts are of no use.
    if (!e) e = write_(part.offset, {part.data, part.size}, pieces);
    Held held(point_);
    BlockOutput& out = outputs_[part.block];
    out.pieces.insert(out.pieces.end(), pieces.begin(), pieces.end());
    if (e && !out.failure) out.failure = e;
    if (e) stop_ = true;
    free_.push_back(part.data);
}

void WriteQueue::handOver() {
    if (gathering_.data == nullptr) return;
    if (gathering_.size == 0) {
        Held held(point_);
        free_.push_back(gathering_.data);
    } else {
        Held held(point_);
        // Entries already taken are dropped first, which keeps the list within its reserved room:
        // of three entries with oldest_ at 2, one stays and becomes index 0.
        full_.erase(full_.begin(), full_.begin() + static_cast<std::ptrdiff_t>(oldest_));
        oldest_ = 0;
        full_.push_back(gathering_);
        point_.wakeAll();
    }
    gathering_ = {nullptr, 0, 0, 0};
}

bool WriteQueue::put(std::size_t block, std::uint64_t offset, std::span<const unsigned char> bytes) {
    // A part describes one unbroken run of one block: 50 bytes gathered from offset 100 can only
    // be continued at 150.
    if (gathering_.data != nullptr &&
        (gathering_.block != block || gathering_.offset + gathering_.size != offset))
        handOver();
    while (!bytes.empty()) {
        if (stop_) return false;
        if (gathering_.data == nullptr) {
            std::optional<Part> help;
            {
                Held held(point_);
                if (outputs_[block].failure) return false;
                if (!free_.empty()) {
                    gathering_ = {free_.back(), block, offset, 0};
                    free_.pop_back();
                } else if (oldest_ < full_.size()) {
                    help = full_[oldest_++];
                } else {
                    // Every part is being written: there is none to gather into.
                    return false;
                }
            }
            if (help) {
                writePart(*help);
                continue;
            }
        }
        // With a part size of 8 and 6 gathered, 5 new bytes split into 2 here and 3 in the next
        // part.
        const std::size_t n = std::min(bytes.size(), partSize_ - gathering_.size);
        std::memcpy(gathering_.data + gathering_.size, bytes.data(), n);
        gathering_.size += n;
        offset += n;
        bytes = bytes.subspan(n);
        if (gathering_.size == partSize_) handOver();
    }
    return true;
}

void WriteQueue::endBlock() { handOver(); }

void WriteQueue::close() {
    handOver();
    Held held(point_);
    closed_ = true;
    point_.wakeAll();
}

void WriteQueue::serve() {
    for (;;) {
        Part part;
        {
            Held held(point_);
            while (oldest_ == full_.size() && !closed_) point_.wait();
            // Emptiness decides, not the closed mark, so parts still queued at close are written
            // first.
            if (oldest_ == full_.size()) return;
            part = full_[oldest_++];
        }
        writePart(part);
    }
}

}  // namespace aiq
