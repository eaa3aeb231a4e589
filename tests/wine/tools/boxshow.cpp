// Shows one of the program's message boxes through the real msg and Win32 adapter and
// exits with the answer, for the end-to-end tests of the boxes.
//
//   boxshow.exe <1..9>   the box of that number (1-3 with a plausible full text)
//   boxshow.exe 1r       box 1 as shown over an existing installation
//   boxshow.exe nul      a text holding a NUL, with box 1's style
#include <string>
#include <string_view>

#include "ui/boxes.h"
#include "ui/msg.h"
#include "platform/win32/win32_platform.h"

namespace {

constexpr std::string_view sampleDir = "C:\\users\\t\\AppData\\Local\\Programs\\AI Quillsift";

std::string confirmation(bool replacing) {
    std::string text(aiq::boxes::confirmInstallHead);
    if (replacing) text += aiq::boxes::confirmInstallReplaces;
    text += aiq::boxes::confirmInstallWhere;
    text += sampleDir;
    text += aiq::boxes::confirmInstallTail;
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    namespace b = aiq::boxes;
    const std::wstring which = argc > 1 ? argv[1] : L"";
    std::string text;
    std::uint32_t style = 0;
    if (which == L"1" || which == L"1r") {
        text = confirmation(which == L"1r");
        style = b::confirmInstallStyle;
    } else if (which == L"2") {
        text = std::string(b::folderFailed) + "mkdir " + std::string(sampleDir) + ": Access denied.";
        style = b::folderFailedStyle;
    } else if (which == L"3") {
        text = std::string(b::copyFailed) + "write " + std::string(sampleDir) +
               "\\AIQuillsift.exe.new: There is not enough space on the disk.";
        style = b::copyFailedStyle;
    } else if (which == L"4") {
        text = b::desktopQuestion, style = b::desktopQuestionStyle;
    } else if (which == L"5") {
        text = b::installedOpenNow, style = b::installedOpenNowStyle;
    } else if (which == L"6") {
        text = b::stillOpen, style = b::stillOpenStyle;
    } else if (which == L"7") {
        text = b::confirmRemove, style = b::confirmRemoveStyle;
    } else if (which == L"8") {
        text = b::deleteSettings, style = b::deleteSettingsStyle;
    } else if (which == L"9") {
        text = b::removed, style = b::removedStyle;
    } else if (which == L"nul") {
        text = std::string("before", 6) + '\0' + "after";
        style = b::confirmInstallStyle;
    } else {
        return 100;
    }
    aiq::win32::Win32Platform platform;
    return aiq::msg(platform, text, style);
}
