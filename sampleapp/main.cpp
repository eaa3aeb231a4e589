// AI Quillsift sample application: a small stand-in for the real program, so that the
// setup can be built and tested end to end. It shows the file it was given, announces
// itself through the running-instance record, and answers the ping on loopback.
#define _CRT_RAND_S
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stdlib.h>

#include <atomic>
#include <string>
#include <string_view>

namespace {

constexpr wchar_t windowClass[] = L"AIQuillsiftSample";
constexpr wchar_t windowTitle[] = L"AI Quillsift";
constexpr std::size_t maxShownFile = 64 * 1024;
constexpr int maxShownLines = 20;
constexpr std::size_t maxRequestHead = 16 * 1024;
constexpr std::size_t maxRequestBody = 64 * 1024;

// ---------------------------------------------------------------- small helpers

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::wstring env(const wchar_t* name) {
    std::wstring value(512, L'\0');
    DWORD got = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (got >= value.size()) {
        value.resize(got);
        got = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    }
    value.resize(got < value.size() ? got : 0);
    return value;
}

bool readWhole(const std::wstring& path, std::string& out, std::size_t limit) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size) && static_cast<unsigned long long>(size.QuadPart) <= limit;
    if (ok) {
        out.assign(static_cast<std::size_t>(size.QuadPart), '\0');
        DWORD got = 0;
        ok = out.empty() || (ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) &&
                             got == out.size());
    }
    CloseHandle(h);
    return ok;
}

bool writeWhole(const std::wstring& path, std::string_view bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const bool wrote = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                       done == bytes.size();
    return CloseHandle(h) && wrote;
}

// 128 bits from the system's generator (RtlGenRandom behind rand_s).
std::string randomHex() {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 4; ++i) {
        unsigned int word = 0;
        rand_s(&word);
        for (int b = 0; b < 8; ++b, word >>= 4) hex += digits[word & 0xF];
    }
    return hex;
}

// ---------------------------------------------------------------- the ping endpoint

struct Endpoint {
    SOCKET listener = INVALID_SOCKET;
    std::atomic<bool> closing{false};
    HANDLE thread = nullptr;
    std::string token;
    unsigned short port = 0;
    int error = 0;  // Winsock error when the endpoint could not be opened
};
Endpoint endpoint;

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The same time whatever the first difference, so the token cannot be guessed by timing.
bool sameToken(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

std::string_view trimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

struct Answer {
    int status;
    const char* reason;
};

// Decides the answer from the request head (request line and headers, no blank line).
Answer answerFor(std::string_view head, std::size_t& bodyLength) {
    bodyLength = 0;
    const std::size_t lineEnd = head.find('\n');
    const std::string_view requestLine = trimSpace(head.substr(0, lineEnd));
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return {400, "Bad Request"};
    const std::string_view method = requestLine.substr(0, sp1);
    std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    target = target.substr(0, target.find('?'));

    int tokens = 0;
    bool tokenMatches = false;
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimSpace(line.substr(colon + 1));
        if (equalsIgnoringAsciiCase(name, "x-aiquillsift-token")) {
            ++tokens;
            tokenMatches = sameToken(value, endpoint.token);
        } else if (equalsIgnoringAsciiCase(name, "content-length")) {
            std::size_t n = 0;
            for (char c : value) {
                if (c < '0' || c > '9' || n > maxRequestBody) return {400, "Bad Request"};
                n = n * 10 + static_cast<std::size_t>(c - '0');
            }
            bodyLength = n;
        }
    }
    if (target != "/api/ping") return {404, "Not Found"};
    if (method != "POST") return {405, "Method Not Allowed"};
    // Two token headers are ambiguous: refused like a wrong one.
    if (tokens == 1 && tokenMatches) return {200, "OK"};
    return {403, "Forbidden"};
}

void serveClient(SOCKET client) {
    // Short: one stalled client must not hold up the setup's 2-second ping for long.
    const DWORD timeoutMs = 2000;
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);

    std::string data;
    std::size_t headEnd = std::string::npos;
    char buffer[4096];
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > maxRequestHead) return;
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t bodyLength = 0;
    const Answer answer = answerFor(std::string_view(data).substr(0, headEnd), bodyLength);
    // Read the body away: closing with unread input would reset the connection under
    // the client before it has read the answer.
    std::size_t bodyHad = data.size() - (headEnd + 4);
    while (answer.status != 400 && bodyHad < bodyLength) {
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        bodyHad += static_cast<std::size_t>(got);
    }

    std::string body = std::string(answer.reason) + "\n";
    std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason +
                           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n";
    if (answer.status == 405) response += "Allow: POST\r\n";
    response += "\r\n" + body;
    std::size_t sent = 0;
    while (sent < response.size()) {
        const int n = send(client, response.data() + sent, static_cast<int>(response.size() - sent), 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    shutdown(client, SD_SEND);
}

DWORD WINAPI serveLoop(void* param) {
    const SOCKET listener = reinterpret_cast<SOCKET>(param);
    for (;;) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            // The listener is closed on the way out; any other failure is passing.
            if (endpoint.closing || WSAGetLastError() == WSAENOTSOCK) return 0;
            Sleep(50);
            continue;
        }
        serveClient(client);
        closesocket(client);
    }
}

