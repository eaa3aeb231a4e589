#include <windows.h>

#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"

namespace aiq::win32 {

namespace {

struct Job {
    const std::function<void(int)>* run;
    int index;
};

DWORD WINAPI jobThread(void* param) {
    const Job* job = static_cast<const Job*>(param);
    (*job->run)(job->index);
    return 0;
}

}  // namespace

int Win32Platform::processorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

// Job 0 runs on the calling thread. A thread that cannot be made leaves its job to the
// calling thread too: slower, never skipped.
void Win32Platform::runConcurrently(int count, const std::function<void(int)>& run) {
    if (count <= 0) return;
    std::vector<Job> jobs;
    jobs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) jobs.push_back({&run, i});
    std::vector<KernelHandle> threads;
    std::vector<int> inline_;
    for (int i = 1; i < count; ++i) {
        KernelHandle t(CreateThread(nullptr, 0, jobThread, &jobs[static_cast<std::size_t>(i)],
                                    0, nullptr));
        if (t)
            threads.push_back(std::move(t));
        else
            inline_.push_back(i);
    }
    run(0);
    for (int i : inline_) run(i);
    for (const KernelHandle& t : threads) WaitForSingleObject(t.get(), INFINITE);
}

}  // namespace aiq::win32
