// The Windows procedures reached by name, never through the import table: user32,
// advapi32 and shell32 are loaded from System32 on first use.
#pragma once

#include <windows.h>

namespace aiq::win32 {

struct LibraryRow {
    const wchar_t* file;
    HMODULE module;
};

struct ProcedureRow {
    LibraryRow* library;
    const char* name;
    FARPROC address;
};

// Loads the row's library (once) and looks the procedure up (once); a failure ends
// the process with exit status 2 and no box.
FARPROC resolve(ProcedureRow& row);
// Looks a procedure up afresh in a library row, keeping nothing.
FARPROC lookupOnce(LibraryRow& library, const char* name);

extern ProcedureRow procMessageBoxW;
extern ProcedureRow procRegCreateKeyExW;
extern ProcedureRow procRegSetValueExW;
extern ProcedureRow procRegCloseKey;
extern ProcedureRow procRegDeleteTreeW;
extern ProcedureRow procSHChangeNotify;
extern LibraryRow advapi32;  // RegDeleteKeyW is looked up here at every call

template <class Fn>
Fn call(ProcedureRow& row) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(resolve(row)));
}

using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using RegCreateKeyExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM,
                                        const SECURITY_ATTRIBUTES*, PHKEY, LPDWORD);
using RegSetValueExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
using RegCloseKeyFn = LONG(WINAPI*)(HKEY);
using RegDeleteTreeWFn = LONG(WINAPI*)(HKEY, LPCWSTR);
using RegDeleteKeyWFn = LONG(WINAPI*)(HKEY, LPCWSTR);
using SHChangeNotifyFn = void(WINAPI*)(LONG, UINT, LPCVOID, LPCVOID);

// Safe loading of any other library (WinHTTP): from System32 only.
HMODULE loadSystemLibrary(const wchar_t* file);

}  // namespace aiq::win32
