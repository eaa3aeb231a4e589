// Every message box of the program: its text (or the pieces the flow joins) and the
// style the caller passes; msg adds MB_TOPMOST.
#pragma once

#include <cstdint>
#include <string_view>

#include "product.h"
#include "ui/msg.h"

namespace aiq::boxes {

// 1: install confirmation, joined as head + [replaces] + installsIn + folder + tail
inline constexpr std::string_view confirmInstallHead =
    "Install " AIQ_PRODUCT_NAME " " AIQ_VERSION " for Windows?\n\n"
    AIQ_PRODUCT_NAME " finds and removes hidden code in text and images copied from ChatGPT.\n\n";
inline constexpr std::string_view confirmInstallReplaces =
    "This replaces the " AIQ_PRODUCT_NAME " already installed.\n\n";
inline constexpr std::string_view confirmInstallWhere =
    "It installs just for you (no administrator needed) in:\n";
inline constexpr std::string_view confirmInstallTail = "\n\n";
inline constexpr std::uint32_t confirmInstallStyle = MB_OKCANCEL_ | MB_ICONINFORMATION_;  // 65

// 2: install folder not created; the error's text follows
inline constexpr std::string_view folderFailed = "Setup couldn't create the install folder:\n";
inline constexpr std::uint32_t folderFailedStyle = MB_OK_ | MB_ICONERROR_;  // 16

// 3: payload not copied; the error's text follows
inline constexpr std::string_view copyFailed = "Setup couldn't copy " AIQ_PRODUCT_NAME ":\n";
inline constexpr std::uint32_t copyFailedStyle = MB_OK_ | MB_ICONERROR_;  // 16

// 4
inline constexpr std::string_view desktopQuestion = "Put a " AIQ_PRODUCT_NAME " shortcut on your desktop?";
inline constexpr std::uint32_t desktopQuestionStyle = MB_YESNO_ | MB_ICONQUESTION_;  // 36

// 5
inline constexpr std::string_view installedOpenNow =
    AIQ_PRODUCT_NAME " is installed.\n\n"
    "Find it in the Start menu, or right-click an image, text file or Word document in File "
    "Explorer and choose \xE2\x80\x9C" "Check with " AIQ_PRODUCT_NAME "\xE2\x80\x9D (on Windows 11, under "
    "\xE2\x80\x9CShow more options\xE2\x80\x9D).\n\n"
    "Open " AIQ_PRODUCT_NAME " now?";
inline constexpr std::uint32_t installedOpenNowStyle = MB_YESNO_ | MB_ICONINFORMATION_;  // 68

// 6
inline constexpr std::string_view stillOpen =
    AIQ_PRODUCT_NAME " is open. Close the " AIQ_PRODUCT_NAME " window, then click OK.";
inline constexpr std::uint32_t stillOpenStyle = MB_OKCANCEL_ | MB_ICONWARNING_;  // 49

// 7
inline constexpr std::string_view confirmRemove =
    "Remove " AIQ_PRODUCT_NAME " from this PC?\n\nFiles you cleaned stay as they are.";
inline constexpr std::uint32_t confirmRemoveStyle = MB_OKCANCEL_ | MB_ICONQUESTION_;  // 33

// 8
inline constexpr std::string_view deleteSettings =
    "Delete your " AIQ_PRODUCT_NAME " settings too?\n\nYes = delete them\nNo = keep them (recommended)";
inline constexpr std::uint32_t deleteSettingsStyle = MB_YESNO_ | MB_ICONQUESTION_ | MB_DEFBUTTON2_;  // 292

// 9
inline constexpr std::string_view removed = AIQ_PRODUCT_NAME " has been removed. Thank you for using it!";
inline constexpr std::uint32_t removedStyle = MB_OK_ | MB_ICONINFORMATION_;  // 64

}  // namespace aiq::boxes
