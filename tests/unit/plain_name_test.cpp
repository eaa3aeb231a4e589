// Names of the payload table: only plain file names pass, and a table with any other
// stops the install at its check of the setup file, before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "packaging/payload_copy.h"
#include "packaging/plain_name.h"
#include "packaging/setup_check.h"
#include "payload_fixture.h"

namespace aiq::test {
namespace {

TEST(PlainFileName, RefusesWhatIsNotAPlainName) {
    const std::string refused[] = {
        "", ".", "..", "..\\Read.txt", "../Read.txt", "sub\\a.txt", "sub/a.txt", "C:a.txt", "a.txt:stream",
        "C:", "\\\\server\\share\\a", "a.", "a ", "a. ", "Read Me.txt.", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b",
        std::string("a\0b", 3), "a\tb", "a\nb", "\x1F", "a\x7F",
        "CON", "con", "Nul", "PRN", "AUX", "NUL.txt", "nul.tar.gz", "CON .txt", "COM1", "com9.log", "LPT1", "lpt5.txt",
        "COM0", "LPT0", "COM\xC2\xB9", "lpt\xC2\xB3.txt", "CONIN$", "conout$.x",
    };
    for (const std::string& name : refused) EXPECT_FALSE(plainFileName(name)) << ::testing::PrintToString(name);
}

TEST(PlainFileName, PassesPlainNames) {
    const std::string plain[] = {
        "AIQuillsift.exe", "Read Me.txt", "THIRD-PARTY-NOTICES.txt", ".hidden", "a..b", "...a", "CONSOLE.txt",
        "NULL", "COM10", "LPT", "COM1x", "AUX-notes.txt", "x.CON", "caf\xC3\xA9.txt", "COM\xC2\xB9" "0",
    };
    for (const std::string& name : plain) EXPECT_TRUE(plainFileName(name)) << ::testing::PrintToString(name);
}

// The seal proves no authorship: a table forged with its CRC made again is refused for
// its names alone, whatever its bytes say.
TEST(PlainFileName, ATableWithAnyOtherNameFailsTheSetupFileCheck) {
    FakePlatform p;
    p.files[p.exe] = hostSetupFile();
    ASSERT_FALSE(checkSetupFile(p));
    const PayloadSet& real = payloadSet();
    for (const char* forged : {"..\\Read.txt", "NUL", "Read Me.txt.", "C:Read.txt"}) {
        SCOPED_TRACE(forged);
        std::vector<PayloadFile> files(real.files.begin(), real.files.end());
        files.back().name = forged;
        PayloadSet set = real;
        set.files = files;
        const Error e = checkSetupFile(p, set);
        EXPECT_EQ(e.text(), kPayloadDamaged);
    }
}

}  // namespace
}  // namespace aiq::test
