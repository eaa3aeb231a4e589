// Small file and text helpers of the sample application.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace sampleapp {

std::wstring widen(std::string_view utf8);
std::wstring env(const wchar_t* name);
// False when the file is missing, unreadable or larger than limit.
bool readWhole(const std::wstring& path, std::string& out, std::size_t limit);
bool writeWhole(const std::wstring& path, std::string_view bytes);

}  // namespace sampleapp
