// Shows one of the program's message boxes through the real msg and Win32 adapter and
// exits with the answer, for the end-to-end tests of the boxes.
//
//   boxshow.exe <1..9>   the box of that number (1-3 with a plausible full text)
//   boxshow.exe 1r       box 1 as shown over an existing installation
//   boxshow.exe nul      a text holding a NUL, with box 1's style
#include <string>
#include <string_view>

#include "win32/win32_platform.h"
#include "ui/boxes.h"
#include "ui/msg.h"

namespace {

constexpr std::string_view sampleDir = "C:\\users\\t\\AppData\\Local\\Programs\\AI Quillsift";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    namespace b = aiq::boxes;
    using b::BoxId;
    const std::wstring which = argc > 1 ? argv[1] : L"";
    std::string text;
    std::uint32_t style = b::box(BoxId::confirmInstall).style;
    if (which == L"1" || which == L"1r") {
        text = b::confirmInstallText(which == L"1r", sampleDir);
    } else if (which == L"2") {
        text = b::failureText(BoxId::folderFailed, "mkdir " + std::string(sampleDir) + ": Access denied.");
        style = b::box(BoxId::folderFailed).style;
    } else if (which == L"3") {
        text = b::failureText(BoxId::copyFailed, "write " + std::string(sampleDir) +
                                                     "\\AIQuillsift.exe.new: There is not enough space on the disk.");
        style = b::box(BoxId::copyFailed).style;
    } else if (which.size() == 1 && which[0] >= L'4' && which[0] <= L'9') {
        const b::Box& box = b::table[which[0] - L'1'];
        text = box.text;
        style = box.style;
    } else if (which == L"nul") {
        text = std::string("before", 6) + '\0' + "after";
    } else {
        return 100;
    }
    aiq::win32::Win32Platform platform;
    return aiq::msg(platform, text, style);
}
