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

}  // namespace

Result<int> Win32Platform::httpPost(const HttpPost& request) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(request.budgetMs > 0 ? request.budgetMs : 0);
    const auto failed = [&](DWORD code) { return Result<int>{opError("post", request.url, code), 0}; };
    // Control characters would travel into the request line; WinHTTP does not refuse them all.
    if (!isPlainText(request.url)) return failed(ERROR_WINHTTP_INVALID_URL);
    if (const DWORD error = winHttpBound()) return failed(error);

    const std::wstring url = wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!procWinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return failed(GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return failed(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    if (!parts.lpszHostName || parts.dwHostNameLength == 0) return failed(ERROR_WINHTTP_INVALID_URL);

    // An IPv6 literal keeps its brackets: WinHttpConnect wants them.
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // The path exactly as it stands in the URL ("//api/ping" stays), with its query.
    std::wstring target;
    if (parts.lpszUrlPath) target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    const DWORD access = request.direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;

    const std::wstring userAgent = wide(AIQ_SETUP_NAME "/" AIQ_VERSION);
    Internet session(
        procWinHttpOpen(userAgent.c_str(), access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) return failed(GetLastError());
    Internet connection(procWinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return failed(GetLastError());
    LPCWSTR acceptAny[] = {nullptr};
    Internet req(procWinHttpOpenRequest(connection.get(), L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        acceptAny, parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!req) return failed(GetLastError());

    auto* ex = new Exchange;
    ExchangeRef mine{ex};
    ex->signal.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!ex->signal) return failed(GetLastError());

    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ex);
    if (procWinHttpSetStatusCallback(req.get(), onStatus,
                                     WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE |
                                         WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE | WINHTTP_CALLBACK_FLAG_REQUEST_ERROR |
                                         WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK)
        return failed(GetLastError());
    // From here on the handle's HANDLE_CLOSING gives this reference back.
    InterlockedIncrement(&ex->refs);
    if (!procWinHttpSetOption(req.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
        const DWORD error = GetLastError();
        ex->release();
        return failed(error);
    }

    DWORD noCookies = WINHTTP_DISABLE_COOKIES;
    if (!procWinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof(noCookies)))
        return failed(GetLastError());

    const std::wstring header = wide(request.headerName) + L": " + wide(request.headerValue);
    if (!procWinHttpAddRequestHeaders(req.get(), header.c_str(), static_cast<DWORD>(header.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD))
        return failed(GetLastError());

    // Closing the request (body unread) on return cancels whatever is still pending; late
    // notifications find the exchange alive until HANDLE_CLOSING.
    if (!procWinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context))
        return failed(GetLastError());
    if (const DWORD error = await(*ex, deadline, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE)) return failed(error);
    if (!procWinHttpReceiveResponse(req.get(), nullptr)) return failed(GetLastError());
    if (const DWORD error = await(*ex, deadline, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE)) return failed(error);
    DWORD code = 0, size = sizeof(code);
    if (!procWinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
        return failed(GetLastError());
    return {{}, static_cast<int>(code)};
}

}  // namespace aiq::win32
