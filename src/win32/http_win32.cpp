// The ping through WinHTTP, bound by name in procedures.cpp (winhttp.dll is no Known DLL).
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "win32/handles.h"
#include "win32/procedures.h"
#include "win32/win32_platform.h"
#include "product.h"
#include "text/ascii.h"

namespace aiq::win32 {

namespace {

struct InternetCloser {
    using Handle = HINTERNET;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { procWinHttpCloseHandle(h); }
};
using Internet = Unique<InternetCloser>;

// What the status callback shares with the waiting thread. WinHTTP may call back on its
// own threads after the request handle has been closed, up to its HANDLE_CLOSING
// notification, so the request handle holds a reference of its own and drops it there.
struct Exchange {
    LONG refs = 1;
    KernelHandle signal;
    volatile LONG last = 0;   // the latest notification of interest
    volatile LONG error = 0;  // the request error's code, with REQUEST_ERROR

    void release() {
        if (InterlockedDecrement(&refs) == 0) delete this;
    }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
    auto* ex = reinterpret_cast<Exchange*>(context);
    if (!ex) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            if (info)
                InterlockedExchange(&ex->error,
                                    static_cast<LONG>(static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError));
            [[fallthrough]];
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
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

// Waits for the next notification until the deadline: ERROR_SUCCESS when it is the one
// wanted, else the request's error, the timeout or the wait's failure.
DWORD await(Exchange& ex, ULONGLONG deadline, LONG want) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return ERROR_WINHTTP_TIMEOUT;
    switch (WaitForSingleObject(ex.signal.get(), static_cast<DWORD>(deadline - now))) {
        case WAIT_OBJECT_0: break;
        case WAIT_TIMEOUT: return ERROR_WINHTTP_TIMEOUT;
        default: return GetLastError();
    }
    if (InterlockedCompareExchange(&ex.last, 0, 0) == want) return ERROR_SUCCESS;
    const LONG error = InterlockedCompareExchange(&ex.error, 0, 0);
    return error ? static_cast<DWORD>(error) : ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
}

// Where the request goes, as WinHTTP connects: an IPv6 literal keeps its brackets, and the
// path stands exactly as in the URL ("//api/ping" stays), with its query.
struct Target {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;
    bool secure = false;
};

// ERROR_SUCCESS and the target, or the error that refuses the URL. WinHTTP is bound.
DWORD crack(const std::string& text, Target& target) {
    const std::wstring url = wide(text);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!procWinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return GetLastError();
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    if (!parts.lpszHostName || parts.dwHostNameLength == 0) return ERROR_WINHTTP_INVALID_URL;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.port = parts.nPort;
    if (parts.lpszUrlPath) target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.path.empty()) target.path = L"/";
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return ERROR_SUCCESS;
}

// Closed request first, session last.
struct Handles {
    Internet session;
    Internet connection;
    Internet request;
};

// ERROR_SUCCESS and an asynchronous POST to the target, not yet sent; the proxy only where
// the logic allows one.
DWORD open(const Target& target, bool direct, Handles& handles) {
    const DWORD access = direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
    const std::wstring userAgent = wide(AIQ_SETUP_NAME "/" AIQ_VERSION);
    handles.session.reset(
        procWinHttpOpen(userAgent.c_str(), access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!handles.session) return GetLastError();
    handles.connection.reset(procWinHttpConnect(handles.session.get(), target.host.c_str(), target.port, 0));
    if (!handles.connection) return GetLastError();
    LPCWSTR acceptAny[] = {nullptr};
    handles.request.reset(procWinHttpOpenRequest(handles.connection.get(), L"POST", target.path.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, acceptAny,
                                                 target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handles.request) return GetLastError();
    return ERROR_SUCCESS;
}

// Hands the exchange to the request's notifications, with a reference of the request's own
// that its HANDLE_CLOSING gives back; no cookies.
DWORD watch(HINTERNET request, Exchange& ex, DWORD_PTR context) {
    if (procWinHttpSetStatusCallback(request, onStatus,
                                     WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE |
                                         WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE | WINHTTP_CALLBACK_FLAG_REQUEST_ERROR |
                                         WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK)
        return GetLastError();
    InterlockedIncrement(&ex.refs);
    if (!procWinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
        const DWORD error = GetLastError();
        ex.release();
        return error;
    }
    DWORD noCookies = WINHTTP_DISABLE_COOKIES;
    if (!procWinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof(noCookies)))
        return GetLastError();
    return ERROR_SUCCESS;
}

// Sends the request with its one header and waits, until the deadline, for the status code.
DWORD exchange(HINTERNET request, Exchange& ex, DWORD_PTR context, const std::wstring& header, ULONGLONG deadline,
               DWORD& status) {
    if (!procWinHttpAddRequestHeaders(request, header.c_str(), static_cast<DWORD>(header.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD))
        return GetLastError();
    // Closing the request (body unread) on return cancels whatever is still pending; late
    // notifications find the exchange alive until HANDLE_CLOSING.
    if (!procWinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context))
        return GetLastError();
    if (const DWORD error = await(ex, deadline, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE)) return error;
    if (!procWinHttpReceiveResponse(request, nullptr)) return GetLastError();
    if (const DWORD error = await(ex, deadline, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE)) return error;
    DWORD size = sizeof(status);
    if (!procWinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return GetLastError();
    return ERROR_SUCCESS;
}

}  // namespace

Result<int> Win32Platform::httpPost(const HttpPost& request) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(request.budgetMs > 0 ? request.budgetMs : 0);
    const auto failed = [&](DWORD code) { return Result<int>{opError("post", request.url, code), 0}; };
    // Control characters would travel into the request line; WinHTTP does not refuse them all.
    if (!isPlainText(request.url)) return failed(ERROR_WINHTTP_INVALID_URL);
    if (const DWORD error = winHttpBound()) return failed(error);
    Target target;
    if (const DWORD error = crack(request.url, target)) return failed(error);
    Handles handles;
    if (const DWORD error = open(target, request.direct, handles)) return failed(error);

    auto* ex = new Exchange;
    ExchangeRef mine{ex};  // released before the request closes, as the handles outlive it
    ex->signal.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!ex->signal) return failed(GetLastError());
    const auto context = reinterpret_cast<DWORD_PTR>(ex);
    if (const DWORD error = watch(handles.request.get(), *ex, context)) return failed(error);

    const std::wstring header = wide(request.headerName) + L": " + wide(request.headerValue);
    DWORD status = 0;
    if (const DWORD error = exchange(handles.request.get(), *ex, context, header, deadline, status))
        return failed(error);
    return {{}, static_cast<int>(status)};
}

}  // namespace aiq::win32
