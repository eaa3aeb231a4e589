/*
 * Shows one window filled by a read-only text box and runs its message loop until the window is
 * destroyed. The text is put together once, before the box is created, from the file's path, its
 * first lines and the outcome of opening the endpoint. runWindow and windowProc share only the
 * box's handle, through which resizing the window resizes the box.
 */
#include "window.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "files.h"

namespace sampleapp {
namespace {

constexpr wchar_t windowClass[] = L"AIQuillsiftSample";
constexpr wchar_t windowTitle[] = L"AI Quillsift";
constexpr std::size_t maxShownFile = 64 * 1024;
constexpr int maxShownLines = 20;

// First lines of a small text file (UTF-8, or UTF-16 with its byte-order mark); empty
// when the file is large, binary or unreadable.
std::wstring firstLines(const std::wstring& path) {
    std::string bytes;
    if (!readWhole(path, bytes, maxShownFile)) return {};
    std::wstring text;
    // Tested before the search for zero bytes, which UTF-16 text normally contains. wchar_t has 16
    // bits on Windows, so the units are copied as they are; an odd last byte is dropped, so 7
    // bytes give (7 - 2) / 2 = 2 units.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    } else {
        if (bytes.find('\0') != std::string::npos) return {};
        std::string_view view(bytes);
        if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
        // A strict trial conversion, because widen does not ask for invalid bytes to be refused.
        // An empty view skips it, as a result of 0 would look like an error.
        if (!view.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, view.data(),
                                                 static_cast<int>(view.size()), nullptr, 0) == 0)
            return {};
        text = widen(view);
    }
    std::wstring shown;
    int lines = 0;
    for (std::size_t i = 0; i < text.size() && lines < maxShownLines; ++i) {
        // Dropping each carriage return and writing a pair for each line feed gives both line-end
        // styles the pairs the edit control needs.
        if (text[i] == L'\r') continue;
        if (text[i] == L'\n') {
            shown += L"\r\n";
            ++lines;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

std::wstring windowText(const wchar_t* file, const EndpointInfo& endpoint) {
    std::wstring text = L"AI Quillsift \u2014 sample application\r\n"
                        L"A stand-in for the real program, used to build and test its setup.\r\n\r\n";
    if (file) {
        text += L"File: ";
        text += file;
        text += L"\r\n";
        const std::wstring lines = firstLines(file);
        if (!lines.empty()) text += L"\r\nFirst lines:\r\n" + lines;
    } else {
        text += L"Started without a file.\r\n";
    }
    if (endpoint.port)
        text += L"\r\nListening on http://127.0.0.1:" + std::to_wstring(endpoint.port) + L"\r\n";
    else
        text += L"\r\nThe local endpoint could not be opened (error " + std::to_wstring(endpoint.error) + L").\r\n";
    return text;
}

// Null until runWindow has created the box, while windowProc already receives messages during the
// window's creation.
HWND textBox = nullptr;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            if (textBox) MoveWindow(textBox, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return 0;
        case WM_DESTROY:
            // Makes GetMessageW return 0, which ends the loop in runWindow.
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int runWindow(HINSTANCE instance, int show, const wchar_t* file, const EndpointInfo& endpoint) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A system colour used as a class brush must be passed as its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = windowClass;
    RegisterClassExW(&wc);

    HWND window = CreateWindowExW(0, windowClass, windowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 720, 460, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    // Created with no size; the WM_SIZE sent when the window is first shown fits it to the client
    // area.
    textBox = CreateWindowExW(0, L"EDIT", windowText(file, endpoint).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                              0, 0, 0, 0, window, nullptr, instance, nullptr);
    SendMessageW(textBox, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    ShowWindow(window, show);
    UpdateWindow(window);
    MSG msg;
    // GetMessageW returns -1 on an error, so the test is for more than 0 and not just for nonzero.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

}  // namespace sampleapp
