// The Windows procedures reached by name, never through the import table: each library is
// loaded from System32 on first use, each procedure typed by its own declaration.
#pragma once

#include <windows.h>
#include <winhttp.h>

namespace aiq::win32 {

// Why the process-wide restriction of DLL loading to System32 failed; ERROR_SUCCESS when it
// holds. Every library this code loads by name is loaded from System32 either way.
DWORD dllSearchRestrictionFailure();

// Safe loading of a library: from System32 only.
HMODULE loadSystemLibrary(const wchar_t* file);

class Library {
public:
    explicit constexpr Library(const wchar_t* file) : file_(file) {}
    HMODULE module();  // loaded on first use; null when it cannot be

private:
    const wchar_t* file_;
    HMODULE module_ = nullptr;
};

// Fn is the procedure's own pointer type, e.g. decltype(&MessageBoxW).
template <class Fn>
class Procedure;

template <class R, class... Args>
class Procedure<R (*)(Args...)> {
public:
    using Fn = R (*)(Args...);
    constexpr Procedure(Library& library, const char* name) : library_(library), name_(name) {}

    // Looked up once and kept; null when the library or the procedure is missing.
    Fn get() {
        if (!address_) address_ = lookUp();
        return address_;
    }
    // Looked up afresh, keeping nothing.
    Fn lookUp() const {
        const HMODULE module = library_.module();
        if (!module) return nullptr;
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name_)));
    }
    // Calls the kept address: only once get() has given one.
    R operator()(Args... args) const { return address_(args...); }

private:
    Library& library_;
    const char* name_;
    Fn address_ = nullptr;
};

// Ends the process with ExitCode::procedureMissing, showing nothing.
[[noreturn]] void procedureMissing();

// A procedure the setup cannot do without: the address, or the end of the process.
template <class Fn>
Fn required(Fn address) {
    if (!address) procedureMissing();
    return address;
}
template <class Fn>
Fn required(Procedure<Fn>& procedure) {
    return required(procedure.get());
}

// Binds every procedure of a group the setup can do without, all or none: ERROR_SUCCESS,
// or why the first could not be had (a failure then, not the end of the process).
template <class... P>
DWORD bindAll(P&... procedures) {
    DWORD error = ERROR_SUCCESS;
    const auto bind = [&](auto& procedure) {
        if (error == ERROR_SUCCESS && !procedure.get()) {
            const DWORD last = GetLastError();
            error = last ? last : ERROR_PROC_NOT_FOUND;
        }
    };
    (bind(procedures), ...);
    return error;
}

extern Library user32, advapi32, shell32, winhttp;
extern Procedure<decltype(&MessageBoxW)> procMessageBoxW;
extern Procedure<decltype(&RegCreateKeyExW)> procRegCreateKeyExW;
extern Procedure<decltype(&RegSetValueExW)> procRegSetValueExW;
extern Procedure<decltype(&RegCloseKey)> procRegCloseKey;
extern Procedure<decltype(&RegDeleteTreeW)> procRegDeleteTreeW;
extern Procedure<decltype(&RegDeleteKeyW)> procRegDeleteKeyW;  // looked up afresh at every call
extern Procedure<void(WINAPI*)(LONG, UINT, LPCVOID, LPCVOID)> procSHChangeNotify;

// winhttp.dll is no Known DLL and is planted next to installers in real attacks: loaded
// from System32 by name, never imported. The ping does without it when it cannot be had.
extern Procedure<decltype(&WinHttpOpen)> procWinHttpOpen;
extern Procedure<decltype(&WinHttpCrackUrl)> procWinHttpCrackUrl;
extern Procedure<decltype(&WinHttpConnect)> procWinHttpConnect;
extern Procedure<decltype(&WinHttpOpenRequest)> procWinHttpOpenRequest;
extern Procedure<decltype(&WinHttpSetStatusCallback)> procWinHttpSetStatusCallback;
extern Procedure<decltype(&WinHttpSetOption)> procWinHttpSetOption;
extern Procedure<decltype(&WinHttpAddRequestHeaders)> procWinHttpAddRequestHeaders;
extern Procedure<decltype(&WinHttpSendRequest)> procWinHttpSendRequest;
extern Procedure<decltype(&WinHttpReceiveResponse)> procWinHttpReceiveResponse;
extern Procedure<decltype(&WinHttpQueryHeaders)> procWinHttpQueryHeaders;
extern Procedure<decltype(&WinHttpCloseHandle)> procWinHttpCloseHandle;
// ERROR_SUCCESS once all of WinHTTP is bound; else why not, kept from the one attempt.
DWORD winHttpBound();

}  // namespace aiq::win32
