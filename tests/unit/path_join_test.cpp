/*
 * Checks path handling as plain text, from joining components up to the places the program uses.
 * The table tests feed literal paths to pathJoin, parentFolder and absolutePath and compare the
 * exact result, so separators, dots and volume prefixes all count. The places tests set
 * environment variables on a fake platform and compare the paths derived from them. No test
 * touches a real file system, so the Windows paths can be checked on any host.
 */
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "shell/places.h"
#include "text/path_join.h"

namespace aiq {
namespace {

// Filled by position: the components in the order they are joined, then the exact path expected.
struct JoinCase {
    std::vector<std::string> parts;
    std::string want;
};

// A braced list has its length fixed when compiled, so each number of components needs a call of
// its own. The last branch passes exactly four, which makes four the most a row of the table may
// hold.
std::string joinVec(const std::vector<std::string>& v) {
    switch (v.size()) {
        case 0: return pathJoin({});
        case 1: return pathJoin({v[0]});
        case 2: return pathJoin({v[0], v[1]});
        case 3: return pathJoin({v[0], v[1], v[2]});
        default: return pathJoin({v[0], v[1], v[2], v[3]});
    }
}

TEST(PathJoin, Table) {
    // The rows differ mainly in what stands in front. "C:" alone is relative to that drive's
    // current folder, so its ".." has to stay, while "C:\" is a root and drops it. Where "a" and
    // ".." cancel out and "C:x" would come first, ".\" is put before it, or the result would name
    // drive C. For a UNC device path the root includes the share: of the two ".." after Local, the
    // first removes Local and the second is dropped.
    const JoinCase cases[] = {
        {{"C:\\Users\\user\\AppData\\Local", "Programs", "AI Quillsift"}, "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift"},
        {{"C:\\Users\\user\\AppData\\Local\\", "Programs", "AI Quillsift"}, "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift"},
        {{"C:/Users/user/AppData/Local", "Programs", "AI Quillsift"}, "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift"},
        {{"", "Programs", "AI Quillsift"}, "Programs\\AI Quillsift"},
        {{"", "", ""}, ""},
        {{}, ""},
        {{"C:", "x"}, "C:x"},                         // bare drive: nothing added
        {{"C:\\a:", "b"}, "C:\\a:\\b"},                // a colon elsewhere is no drive
        {{"C\\:", "b"}, "C\\:\\b"},
        {{"\\\\srv", "\\share", "x"}, "\\\\srv\\share\\x"},       // one separator between, even after a share's start
        {{"//srv", "", "/share"}, "\\\\srv\\share"},
        {{".", "C:x"}, ".\\C:x"},                    // still relative, not on drive C
        {{"a", "..", "C:x", "y"}, ".\\C:x\\y"},
        {{"\\", ".", "C:x"}, "\\C:x"},
        {{"C:\\", "\\\\x"}, "C:\\x"},                 // leading separators dropped after one
        {{"C:\\a", ""}, "C:\\a"},                     // empty component: separator only, then trimmed
        {{"C:\\", ".."}, "C:\\"},                     // ".." past the root is dropped
        {{"C:\\a\\b", "..", "c"}, "C:\\a\\c"},
        {{"..", "a"}, "..\\a"},                       // leading ".." of a relative path stays
        {{"a", "..", ".."}, ".."},
        {{"a", ".."}, "."},                           // empty result
        {{"\\\\server\\share", "x"}, "\\\\server\\share\\x"},
        {{"//server/share/", "..", "x"}, "\\\\server\\share\\x"},
        {{"\\\\server\\share\\"}, "\\\\server\\share\\"},   // a root keeps its separator
        {{"C:\\a/./b//c\\"}, "C:\\a\\b\\c"},
        {{"C:\\", ""}, "C:\\"},
        {{"\\a", "b"}, "\\a\\b"},
        {{"C:", "..", "x"}, "C:..\\x"},
        // a device path's prefix and the volume after it stay in front, as one volume
        {{"\\\\.\\C:\\t\\dev\\Local", "Programs", "AI Quillsift"}, "\\\\.\\C:\\t\\dev\\Local\\Programs\\AI Quillsift"},
        {{"\\\\?\\C:\\t\\dev\\Local\\", "Programs"}, "\\\\?\\C:\\t\\dev\\Local\\Programs"},
        {{"//./C:/t/", "..", "..", "x"}, "\\\\.\\C:\\x"},
        {{"\\\\?\\Volume{5f0c}\\Local", "Programs"}, "\\\\?\\Volume{5f0c}\\Local\\Programs"},
        {{"\\\\?\\UNC\\srv\\share\\Local", "..", "..", "x"}, "\\\\?\\UNC\\srv\\share\\x"},
        {{"\\\\.\\C:", "x"}, "\\\\.\\C:\\x"},
    };
    // The components are printed on failure because several rows expect the same path, so the
    // result alone would not tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(joinVec(c.parts), c.want) << "parts: " << ::testing::PrintToString(c.parts);
}

TEST(PathJoin, ParentFolder) {
    // Directly under a root the parent keeps its separator: "C:\app.exe" gives "C:\", since "C:"
    // would mean the drive's current folder. A bare file name gives ".", not an empty string.
    // Forward slashes come out as backslashes, and an apostrophe is left as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\A\\app.exe", "C:\\A"},
        {"C:\\app.exe", "C:\\"},
        {"app.exe", "."},
        {".\\C:x\\app.exe", ".\\C:x"},
        {"C:/A/B/app.exe", "C:\\A\\B"},
        {"\\\\srv\\share\\app.exe", "\\\\srv\\share\\"},
        {"\\\\.\\C:\\t\\app.exe", "\\\\.\\C:\\t"},
        {"\\\\.\\C:\\app.exe", "\\\\.\\C:\\"},
        {"\\\\?\\UNC\\srv\\share\\app.exe", "\\\\?\\UNC\\srv\\share\\"},
        {"C:\\Users\\O'Neil\\AppData\\Local\\Programs\\AI Quillsift\\AIQuillsift.exe",
         "C:\\Users\\O'Neil\\AppData\\Local\\Programs\\AI Quillsift"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(parentFolder(in), want) << in;
}

TEST(PathJoin, AbsolutePathKeepsDeviceVolumes) {
    // A path with a volume of its own ignores the current folder, so D:\work leaves no trace in
    // the first two rows. In the last row the first ".." removes work and the second is dropped at
    // the root, which leaves \\.\C:\x.
    const struct {
        std::string path, current, want;
    } cases[] = {
        {"\\\\.\\C:\\t\\dev\\Local\\Programs", "D:\\work", "\\\\.\\C:\\t\\dev\\Local\\Programs"},
        {"\\\\?\\C:\\t\\..\\x", "D:\\work", "\\\\?\\C:\\x"},
        {"x\\y", "\\\\.\\C:\\work", "\\\\.\\C:\\work\\x\\y"},
        {"\\x", "\\\\?\\Volume{5f0c}\\work", "\\\\?\\Volume{5f0c}\\x"},  // rooted: on the current volume
        {"..\\..\\x", "\\\\.\\C:\\work", "\\\\.\\C:\\x"},
    };
    for (const auto& c : cases) {
        // Tests the expected path rather than the computed one; the comparison on the next line
        // then carries the property over to the result.
        EXPECT_TRUE(isAbsolutePath(c.want)) << c.want;
        EXPECT_EQ(absolutePath(c.path, c.current), c.want) << c.path << " in " << c.current;
    }
}

// Three inputs, then six expected paths, all strings and filled by position. A row with two of
// them swapped still compiles, so keep the order when adding one.
struct PlacesCase {
    std::string localAppData, appData, profile;
    std::string install, startMenu, desktop, settings, window, record;
};

TEST(Places, FromEnvironment) {
    // The second row writes the folders of the first with trailing separators and forward slashes
    // and expects the same paths. With no variables the paths become relative instead of starting
    // with a separator. The last row sets only the profile, and only the desktop link follows it.
    const PlacesCase cases[] = {
        {"C:\\Users\\user\\AppData\\Local", "C:\\Users\\user\\AppData\\Roaming", "C:\\Users\\user",
         "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift",
         "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\AI Quillsift.lnk",
         "C:\\Users\\user\\Desktop\\AI Quillsift.lnk",
         "C:\\Users\\user\\AppData\\Roaming\\Venmoor\\AI Quillsift\\settings.json",
         "C:\\Users\\user\\AppData\\Local\\Venmoor\\AI Quillsift\\Window",
         "C:\\Users\\user\\AppData\\Local\\Venmoor\\AI Quillsift\\running.json"},
        {"C:\\Users\\user\\AppData\\Local\\", "C:/Users/user/AppData/Roaming", "C:\\Users\\user\\",
         "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift",
         "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\AI Quillsift.lnk",
         "C:\\Users\\user\\Desktop\\AI Quillsift.lnk",
         "C:\\Users\\user\\AppData\\Roaming\\Venmoor\\AI Quillsift\\settings.json",
         "C:\\Users\\user\\AppData\\Local\\Venmoor\\AI Quillsift\\Window",
         "C:\\Users\\user\\AppData\\Local\\Venmoor\\AI Quillsift\\running.json"},
        {"", "", "",
         "Programs\\AI Quillsift", "Microsoft\\Windows\\Start Menu\\Programs\\AI Quillsift.lnk",
         "Desktop\\AI Quillsift.lnk", "Venmoor\\AI Quillsift\\settings.json", "Venmoor\\AI Quillsift\\Window",
         "Venmoor\\AI Quillsift\\running.json"},
        {"", "", "D:\\Profile", "Programs\\AI Quillsift",
         "Microsoft\\Windows\\Start Menu\\Programs\\AI Quillsift.lnk", "D:\\Profile\\Desktop\\AI Quillsift.lnk",
         "Venmoor\\AI Quillsift\\settings.json", "Venmoor\\AI Quillsift\\Window", "Venmoor\\AI Quillsift\\running.json"},
    };
    for (const auto& c : cases) {
        test::FakePlatform p;
        // An empty string in a row means the variable is left unset, not set to an empty value.
        if (!c.localAppData.empty()) p.env["LOCALAPPDATA"] = c.localAppData;
        if (!c.appData.empty()) p.env["APPDATA"] = c.appData;
        if (!c.profile.empty()) p.env["USERPROFILE"] = c.profile;
        EXPECT_EQ(installDir(p), c.install);
        EXPECT_EQ(startMenuLink(p), c.startMenu);
        EXPECT_EQ(desktopLink(p), c.desktop);
        EXPECT_EQ(settingsFile(p), c.settings);
        EXPECT_EQ(windowDataFolder(p), c.window);
        EXPECT_EQ(runningRecord(p), c.record);
    }
}

TEST(Places, ReadAfreshAtEveryCall) {
    test::FakePlatform p;
    p.env["LOCALAPPDATA"] = "C:\\A";
    EXPECT_EQ(installDir(p), "C:\\A\\Programs\\AI Quillsift");
    // Changed on the same platform object, so a folder remembered from the first call would still
    // give the path under C:\A.
    p.env["LOCALAPPDATA"] = "D:\\B";
    EXPECT_EQ(installDir(p), "D:\\B\\Programs\\AI Quillsift");
}

}  // namespace
}  // namespace aiq
