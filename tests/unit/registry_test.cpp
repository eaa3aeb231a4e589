/*
 * Checks the registry side of the installer against FakePlatform, which keeps written keys in
 * registry and records writes, deletes and the shell notification as lines in log. The tests climb
 * from one value turned into a type and bytes, through regSet and regDelete on a single key, to
 * the full set of entries that writeRegistryEntries makes and removeRegistryEntries takes away.
 * The layout tests mostly start from installed(), whose folder size is known, and hand the result
 * of dirSizeKB to the writer. Log comparisons are exact, so a test that writes entries as
 * preparation clears the log before it checks a removal.
 */
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "packaging/payload_copy.h"
#include "platform/registry_bytes.h"
#include "shell/registry_entries.h"
#include "shell/registry_writer.h"

namespace aiq {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Type 1 is REG_SZ and type 4 is REG_DWORD. Text becomes UTF-16LE with a two-byte terminator, so
// "1.0" takes 8 bytes and empty text still takes 2. Integers keep their low 32 bits, low byte
// first: 0x100000005 gives 5, and -1 gives four FF bytes.
TEST(RegValueForm, Table) {
    struct Case {
        const char* label;
        RegData data;
        std::uint32_t type;
        Bytes bytes;
    };
    const Case cases[] = {
        {"text 1.0", std::string("1.0"), 1, {0x31, 0, 0x2E, 0, 0x30, 0, 0, 0}},
        {"empty text", std::string(), 1, {0, 0}},
        {"non-BMP", std::string("\xF0\x9F\x98\x80"), 1, {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        {"invalid byte", std::string("\xFF"), 1, {0xFD, 0xFF, 0, 0}},
        {"BMP above Latin-1", std::string("\xE2\x82\xAC"), 1, {0xAC, 0x20, 0, 0}},
        {"integer 1", std::int64_t{1}, 4, {1, 0, 0, 0}},
        {"2^32+5", std::int64_t{0x100000005}, 4, {5, 0, 0, 0}},
        {"-1", std::int64_t{-1}, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"byte order", std::int64_t{0x12345678}, 4, {0x78, 0x56, 0x34, 0x12}},
    };
    for (const auto& c : cases) {
        // The two conversion steps are chained here, so a wrong byte can come from either:
        // toRegValue builds the named value and registryBytes lays it out for the registry.
        const RegValue v = toRegValue("N", c.data);
        EXPECT_EQ(v.name, std::string("N")) << c.label;
        const RegistryBytes form = registryBytes(v);
        EXPECT_EQ(form.type, c.type) << c.label;
        EXPECT_EQ(form.data, c.bytes) << c.label;
    }
}

TEST(RegSet, EmptyNameSelectsDefaultValue) {
    test::FakePlatform p;
    // An Error converts to true when something failed, so ASSERT_FALSE around regSet means the
    // write succeeded.
    ASSERT_FALSE(regSet(p, "Software\\X", {{"", std::string("a")}, {"Icon", std::string("b")}}));
    const auto& key = p.registry.at("Software\\X");
    ASSERT_EQ(key.size(), 2u);
    // The fake files the default value under "", but the value itself must carry no name at all,
    // not an empty one.
    EXPECT_FALSE(key.at("").name.has_value());
    EXPECT_EQ(key.at("Icon").name, std::string("Icon"));
}

// The key's existence is an effect of its own, so an empty list must still lead to exactly one
// write call.
TEST(RegSet, EmptyValueSetStillCreatesKey) {
    test::FakePlatform p;
    EXPECT_FALSE(regSet(p, "Software\\Empty", {}));
    EXPECT_EQ(p.log, std::vector<std::string>{"regWrite Software\\Empty"});
}

TEST(RegSet, FailedCreationCarriesStatus) {
    test::FakePlatform p;
    p.regCreateStatus["Software\\Denied"] = 5;
    const Error e = regSet(p, "Software\\Denied", {{"A", std::int64_t{1}}});
    // The status set for the key's creation must come back unchanged as the error's code.
    EXPECT_EQ(e.code(), 5u);
    EXPECT_FALSE(p.registry.count("Software\\Denied"));
}

TEST(RegSetAndDelete, UnusableSubkeyMakesNoCall) {
    // The length is explicit because a string built from the literal alone would stop at the NUL.
    // An API that takes NUL-terminated text would read these 10 characters as "Software", a far
    // wider key than the one asked for.
    const std::string withNul("Software\0X", 10);
    for (const std::string& subkey : {std::string(), withNul}) {
        test::FakePlatform p;
        EXPECT_TRUE(regSet(p, subkey, {{"A", std::int64_t{1}}}));
        EXPECT_TRUE(regDelete(p, subkey));
        EXPECT_TRUE(p.log.empty()) << "subkey size " << subkey.size();
    }
}

TEST(RegDelete, RemovesSubtreeAndAbsentKeyIsQuiet) {
    test::FakePlatform p;
    ASSERT_FALSE(regSet(p, "Software\\A\\shell\\V", {{"", std::string("x")}}));
    ASSERT_FALSE(regSet(p, "Software\\A\\shell\\V\\command", {{"", std::string("y")}}));
    EXPECT_FALSE(regDelete(p, "Software\\A\\shell\\V"));
    // The repeated delete finds nothing and must still report success, which lets a removal be run
    // again.
    EXPECT_FALSE(regDelete(p, "Software\\A\\shell\\V"));
    EXPECT_TRUE(p.registry.empty());
}

// --- the layout

constexpr const char* dir = "C:\\Users\\O'Neil\\AppData\\Local\\Programs\\AI Quillsift";
// Has to begin with the same text as dir, or installed() would put the program outside the folder
// being measured.
constexpr const char* appExe = "C:\\Users\\O'Neil\\AppData\\Local\\Programs\\AI Quillsift\\AIQuillsift.exe";

// A value of the wrong type fails the test but returns empty text, so the remaining checks still
// run instead of std::get throwing.
std::string text(const RegValue& v) {
    EXPECT_TRUE(std::holds_alternative<std::string>(v.data));
    return std::holds_alternative<std::string>(v.data) ? std::get<std::string>(v.data) : std::string();
}

std::uint32_t dword(const RegValue& v) {
    EXPECT_TRUE(std::holds_alternative<std::uint32_t>(v.data));
    return std::holds_alternative<std::uint32_t>(v.data) ? std::get<std::uint32_t>(v.data) : 0;
}

// An installed folder of 3000 + 1200 + 100 bytes: 4 KiB rounded down.
test::FakePlatform installed() {
    test::FakePlatform p;
    p.folders.insert(dir);
    p.files[appExe] = std::string(3000, 'x');
    p.files[std::string(dir) + "\\Uninstall AI Quillsift.exe"] = std::string(1200, 'x');
    p.files[std::string(dir) + "\\Read Me.txt"] = std::string(100, 'x');
    return p;
}

TEST(RegistryEntries, UninstallEntryValues) {
    test::FakePlatform p = installed();
    writeRegistryEntries(p, dir, dirSizeKB(p, dir));
    const auto& key = p.registry.at("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AIQuillsift");
    // Nine texts and three numbers. The exact count also catches a value that was added without
    // being checked here.
    ASSERT_EQ(key.size(), 12u);
    const std::string uninstaller = std::string(dir) + "\\Uninstall AI Quillsift.exe";
    // Both uninstall commands quote the path because it contains spaces, and /S stays outside the
    // quotes as a separate argument. The icon path is unquoted and ends in the icon index.
    const std::map<std::string, std::string> texts = {
        {"DisplayName", "AI Quillsift"},
        {"DisplayVersion", "1.0"},
        {"Publisher", "Venmoor (Ostrel)"},
        {"DisplayIcon", std::string(appExe) + ",0"},
        {"InstallLocation", dir},
        {"UninstallString", "\"" + uninstaller + "\""},
        {"QuietUninstallString", "\"" + uninstaller + "\" /S"},
        {"URLInfoAbout", AIQ_PRODUCT_URL},
        {"HelpLink", AIQ_PRODUCT_URL},
    };
    for (const auto& [name, want] : texts) EXPECT_EQ(text(key.at(name)), want) << name;
    EXPECT_EQ(dword(key.at("NoModify")), 1u);
    EXPECT_EQ(dword(key.at("NoRepair")), 1u);
    // 4300 / 1024 is 4.2, hence 4. Rounding each file down separately would give 2 + 1 + 0 = 3, so
    // the bytes must be added up before the division.
    EXPECT_EQ(dword(key.at("EstimatedSize")), 4u);
}

TEST(RegistryEntries, ThirteenWritesInOrderThenOneNotification) {
    test::FakePlatform p = installed();
    writeRegistryEntries(p, dir, dirSizeKB(p, dir));
    // One uninstall key plus two keys for each of these six targets makes the thirteen writes.
    const char* const targets[] = {"image", "text", ".docx", ".md", ".html", ".webp"};
    std::vector<std::string> want = {"regWrite Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AIQuillsift"};
    for (const char* t : targets) {
        const std::string verb = std::string("Software\\Classes\\SystemFileAssociations\\") + t + "\\shell\\AIQuillsift";
        want.push_back("regWrite " + verb);
        want.push_back("regWrite " + verb + "\\command");
    }
    // The notification comes last so that the shell is told only once the entries are in place.
    want.push_back("notify");
    EXPECT_EQ(p.log, want);

    for (const char* t : targets) {
        const std::string verb = std::string("Software\\Classes\\SystemFileAssociations\\") + t + "\\shell\\AIQuillsift";
        const auto& v = p.registry.at(verb);
        ASSERT_EQ(v.size(), 2u) << verb;
        EXPECT_EQ(text(v.at("")), "Check with AI Quillsift");
        EXPECT_EQ(text(v.at("Icon")), std::string(appExe) + ",0");
        const auto& c = p.registry.at(verb + "\\command");
        ASSERT_EQ(c.size(), 1u);
        // The quotes around %1 keep a file path with spaces together as one argument.
        EXPECT_EQ(text(c.at("")), "\"" + std::string(appExe) + "\" \"%1\"");
    }
}

TEST(RegistryEntries, FailingKeyDoesNotStopTheOthers) {
    test::FakePlatform p = installed();
    p.regCreateStatus["Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AIQuillsift"] = 5;
    p.regCreateStatus["Software\\Classes\\SystemFileAssociations\\.md\\shell\\AIQuillsift"] = 5;
    writeRegistryEntries(p, dir, dirSizeKB(p, dir));
    // Two of the thirteen keys are refused. The log still has 14 lines because refused writes are
    // recorded too, and the notification follows them.
    EXPECT_EQ(p.registry.size(), 11u);
    // The command key is written even though creating its parent key was refused.
    EXPECT_TRUE(p.registry.count("Software\\Classes\\SystemFileAssociations\\.md\\shell\\AIQuillsift\\command"));
    EXPECT_EQ(p.log.size(), 14u);
    EXPECT_EQ(p.notifications, 1);
}

TEST(RegistryEntries, MissingFolderMeasuresZero) {
    test::FakePlatform p;
    writeRegistryEntries(p, dir, dirSizeKB(p, dir));
    // A folder that isn't there counts as size 0, and the value is still written.
    EXPECT_EQ(dword(p.registry.at(std::string(uninstallKey)).at("EstimatedSize")), 0u);
}

TEST(RegistryEntries, RemovalDeletesSevenTreesThenNotifiesEvenTwice) {
    test::FakePlatform p = installed();
    writeRegistryEntries(p, dir, dirSizeKB(p, dir));
    // Put straight into the fake, beside the installer's own verb under .md, to show that removal
    // deletes its own key and not the shared parent.
    p.registry["Software\\Classes\\SystemFileAssociations\\.md\\shell\\Other"][""] = toRegValue("", std::string("keep"));
    p.log.clear();
    p.notifications = 0;

    removeRegistryEntries(p);
    // Seven deletes are enough for thirteen keys, since each verb's command key goes with its
    // tree.
    std::vector<std::string> want = {"regDelete Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AIQuillsift"};
    for (const char* t : {"image", "text", ".docx", ".md", ".html", ".webp"})
        want.push_back(std::string("regDelete Software\\Classes\\SystemFileAssociations\\") + t + "\\shell\\AIQuillsift");
    want.push_back("notify");
    EXPECT_EQ(p.log, want);
    ASSERT_EQ(p.registry.size(), 1u);  // another program's verb stays
    EXPECT_TRUE(p.registry.count("Software\\Classes\\SystemFileAssociations\\.md\\shell\\Other"));

    p.log.clear();
    removeRegistryEntries(p);
    // The second removal makes the same calls although the keys are already gone: it doesn't look
    // first, and absent keys don't stop it.
    EXPECT_EQ(p.log, want);
    EXPECT_EQ(p.notifications, 2);
}

}  // namespace
}  // namespace aiq
