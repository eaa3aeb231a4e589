// The ping through WinHTTP. winhttp.dll is no Known DLL and is planted next to
// installers in real attacks, so it is loaded from System32 by name and never imported.
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "platform/win32/handles.h"
#include "platform/win32/procedures.h"
#include "platform/win32/win32_platform.h"
#include "product.h"
#include "text/ascii.h"

namespace aiq::win32 {

namespace {

Library winhttp{L"winhttp.dll"};

// Bound once, all or none; the library stays loaded because its threads may still call
// back into this program after a request has been abandoned.
struct WinHttp {
    Procedure<decltype(&WinHttpOpen)> open{winhttp, "WinHttpOpen"};
    Procedure<decltype(&WinHttpCrackUrl)> crackUrl{winhttp, "WinHttpCrackUrl"};
    Procedure<decltype(&WinHttpConnect)> connect{winhttp, "WinHttpConnect"};
    Procedure<decltype(&WinHttpOpenRequest)> openRequest{winhttp, "WinHttpOpenRequest"};
    Procedure<decltype(&WinHttpSetStatusCallback)> setStatusCallback{winhttp, "WinHttpSetStatusCallback"};
    Procedure<decltype(&WinHttpSetOption)> setOption{winhttp, "WinHttpSetOption"};
    Procedure<decltype(&WinHttpAddRequestHeaders)> addRequestHeaders{winhttp, "WinHttpAddRequestHeaders"};
    Procedure<decltype(&WinHttpSendRequest)> sendRequest{winhttp, "WinHttpSendRequest"};
    Procedure<decltype(&WinHttpReceiveResponse)> receiveResponse{winhttp, "WinHttpReceiveResponse"};
    Procedure<decltype(&WinHttpQueryHeaders)> queryHeaders{winhttp, "WinHttpQueryHeaders"};
    Procedure<decltype(&WinHttpCloseHandle)> closeHandle{winhttp, "WinHttpCloseHandle"};

    bool available() {
        return open.get() && crackUrl.get() && connect.get() && openRequest.get() && setStatusCallback.get() &&
               setOption.get() && addRequestHeaders.get() && sendRequest.get() && receiveResponse.get() &&
               queryHeaders.get() && closeHandle.get();
    }
};
WinHttp api;

bool loadWinHttp() {
    static int state = 0;  // 0 not tried, 1 ready, -1 unavailable
    if (state == 0) state = api.available() ? 1 : -1;
    return state > 0;
}

struct InternetCloser {
    using Handle = HINTERNET;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { api.closeHandle(h); }
};
using Internet = Unique<InternetCloser>;

// What the status callback shares with the waiting thread. WinHTTP may call back on its
// own threads after the request handle has been closed, up to its HANDLE_CLOSING
// notification, so the request handle holds a reference of its own and drops it there.
struct Exchange {
    LONG refs = 1;
    KernelHandle signal;
    volatile LONG last = 0;  // the latest notification of interest

    void release() {
        if (InterlockedDecrement(&refs) == 0) delete this;
    }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    auto* ex = reinterpret_cast<Exchange*>(context);
    if (!ex) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            InterlockedExchange(&ex->last, static_cast<LONG>(status));
            SetEvent(ex->signal.get());
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            ex->release();
            break;
        default:
            break;
    }
}

// Owns the waiting thread's reference.
struct ExchangeRef {
    Exchange* ex;
    ~ExchangeRef() { ex->release(); }
};

// Waits for the next notification until the deadline; false once it has passed or on an error.
bool await(Exchange& ex, ULONGLONG deadline, LONG want) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    if (WaitForSingleObject(ex.signal.get(), static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) return false;
    return InterlockedCompareExchange(&ex.last, 0, 0) == want;
}

}  // namespace

int Win32Platform::httpPost(const HttpPost& request) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(request.budgetMs > 0 ? request.budgetMs : 0);
    // Control characters would travel into the request line; WinHTTP does not refuse them all.
    if (!isPlainText(request.url) || !loadWinHttp()) return 0;

    const std::wstring url = wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!api.crackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return 0;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return 0;
    if (!parts.lpszHostName || parts.dwHostNameLength == 0) return 0;

    // An IPv6 literal keeps its brackets: WinHttpConnect wants them.
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // The path exactly as it stands in the URL ("//api/ping" stays), with its query.
    std::wstring target;
    if (parts.lpszUrlPath) target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    const DWORD access = request.direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;

    const std::wstring userAgent = wide(AIQ_SETUP_NAME "/" AIQ_VERSION);
    Internet session(api.open(userAgent.c_str(), access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                              WINHTTP_FLAG_ASYNC));
    if (!session) return 0;
    Internet connection(api.connect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return 0;
    LPCWSTR acceptAny[] = {nullptr};
    Internet req(api.openRequest(connection.get(), L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 acceptAny, parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!req) return 0;

    auto* ex = new Exchange;
    ExchangeRef mine{ex};
    ex->signal.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!ex->signal) return 0;

    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ex);
    if (api.setStatusCallback(req.get(), onStatus,
                              WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE | WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE |
                                  WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_FLAG_HANDLES,
                              0) == WINHTTP_INVALID_STATUS_CALLBACK)
        return 0;
    // From here on the handle's HANDLE_CLOSING gives this reference back.
    InterlockedIncrement(&ex->refs);
    if (!api.setOption(req.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
        ex->release();
        return 0;
    }

    DWORD noCookies = WINHTTP_DISABLE_COOKIES;
    if (!api.setOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof(noCookies))) return 0;

    const std::wstring header = wide(request.headerName) + L": " + wide(request.headerValue);
    if (!api.addRequestHeaders(req.get(), header.c_str(), static_cast<DWORD>(header.size()),
                               WINHTTP_ADDREQ_FLAG_ADD))
        return 0;

    int status = 0;
    if (api.sendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context) &&
        await(*ex, deadline, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE) &&
        api.receiveResponse(req.get(), nullptr) &&
        await(*ex, deadline, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE)) {
        DWORD code = 0, size = sizeof(code);
        if (api.queryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
            status = static_cast<int>(code);
    }
    // Closing the request (body unread) cancels whatever is still pending; late
    // notifications find the exchange alive until HANDLE_CLOSING.
    return status;
}

}  // namespace aiq::win32
