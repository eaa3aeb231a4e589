/*
 * Checks how a message box request reaches the platform and pins the wording of the boxes. The
 * tests of msg build a fresh fake platform for each case, script the answer where it matters, call
 * msg and read back what the fake recorded. The conversion test calls toUtf16 alone. The box tests
 * need no platform: one compares the table with a literal copy, the other builds on the table's
 * own opening text.
 */
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "text/utf16.h"
#include "ui/boxes.h"
#include "ui/msg.h"

namespace aiq::test {
namespace {

// Walks the whole table, so a box added there is covered without a change here. The style
// comparison is exact: a lost flag fails, and so does an extra one besides MB_TOPMOST_.
TEST(Msg, EveryStyleGetsTheCaptionAndTopMost) {
    for (const boxes::Box& b : boxes::table) {
        FakePlatform p;
        msg(p, "text", b.style);
        // An ASSERT leaves the test at once, so boxes[0] is read only when exactly one box was
        // recorded.
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].style, b.style | MB_TOPMOST_) << b.name;
        EXPECT_EQ(p.boxes[0].caption, "AI Quillsift Setup");
        EXPECT_EQ(p.boxes[0].text, "text");
    }
}

// The text crosses the seam as it is; one holding a NUL as no text at all.
TEST(Msg, TextPassedOnOrNullWithANul) {
    // The length 12 counts 6 letters, the NUL and 5 letters; without it the string would end at
    // the NUL as "before". The literals are split after \x9C because a hex escape takes in every
    // hex digit that follows, and the C of "Check" is one.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"choose \xE2\x80\x9C" "Check\xE2\x80\x9D\n", "choose \xE2\x80\x9C" "Check\xE2\x80\x9D\n"},
        {"\xFF", "\xFF"},  // the adapter's conversion makes it U+FFFD
        {std::string("before\0after", 12), "<null>"},
        {std::string("\0", 1), "<null>"},
    };
    for (const auto& [text, shown] : cases) {
        FakePlatform p;
        p.answers = {IDOK_};
        EXPECT_EQ(msg(p, text, MB_OK_), IDOK_);  // a text that cannot be shown still asks
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].text, shown) << ::testing::PrintToString(text);
    }
}

// What the adapter hands to MessageBoxW and the registry: UTF-16, invalid bytes as U+FFFD.
TEST(Utf16, Conversion) {
    // The pair comes from U+1F642: less 0x10000 it is 0xF642, whose upper ten bits 0x3D give D83D
    // and whose lower ten bits 0x242 give DE42.
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"Line one\nline two", u"Line one\nline two"},
        {"choose \xE2\x80\x9C" "Check with AI Quillsift\xE2\x80\x9D", u"choose \u201CCheck with AI Quillsift\u201D"},
        {"C:\\Users\\J\xC3\xBCrgen", u"C:\\Users\\J\u00FCrgen"},
        {"\xF0\x9F\x99\x82", u"\xD83D\xDE42"},  // outside the BMP: a surrogate pair
        {"a\xFF" "b", u"a\uFFFDb"},
    };
    for (const auto& [utf8, utf16] : cases) EXPECT_EQ(toUtf16(utf8), utf16) << ::testing::PrintToString(utf8);
}

TEST(Msg, AnswerIsReturnedUnchanged) {
    // 0 is what MessageBoxW returns when it fails, and 42 and -1 stand for no button; they must
    // come back as they are, not as some default answer.
    for (int answer : {0, 1, 2, 6, 7, 42, -1}) {
        FakePlatform p;
        p.answers = {answer};
        EXPECT_EQ(msg(p, "question", MB_YESNO_ | MB_ICONQUESTION_), answer);
    }
}

// The texts and styles as the product shows them; this is the one place that pins them.
TEST(Boxes, TextsAndStyles) {
    using boxes::BoxId;
    // The rows stand in the table's order, since the loop below pairs them by index. A box added
    // to the table needs its row at the same position here.
    const struct {
        BoxId id;
        std::uint32_t style;
        std::string text;
    } want[] = {
        {BoxId::confirmInstall, MB_OKCANCEL_ | MB_ICONINFORMATION_,
         "Install AI Quillsift 1.0 for Windows?\n\nAI Quillsift finds and removes hidden code in text and images "
         "copied from ChatGPT.\n\n"},
        {BoxId::folderFailed, MB_OK_ | MB_ICONERROR_, "Setup couldn't create the install folder:\n"},
        {BoxId::copyFailed, MB_OK_ | MB_ICONERROR_, "Setup couldn't copy AI Quillsift:\n"},
        {BoxId::desktopQuestion, MB_YESNO_ | MB_ICONQUESTION_, "Put a AI Quillsift shortcut on your desktop?"},
        {BoxId::installedOpenNow, MB_YESNO_ | MB_ICONINFORMATION_,
         "AI Quillsift is installed.\n\nFind it in the Start menu, or right-click an image, text file or Word "
         "document in File Explorer and choose \u201cCheck with AI Quillsift\u201d (on Windows 11, under \u201cShow "
         "more options\u201d).\n\nOpen AI Quillsift now?"},
        {BoxId::stillOpen, MB_OKCANCEL_ | MB_ICONWARNING_,
         "AI Quillsift is open. Close the AI Quillsift window, then click OK."},
        {BoxId::confirmRemove, MB_OKCANCEL_ | MB_ICONQUESTION_,
         "Remove AI Quillsift from this PC?\n\nFiles you cleaned stay as they are."},
        {BoxId::deleteSettings, MB_YESNO_ | MB_ICONQUESTION_ | MB_DEFBUTTON2_,
         "Delete your AI Quillsift settings too?\n\nYes = delete them\nNo = keep them (recommended)"},
        {BoxId::removed, MB_OK_ | MB_ICONINFORMATION_, "AI Quillsift has been removed. Thank you for using it!"},
    };
    // Stops on a difference in length, as the loop would otherwise index past the end of the
    // table.
    ASSERT_EQ(std::size(want), boxes::table.size());
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const boxes::Box& b = boxes::table[i];
        SCOPED_TRACE(b.name);
        // Ids count from 1 in table order: entry 0 has id 1, entry 8 has id 9.
        EXPECT_EQ(static_cast<int>(b.id), static_cast<int>(i) + 1);
        // Compares addresses, so box() has to return the table's own entry and not an equal copy.
        EXPECT_EQ(&boxes::box(want[i].id), &b);
        EXPECT_EQ(b.style, want[i].style);
        EXPECT_EQ(b.text, want[i].text);
    }
}

TEST(Boxes, ComposedTexts) {
    // Taken from the table so that a change of wording fails only in the test above; this one
    // checks the order of the parts and the blank lines between them.
    const std::string head(boxes::box(boxes::BoxId::confirmInstall).text);
    const std::string where = "It installs just for you (no administrator needed) in:\n";
    EXPECT_EQ(boxes::confirmInstallText(false, "C:\\P\\AI Quillsift"), head + where + "C:\\P\\AI Quillsift\n\n");
    // With true, the paragraph about replacing goes between the opening text and the folder, and
    // nothing else changes.
    EXPECT_EQ(boxes::confirmInstallText(true, "D:\\x"),
              head + "This replaces the AI Quillsift already installed.\n\n" + where + "D:\\x\n\n");
    EXPECT_EQ(boxes::failureText(boxes::BoxId::copyFailed, "write x: full"), "Setup couldn't copy AI Quillsift:\nwrite x: full");
}

}  // namespace
}  // namespace aiq::test
