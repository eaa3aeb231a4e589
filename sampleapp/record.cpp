#include "record.h"

#include <windows.h>

#include "files.h"

namespace sampleapp {
namespace {

struct RunningRecord {
    std::wstring path;     // empty: none written
    std::string content;   // what this instance wrote, to recognise it at the end
};
RunningRecord record;

}  // namespace

void writeRecord(unsigned short port, const std::string& token) {
    const std::wstring local = env(L"LOCALAPPDATA");
    if (local.empty()) return;
    std::wstring folder = local;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    folder += L"Venmoor";
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\AI Quillsift";
    CreateDirectoryW(folder.c_str(), nullptr);

    const std::string content = "{\"URL\":\"http://127.0.0.1:" + std::to_string(port) + "\",\"Token\":\"" + token +
                                "\",\"PID\":" + std::to_string(GetCurrentProcessId()) + "}\n";
    const std::wstring path = folder + L"\\running.json";
    // Written aside and renamed, so that a reader never sees half a record.
    const std::wstring aside = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    if (!writeWhole(aside, content) || !MoveFileExW(aside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(aside.c_str());
        return;
    }
    record = {path, content};
}

void removeRecord() {
    if (record.path.empty()) return;
    std::string now;
    if (readWhole(record.path, now, 4096) && now == record.content) DeleteFileW(record.path.c_str());
}

}  // namespace sampleapp
