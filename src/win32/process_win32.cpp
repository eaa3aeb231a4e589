#include <windows.h>

#include <memory>
#include <string>

#include "win32/handles.h"
#include "win32/win32_platform.h"

namespace aiq::win32 {

namespace {

// A thread-attribute list that limits inheritance to the one null-device handle; without
// it, the Windows error that kept it from being made.
class InheritOnly {
public:
    explicit InheritOnly(HANDLE handle) : handle_(handle) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        if (size == 0) {
            failure_ = GetLastError();
            return;
        }
        storage_ = std::make_unique<char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            failure_ = GetLastError();
            return;
        }
        initialised_ = true;
        if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_, sizeof(handle_),
                                      nullptr, nullptr))
            list_ = list;
        else
            failure_ = GetLastError();
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    ~InheritOnly() {
        if (initialised_) DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get()));
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }
    DWORD failure() const { return failure_; }

private:
    HANDLE handle_;  // UpdateProcThreadAttribute keeps a pointer to it
    DWORD failure_ = 0;
    std::unique_ptr<char[]> storage_;
    bool initialised_ = false;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The setup's own environment with the extra variables set over it, as a block for
// CreateProcessW (CREATE_UNICODE_ENVIRONMENT); empty when the setup's cannot be read.
std::wstring environmentBlock(const ProcessStart& start) {
    const EnvironmentStrings own(GetEnvironmentStringsW());
    if (!own) return {};
    std::wstring block;
    for (const wchar_t* entry = own.get(); *entry; entry += wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // "=C:=C:\x" and the like: names start after a leading '='
        const std::wstring_view name = text.substr(0, text.find(L'=', 1));
        bool replaced = false;
        for (const auto& [extra, value] : start.extraEnvironment)
            if (CompareStringOrdinal(name.data(), static_cast<int>(name.size()), wide(extra).c_str(), -1, TRUE) ==
                CSTR_EQUAL)
                replaced = true;
        if (replaced) continue;
        block.append(text);
        block.push_back(L'\0');
    }
    for (const auto& [name, value] : start.extraEnvironment) {
        block.append(wide(name + "=" + value));
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

struct Started {
    Error error;
    KernelHandle process;
};

// The program is always named in full, so CreateProcessW searches nowhere (in particular
// not the current folder, which may be a Downloads folder).
Started launch(Platform& platform, const ProcessStart& start) {
    const std::wstring program = wide(start.program);
    std::wstring commandLine = wide(start.commandLine);  // CreateProcessW may write into it
    const std::wstring workFolder = wide(start.workFolder);
    std::wstring environment;
    for (const auto& [name, value] : start.extraEnvironment)
        if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
            value.find('\0') != std::string::npos)
            return {opError("start", start.program, ERROR_INVALID_PARAMETER), {}};
    if (!start.extraEnvironment.empty()) {
        environment = environmentBlock(start);
        if (environment.empty()) return {opError("start", start.program, GetLastError()), {}};
    }
    if (start.program.empty() || program.find(L'\0') != std::wstring::npos ||
        commandLine.find(L'\0') != std::wstring::npos || workFolder.find(L'\0') != std::wstring::npos)
        return {opError("start", start.program, ERROR_INVALID_PARAMETER), {}};

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    FileHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!nul) return {opError("start", start.program, GetLastError()), {}};

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof(STARTUPINFOW);
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = nul.get();
    info.StartupInfo.hStdOutput = nul.get();
    info.StartupInfo.hStdError = nul.get();
    DWORD flags = 0;
    if (start.hidden) {
        info.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        info.StartupInfo.wShowWindow = SW_HIDE;
        flags |= CREATE_NO_WINDOW;
    }
    // Without the list (it could not be made) the child inherits every inheritable handle,
    // which is still this one alone: the setup makes no other handle inheritable.
    InheritOnly only(nul.get());
    if (only.get()) {
        info.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        info.lpAttributeList = only.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    } else {
        bestEffort(platform, "inheritance limited to the null device",
                   opError("inheritance list", start.program, only.failure()));
    }

    PROCESS_INFORMATION created{};
    if (!environment.empty()) flags |= CREATE_UNICODE_ENVIRONMENT;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                        environment.empty() ? nullptr : environment.data(),
                        workFolder.empty() ? nullptr : workFolder.c_str(), &info.StartupInfo, &created))
        return {opError("start", start.program, GetLastError()), {}};
    KernelHandle thread(created.hThread);
    return {{}, KernelHandle(created.hProcess)};
}

}  // namespace

Error Win32Platform::startDetached(const ProcessStart& start) { return launch(*this, start).error; }

Result<int> Win32Platform::runAndWait(const ProcessStart& start) {
    Started started = launch(*this, start);
    if (started.error) return {std::move(started.error), 0};
    if (WaitForSingleObject(started.process.get(), INFINITE) != WAIT_OBJECT_0)
        return {opError("wait", start.program, GetLastError()), 0};
    DWORD code = 0;
    if (!GetExitCodeProcess(started.process.get(), &code)) return {opError("wait", start.program, GetLastError()), 0};
    return {{}, static_cast<int>(code)};
}

}  // namespace aiq::win32
