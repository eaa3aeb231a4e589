// Windows path text: the join used for every place, its lexical clean, and the folder
// of a path. Pure text work, the same on every platform.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace aiq {

// One backslash between components; the result is cleaned; no component: "".
std::string pathJoin(std::initializer_list<std::string_view> components);

// Lexical clean: volume kept in front, slashes to backslashes, runs of separators to one,
// "." dropped, ".." resolved (dropped after a root, kept at the start of a relative
// path), trailing separator dropped unless the result is a root, empty result "."; a
// relative result whose first part reads as a drive ("C:x") keeps ".\" in front.
std::string cleanPath(std::string_view path);

// Everything before the last separator, cleaned; "." when there is none.
std::string parentFolder(std::string_view path);

// Length of the leading drive ("C:") or UNC volume ("\\server\share"), 0 when none.
std::size_t volumeLength(std::string_view path);

}  // namespace aiq
