// Every message box of the program: its text (or the pieces the flow joins) and the
// style the caller passes; msg adds MB_TOPMOST.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/msg.h"

namespace aiq::boxes {

// 1: install confirmation, joined as head + [replaces] + installsIn + folder + tail
inline constexpr std::string_view confirmInstallHead =
    "Install AI Quillsift 1.0 for Windows?\n\n"
    "AI Quillsift finds and removes hidden code in text and images copied from ChatGPT.\n\n";
inline constexpr std::string_view confirmInstallReplaces =
    "This replaces the AI Quillsift already installed.\n\n";
inline constexpr std::string_view confirmInstallWhere =
    "It installs just for you (no administrator needed) in:\n";
inline constexpr std::string_view confirmInstallTail = "\n\n";
inline constexpr std::uint32_t confirmInstallStyle = MB_OKCANCEL_ | MB_ICONINFORMATION_;  // 65

// 2: install folder not created; the error's text follows
inline constexpr std::string_view folderFailed = "Setup couldn't create the install folder:\n";
inline constexpr std::uint32_t folderFailedStyle = MB_OK_ | MB_ICONERROR_;  // 16

// 3: payload not copied; the error's text follows
inline constexpr std::string_view copyFailed = "Setup couldn't copy AI Quillsift:\n";
inline constexpr std::uint32_t copyFailedStyle = MB_OK_ | MB_ICONERROR_;  // 16

// 4
inline constexpr std::string_view desktopQuestion = "Put a AI Quillsift shortcut on your desktop?";
inline constexpr std::uint32_t desktopQuestionStyle = MB_YESNO_ | MB_ICONQUESTION_;  // 36

// 5
inline constexpr std::string_view installedOpenNow =
    "AI Quillsift is installed.\n\n"
    "Find it in the Start menu, or right-click an image, text file or Word document in File "
    "Explorer and choose \xE2\x80\x9C" "Check with AI Quillsift\xE2\x80\x9D (on Windows 11, under "
    "\xE2\x80\x9CShow more options\xE2\x80\x9D).\n\n"
    "Open AI Quillsift now?";
inline constexpr std::uint32_t installedOpenNowStyle = MB_YESNO_ | MB_ICONINFORMATION_;  // 68

// 6
inline constexpr std::string_view stillOpen =
    "AI Quillsift is open. Close the AI Quillsift window, then click OK.";
inline constexpr std::uint32_t stillOpenStyle = MB_OKCANCEL_ | MB_ICONWARNING_;  // 49

// 7
inline constexpr std::string_view confirmRemove =
    "Remove AI Quillsift from this PC?\n\nFiles you cleaned stay as they are.";
inline constexpr std::uint32_t confirmRemoveStyle = MB_OKCANCEL_ | MB_ICONQUESTION_;  // 33

// 8
inline constexpr std::string_view deleteSettings =
    "Delete your AI Quillsift settings too?\n\nYes = delete them\nNo = keep them (recommended)";
inline constexpr std::uint32_t deleteSettingsStyle = MB_YESNO_ | MB_ICONQUESTION_ | MB_DEFBUTTON2_;  // 292

// 9
inline constexpr std::string_view removed = "AI Quillsift has been removed. Thank you for using it!";
inline constexpr std::uint32_t removedStyle = MB_OK_ | MB_ICONINFORMATION_;  // 64

}  // namespace aiq::boxes
