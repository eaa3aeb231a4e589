#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"

namespace aiq::win32 {

namespace {

// Where bytes of the loaded image lie in its file: through the section that holds them.
bool fileOffset(const unsigned char* at, std::size_t size, std::uint64_t& offset) {
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    if (!base || at < base) return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const std::uint64_t rva = static_cast<std::uint64_t>(at - base);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        const std::uint64_t start = section->VirtualAddress;
        if (rva >= start && rva + size <= start + section->SizeOfRawData) {
            offset = section->PointerToRawData + (rva - start);
            return true;
        }
    }
    return false;
}

bool readFromFile(const std::wstring& path, std::uint64_t offset, unsigned char* out, std::size_t size) {
    FileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h) return false;
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(h.get(), out + done, want, &got, &at) || got == 0) return false;
        done += got;
    }
    return true;
}

}  // namespace

// The running program's file cannot change while it runs; should it still not read, the
// mapping gives the same bytes at the cost of memory.
void Win32Platform::copyFromImage(std::span<const unsigned char> bytes, unsigned char* out) {
    std::uint64_t offset = 0;
    if (bytes.empty()) return;
    if (fileOffset(bytes.data(), bytes.size(), offset) &&
        readFromFile(wide(exePath().value), offset, out, bytes.size()))
        return;
    std::memcpy(out, bytes.data(), bytes.size());
}

}  // namespace aiq::win32
