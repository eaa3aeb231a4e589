// Output of the test tools: raw bytes to standard output, no console code page involved.
#pragma once

#include <windows.h>

#include <string>

inline void print(const std::string& s) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
}
