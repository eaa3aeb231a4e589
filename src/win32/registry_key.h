// An open registry key, closed through the procedure table: advapi32 is never imported.
#pragma once

#include <windows.h>

#include "win32/procedures.h"
#include "win32/unique.h"

namespace aiq::win32 {

struct RegistryKeyCloser {
    using Handle = HKEY;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { required(procRegCloseKey)(h); }
};

using RegistryKey = Unique<RegistryKeyCloser>;

}  // namespace aiq::win32
