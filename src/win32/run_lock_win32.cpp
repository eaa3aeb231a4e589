#include <windows.h>

#include <string>

#include "win32/handles.h"
#include "win32/win32_platform.h"

namespace aiq::win32 {

namespace {
// Released by the thread that took it: the flows run on the main thread alone. A release
// that fails leaves the mutex abandoned once this thread ends, which the next run takes as
// its own; it is traced, since nothing else would show it.
class Owned final : public RunLock {
public:
    Owned(Platform& platform, std::string name, KernelHandle mutex)
        : platform_(platform), name_(std::move(name)), mutex_(std::move(mutex)) {}
    ~Owned() override {
        if (!ReleaseMutex(mutex_.get()))
            bestEffort(platform_, "run lock released", opError("release", name_, GetLastError()));
    }

private:
    Platform& platform_;
    std::string name_;
    KernelHandle mutex_;
};
}  // namespace

Result<std::unique_ptr<RunLock>> Win32Platform::lockRun(const std::string& name, int waitMs) {
    // Default security: another user's session has its own Local namespace, so only this
    // user's runs meet here.
    KernelHandle mutex(CreateMutexW(nullptr, FALSE, wide(name).c_str()));
    if (!mutex) return {opError("lock", name, GetLastError()), nullptr};
    switch (WaitForSingleObject(mutex.get(), waitMs < 0 ? INFINITE : static_cast<DWORD>(waitMs))) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // its owner ended without releasing it; ours now
            return {{}, std::make_unique<Owned>(*this, name, std::move(mutex))};
        case WAIT_TIMEOUT: return {{}, nullptr};
        default: return {opError("lock", name, GetLastError()), nullptr};
    }
}

}  // namespace aiq::win32
