#include <gtest/gtest.h>

#include "ui/boxes.h"
#include "ui/msg.h"
#include "fake_platform.h"

namespace aiq::test {
namespace {

// Keeps the UTF-16 exactly as msg handed it over, before the fake turns it back.
class WidePlatform : public FakePlatform {
public:
    std::vector<std::optional<std::u16string>> texts;
    std::vector<std::u16string> captions;
    int messageBox(const std::u16string* text, const std::u16string& caption, std::uint32_t style) override {
        texts.push_back(text ? std::optional(*text) : std::nullopt);
        captions.push_back(caption);
        return FakePlatform::messageBox(text, caption, style);
    }
};

TEST(Msg, EveryStyleGetsTheCaptionAndTopMost) {
    const std::uint32_t styles[] = {65, 16, 16, 36, 68, 49, 33, 292, 64};
    for (std::uint32_t style : styles) {
        WidePlatform p;
        msg(p, "text", style);
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].style, style | 0x40000u) << style;
        EXPECT_EQ(p.captions[0], u"AI Quillsift Setup");
        EXPECT_EQ(p.boxes[0].text, "text");
    }
}

TEST(Msg, TextConversion) {
    struct Case {
        std::string text;
        std::optional<std::u16string> wide;  // nullopt: passed as a null pointer
    };
    const Case cases[] = {
        {"", u""},
        {"Line one\nline two", u"Line one\nline two"},
        {"choose \xE2\x80\x9C" "Check with AI Quillsift\xE2\x80\x9D", u"choose \u201CCheck with AI Quillsift\u201D"},
        {"C:\\Users\\J\xC3\xBCrgen", u"C:\\Users\\J\u00FCrgen"},
        {"\xF0\x9F\x99\x82", u"\xD83D\xDE42"},  // outside the BMP: a surrogate pair
        {std::string("before\0after", 12), std::nullopt},
        {std::string("\0", 1), std::nullopt},
    };
    for (const auto& c : cases) {
        WidePlatform p;
        p.answers = {IDOK_};
        EXPECT_EQ(msg(p, c.text, MB_OK_), IDOK_);  // a text that cannot be converted still asks
        ASSERT_EQ(p.texts.size(), 1u);
        EXPECT_EQ(p.texts[0], c.wide) << ::testing::PrintToString(c.text);
        EXPECT_EQ(p.captions[0], u"AI Quillsift Setup");
        if (!c.wide) EXPECT_EQ(p.boxes[0].text, "<null>");
    }
}

TEST(Msg, AnswerIsReturnedUnchanged) {
    for (int answer : {0, 1, 2, 6, 7, 42, -1}) {
        FakePlatform p;
        p.answers = {answer};
        EXPECT_EQ(msg(p, "question", MB_YESNO_ | MB_ICONQUESTION_), answer);
    }
}

// The texts and styles as the product shows them; this is the one place that pins them.
TEST(Boxes, TextsAndStyles) {
    using boxes::BoxId;
    const struct {
        BoxId id;
        std::uint32_t style;
        std::string text;
    } want[] = {
        {BoxId::confirmInstall, 65,
         "Install AI Quillsift 1.0 for Windows?\n\nAI Quillsift finds and removes hidden code in text and images "
         "copied from ChatGPT.\n\n"},
        {BoxId::folderFailed, 16, "Setup couldn't create the install folder:\n"},
        {BoxId::copyFailed, 16, "Setup couldn't copy AI Quillsift:\n"},
        {BoxId::desktopQuestion, 36, "Put a AI Quillsift shortcut on your desktop?"},
        {BoxId::installedOpenNow, 68,
         "AI Quillsift is installed.\n\nFind it in the Start menu, or right-click an image, text file or Word "
         "document in File Explorer and choose \u201cCheck with AI Quillsift\u201d (on Windows 11, under \u201cShow "
         "more options\u201d).\n\nOpen AI Quillsift now?"},
        {BoxId::stillOpen, 49, "AI Quillsift is open. Close the AI Quillsift window, then click OK."},
        {BoxId::confirmRemove, 33, "Remove AI Quillsift from this PC?\n\nFiles you cleaned stay as they are."},
        {BoxId::deleteSettings, 292,
         "Delete your AI Quillsift settings too?\n\nYes = delete them\nNo = keep them (recommended)"},
        {BoxId::removed, 64, "AI Quillsift has been removed. Thank you for using it!"},
    };
    ASSERT_EQ(std::size(want), boxes::table.size());
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const boxes::Box& b = boxes::table[i];
        SCOPED_TRACE(b.name);
        EXPECT_EQ(static_cast<int>(b.id), static_cast<int>(i) + 1);
        EXPECT_EQ(&boxes::box(want[i].id), &b);
        EXPECT_EQ(b.style, want[i].style);
        EXPECT_EQ(b.text, want[i].text);
    }
}

TEST(Boxes, ComposedTexts) {
    const std::string head(boxes::box(boxes::BoxId::confirmInstall).text);
    const std::string where = "It installs just for you (no administrator needed) in:\n";
    EXPECT_EQ(boxes::confirmInstallText(false, "C:\\P\\AI Quillsift"), head + where + "C:\\P\\AI Quillsift\n\n");
    EXPECT_EQ(boxes::confirmInstallText(true, "D:\\x"),
              head + "This replaces the AI Quillsift already installed.\n\n" + where + "D:\\x\n\n");
    EXPECT_EQ(boxes::failureText(boxes::BoxId::copyFailed, "write x: full"), "Setup couldn't copy AI Quillsift:\nwrite x: full");
}

}  // namespace
}  // namespace aiq::test
