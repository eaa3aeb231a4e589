/*
 * Each file system call here answers at once without touching the disk. Queries answer as if
 * nothing were there, even sameFile for two equal paths. Calls that return an Error name the
 * operation and the first path; removeTree and walk return nothing, so their callers get no sign.
 */
#include <windows.h>

#include "platform/win32/win32_platform.h"

// TODO(payload): file system operations.
namespace aiq::win32 {
PathKind Win32Platform::pathKind(const std::string&) { return PathKind::none; }
Error Win32Platform::makeFolder(const std::string& p) { return "mkdir " + p + ": not implemented"; }
std::optional<std::vector<char>> Win32Platform::readFile(const std::string&) { return std::nullopt; }
Error Win32Platform::writeFile(const std::string& p, std::span<const char>) { return "open " + p + ": not implemented"; }
Error Win32Platform::renameReplace(const std::string& f, const std::string&) { return "rename " + f + ": not implemented"; }
Error Win32Platform::removeFile(const std::string& p) { return "remove " + p + ": not implemented"; }
void Win32Platform::removeTree(const std::string&) {}
void Win32Platform::walk(const std::string&, const std::function<void(const WalkEntry&)>&) {}
bool Win32Platform::sameFile(const std::string&, const std::string&) { return false; }
}  // namespace aiq::win32
