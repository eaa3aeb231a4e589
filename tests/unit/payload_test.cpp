#include <gtest/gtest.h>

#include <algorithm>

#include "fake_platform.h"
#include "packaging/payload_copy.h"

namespace aiq {
namespace {

using test::FakePlatform;

const std::string dir = "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift";
const char* const names[] = {"AIQuillsift.exe", "License Agreement.txt", "Read Me.txt",
                             "THIRD-PARTY-NOTICES.txt"};

std::string at(const std::string& name) { return dir + "\\" + name; }

// The host build carries tests/fixtures/payload.
TEST(PayloadSet, ListsTheFolderInByteOrderStraightFromTheImage) {
    const auto files = payloadFiles();
    ASSERT_EQ(files.size(), 4u);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].name, names[i]);
    EXPECT_TRUE(std::ranges::is_sorted(files, {}, &PayloadFile::name));

    const auto text = [](const PayloadFile& f) { return std::string(f.bytes.begin(), f.bytes.end()); };
    EXPECT_EQ(text(files[0]), "MZ fixture application\n");
    EXPECT_EQ(text(files[1]), "Fixture licence.\r\n");  // line ends exactly as in the folder
    EXPECT_EQ(text(files[2]), "Fixture read-me.\n");
    EXPECT_EQ(text(files[3]), "Fixture notices.\n");
    // Same bytes on every call: the table points into the image, nothing is copied.
    EXPECT_EQ(payloadFiles()[0].bytes.data(), files[0].bytes.data());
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
    for (const PayloadFile& f : payloadFiles()) {
        const std::string target = at(std::string(f.name));
        ASSERT_TRUE(p.files.count(target)) << target;
        EXPECT_EQ(p.files.at(target), std::string(f.bytes.begin(), f.bytes.end()));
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform p;
        p.folders.insert(dir);
        for (const auto& [name, content] : c.before) p.files[at(name)] = content;

        EXPECT_FALSE(copyPayload(p, dir));
        EXPECT_EQ(p.log, cleanCopyLog());
        expectPayloadInPlace(p);
    }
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
