#include <windows.h>

#include "win32/handles.h"
#include "win32/win32_platform.h"

namespace aiq::win32 {

namespace {
class Held final : public FolderHold {
public:
    explicit Held(FileHandle handle) : handle_(std::move(handle)) {}

private:
    FileHandle handle_;
};
}  // namespace

// Opened for listing (access that takes part in sharing checks, unlike attributes alone)
// and without FILE_SHARE_DELETE: a rename or removal of the folder then fails with a
// sharing violation, while files inside are still created, written and renamed.
Result<std::unique_ptr<FolderHold>> Win32Platform::holdFolder(const std::string& path) {
    FileHandle h(CreateFileW(wide(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return {opError("open", path, GetLastError()), nullptr};
    return {{}, std::make_unique<Held>(std::move(h))};
}

}  // namespace aiq::win32
