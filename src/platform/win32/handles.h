// The handle kinds the adapter owns.
#pragma once

#include <windows.h>

#include "platform/win32/unique.h"

namespace aiq::win32 {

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
struct FindHandleCloser {
    using Handle = HANDLE;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { FindClose(h); }
};

using KernelHandle = Unique<KernelHandleCloser>;
using FileHandle = Unique<FileHandleCloser>;
using FindHandle = Unique<FindHandleCloser>;

}  // namespace aiq::win32
