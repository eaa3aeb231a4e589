/*
 * Implements the platform's file operations on Win32: asking about paths, reading and writing
 * through handles, renaming, removing and walking trees. Paths come in as UTF-8, are widened for
 * each call and narrowed again for errors and visitors. removeTree and walk share listFolder and
 * carry on past a failure, returning the first error at the end; removals go through removeOne.
 * Links are recognised by their reparse attribute, and neither tree operation enters one.
 */
#include <windows.h>

#include <algorithm>

#include "platform/in_parts.h"
#include "win32/handles.h"
#include "win32/win32_platform.h"

namespace aiq::win32 {

namespace {

bool isLink(DWORD attributes) { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }
bool isFolder(DWORD attributes) { return attributes & FILE_ATTRIBUTE_DIRECTORY; }

std::wstring child(const std::wstring& folder, const wchar_t* name) {
    std::wstring path = folder;
    // No backslash is added after a colon, since "C:" plus "x" must stay relative to the drive's
    // current folder; "C:\x" would be another place.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/' && path.back() != L':') path += L'\\';
    path += name;
    return path;
}

bool isDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// DeleteFileW or RemoveDirectoryW; when only the read-only attribute stands in the way,
// cleared and tried once more, and put back if that fails too (a failure to put it back
// leaves its own trace line: the file stays, now writable).
DWORD removeOne(Platform& p, const std::wstring& path, DWORD attributes) {
    const auto attempt = [&] {
        return isFolder(attributes) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    };
    if (attempt()) return ERROR_SUCCESS;
    DWORD error = GetLastError();
    // Any other failure would not be cured by clearing the attribute, so it is returned at once
    // and the file stays untouched.
    if (error != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) return error;
    const DWORD cleared = attributes & ~FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL stands for "no other attribute" and is needed when read-only was the
    // only bit, which leaves 0. If clearing fails, the caller gets the original access error.
    if (!SetFileAttributesW(path.c_str(), cleared ? cleared : FILE_ATTRIBUTE_NORMAL)) return error;
    if (attempt()) return ERROR_SUCCESS;
    error = GetLastError();
    if (!SetFileAttributesW(path.c_str(), attributes))
        bestEffort(p, "read-only attribute put back", opError("attributes", narrow(path), GetLastError()));
    return error;
}

struct Listed {
    std::wstring path;
    WIN32_FIND_DATAW data;
};

// The entries of one folder without "." and ".."; the error code when it cannot be read.
DWORD listFolder(const std::wstring& folder, std::vector<Listed>& out) {
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileExW(child(folder, L"*").c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) {
        const DWORD error = GetLastError();
        // An empty drive root has not even a "." entry, so finding nothing for "*" means an empty
        // folder.
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    do {
        if (!isDotEntry(data.cFileName)) out.push_back({child(folder, data.cFileName), data});
    } while (FindNextFileW(find.get(), &data));
    // The loop also ends when reading breaks off midway; what was listed until then stays in out,
    // and callers still work through it.
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
}

std::int64_t sizeOf(DWORD high, DWORD low) {
    // The high half is widened before the shift, which would otherwise overflow a DWORD: high 1
    // and low 5 give 4294967301.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

bool notThere(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// ERROR_SUCCESS, or why the file's identity could not be read.
DWORD fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Backup semantics: folders open too; no access beyond attributes, so files in use do.
    FileHandle h(CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h || !GetFileInformationByHandle(h.get(), &info)) return GetLastError();
    return ERROR_SUCCESS;
}

}  // namespace

Result<PathKind> Win32Platform::pathKind(const std::string& path) {
    // These attributes describe a link itself, not its target.
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A missing path is an answer, not an error.
        if (notThere(error)) return {};
        return {opError("lstat", path, error), PathKind::none};
    }
    if (isLink(attributes)) {
        // A link counts as what it leads to; a dangling one as nothing.
        BY_HANDLE_FILE_INFORMATION info;
        // fileIdentity opens without asking for the reparse point, so Windows follows the link and
        // info describes the target. A target that is gone shows up as not found.
        if (const DWORD error = fileIdentity(path, info)) {
            if (notThere(error)) return {};
            return {opError("lstat", path, error), PathKind::none};
        }
        attributes = info.dwFileAttributes;
    }
    return {{}, isFolder(attributes) ? PathKind::folder : PathKind::file};
}

Error Win32Platform::makeFolder(const std::string& path) {
    // Makes one level only: the parent must exist, and a folder that is already there is reported
    // as an error.
    if (CreateDirectoryW(wide(path).c_str(), nullptr)) return {};
    return opError("mkdir", path, GetLastError());
}

namespace {

// One call moves at most this much (the count is a DWORD).
constexpr std::uint64_t kMostPerCall = std::uint64_t{1} << 30;

// The offset goes with each call: jobs share the handle, and each call would move its
// one position for all of them.
OVERLAPPED placedAt(std::uint64_t where) {
    // Offset 0x100000010 is split into Offset 0x10 and OffsetHigh 1. The handles here are opened
    // without FILE_FLAG_OVERLAPPED, so the calls still finish before they return.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    return at;
}

// Owns the handle of a file being written; path_ is kept only for error texts. finish gives the
// handle up, so no writeAt may follow it.
class Win32FileWriter final : public FileWriter {
public:
    Win32FileWriter(FileHandle h, std::string path) : h_(std::move(h)), path_(std::move(path)) {}
    Error writeAt(std::uint64_t offset, std::span<const char> bytes) override {
        return inParts(bytes.size(), kMostPerCall, [&](std::uint64_t done, std::size_t want) -> Result<std::size_t> {
            OVERLAPPED at = placedAt(offset + done);
            DWORD wrote = 0;
            if (!WriteFile(h_.get(), bytes.data() + done, static_cast<DWORD>(want), &wrote, &at))
                return {opError("write", path_, GetLastError()), 0};
            // A success that moved nothing would bring no progress, so it counts as a fault.
            if (wrote == 0) return {opError("write", path_, ERROR_WRITE_FAULT), 0};
            return {{}, wrote};
        });
    }
    Error finish() override {
        // Closed by hand, so that a failing close reaches the caller.
        if (!CloseHandle(h_.release())) return opError("close", path_, GetLastError());
        return {};
    }

private:
    FileHandle h_;
    std::string path_;
};

// Owns a handle for reading, with two ways in: read goes on from the handle's own position, readAt
// names its offset. size_ is the length at opening and is not refreshed.
class Win32FileReader final : public FileReader {
public:
    Win32FileReader(FileHandle h, std::string path, std::uint64_t size)
        : h_(std::move(h)), path_(std::move(path)), size_(size) {}
    Result<std::size_t> read(std::span<char> buffer) override {
        // One call, so a short count is normal and 0 means the end of the file. readAt moves the
        // same position, so a sequential pass must not be mixed with it.
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(buffer.size(), kMostPerCall));
        DWORD got = 0;
        if (!ReadFile(h_.get(), buffer.data(), want, &got, nullptr)) return {opError("read", path_, GetLastError()), 0};
        return {{}, got};
    }
    Error readAt(std::uint64_t offset, std::span<char> buffer) override {
        return inParts(buffer.size(), kMostPerCall, [&](std::uint64_t done, std::size_t want) -> Result<std::size_t> {
            OVERLAPPED at = placedAt(offset + done);
            DWORD got = 0;
            if (!ReadFile(h_.get(), buffer.data() + done, static_cast<DWORD>(want), &got, &at))
                return {opError("read", path_, GetLastError()), 0};
            // Unlike read, readAt has to fill the whole buffer, so reaching the end early is an
            // error.
            if (got == 0) return {opError("read", path_, ERROR_HANDLE_EOF), 0};
            return {{}, got};
        });
    }
    std::uint64_t size() const override { return size_; }

private:
    FileHandle h_;
    std::string path_;
    std::uint64_t size_;
};

}  // namespace

Result<std::unique_ptr<FileWriter>> Win32Platform::createFile(const std::string& path) {
    // CREATE_ALWAYS empties a file that already exists, and share mode 0 keeps others from opening
    // it until the handle is closed.
    FileHandle h(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return {opError("open", path, GetLastError()), nullptr};
    return {{}, std::make_unique<Win32FileWriter>(std::move(h), path)};
}

static Result<std::unique_ptr<FileReader>> openForReading(const std::string& path, DWORD share) {
    FileHandle h(CreateFileW(wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // The size is asked only of a handle that opened, so GetLastError belongs to whichever call
    // failed.
    if (!h || !GetFileSizeEx(h.get(), &size)) return {opError("open", path, GetLastError()), nullptr};
    return {{}, std::make_unique<Win32FileReader>(std::move(h), path, static_cast<std::uint64_t>(size.QuadPart))};
}

Result<std::unique_ptr<FileReader>> Win32Platform::openFile(const std::string& path) {
    // Others may read, rename or delete the file meanwhile, but not open it for writing.
    return openForReading(path, FILE_SHARE_READ | FILE_SHARE_DELETE);
}

Result<FileReader*> Win32Platform::setupFile() {
    // Opened on first use and kept; the platform owns the reader and callers only borrow the
    // pointer. A failure is not remembered, so the next call tries again.
    if (setupFile_) return {{}, setupFile_.get()};
    const Result<std::string> self = exePath();
    if (self.error()) return {self.error(), nullptr};
    // Read sharing only: no one may write, rename or delete the file while it is read.
    Result<std::unique_ptr<FileReader>> opened = openForReading(self.value(), FILE_SHARE_READ);
    if (opened.error()) return {opened.error(), nullptr};
    setupFile_ = std::move(opened.value());
    return {{}, setupFile_.get()};
}

Error Win32Platform::renameReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_COPY_ALLOWED a file is not moved to another volume: that fails instead of
    // turning into a copy.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    return opError("rename", from, GetLastError());
}

Error Win32Platform::removeFile(const std::string& path) {
    const std::wstring w = wide(path);
    const DWORD attributes = GetFileAttributesW(w.c_str());
    // A missing path is an error here, whereas removeTree takes it as done.
    if (attributes == INVALID_FILE_ATTRIBUTES) return opError("remove", path, GetLastError());
    // A folder goes only when empty: RemoveDirectoryW refuses anything else, and for a
    // directory link it takes the link, never what it points to.
    const DWORD error = removeOne(*this, w, attributes);
    if (error == ERROR_SUCCESS) return {};
    return opError("remove", path, error);
}

Error Win32Platform::removeTree(const std::string& path) {
    const std::wstring root = wide(path);
    const DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return opError("remove", path, error);
    }
    if (!isFolder(attributes) || isLink(attributes)) {
        if (const DWORD error = removeOne(*this, root, attributes)) return opError("remove", path, error);
        return {};
    }
    // Only the first error is kept, as later ones often follow from it: a file that stays also
    // keeps its parent folders from going.
    Error first;
    const auto keep = [&](const std::wstring& at, DWORD error) {
        if (error != ERROR_SUCCESS && !first) first = opError("remove", narrow(at), error);
    };
    // Breadth first, files and links as they come; folders afterwards, deepest first.
    // A link is removed itself and never entered, so nothing outside the tree is touched.
    std::vector<std::wstring> folders{root};
    // Goes by index because the body appends to folders, which may move the vector's storage and
    // would invalidate iterators.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::vector<Listed> entries;
        keep(folders[i], listFolder(folders[i], entries));
        for (const Listed& e : entries) {
            const DWORD a = e.data.dwFileAttributes;
            if (isFolder(a) && !isLink(a))
                folders.push_back(e.path);
            else
                keep(e.path, removeOne(*this, e.path, a));
        }
    }
    // Parents were added before their children, so going backwards empties each folder first:
    // root, a, b, a\c is removed as a\c, b, a, root.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        const DWORD a = GetFileAttributesW(it->c_str());
        // A folder that has vanished in the meantime counts as removed.
        if (a != INVALID_FILE_ATTRIBUTES) keep(*it, removeOne(*this, *it, a));
    }
    return first;
}

