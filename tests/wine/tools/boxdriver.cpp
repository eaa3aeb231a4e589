// Finds and drives the message boxes of another program for the end-to-end tests.
//
//   boxdriver.exe find <caption> <timeout_ms>   one visible box, as a JSON line; exit 1 on timeout
//                                               ("*": of any caption)
//   boxdriver.exe press <hwnd> <id> <timeout_ms> clicks a button and waits until the box is gone
//   boxdriver.exe gone <hwnd> <timeout_ms>       waits until the box is gone
//   boxdriver.exe enter <hwnd> <timeout_ms>      presses Enter in the box and waits until it is gone
//   boxdriver.exe closeall <caption>             cancels every visible box (cleanup); prints how many
//
// The JSON is ASCII only (\u escapes), so the console code page cannot garble it.
#include <windows.h>

#include <cwchar>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Button {
    int id;
    std::wstring text;
    bool isDefault;
};

std::wstring windowText(HWND w) {
    const LRESULT n = SendMessageW(w, WM_GETTEXTLENGTH, 0, 0);
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    const LRESULT got = SendMessageW(w, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(got));
    return s;
}

std::wstring className(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

// Button labels carry mnemonics ("&Yes"); the name a test presses is without them.
std::wstring withoutMnemonic(const std::wstring& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

struct Scan {
    std::vector<Button> buttons;
    HWND iconStatic = nullptr;
};

BOOL CALLBACK visitChild(HWND child, LPARAM lp) {
    auto& scan = *reinterpret_cast<Scan*>(lp);
    const std::wstring cls = className(child);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
        scan.buttons.push_back({GetDlgCtrlID(child), withoutMnemonic(windowText(child)),
                                (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON});
    } else if (lstrcmpiW(cls.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
        scan.iconStatic = child;
    }
    return TRUE;
}

// Icon handles belong to the process that loaded them, and Wine will not read a
// foreign one; so compare what the box shows on screen with each standard icon drawn
// here over the same background.
// Paints into a memory bitmap the size of the screen and reads the pixels back.
template <class Paint>
std::vector<COLORREF> pixelsOf(int w, int h, Paint paint) {
    std::vector<COLORREF> px;
    const HDC screen = GetDC(nullptr);
    const HDC mem = CreateCompatibleDC(screen);
    const HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    const HGDIOBJ old = SelectObject(mem, bmp);
    paint(mem, screen);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px.push_back(GetPixel(mem, x, y));
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return px;
}

std::vector<COLORREF> screenPixels(const RECT& r) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    return pixelsOf(w, h, [&](HDC mem, HDC screen) { BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY); });
}

std::vector<COLORREF> iconPixels(HICON icon, int w, int h, COLORREF background) {
    return pixelsOf(w, h, [&](HDC mem, HDC) {
        const HBRUSH brush = CreateSolidBrush(background);
        const RECT all{0, 0, w, h};
        FillRect(mem, &all, brush);
        DeleteObject(brush);
        DrawIconEx(mem, 0, 0, icon, w, h, 0, nullptr, DI_NORMAL);
    });
}

const char* iconName(HWND iconStatic) {
    if (!iconStatic || !SendMessageW(iconStatic, STM_GETICON, 0, 0)) return "none";
    RECT r;
    GetWindowRect(iconStatic, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return "none";
    const std::vector<COLORREF> shown = screenPixels(r);
    const struct {
        LPCWSTR id;
        const char* name;
    } known[] = {{IDI_ERROR, "error"},
                 {IDI_QUESTION, "question"},
                 {IDI_WARNING, "warning"},
                 {IDI_INFORMATION, "information"}};
    const char* best = "unknown";
    size_t bestMismatch = shown.size() / 20 + 1;  // a match must agree on 95% of the pixels
    for (const auto& k : known) {
        const std::vector<COLORREF> drawn = iconPixels(LoadIconW(nullptr, k.id), w, h, shown.front());
        size_t mismatch = 0;
        for (size_t i = 0; i < shown.size(); ++i) mismatch += shown[i] != drawn[i];
        if (mismatch < bestMismatch) bestMismatch = mismatch, best = k.name;
    }
    return best;
}

void putJsonString(const std::wstring& s) {
    std::putchar('"');
    for (const wchar_t c : s) {
        if (c == L'"' || c == L'\\')
            std::printf("\\%c", static_cast<char>(c));
        else if (c >= 0x20 && c < 0x7f)
            std::putchar(static_cast<char>(c));
        else
            std::printf("\\u%04x", static_cast<unsigned>(c));
    }
    std::putchar('"');
}

struct FindState {
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK visitTop(HWND w, LPARAM lp) {
    auto& st = *reinterpret_cast<FindState*>(lp);
    // "*" takes any caption: a damaged setup may show its box under a damaged caption.
    const bool anyCaption = std::wcscmp(st.caption, L"*") == 0;
    if (!IsWindowVisible(w) || className(w) != L"#32770" || (!anyCaption && windowText(w) != st.caption)) return TRUE;
    st.found = w;
    return FALSE;
}

HWND findBox(const wchar_t* caption) {
    FindState st{caption, nullptr};
    EnumWindows(visitTop, reinterpret_cast<LPARAM>(&st));
    return st.found;
}

void report(HWND box) {
    Scan scan;
    EnumChildWindows(box, visitChild, reinterpret_cast<LPARAM>(&scan));
    // On a loaded machine the icon may not be painted yet: look again for a while.
    const char* icon = iconName(scan.iconStatic);
    for (int tries = 0; tries < 40 && std::string_view(icon) == "unknown" && IsWindow(box); ++tries) {
        Sleep(50);
        icon = iconName(scan.iconStatic);
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(box, &pid);
    const HWND textItem = GetDlgItem(box, 0xFFFF);
    std::printf("{\"hwnd\": %llu, \"pid\": %lu, \"caption\": ",
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(box)), pid);
    putJsonString(windowText(box));
    std::printf(", \"text\": ");
    if (textItem)
        putJsonString(windowText(textItem));
    else
        std::printf("null");
    std::printf(", \"icon\": \"%s\", \"topmost\": %s, \"buttons\": [", icon,
                (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) ? "true" : "false");
    for (size_t i = 0; i < scan.buttons.size(); ++i) {
        const auto& b = scan.buttons[i];
        std::printf("%s{\"id\": %d, \"text\": ", i ? ", " : "", b.id);
        putJsonString(b.text);
        std::printf(", \"default\": %s}", b.isDefault ? "true" : "false");
    }
    std::printf("]}\n");
    std::fflush(stdout);
}

bool waitGone(HWND box, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (IsWindow(box) && IsWindowVisible(box)) {
        if (GetTickCount64() >= end) return false;
        Sleep(20);
    }
    return true;
}

HWND parseHwnd(const wchar_t* s) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(_wcstoui64(s, nullptr, 10))); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring cmd = argc > 1 ? argv[1] : L"";
    if (cmd == L"find" && argc == 4) {
        const ULONGLONG end = GetTickCount64() + _wtoi(argv[3]);
        for (;;) {
            if (const HWND box = findBox(argv[2])) {
                // A box is made visible before its last paint; give it a moment to settle.
                Sleep(50);
                if (IsWindow(box)) {
                    report(box);
                    return 0;
                }
            }
            if (GetTickCount64() >= end) return 1;
            Sleep(25);
        }
    }
    if (cmd == L"press" && argc == 5) {
        const HWND box = parseHwnd(argv[2]);
        if (!IsWindow(box)) return 2;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(_wtoi(argv[3]), BN_CLICKED), 0);
        return waitGone(box, _wtoi(argv[4])) ? 0 : 1;
    }
    if (cmd == L"enter" && argc == 4) {
        // The Enter key, as a user would press it: to the box's focused control, through
        // the box's own message loop.
        const HWND box = parseHwnd(argv[2]);
        if (!IsWindow(box)) return 2;
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        const HWND target =
            GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &gui) && gui.hwndFocus ? gui.hwndFocus : box;
        PostMessageW(target, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageW(target, WM_KEYUP, VK_RETURN, 0xC01C0001);
        return waitGone(box, _wtoi(argv[3])) ? 0 : 1;
    }
    if (cmd == L"closeall" && argc == 3) {
        // IDCANCEL ends any message box, even one without a Cancel button.
        int closed = 0;
        for (HWND box; (box = findBox(argv[2])) && closed < 50; ++closed) {
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            if (!waitGone(box, 5000)) break;
        }
        std::printf("%d\n", closed);
        return 0;
    }
    if (cmd == L"gone" && argc == 4) return waitGone(parseHwnd(argv[2]), _wtoi(argv[3])) ? 0 : 1;
    std::fprintf(stderr, "usage: boxdriver find <caption> <ms> | press <hwnd> <id> <ms> | gone <hwnd> <ms> | enter <hwnd> <ms> | closeall <caption>\n");
    return 3;
}
