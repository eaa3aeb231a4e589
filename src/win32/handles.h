// The handle kinds the adapter owns.
#pragma once

#include <windows.h>

#include "win32/unique.h"

namespace aiq::win32 {

// Fits handles whose creating call answers null on failure, such as CreateEventW and CreateMutexW.
struct KernelHandleCloser {
    using Handle = HANDLE;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { CloseHandle(h); }
};
// CreateFileW and friends answer INVALID_HANDLE_VALUE instead of null.
struct FileHandleCloser {
    using Handle = HANDLE;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { CloseHandle(h); }
};
// Fails with INVALID_HANDLE_VALUE like a file handle, but a search handle must go to FindClose,
// never CloseHandle.
struct FindHandleCloser {
    using Handle = HANDLE;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { FindClose(h); }
};

// GetEnvironmentStringsW hands out a block the caller must free; its pointer must stay the
// original start, so walk it with a copy.
struct EnvironmentCloser {
    using Handle = wchar_t*;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { FreeEnvironmentStringsW(h); }
};

using KernelHandle = Unique<KernelHandleCloser>;
using FileHandle = Unique<FileHandleCloser>;
using FindHandle = Unique<FindHandleCloser>;
using EnvironmentStrings = Unique<EnvironmentCloser>;

}  // namespace aiq::win32