Error Win32Platform::walk(const std::string& root, const std::function<void(const WalkEntry&)>& visit) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(root).c_str(), GetFileExInfoStandard, &data))
        return opError("lstat", root, GetLastError());
    const bool rootFolder = isFolder(data.dwFileAttributes);
    // The root is visited before anything else, even when it is a file or a link; a root that is
    // missing is an error.
    visit({root, rootFolder, rootFolder ? 0 : sizeOf(data.nFileSizeHigh, data.nFileSizeLow)});
    if (!rootFolder || isLink(data.dwFileAttributes)) return {};

    Error first;
    // Used as a stack: a folder's entries are all visited before any subfolder is entered, and the
    // subfolder listed last is entered first.
    std::vector<std::wstring> pending{wide(root)};
    while (!pending.empty()) {
        const std::wstring folder = std::move(pending.back());
        pending.pop_back();
        std::vector<Listed> entries;
        const DWORD error = listFolder(folder, entries);
        // The listing is complete and its find handle closed before the first visit. Entries read
        // before a listing error are visited too.
        for (const Listed& e : entries) {
            const DWORD a = e.data.dwFileAttributes;
            visit({narrow(e.path), isFolder(a), isFolder(a) ? 0 : sizeOf(e.data.nFileSizeHigh, e.data.nFileSizeLow)});
            if (isFolder(a) && !isLink(a)) pending.push_back(e.path);
        }
        if (error != ERROR_SUCCESS && !first) first = opError("list", narrow(folder), error);
    }
    return first;
}

Result<std::int64_t> Win32Platform::fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        // -1 without an error means there is no file to measure: the path is missing or, below, a
        // folder.
        if (notThere(error)) return {{}, -1};
        return {opError("lstat", path, error), -1};
    }
    if (isFolder(data.dwFileAttributes)) return {{}, -1};
    return {{}, sizeOf(data.nFileSizeHigh, data.nFileSizeLow)};
}

Result<bool> Win32Platform::sameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    if (const DWORD error = fileIdentity(a, x)) return {opError("lstat", a, error), false};
    if (const DWORD error = fileIdentity(b, y)) return {opError("lstat", b, error), false};
    // Volume serial number and file index together identify a file, so two spellings of one path,
    // or two hard links, compare equal. A path that cannot be opened, a missing one included,
    // gives an error.
    return {{}, x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
                    x.nFileIndexLow == y.nFileIndexLow};
}

}  // namespace aiq::win32
