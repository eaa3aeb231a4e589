// The Windows procedures reached by name, never through the import table: each library is
// loaded from System32 on first use, each procedure typed by its own declaration.
#pragma once

#include <windows.h>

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

extern Library user32, advapi32, shell32;
extern Procedure<decltype(&MessageBoxW)> procMessageBoxW;
extern Procedure<decltype(&RegCreateKeyExW)> procRegCreateKeyExW;
extern Procedure<decltype(&RegSetValueExW)> procRegSetValueExW;
extern Procedure<decltype(&RegCloseKey)> procRegCloseKey;
extern Procedure<decltype(&RegDeleteTreeW)> procRegDeleteTreeW;
extern Procedure<decltype(&RegDeleteKeyW)> procRegDeleteKeyW;  // looked up afresh at every call
extern Procedure<void(WINAPI*)(LONG, UINT, LPCVOID, LPCVOID)> procSHChangeNotify;

}  // namespace aiq::win32
