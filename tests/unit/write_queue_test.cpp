#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "packaging/block_codec.h"
#include "packaging/write_queue.h"

namespace aiq {
namespace {

// A wait point that counts the waits of the thread that unpacks.
struct CountingPoint final : WaitPoint {
    std::mutex m;
    std::condition_variable_any c;
    std::thread::id unpacking = std::this_thread::get_id();
    std::atomic<int> unpackerWaits{0};
    void lock() override { m.lock(); }
    void unlock() override { m.unlock(); }
    void wait() override {
        if (std::this_thread::get_id() == unpacking) ++unpackerWaits;
        c.wait(m);
    }
    void wakeAll() override { c.notify_all(); }
};

constexpr std::size_t kPartSize = 64;

// The stream as the writer saw it, each byte written once at its offset.
struct Sink {
    std::mutex m;
    std::string bytes;
    std::vector<int> writes;  // per byte
    std::uint64_t failAt = ~std::uint64_t{0};  // a part that covers this offset fails
    PartWriter writer() {
        return [this](std::uint64_t offset, std::span<const unsigned char> part, std::vector<Piece>& pieces) -> Error {
            if (offset <= failAt && failAt < offset + part.size()) return {"write x.new: Access is denied.", 5};
            std::lock_guard<std::mutex> hold(m);
            for (std::size_t i = 0; i < part.size(); ++i) {
                bytes[offset + i] = static_cast<char>(part[i]);
                ++writes[offset + i];
            }
            pieces.push_back({0, offset, crc32(part), part.size()});
            return {};
        };
    }
};

enum class Writing { beside, afterwards };

// Blocks of unequal length put in spans of every size; the writing side beside the
// unpacking one on a thread of its own, or only once all is put (its thread could not be
// made). Either way the unpacking side never waits, and every byte is written once.
TEST(WriteQueue, WritesEveryByteOnceAndTheUnpackingSideNeverWaits) {
    const struct {
        const char* label;
        Writing writing;
        std::size_t parts;
        std::vector<std::size_t> blocks;  // lengths, in stream order
    } cases[] = {
        {"beside, many parts", Writing::beside, 4, {1000, 1, 64, 65, 3000}},
        {"beside, two parts", Writing::beside, 2, {5000, 7}},
        {"afterwards", Writing::afterwards, 4, {1000, 1, 64, 65, 3000}},
        {"afterwards, two parts", Writing::afterwards, 2, {129, 4096}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::size_t total = 0;
        for (std::size_t n : c.blocks) total += n;
        std::string stream(total, '\0');
        std::mt19937 rng(7);
        for (char& ch : stream) ch = static_cast<char>(rng());

        Sink sink;
        sink.bytes.assign(total, '\0');
        sink.writes.assign(total, 0);
        const PartWriter write = sink.writer();
        CountingPoint point;
        std::vector<unsigned char> memory(c.parts * kPartSize);
        std::vector<BlockOutput> outputs(c.blocks.size());
        std::atomic<bool> stop{false};
        WriteQueue queue(point, memory, kPartSize, write, outputs, stop);
        std::thread writer;
        if (c.writing == Writing::beside) writer = std::thread([&] { queue.serve(); });

        std::uint64_t offset = 0;
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            for (std::size_t left = c.blocks[b]; left > 0;) {
                const std::size_t n = std::min<std::size_t>(left, 1 + rng() % 150);
                ASSERT_TRUE(queue.put(b, offset, {reinterpret_cast<const unsigned char*>(stream.data()) + offset, n}));
                offset += n;
                left -= n;
            }
            queue.endBlock();
        }
        queue.close();
        if (c.writing == Writing::afterwards) queue.serve();
        if (writer.joinable()) writer.join();

        EXPECT_EQ(point.unpackerWaits, 0);
        EXPECT_EQ(sink.bytes, stream);
        EXPECT_EQ(std::count(sink.writes.begin(), sink.writes.end(), 1), static_cast<std::ptrdiff_t>(total));
        // Each block's pieces cover it, and none reaches into another block.
        std::uint64_t start = 0;
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            std::uint64_t covered = 0;
            for (const Piece& piece : outputs[b].pieces) {
                EXPECT_GE(piece.offset, start);
                EXPECT_LE(piece.offset + piece.size, start + c.blocks[b]);
                covered += piece.size;
            }
            EXPECT_EQ(covered, c.blocks[b]) << "block " << b;
            EXPECT_FALSE(outputs[b].failure);
            start += c.blocks[b];
        }
    }
}

// A part that cannot be written: its block keeps the failure, every later put is refused
// and the shared stop is set, so that the other blocks stop too.
TEST(WriteQueue, AFailedWriteStopsTheBlockAndTheOthers) {
    for (Writing writing : {Writing::beside, Writing::afterwards}) {
        SCOPED_TRACE(writing == Writing::beside ? "beside" : "afterwards");
        Sink sink;
        sink.bytes.assign(4096, '\0');
        sink.writes.assign(4096, 0);
        sink.failAt = 100;
        const PartWriter write = sink.writer();
        CountingPoint point;
        std::vector<unsigned char> memory(2 * kPartSize);
        std::vector<BlockOutput> outputs(2);
        std::atomic<bool> stop{false};
        WriteQueue queue(point, memory, kPartSize, write, outputs, stop);
        std::thread writer;
        if (writing == Writing::beside) writer = std::thread([&] { queue.serve(); });
        const std::vector<unsigned char> zeros(4096, 0);
        // Whether the unpacking side hears of the failure before its last put depends on
        // which side wrote the part; the outcome is in the block's output either way.
        for (std::uint64_t at = 0; at < 2048 && queue.put(0, at, {zeros.data(), 32}); at += 32) {
        }
        queue.endBlock();
        queue.close();
        if (writing == Writing::afterwards) queue.serve();
        if (writer.joinable()) writer.join();

        EXPECT_EQ(outputs[0].failure.text(), "write x.new: Access is denied.");
        EXPECT_EQ(outputs[0].failure.code(), 5u);
        EXPECT_TRUE(stop);
        EXPECT_FALSE(queue.put(1, 2048, {zeros.data(), 1}));
    }
}

}  // namespace
}  // namespace aiq
