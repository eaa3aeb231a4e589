#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "win32/handles.h"
#include "win32/win32_platform.h"

namespace aiq::win32 {

namespace {

struct Job {
    const std::function<void(int)>* run;
    int index;
    volatile LONG* running;  // threads whose job has not yet returned
};

// A slim reader/writer lock and a condition variable: kernel32's own, no handle to close.
class SlimWaitPoint final : public WaitPoint {
public:
    void lock() override { AcquireSRWLockExclusive(&lock_); }
    void unlock() override { ReleaseSRWLockExclusive(&lock_); }
    void wait() override { SleepConditionVariableSRW(&condition_, &lock_, INFINITE, 0); }
    void wakeAll() override { WakeAllConditionVariable(&condition_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

DWORD WINAPI jobThread(void* param) {
    const Job* job = static_cast<const Job*>(param);
    (*job->run)(job->index);
    // The last touch of the caller's memory: once the count is down, it may go.
    InterlockedDecrement(job->running);
    return 0;
}

}  // namespace

std::unique_ptr<WaitPoint> Win32Platform::makeWaitPoint() { return std::make_unique<SlimWaitPoint>(); }

int Win32Platform::processorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

// Job 0 runs on the calling thread. A thread that cannot be made leaves its job to the
// calling thread too: slower, never skipped.
Error Win32Platform::runConcurrently(int count, const std::function<void(int)>& run) {
    if (count <= 0) return {};
    volatile LONG running = 0;
    std::vector<Job> jobs;
    jobs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) jobs.push_back({&run, i, &running});
    Error first;
    std::vector<KernelHandle> threads;
    std::vector<int> inline_;
    for (int i = 1; i < count; ++i) {
        InterlockedIncrement(&running);
        KernelHandle t(CreateThread(nullptr, 0, jobThread, &jobs[static_cast<std::size_t>(i)], 0, nullptr));
        if (t) {
            threads.push_back(std::move(t));
            continue;
        }
        InterlockedDecrement(&running);
        if (!first) first = opError("thread", "for job " + std::to_string(i), GetLastError());
        inline_.push_back(i);
    }
    run(0);
    for (int i : inline_) run(i);
    for (const KernelHandle& t : threads)
        if (WaitForSingleObject(t.get(), INFINITE) != WAIT_OBJECT_0 && !first)
            first = opError("thread", "wait", GetLastError());
    // A wait that failed says nothing of the job: the jobs' memory stays until each is done.
    while (InterlockedCompareExchange(&running, 0, 0) != 0) Sleep(1);
    return first;
}

}  // namespace aiq::win32
