// Windows path text: the join used for every place, its lexical clean, and the folder
// of a path. Pure text work, the same on every platform.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace aiq {

// Windows takes either slash between path elements.
constexpr bool isSep(char c) { return c == '\\' || c == '/'; }

// One backslash between components; the result is cleaned; no component: "".
std::string pathJoin(std::initializer_list<std::string_view> components);

// Lexical clean: volume kept in front, slashes to backslashes, runs of separators to one,
// "." dropped, ".." resolved (dropped after a root, kept at the start of a relative
// path), trailing separator dropped unless the result is a root, empty result "."; a
// relative result whose first part reads as a drive ("C:x") keeps ".\" in front.
std::string cleanPath(std::string_view path);

// Everything before the last separator, cleaned; "." when there is none.
std::string parentFolder(std::string_view path);

// A path that means the same whatever the current folder is: a drive and its root
// ("C:\\x") or a UNC share.
bool isAbsolutePath(std::string_view path);

// The path as Windows resolves it against a current folder: "x" and "..\\x" below it,
// "\\x" on its volume, "D:x" below it on the same drive and at the root of another
// (whose own current folder is not known); cleaned.
std::string absolutePath(std::string_view path, std::string_view current);

// Length of the leading drive ("C:") or UNC volume ("\\server\share"), 0 when none.
std::size_t volumeLength(std::string_view path);

// The last element of a path, after the last backslash or slash.
std::string fileNameOf(std::string_view path);

}  // namespace aiq
