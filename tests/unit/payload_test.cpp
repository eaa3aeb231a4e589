#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fake_platform.h"
#include "packaging/block_codec.h"
#include "packaging/payload_copy.h"
#include "shell/registry_entries.h"
#include "payload_fixture.h"

namespace aiq {
namespace {

using test::FakePlatform;
using test::fixturePayload;

const std::string dir = "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift";
const char* const names[] = {"AIQuillsift.exe", "License Agreement.txt", "Read Me.txt",
                             "THIRD-PARTY-NOTICES.txt"};

std::string at(const std::string& name) { return dir + "\\" + name; }

std::span<const unsigned char> blob() { return {aiq_payload_blob, payloadSet().seal.blobSize}; }

// A fake machine whose setup file is the host build's stand-in.
void withSetup(FakePlatform& p, std::string file = test::hostSetupFile()) { p.files[p.exe] = std::move(file); }

// The host build carries tests/fixtures/payload, packed with LZMA in 16-byte blocks.
TEST(PayloadSet, ListsTheFolderInByteOrderAsOneStreamOfSmallBlocks) {
    const PayloadSet& set = payloadSet();
    ASSERT_EQ(set.files.size(), 4u);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < set.files.size(); ++i) {
        EXPECT_EQ(set.files[i].name, names[i]);
        EXPECT_EQ(set.files[i].size, fixturePayload().at(names[i]).size());
        total += set.files[i].size;
    }
    EXPECT_EQ(set.packing, Packing::lzma);
    // 75 bytes: the first file spans two blocks, the second block holds two files.
    ASSERT_EQ(set.blocks.size(), 5u);
    std::uint64_t offset = 0, unpacked = 0;
    for (const PayloadBlock& b : set.blocks) {
        EXPECT_EQ(b.offset, offset);
        offset += b.packedSize;
        unpacked += b.size;
        EXPECT_EQ(crc32(blob().subspan(b.offset, b.packedSize)), b.crc);
    }
    EXPECT_EQ(offset, set.seal.blobSize);
    EXPECT_EQ(unpacked, total);
    EXPECT_EQ(set.blocks[0].size, 16u);
}

TEST(Crc32, MatchesTheCheckValues) {
    const auto crcOf = [](std::string_view s) {
        return crc32({reinterpret_cast<const unsigned char*>(s.data()), s.size()});
    };
    EXPECT_EQ(crcOf(""), 0u);
    EXPECT_EQ(crcOf("123456789"), 0xCBF43926u);
    EXPECT_EQ(crcOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(crcOf(std::string(32, '\0')), 0x190A55ADu);
    EXPECT_EQ(crcOf(std::string(32, '\xff')), 0xFF6CAB0Bu);
}

// The eight-byte step against the plain bitwise definition, at every start alignment and
// at lengths around the step, whole and continued from a split at any point.
TEST(Crc32, MatchesTheBitwiseDefinitionAtAnyAlignmentAndSplit) {
    const auto bitwise = [](std::span<const unsigned char> bytes) {
        std::uint32_t c = ~0u;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return ~c;
    };
    std::vector<unsigned char> data(5000);
    std::uint32_t x = 0x12345678u;
    for (unsigned char& b : data) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    const std::span<const unsigned char> all(data);
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t length : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 1000u, 4093u, 4992u}) {
            const auto bytes = all.subspan(start, length);
            const std::uint32_t want = bitwise(bytes);
            ASSERT_EQ(crc32(bytes), want) << "start " << start << ", length " << length;
            for (std::size_t split : {std::size_t{1}, std::size_t{5}, length / 2, length > 0 ? length - 1 : 0}) {
                if (split > length) continue;
                EXPECT_EQ(crc32(bytes.subspan(split), crc32(bytes.first(split))), want)
                    << "start " << start << ", length " << length << ", split " << split;
                EXPECT_EQ(crc32Combine(crc32(bytes.first(split)), crc32(bytes.subspan(split)), length - split), want);
            }
        }
    }
}

