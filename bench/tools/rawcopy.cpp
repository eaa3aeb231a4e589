// Copies files into a folder in parts of 1 MiB, one thread, nothing else: the time a
// Windows program takes to write these bytes, the bound for a setup that writes them.
//   rawcopy.exe <folder> <file>...
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    static char buffer[1 << 20];
    for (int i = 2; i < argc; ++i) {
        std::wstring from = argv[i];
        std::wstring to = std::wstring(argv[1]) + L"\\" + from.substr(from.find_last_of(L"\\/") + 1);
        HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return 1;
        DWORD got = 0, put = 0;
        while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0)
            if (!WriteFile(out, buffer, got, &put, nullptr) || put != got) return 1;
        CloseHandle(in);
        if (!CloseHandle(out)) return 1;
    }
    return 0;
}
