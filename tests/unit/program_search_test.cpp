/*
 * Tests the search for a program along PATH on a fake platform. Entries are tried in order, and
 * the first absolute folder holding the file gives the full path, or std::nullopt if none does.
 * Entries that depend on the current folder or drive are passed over.
 */
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "shell/program_search.h"

namespace aiq {
namespace {

TEST(FindOnPath, Table) {
    struct Case {
        const char* label;
        std::string path;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"first absolute folder holding the file", "C:\\Empty;C:\\Tools;D:\\Other", "C:\\Tools\\tool.exe"},
        {"order decides", "D:\\Other;C:\\Tools", "D:\\Other\\tool.exe"},
        {"trailing separator and forward slashes", "C:/Tools/", "C:\\Tools\\tool.exe"},
        {"quoted entry", "\"C:\\Program Files\\T\"", "C:\\Program Files\\T\\tool.exe"},
        {"UNC share", "\\\\srv\\share\\bin", "\\\\srv\\share\\bin\\tool.exe"},
        {"empty entries skipped", ";;C:\\Tools;", "C:\\Tools\\tool.exe"},
        {"dot, relative and drive-relative entries skipped", ".;Tools;C:Tools;\\Tools;..\\x;D:\\Other",
         "D:\\Other\\tool.exe"},
        {"a folder of that name is no program", "C:\\Dir;C:\\Tools", "C:\\Tools\\tool.exe"},
        {"only relative ways to the file", ".;Tools;C:Tools;\\Tools;\"\"", std::nullopt},
        {"PATH unset", "", std::nullopt},
    };
    for (const auto& c : cases) {
        test::FakePlatform p;
        // From here the entry "Tools" would resolve to C:\Tools, which does hold the file, so the
        // row with only relative entries fails if any of them is resolved.
        p.cwd = "C:\\";
        p.env["PATH"] = c.path;
        p.files["C:\\Tools\\tool.exe"] = "MZ";
        p.files["D:\\Other\\tool.exe"] = "MZ";
        p.files["C:\\Program Files\\T\\tool.exe"] = "MZ";
        p.files["\\\\srv\\share\\bin\\tool.exe"] = "MZ";
        // A folder bearing the program's name, which the search must step over to reach C:\Tools.
        p.folders.insert("C:\\Dir\\tool.exe");
        // Every spelling a relative entry could produce, as if the current folder served it.
        for (const char* planted : {"tool.exe", "Tools\\tool.exe", "C:Tools\\tool.exe", "\\Tools\\tool.exe",
                                    "..\\x\\tool.exe", ".\\tool.exe"})
            p.files[planted] = "planted";
        EXPECT_EQ(findOnPath(p, "tool.exe"), c.want) << c.label;
    }
}

// The file is there from the start and only PATH changes between the calls, so a remembered first
// result would show.
TEST(FindOnPath, ReadsPathAfreshAtEveryCall) {
    test::FakePlatform p;
    p.files["C:\\Tools\\tool.exe"] = "MZ";
    EXPECT_EQ(findOnPath(p, "tool.exe"), std::nullopt);
    p.env["PATH"] = "C:\\Tools";
    EXPECT_EQ(findOnPath(p, "tool.exe"), "C:\\Tools\\tool.exe");
}

}  // namespace
}  // namespace aiq
