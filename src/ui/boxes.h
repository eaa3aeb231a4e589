// Every message box of the program, in one table: its number, its fixed text (or the
// pieces the flow joins) and the style the caller passes; msg adds MB_TOPMOST.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "product.h"
#include "ui/msg.h"

namespace aiq::boxes {

// Numbered as the README shows them.
enum class BoxId : int {
    confirmInstall = 1,
    folderFailed,
    copyFailed,
    desktopQuestion,
    installedOpenNow,
    stillOpen,
    confirmRemove,
    deleteSettings,
    removed,
};

struct Box {
    BoxId id;
    std::string_view name;
    std::uint32_t style;
    // The whole text; box 1: its head (see confirmInstallText); boxes 2 and 3: the head
    // that the error's text follows.
    std::string_view text;
};

// Box 1 is joined as text + [replaces] + where + folder + tail.
inline constexpr std::string_view confirmInstallReplaces = "This replaces the " AIQ_PRODUCT_NAME " already installed.\n\n";
inline constexpr std::string_view confirmInstallWhere = "It installs just for you (no administrator needed) in:\n";
inline constexpr std::string_view confirmInstallTail = "\n\n";

inline constexpr std::uint32_t okInfo = MB_OK_ | MB_ICONINFORMATION_;
inline constexpr std::uint32_t okError = MB_OK_ | MB_ICONERROR_;

inline constexpr std::array<Box, 9> table = {{
    {BoxId::confirmInstall, "confirmInstall", MB_OKCANCEL_ | MB_ICONINFORMATION_,
     "Install " AIQ_PRODUCT_NAME " " AIQ_VERSION " for Windows?\n\n"
     AIQ_PRODUCT_NAME " finds and removes " AIQ_PURPOSE ".\n\n"},
    {BoxId::folderFailed, "folderFailed", okError, "Setup couldn't create the install folder:\n"},
    {BoxId::copyFailed, "copyFailed", okError, "Setup couldn't copy " AIQ_PRODUCT_NAME ":\n"},
    {BoxId::desktopQuestion, "desktopQuestion", MB_YESNO_ | MB_ICONQUESTION_,
     "Put a " AIQ_PRODUCT_NAME " shortcut on your desktop?"},
    {BoxId::installedOpenNow, "installedOpenNow", MB_YESNO_ | MB_ICONINFORMATION_,
     AIQ_PRODUCT_NAME " is installed.\n\n"
     "Find it in the Start menu, or right-click an image, text file or Word document in File "
     "Explorer and choose \xE2\x80\x9C" "Check with " AIQ_PRODUCT_NAME "\xE2\x80\x9D (on Windows 11, under "
     "\xE2\x80\x9CShow more options\xE2\x80\x9D).\n\n"
     "Open " AIQ_PRODUCT_NAME " now?"},
    {BoxId::stillOpen, "stillOpen", MB_OKCANCEL_ | MB_ICONWARNING_,
     AIQ_PRODUCT_NAME " is open. Close the " AIQ_PRODUCT_NAME " window, then click OK."},
    {BoxId::confirmRemove, "confirmRemove", MB_OKCANCEL_ | MB_ICONQUESTION_,
     "Remove " AIQ_PRODUCT_NAME " from this PC?\n\nFiles you cleaned stay as they are."},
    // No is the default: deleting the settings cannot be undone.
    {BoxId::deleteSettings, "deleteSettings", MB_YESNO_ | MB_ICONQUESTION_ | MB_DEFBUTTON2_,
     "Delete your " AIQ_PRODUCT_NAME " settings too?\n\nYes = delete them\nNo = keep them (recommended)"},
    {BoxId::removed, "removed", okInfo, AIQ_PRODUCT_NAME " has been removed. Thank you for using it!"},
}};

constexpr const Box& box(BoxId id) { return table[static_cast<std::size_t>(id) - 1]; }

// Box 1's text; replacing: an installation is already there.
std::string confirmInstallText(bool replacing, std::string_view folder);
// Box 2 or 3: its head, then the error's text.
std::string failureText(BoxId id, std::string_view error);

// Shows a box with its fixed text, or with the text given, in its style; the answer.
// Every box waits for its answer, silent runs included, so a line in the trace says so
// first: whoever watches a deployment that seems to hang can tell why.
int show(Platform& platform, BoxId id);
int show(Platform& platform, BoxId id, std::string_view text);
// The same for a box after which the run ends, the line naming the exit code that follows.
int showThenExit(Platform& platform, BoxId id, std::string_view text, ExitCode exit);

}  // namespace aiq::boxes
