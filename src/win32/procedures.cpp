#include "win32/procedures.h"

#include "platform/outcome.h"

namespace aiq::win32 {

namespace {
DWORD dllSearchFailure = ERROR_SUCCESS;

// The setup is run from Downloads folders: no DLL may ever come from its own folder
// or the current one. This runs before any other static initialiser of the program, long
// before there is a trace to write to, so a failure is kept for it.
__attribute__((constructor(101))) void restrictDllSearch() {
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) dllSearchFailure = GetLastError();
}
}  // namespace

DWORD dllSearchRestrictionFailure() { return dllSearchFailure; }

HMODULE loadSystemLibrary(const wchar_t* file) {
    return LoadLibraryExW(file, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE Library::module() {
    if (!module_) module_ = loadSystemLibrary(file_);
    return module_;
}

// Nothing can run after this, so the process ends here rather than returning the code.
void procedureMissing() { ExitProcess(static_cast<UINT>(ExitCode::procedureMissing)); }

Library user32{L"user32.dll"};
Library advapi32{L"advapi32.dll"};
Library shell32{L"shell32.dll"};
Library winhttp{L"winhttp.dll"};

Procedure<decltype(&MessageBoxW)> procMessageBoxW{user32, "MessageBoxW"};
Procedure<decltype(&RegCreateKeyExW)> procRegCreateKeyExW{advapi32, "RegCreateKeyExW"};
Procedure<decltype(&RegSetValueExW)> procRegSetValueExW{advapi32, "RegSetValueExW"};
Procedure<decltype(&RegCloseKey)> procRegCloseKey{advapi32, "RegCloseKey"};
Procedure<decltype(&RegDeleteTreeW)> procRegDeleteTreeW{advapi32, "RegDeleteTreeW"};
Procedure<decltype(&RegDeleteKeyW)> procRegDeleteKeyW{advapi32, "RegDeleteKeyW"};
Procedure<void(WINAPI*)(LONG, UINT, LPCVOID, LPCVOID)> procSHChangeNotify{shell32, "SHChangeNotify"};
Procedure<decltype(&WinHttpOpen)> procWinHttpOpen{winhttp, "WinHttpOpen"};
Procedure<decltype(&WinHttpCrackUrl)> procWinHttpCrackUrl{winhttp, "WinHttpCrackUrl"};
Procedure<decltype(&WinHttpConnect)> procWinHttpConnect{winhttp, "WinHttpConnect"};
Procedure<decltype(&WinHttpOpenRequest)> procWinHttpOpenRequest{winhttp, "WinHttpOpenRequest"};
Procedure<decltype(&WinHttpSetStatusCallback)> procWinHttpSetStatusCallback{winhttp, "WinHttpSetStatusCallback"};
Procedure<decltype(&WinHttpSetOption)> procWinHttpSetOption{winhttp, "WinHttpSetOption"};
Procedure<decltype(&WinHttpAddRequestHeaders)> procWinHttpAddRequestHeaders{winhttp, "WinHttpAddRequestHeaders"};
Procedure<decltype(&WinHttpSendRequest)> procWinHttpSendRequest{winhttp, "WinHttpSendRequest"};
Procedure<decltype(&WinHttpReceiveResponse)> procWinHttpReceiveResponse{winhttp, "WinHttpReceiveResponse"};
Procedure<decltype(&WinHttpQueryHeaders)> procWinHttpQueryHeaders{winhttp, "WinHttpQueryHeaders"};
Procedure<decltype(&WinHttpCloseHandle)> procWinHttpCloseHandle{winhttp, "WinHttpCloseHandle"};

DWORD winHttpBound() {
    // Plain statics, not one initialised by the call: its guard would bring in the C++
    // exception runtime.
    static bool tried = false;
    static DWORD state = ERROR_SUCCESS;
    if (tried) return state;
    tried = true;
    state =
        bindAll(procWinHttpOpen, procWinHttpCrackUrl, procWinHttpConnect, procWinHttpOpenRequest,
                procWinHttpSetStatusCallback, procWinHttpSetOption, procWinHttpAddRequestHeaders,
                procWinHttpSendRequest, procWinHttpReceiveResponse, procWinHttpQueryHeaders, procWinHttpCloseHandle);
    return state;
}

}  // namespace aiq::win32
