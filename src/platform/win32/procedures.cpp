#include "platform/win32/procedures.h"

#include "platform/outcome.h"

namespace aiq::win32 {

namespace {
LibraryRow user32{L"user32.dll", nullptr};
LibraryRow shell32{L"shell32.dll", nullptr};

// Nothing can run after this, so the process ends here rather than returning the code.
[[noreturn]] void unresolved() { ExitProcess(static_cast<UINT>(ExitCode::procedureMissing)); }

HMODULE load(LibraryRow& library) {
    if (!library.module) library.module = loadSystemLibrary(library.file);
    if (!library.module) unresolved();
    return library.module;
}

// The setup is run from Downloads folders: no DLL may ever come from its own folder
// or the current one. This runs before any other static initialiser of the program.
__attribute__((constructor(101))) void restrictDllSearch() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
}  // namespace

LibraryRow advapi32{L"advapi32.dll", nullptr};

ProcedureRow procMessageBoxW{&user32, "MessageBoxW", nullptr};
ProcedureRow procRegCreateKeyExW{&advapi32, "RegCreateKeyExW", nullptr};
ProcedureRow procRegSetValueExW{&advapi32, "RegSetValueExW", nullptr};
ProcedureRow procRegCloseKey{&advapi32, "RegCloseKey", nullptr};
ProcedureRow procRegDeleteTreeW{&advapi32, "RegDeleteTreeW", nullptr};
ProcedureRow procSHChangeNotify{&shell32, "SHChangeNotify", nullptr};

HMODULE loadSystemLibrary(const wchar_t* file) {
    return LoadLibraryExW(file, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

FARPROC resolve(ProcedureRow& row) {
    if (!row.address) {
        row.address = GetProcAddress(load(*row.library), row.name);
        if (!row.address) unresolved();
    }
    return row.address;
}

FARPROC lookupOnce(LibraryRow& library, const char* name) {
    FARPROC address = GetProcAddress(load(library), name);
    if (!address) unresolved();
    return address;
}

}  // namespace aiq::win32