// Unpacks a block through buffers of the given sizes, reading its packed bytes in parts.
Unpacked unpackInParts(const std::array<unsigned char, 5>& props, std::span<const unsigned char> packed,
                       std::uint64_t size, std::size_t window, std::size_t input, std::size_t output,
                       std::vector<unsigned char>& out, bool x86 = true) {
    std::vector<unsigned char> w(window), in(input), o(output);
    out.clear();
    return unpackLzma(
        props, x86, {w, in, o}, size,
        [&](std::span<unsigned char> into) {
            const std::size_t n = std::min(into.size(), packed.size());
            std::copy_n(packed.begin(), n, into.begin());
            packed = packed.subspan(n);
            return n;
        },
        [&](std::span<const unsigned char> bytes) {
            out.insert(out.end(), bytes.begin(), bytes.end());
            return true;
        });
}

// Real x86-64 code (this test program) through xz's x86 filter and LZMA with a 64 KiB
// dictionary, and back: the window wraps many times and the filter's state crosses parts.
TEST(UnpackLzma, RestoresCodePackedByXzThroughAWindow) {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::vector<char> read(1 << 20);
    self.read(read.data(), static_cast<std::streamsize>(read.size()));
    const std::vector<unsigned char> code(read.begin(), read.begin() + self.gcount());
    ASSERT_GT(code.size(), 300000u);

    const auto dir = std::filesystem::temp_directory_path() / ("aiq-x86-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "in", std::ios::binary).write(read.data(), static_cast<std::streamsize>(code.size()));
    const std::string command = "xz --format=raw --x86 --lzma1=preset=6,dict=64KiB,lc=3,lp=0,pb=2 --stdout '" +
                                (dir / "in").string() + "' > '" + (dir / "out").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream packedFile(dir / "out", std::ios::binary);
    const std::vector<unsigned char> packed((std::istreambuf_iterator<char>(packedFile)), {});
    std::filesystem::remove_all(dir);

    const std::array<unsigned char, 5> props = {(2 * 5 + 0) * 9 + 3, 0, 0, 1, 0};  // lc=3 lp=0 pb=2, 64 KiB
    ASSERT_EQ(lzmaWindowSize(props), 64u << 10);
    const struct {
        std::size_t window, input, output;
    } sizes[] = {{64 << 10, 1000, 777}, {64 << 10, 1 << 20, 1 << 20}, {1 << 20, 7, 5}, {(64 << 10) + 3, 4096, 6}};
    std::vector<unsigned char> out;
    for (const auto& z : sizes) {
        SCOPED_TRACE("window " + std::to_string(z.window) + ", input " + std::to_string(z.input) + ", output " +
                     std::to_string(z.output));
        ASSERT_EQ(unpackInParts(props, packed, code.size(), z.window, z.input, z.output, out), Unpacked::ok);
        EXPECT_TRUE(out == code);
    }

    // Left filtered, the bytes differ, so the comparison above covers the unfilter.
    ASSERT_EQ(unpackInParts(props, packed, code.size(), 64 << 10, 1000, 777, out, false), Unpacked::ok);
    EXPECT_EQ(out.size(), code.size());
    EXPECT_NE(out, code);

    // One byte too few or too many is not the block, nor are its packed bytes cut short;
    // a window below the dictionary is refused.
    EXPECT_EQ(unpackInParts(props, packed, code.size() - 1, 64 << 10, 1000, 777, out), Unpacked::damaged);
    EXPECT_EQ(unpackInParts(props, packed, code.size() + 1, 64 << 10, 1000, 777, out), Unpacked::damaged);
    EXPECT_EQ(unpackInParts(props, std::span(packed).first(packed.size() - 1), code.size(), 64 << 10, 1000, 777, out),
              Unpacked::damaged);
    EXPECT_EQ(unpackInParts(props, packed, code.size(), (64 << 10) - 1, 1000, 777, out), Unpacked::damaged);
}

// The expected effects of a clean copy: every file written beside its target, then each
// renamed in order.
std::vector<std::string> cleanCopyLog() {
    std::vector<std::string> log = {"open setup"};
    for (const char* n : names) log.push_back("write " + at(n) + ".new");
    for (const char* n : names) log.push_back("rename " + at(n) + ".new -> " + at(n));
    return log;
}

void expectPayloadInPlace(const FakePlatform& p) {
    for (const auto& [name, content] : fixturePayload()) {
        const std::string target = at(name);
        ASSERT_TRUE(p.files.count(target)) << target;
        EXPECT_EQ(p.files.at(target), content);
        EXPECT_FALSE(p.files.count(target + ".new")) << target;
    }
}

struct CopyCase {
    const char* label;
    std::map<std::string, std::string> before;  // name -> content already in the folder
};

TEST(CopyPayload, WritesEachFileThroughNewAndLeavesNoNewFile) {
    const CopyCase cases[] = {
        {"empty folder", {}},
        {"earlier installation",
         {{"AIQuillsift.exe", "old exe"}, {"License Agreement.txt", "old"}, {"Read Me.txt", "old"},
          {"THIRD-PARTY-NOTICES.txt", "old"}}},
        {"leftover new file", {{"Read Me.txt", "old"}, {"Read Me.txt.new", "half-written junk from before"}}},
    };
    // However many processors, and so workers sharing the blocks, the same files in order.
    for (const auto& c : cases) {
        for (int processors : {1, 2, 4, 16, 3 << 20}) {
            SCOPED_TRACE(std::string(c.label) + ", processors " + std::to_string(processors));
            FakePlatform p;
            withSetup(p);
            p.processors = processors;
            p.folders.insert(dir);
            for (const auto& [name, content] : c.before) p.files[at(name)] = content;

            EXPECT_FALSE(copyPayload(p, dir));
            EXPECT_EQ(p.log, cleanCopyLog());
            expectPayloadInPlace(p);
            // Every packed byte read through the setup file's one reader, exactly once.
            const Seal& seal = payloadSet().seal;
            ASSERT_EQ(p.readCounts.size(), seal.blobOffset + seal.blobSize);
            for (std::size_t i = seal.blobOffset; i < p.readCounts.size(); ++i) ASSERT_EQ(p.readCounts[i], 1) << i;
        }
    }
}

// A copy of the built-in set whose packed bytes or table can be damaged.
struct SetCopy {
    std::string file = test::hostSetupFile();
    std::span<unsigned char> blob;
    std::vector<PayloadBlock> blocks;
    std::vector<PayloadFile> files;
    PayloadSet set;
    explicit SetCopy(const PayloadSet& from)
        : blocks(from.blocks.begin(), from.blocks.end()), files(from.files.begin(), from.files.end()), set(from) {
        blob = {reinterpret_cast<unsigned char*>(file.data()) + from.seal.blobOffset, from.seal.blobSize};
        set.blocks = blocks;
        set.files = files;
    }
};

// Whatever the damage, nothing is renamed and the earlier installation stays as it was.
// Damage to the table is found before anything is written; damage to the packed bytes
// (checked as they are unpacked) or to what they unpack to leaves no ".new" behind.
TEST(CopyPayload, DamagedSetupChangesNothing) {
    const struct {
        const char* label;
        void (*damage)(SetCopy&);
        bool foundUnpacking;
    } cases[] = {
        {"byte flipped in the first block", [](SetCopy& c) { c.blob[c.blocks[0].offset + 2] ^= 0x20; }, true},
        {"byte flipped in the last block", [](SetCopy& c) { c.blob[c.blocks.back().offset] ^= 0x01; }, true},
        {"last byte of the blob", [](SetCopy& c) { c.blob.back() ^= 0x80; }, true},
        {"block cut short", [](SetCopy& c) { c.blocks[2].packedSize -= 1; }, false},
        {"file sizes that wrap around to the stream's size",
         [](SetCopy& c) {
             c.files[0].size += std::uint64_t{1} << 63;
             c.files[1].size += std::uint64_t{1} << 63;
         },
         false},
        // The packed bytes intact, their CRC in the table one bit off: the block's own
        // check is all that refuses it.
        {"first block's CRC off by its lowest bit", [](SetCopy& c) { c.blocks[0].crc ^= 1u; }, true},
        {"last block's CRC off by its highest bit", [](SetCopy& c) { c.blocks.back().crc ^= 0x80000000u; }, true},
        {"file CRC that does not match its bytes", [](SetCopy& c) { c.files[2].crc ^= 1; }, true},
        {"bytes moved from one file to the next",
         [](SetCopy& c) {
             c.files[1].size -= 1;
             c.files[2].size += 1;
         },
         true},
        {"block past the blob", [](SetCopy& c) { c.blocks.back().packedSize += 1; }, false},
        {"block unpacking to more than the files", [](SetCopy& c) { c.blocks[1].size += 1; }, false},
        // The checks of the packed bytes pass; the unpacking itself refuses it.
        {"block that does not unpack to its size",
         [](SetCopy& c) {
             c.blocks[0].size -= 1;
             c.blocks[1].size += 1;
         },
         true},
        {"garbage with a matching CRC",
         [](SetCopy& c) {
             PayloadBlock& b = c.blocks[0];
             for (std::uint32_t i = 0; i < b.packedSize; ++i) c.blob[b.offset + i] = static_cast<unsigned char>(0xA5 ^ i);
             b.crc = crc32(std::span(c.blob).subspan(b.offset, b.packedSize));
         },
         true},
        {"garbage with a matching CRC in the last block",
         [](SetCopy& c) {
             PayloadBlock& b = c.blocks.back();
             for (std::uint32_t i = 0; i < b.packedSize; ++i) c.blob[b.offset + i] = static_cast<unsigned char>(0x5A + i);
             b.crc = crc32(std::span(c.blob).subspan(b.offset, b.packedSize));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetCopy copy(payloadSet());
        c.damage(copy);
        FakePlatform p;
        withSetup(p, copy.file);
        p.folders.insert(dir);
        for (const char* n : names) p.files[at(n)] = std::string("old ") + n;

        EXPECT_EQ(copyPayload(p, dir, copy.set).text(), kPayloadDamaged);
        std::vector<std::string> want;
        if (c.foundUnpacking) {
            want.push_back("open setup");
            for (const char* n : names) want.push_back("write " + at(n) + ".new");
            for (const char* n : names) want.push_back("remove " + at(n) + ".new");
        }
        EXPECT_EQ(p.log, want);
        for (const char* n : names) EXPECT_EQ(p.files.at(at(n)), std::string("old ") + n);
        EXPECT_EQ(p.files.size(), 5u);
    }
}

// The stored layout: blocks cut through files and hold several, empty files anywhere.
TEST(CopyPayload, StoredBlocksAreCutBackIntoFiles) {
    const std::vector<std::pair<std::string, std::string>> content = {
        {"a", "12345"}, {"b", ""}, {"c", "the third file spans blocks"}, {"d", "x"}, {"e", ""}};
    std::string stream;
    std::vector<PayloadFile> files;
    const auto crcOf = [](const std::string& b) {
        return crc32({reinterpret_cast<const unsigned char*>(b.data()), b.size()});
    };
    for (const auto& [name, bytes] : content) {
        files.push_back({name, bytes.size(), crcOf(bytes)});
        stream += bytes;
    }
    // The packed bytes after a few bytes of something else, as in a setup file.
    const std::string file = "HEAD" + stream;
    std::vector<PayloadBlock> blocks;
    for (std::uint32_t at = 0; at < stream.size(); at += 8) {
        const std::uint32_t n = std::min<std::uint32_t>(8, static_cast<std::uint32_t>(stream.size()) - at);
        blocks.push_back({at, n, n, crcOf(stream.substr(at, n))});
    }
    const PayloadSet set{Packing::stored, {}, files, blocks, {4, stream.size(), file.size(), 0, 0}};

    FakePlatform p;
    withSetup(p, file);
    p.folders.insert(dir);
    EXPECT_FALSE(copyPayload(p, dir, set));
    std::vector<std::string> want = {"open setup"};
    for (const auto& [name, bytes] : content) want.push_back("write " + at(name) + ".new");
    for (const auto& [name, bytes] : content) {
        want.push_back("rename " + at(name) + ".new -> " + at(name));
        EXPECT_EQ(p.files.at(at(name)), bytes) << name;
    }
    EXPECT_EQ(p.log, want);

    // A stored block is copied as it is, so its CRC is the only check its bytes meet.
    const struct {
        const char* label;
        std::size_t byte;    // of the file flipped, or 0
        std::size_t block;   // whose CRC is one bit off, or SIZE_MAX
    } damage[] = {
        {"a byte of the fourth block flipped", 24, SIZE_MAX},
        {"the second block's CRC off by one bit, its bytes intact", 0, 1},
        {"the last block's CRC off by one bit, its bytes intact", 0, blocks.size() - 1},
    };
    for (const auto& d : damage) {
        SCOPED_TRACE(d.label);
        std::string damaged = file;
        if (d.byte) damaged[d.byte] ^= 1;
        std::vector<PayloadBlock> table = blocks;
        if (d.block != SIZE_MAX) table[d.block].crc ^= 0x10u;
        const PayloadSet damagedSet{Packing::stored, {}, files, table, {4, stream.size(), file.size(), 0, 0}};
        FakePlatform q;
        withSetup(q, damaged);
        q.folders.insert(dir);
        EXPECT_EQ(copyPayload(q, dir, damagedSet).text(), kPayloadDamaged);
        for (const auto& [name, bytes] : content) EXPECT_FALSE(q.files.count(at(name) + ".new")) << name;
        EXPECT_EQ(q.files.size(), 1u);
    }
}

// A write that fails, a disk that fills up halfway or a close that fails: the platform's
// error, no rename at all, and no ".new" left behind.
TEST(CopyPayload, FailedWriteReturnsThePlatformErrorAndRenamesNothing) {
    const std::string license = at("License Agreement.txt") + ".new";
    const std::string exe = at("AIQuillsift.exe") + ".new";
    const struct {
        const char* label;
        void (*script)(FakePlatform&, const std::string& path, const std::string& error);
        std::string path, error;
    } cases[] = {
        {"write", [](FakePlatform& p, const std::string& f, const std::string& e) { p.writeFailures[f] = e; },
         license, "write " + license + ": Access is denied."},
        {"disk full", [](FakePlatform& p, const std::string& f, const std::string&) { p.diskRoom[f] = 5; }, exe,
         "write " + exe + ": There is not enough space on the disk."},
        {"close", [](FakePlatform& p, const std::string& f, const std::string& e) { p.finishFailures[f] = e; },
         license, "close " + license + ": The device is not ready."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform p;
        withSetup(p);
        p.folders.insert(dir);
        for (const char* n : names) p.files[at(n)] = std::string("old ") + n;
        c.script(p, c.path, c.error);

        EXPECT_EQ(copyPayload(p, dir).text(), c.error);
        for (const auto& line : p.log) EXPECT_EQ(line.find("rename"), std::string::npos) << line;
        for (const char* n : names) EXPECT_EQ(p.files.at(at(n)), std::string("old ") + n);
        EXPECT_EQ(p.files.size(), 5u);
    }

    // A ".new" that cannot even be created: those created before it go again.
    FakePlatform p;
    withSetup(p);
    p.folders = {dir, at("Read Me.txt.new")};
    EXPECT_EQ(copyPayload(p, dir).text(), "open " + at("Read Me.txt.new") + ": Access is denied.");
    const std::vector<std::string> want = {
        "open setup", "write " + at("AIQuillsift.exe") + ".new", "write " + at("License Agreement.txt") + ".new",
        "write " + at("Read Me.txt") + ".new", "remove " + at("AIQuillsift.exe") + ".new",
        "remove " + at("License Agreement.txt") + ".new"};
    EXPECT_EQ(p.log, want);
    EXPECT_EQ(p.files.size(), 1u);
}

// The application open: its executable cannot be replaced. The old one must survive,
// which it would not if the target were removed before the rename.
TEST(CopyPayload, FailedRenameNamesTheFileAndKeepsTheOldOne) {
    FakePlatform p;
    withSetup(p);
    p.folders.insert(dir);
    for (const char* n : names) p.files[at(n)] = std::string("old ") + n;
    p.renameFailures[at("AIQuillsift.exe")] = "rename " + at("AIQuillsift.exe") + ".new: Access is denied.";

    EXPECT_EQ(copyPayload(p, dir).text(), "couldn't replace AIQuillsift.exe (is AI Quillsift still open?)");
    EXPECT_EQ(p.files.at(at("AIQuillsift.exe")), "old AIQuillsift.exe");
    for (const char* n : names) {
        EXPECT_EQ(p.files.at(at(n)), std::string("old ") + n);
        if (std::string(n) != "AIQuillsift.exe") {
            EXPECT_FALSE(p.files.count(at(n) + ".new")) << n;
        }
    }
    EXPECT_EQ(p.files.at(at("AIQuillsift.exe") + ".new").size(), payloadSet().files[0].size);
    // The target itself is never removed; the ".new" copies not renamed go, but for the one
    // whose rename failed.
    std::vector<std::string> want = cleanCopyLog();
    want.resize(6);
    for (const char* n : names)
        if (std::string(n) != "AIQuillsift.exe") want.push_back("remove " + at(n) + ".new");
    EXPECT_EQ(p.log, want);
}

TEST(CopyPayload, UsesTheBareNameInTheFailureTextForAnyFile) {
    FakePlatform p;
    withSetup(p);
    p.folders.insert(dir);
    p.renameFailures[at("Read Me.txt")] = "rename: Access is denied.";
    EXPECT_EQ(copyPayload(p, dir).text(), "couldn't replace Read Me.txt (is AI Quillsift still open?)");
    EXPECT_TRUE(p.files.count(at("Read Me.txt.new")));  // whole; the next run writes over it
    EXPECT_TRUE(p.files.count(at("License Agreement.txt")));
    EXPECT_FALSE(p.files.count(at("THIRD-PARTY-NOTICES.txt")));
    EXPECT_FALSE(p.files.count(at("THIRD-PARTY-NOTICES.txt.new")));
}

TEST(DirSizeKB, RoundsTowardZero) {
    const struct {
        std::int64_t first, second, kib;
    } cases[] = {{1000, 23, 0}, {1000, 24, 1}, {2000, 47, 1}, {2000, 48, 2}, {0, 0, 0}};
    for (const auto& c : cases) {
        FakePlatform p;
        p.folders.insert(dir);
        p.files[at("a")] = std::string(c.first, 'x');
        p.files[at("b")] = std::string(c.second, 'y');
        EXPECT_EQ(dirSizeKB(p, dir), c.kib) << c.first + c.second << " bytes";
    }
}

TEST(DirSizeKB, CountsFilesAtAnyDepthAndSingleFiles) {
    FakePlatform p;
    p.folders = {dir, at("sub"), at("sub\\deeper"), at("empty")};
    p.files[at("top.bin")] = std::string(1024, 'a');
    p.files[at("sub\\mid.bin")] = std::string(2048, 'b');
    p.files[at("sub\\deeper\\low.bin")] = std::string(3072, 'c');

    EXPECT_EQ(dirSizeKB(p, dir), 6);
    EXPECT_EQ(dirSizeKB(p, at("sub")), 5);
    EXPECT_EQ(dirSizeKB(p, at("sub\\deeper\\low.bin")), 3);
    EXPECT_EQ(dirSizeKB(p, at("missing")), 0);
}

// What the walk could not list is left out of the size and leaves its trace line; folders
// never count, whatever size the platform reports for them.
TEST(DirSizeKB, CountsWhatCouldBeSeenAndFilesOnly) {
    struct ScriptedWalk : FakePlatform {
        Error walk(const std::string&, const std::function<void(const WalkEntry&)>& visit) override {
            visit({"root", true, 4096});
            visit({"root\\ok.bin", false, 2048});
            visit({"root\\unreadable", true, 8192});
            visit({"root\\also.bin", false, 1024});
            return {"list root\\unreadable: Access is denied.", 5};
        }
    } p;
    EXPECT_EQ(dirSizeKB(p, "root"), 3);
    EXPECT_EQ(p.traces, std::vector<std::string>{"install size: passed over, code 5: list root\\unreadable: Access is denied."});
}

}  // namespace
}  // namespace aiq
