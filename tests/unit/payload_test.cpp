#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fake_platform.h"
#include "packaging/block_codec.h"
#include "packaging/lzma_block.h"
#include "packaging/payload_copy.h"
#include "payload_fixture.h"

namespace aiq {
namespace {

using test::FakePlatform;
using test::fixturePayload;

const std::string dir = "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift";
const char* const names[] = {"AIQuillsift.exe", "License Agreement.txt", "Read Me.txt",
                             "THIRD-PARTY-NOTICES.txt"};

std::string at(const std::string& name) { return dir + "\\" + name; }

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
    EXPECT_EQ(set.packing, Packing::lzmaX86);
    // 75 bytes: the first file spans two blocks, the second block holds two files.
    ASSERT_EQ(set.blocks.size(), 5u);
    std::uint64_t offset = 0, unpacked = 0;
    for (const PayloadBlock& b : set.blocks) {
        EXPECT_EQ(b.offset, offset);
        offset += b.packedSize;
        unpacked += b.size;
        EXPECT_EQ(crc32(set.blob.subspan(b.offset, b.packedSize)), b.crc);
    }
    EXPECT_EQ(offset, set.blob.size());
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
}

// Real x86-64 code (this test program) through xz's x86 filter and LZMA, and back.
TEST(UnpackLzmaX86, RestoresCodePackedByXz) {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::vector<char> code(1 << 20);
    self.read(code.data(), static_cast<std::streamsize>(code.size()));
    code.resize(static_cast<std::size_t>(self.gcount()));
    ASSERT_GT(code.size(), 100000u);

    const auto dir = std::filesystem::temp_directory_path() / ("aiq-x86-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "in", std::ios::binary).write(code.data(), static_cast<std::streamsize>(code.size()));
    const std::string command = "xz --format=raw --x86 --lzma1=preset=6,dict=1MiB,lc=3,lp=0,pb=0 --stdout '" +
                                (dir / "in").string() + "' > '" + (dir / "out").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream packedFile(dir / "out", std::ios::binary);
    const std::vector<unsigned char> packed((std::istreambuf_iterator<char>(packedFile)), {});
    std::filesystem::remove_all(dir);

    const std::array<unsigned char, 5> props = {3, 0, 0, 0x10, 0};  // lc=3 lp=0 pb=0, 1 MiB
    std::vector<unsigned char> out(code.size());
    ASSERT_TRUE(unpackLzmaX86(props, packed, out));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), code.begin(), code.end(),
                           [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }));

    // The filter did change calls, so the comparison above covers the unfilter.
    std::vector<unsigned char> lzmaOnly(code.size());
    ASSERT_TRUE(aiq_lzma_unpack(lzmaOnly.data(), lzmaOnly.size(), packed.data(), packed.size(), props.data()));
    EXPECT_NE(lzmaOnly, out);

    // One byte too few or too many is not the block.
    std::vector<unsigned char> shorter(code.size() - 1), longer(code.size() + 1);
    EXPECT_FALSE(unpackLzmaX86(props, packed, shorter));
    EXPECT_FALSE(unpackLzmaX86(props, packed, longer));
    EXPECT_FALSE(unpackLzmaX86(props, std::span(packed).first(packed.size() - 1), out));
}

// The expected effects of a clean copy: each file written beside its target, then renamed.
std::vector<std::string> cleanCopyLog() {
    std::vector<std::string> log;
    for (const char* n : names) {
        log.push_back("write " + at(n) + ".new");
        log.push_back("rename " + at(n) + ".new -> " + at(n));
    }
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
    // However many processors: one round of unpacking or several, written while the next
    // round unpacks or (a processor for every one of these tiny blocks that the memory
    // budget holds) after it, the same files in order.
    for (const auto& c : cases) {
        for (int processors : {1, 2, 4, 16, 3 << 20}) {
            SCOPED_TRACE(std::string(c.label) + ", processors " + std::to_string(processors));
            FakePlatform p;
            p.processors = processors;
            p.folders.insert(dir);
            for (const auto& [name, content] : c.before) p.files[at(name)] = content;

            EXPECT_FALSE(copyPayload(p, dir));
            EXPECT_EQ(p.log, cleanCopyLog());
            expectPayloadInPlace(p);
            // Packed bytes are read through the platform, once to check, once to unpack.
            EXPECT_EQ(p.imageBytesCopied, 2 * payloadSet().blob.size());
        }
    }
}