bool openEndpoint() {
    WSADATA wsa;
    if (int e = WSAStartup(MAKEWORD(2, 2), &wsa)) {
        endpoint.error = e;
        return false;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        endpoint.error = WSAGetLastError();
        return false;
    }
    const BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other machines
    addr.sin_port = 0;
    int len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, SOMAXCONN) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        endpoint.error = WSAGetLastError();
        closesocket(s);
        return false;
    }
    endpoint.listener = s;
    endpoint.port = ntohs(addr.sin_port);
    endpoint.token = randomHex();
    endpoint.thread = CreateThread(nullptr, 0, serveLoop, reinterpret_cast<void*>(s), 0, nullptr);
    if (!endpoint.thread) {
        endpoint.error = static_cast<int>(GetLastError());
        closesocket(s);
        endpoint.listener = INVALID_SOCKET;
        return false;
    }
    return true;
}

void closeEndpoint() {
    endpoint.closing = true;
    if (endpoint.listener != INVALID_SOCKET) {
        closesocket(endpoint.listener);
        endpoint.listener = INVALID_SOCKET;
    }
    if (endpoint.thread) {
        WaitForSingleObject(endpoint.thread, 2000);
        CloseHandle(endpoint.thread);
        endpoint.thread = nullptr;
    }
    WSACleanup();
}

// ---------------------------------------------------------------- the running-instance record

struct RunningRecord {
    std::wstring path;     // empty: none written
    std::string content;   // what this instance wrote, to recognise it at the end
};
RunningRecord record;

void writeRecord() {
    const std::wstring local = env(L"LOCALAPPDATA");
    if (local.empty()) return;
    std::wstring folder = local;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    folder += L"Venmoor";
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\AI Quillsift";
    CreateDirectoryW(folder.c_str(), nullptr);

    const std::string content = "{\"URL\":\"http://127.0.0.1:" + std::to_string(endpoint.port) +
                                "\",\"Token\":\"" + endpoint.token +
                                "\",\"PID\":" + std::to_string(GetCurrentProcessId()) + "}\n";
    const std::wstring path = folder + L"\\running.json";
    // Written aside and renamed, so that a reader never sees half a record.
    const std::wstring aside = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    if (!writeWhole(aside, content) || !MoveFileExW(aside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(aside.c_str());
        return;
    }
    record = {path, content};
}

// Only our own record goes: a later instance may have written its own meanwhile.
void removeRecord() {
    if (record.path.empty()) return;
    std::string now;
    if (readWhole(record.path, now, 4096) && now == record.content) DeleteFileW(record.path.c_str());
}

// ---------------------------------------------------------------- the window

// First lines of a small text file (UTF-8, or UTF-16 with its byte-order mark); empty
// when the file is large, binary or unreadable.
std::wstring firstLines(const std::wstring& path) {
    std::string bytes;
    if (!readWhole(path, bytes, maxShownFile)) return {};
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    } else {
        if (bytes.find('\0') != std::string::npos) return {};
        std::string_view view(bytes);
        if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
        if (!view.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, view.data(),
                                                 static_cast<int>(view.size()), nullptr, 0) == 0)
            return {};
        text = widen(view);
    }
    std::wstring shown;
    int lines = 0;
    for (std::size_t i = 0; i < text.size() && lines < maxShownLines; ++i) {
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

std::wstring windowText(const wchar_t* file) {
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

HWND textBox = nullptr;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            if (textBox) MoveWindow(textBox, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    const wchar_t* file = __argc > 1 ? __wargv[1] : nullptr;

    if (openEndpoint()) writeRecord();

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = windowClass;
    RegisterClassExW(&wc);

    HWND window = CreateWindowExW(0, windowClass, windowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 720, 460, nullptr, nullptr, instance, nullptr);
    int exitCode = 1;
    if (window) {
        textBox = CreateWindowExW(0, L"EDIT", windowText(file).c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                                  0, 0, 0, 0, window, nullptr, instance, nullptr);
        SendMessageW(textBox, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
        ShowWindow(window, show);
        UpdateWindow(window);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        exitCode = 0;
    }

    removeRecord();
    closeEndpoint();
    return exitCode;
}
