// Times the start of another program to its first message box: prints "ready" once it
// watches, then the box's window handle the moment a visible box of that caption shows.
//   firstbox.exe <caption> <timeout_ms>      exit 1 when no box showed in time
// The box driver reads the whole box before it reports; this only looks for it, so the
// moment it prints is the moment the box appeared, to within the 5 ms poll.
#include <windows.h>

#include <cstdio>

namespace {

struct Search {
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK visit(HWND w, LPARAM lp) {
    auto& search = *reinterpret_cast<Search*>(lp);
    wchar_t name[16] = {};
    wchar_t text[256] = {};
    if (!IsWindowVisible(w) || !GetClassNameW(w, name, 16) || lstrcmpW(name, L"#32770") != 0) return TRUE;
    GetWindowTextW(w, text, 256);
    if (lstrcmpW(text, search.caption) != 0) return TRUE;
    search.found = w;
    return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: firstbox <caption> <timeout_ms>\n");
        return 2;
    }
    const ULONGLONG end = GetTickCount64() + _wtoi(argv[2]);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        Search search{argv[1], nullptr};
        EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(search.found)));
            std::fflush(stdout);
            return 0;
        }
        if (GetTickCount64() >= end) return 1;
        Sleep(5);
    }
}