// A copy of the built-in set whose blob or table can be damaged.
struct SetCopy {
    std::vector<unsigned char> blob;
    std::vector<PayloadBlock> blocks;
    PayloadSet set;
    explicit SetCopy(const PayloadSet& from)
        : blob(from.blob.begin(), from.blob.end()), blocks(from.blocks.begin(), from.blocks.end()), set(from) {
        set.blob = blob;
        set.blocks = blocks;
    }
};

// Whatever the damage, it is found before anything is written: no ".new", no rename, the
// earlier installation as it was.
TEST(CopyPayload, DamagedSetupWritesNothing) {
    const struct {
        const char* label;
        void (*damage)(SetCopy&);
    } cases[] = {
        {"byte flipped in the first block", [](SetCopy& c) { c.blob[c.blocks[0].offset + 2] ^= 0x20; }},
        {"byte flipped in the last block", [](SetCopy& c) { c.blob[c.blocks.back().offset] ^= 0x01; }},
        {"last byte of the blob", [](SetCopy& c) { c.blob.back() ^= 0x80; }},
        {"block cut short", [](SetCopy& c) { c.blocks[2].packedSize -= 1; }},
        {"block past the blob", [](SetCopy& c) { c.blocks.back().packedSize += 1; }},
        {"block unpacking to more than the files", [](SetCopy& c) { c.blocks[1].size += 1; }},
        // The checks of the packed bytes pass; the unpacking itself refuses it.
        {"block that does not unpack to its size",
         [](SetCopy& c) {
             c.blocks[0].size -= 1;
             c.blocks[1].size += 1;
         }},
        {"garbage with a matching CRC",
         [](SetCopy& c) {
             PayloadBlock& b = c.blocks[0];
             for (std::uint32_t i = 0; i < b.packedSize; ++i) c.blob[b.offset + i] = static_cast<unsigned char>(0xA5 ^ i);
             b.crc = crc32(std::span(c.blob).subspan(b.offset, b.packedSize));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetCopy copy(payloadSet());
        c.damage(copy);
        FakePlatform p;
        p.folders.insert(dir);
        for (const char* n : names) p.files[at(n)] = std::string("old ") + n;

        EXPECT_EQ(copyPayload(p, dir, copy.set).text(), kPayloadDamaged);
        EXPECT_EQ(p.log, std::vector<std::string>{});
        for (const char* n : names) EXPECT_EQ(p.files.at(at(n)), std::string("old ") + n);
        EXPECT_EQ(p.files.size(), 4u);
    }
}

// The stored layout: blocks cut through files and hold several, empty files anywhere.
TEST(CopyPayload, StoredBlocksAreCutBackIntoFiles) {
    const std::vector<std::pair<std::string, std::string>> content = {
        {"a", "12345"}, {"b", ""}, {"c", "the third file spans blocks"}, {"d", "x"}, {"e", ""}};
    std::string stream;
    std::vector<PayloadFile> files;
    for (const auto& [name, bytes] : content) {
        files.push_back({name, bytes.size()});
        stream += bytes;
    }
    const std::vector<unsigned char> blob(stream.begin(), stream.end());
    std::vector<PayloadBlock> blocks;
    for (std::uint32_t at = 0; at < blob.size(); at += 8) {
        const std::uint32_t n = std::min<std::uint32_t>(8, static_cast<std::uint32_t>(blob.size()) - at);
        blocks.push_back({at, n, n, crc32(std::span(blob).subspan(at, n))});
    }
    const PayloadSet set{Packing::stored, {}, files, blocks, blob};

    FakePlatform p;
    p.folders.insert(dir);
    EXPECT_FALSE(copyPayload(p, dir, set));
    std::vector<std::string> want;
    for (const auto& [name, bytes] : content) {
        want.push_back("write " + at(name) + ".new");
        want.push_back("rename " + at(name) + ".new -> " + at(name));
        EXPECT_EQ(p.files.at(at(name)), bytes) << name;
    }
    EXPECT_EQ(p.log, want);

    std::vector<unsigned char> damaged = blob;
    damaged[20] ^= 1;
    FakePlatform q;
    q.folders.insert(dir);
    EXPECT_EQ(copyPayload(q, dir, {Packing::stored, {}, files, blocks, damaged}).text(), kPayloadDamaged);
    EXPECT_EQ(q.log, std::vector<std::string>{});
}

TEST(CopyPayload, FailedWriteReturnsThePlatformErrorAndStopsBeforeItsRename) {
    FakePlatform p;
    p.folders.insert(dir);
    p.files[at("Read Me.txt")] = "old read-me";
    const std::string error = "open " + at("License Agreement.txt") + ".new: Access is denied.";
    p.writeFailures[at("License Agreement.txt") + ".new"] = error;

    EXPECT_EQ(copyPayload(p, dir).text(), error);
    const std::vector<std::string> want = {
        "write " + at("AIQuillsift.exe") + ".new",
        "rename " + at("AIQuillsift.exe") + ".new -> " + at("AIQuillsift.exe"),
        "write " + at("License Agreement.txt") + ".new",
    };
    EXPECT_EQ(p.log, want);
    EXPECT_EQ(p.files.at(at("Read Me.txt")), "old read-me");
    EXPECT_FALSE(p.files.count(at("THIRD-PARTY-NOTICES.txt")));
}

// The application open: its executable cannot be replaced. The old one must survive,
// which it would not if the target were removed before the rename.
TEST(CopyPayload, FailedRenameNamesTheFileAndKeepsTheOldOne) {
    FakePlatform p;
    p.folders.insert(dir);
    for (const char* n : names) p.files[at(n)] = std::string("old ") + n;
    p.renameFailures[at("AIQuillsift.exe")] = "rename " + at("AIQuillsift.exe") + ".new: Access is denied.";

    EXPECT_EQ(copyPayload(p, dir).text(), "couldn't replace AIQuillsift.exe (is AI Quillsift still open?)");
    EXPECT_EQ(p.files.at(at("AIQuillsift.exe")), "old AIQuillsift.exe");
    EXPECT_EQ(p.files.at(at("AIQuillsift.exe") + ".new"), "MZ fixture application\n");
    for (const char* n : {"License Agreement.txt", "Read Me.txt", "THIRD-PARTY-NOTICES.txt"}) {
        EXPECT_EQ(p.files.at(at(n)), std::string("old ") + n);
        EXPECT_FALSE(p.files.count(at(n) + ".new")) << n;
    }
    for (const auto& line : p.log) EXPECT_EQ(line.find("remove"), std::string::npos) << line;
    EXPECT_EQ(p.log.size(), 2u);
}

TEST(CopyPayload, UsesTheBareNameInTheFailureTextForAnyFile) {
    FakePlatform p;
    p.folders.insert(dir);
    p.renameFailures[at("Read Me.txt")] = "rename: Access is denied.";
    EXPECT_EQ(copyPayload(p, dir).text(), "couldn't replace Read Me.txt (is AI Quillsift still open?)");
    EXPECT_TRUE(p.files.count(at("Read Me.txt.new")));
    EXPECT_FALSE(p.files.count(at("THIRD-PARTY-NOTICES.txt")));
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

// Entries the walk could not examine are passed over, and folders never count, whatever
// size the platform reports for them.
TEST(DirSizeKB, SkipsEntriesWithErrorsAndFolders) {
    struct ScriptedWalk : FakePlatform {
        void walk(const std::string&, const std::function<void(const WalkEntry&)>& visit) override {
            visit({"root", true, 4096, {}});
            visit({"root\\locked", false, 1 << 20, "lstat root\\locked: Access is denied."});
            visit({"root\\ok.bin", false, 2048, {}});
            visit({"root\\unreadable", true, 0, "open root\\unreadable: Access is denied."});
            visit({"root\\also.bin", false, 1024, {}});
        }
    } p;
    EXPECT_EQ(dirSizeKB(p, "root"), 3);
}

}  // namespace
}  // namespace aiq
