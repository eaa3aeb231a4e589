// The platform seam on the real Windows API. Each group of operations lives in a file
// of its own: prompts_win32.cpp, registry_win32.cpp, process_win32.cpp, files_win32.cpp,
// workers_win32.cpp, environment_win32.cpp, http_win32.cpp, folder_hold_win32.cpp,
// run_lock_win32.cpp, trace_win32.cpp; procedures.cpp resolves what is loaded by name;
// text_win32.cpp holds the conversions and the error text that all of them share.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace aiq::win32 {

// UTF-8 to a zero-terminated wide string for an API call.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view wide);
// The system's text for an error code: US English where it has one, trailing line
// breaks removed, "winapi error #N" where it has none.
std::string systemMessage(unsigned long code);
// "op path: message", with the code
Error opError(std::string_view op, std::string_view path, unsigned long code);

class Win32Platform final : public Platform {
public:
    // Traces a failure kept from before there was a trace (the DLL search's restriction).
    Win32Platform();

    Result<int> messageBox(const std::string* text, const std::string& caption, std::uint32_t style) override;

    Error regWrite(const std::string& subkey, const std::vector<RegValue>& values) override;
    Error regDeleteTree(const std::string& subkey) override;
    void notifyAssocChanged() override;

    Error startDetached(const ProcessStart& start) override;
    Result<int> runAndWait(const ProcessStart& start) override;

    Result<PathKind> pathKind(const std::string& path) override;
    Error makeFolder(const std::string& path) override;
    Result<std::unique_ptr<FileWriter>> createFile(const std::string& path) override;
    Result<std::unique_ptr<FileReader>> openFile(const std::string& path) override;
    Result<std::unique_ptr<FolderHold>> holdFolder(const std::string& path) override;
    Error renameReplace(const std::string& from, const std::string& to) override;
    Error removeFile(const std::string& path) override;
    Error removeTree(const std::string& path) override;
    Error walk(const std::string& root, const std::function<void(const WalkEntry&)>& visit) override;
    Result<std::int64_t> fileSize(const std::string& path) override;
    Result<bool> sameFile(const std::string& a, const std::string& b) override;
    Result<std::string> currentFolder() override;

    std::string getEnv(const std::string& name) override;
    Result<std::string> exePath() override;

    Result<FileReader*> setupFile() override;
    Result<std::unique_ptr<RunLock>> lockRun(const std::string& name, int waitMs) override;
    int processorCount() override;
    Error runConcurrently(int count, const std::function<void(int)>& job) override;
    std::unique_ptr<WaitPoint> makeWaitPoint() override;

    Result<int> httpPost(const HttpPost& request) override;

    void pauseMs(int ms) override;

    void trace(std::string_view line) override;

private:
    std::unique_ptr<FileReader> setupFile_;
};

}  // namespace aiq::win32
