// The one seam between the setup's logic and the operating system. Everything that
// touches Windows goes through a Platform; the logic is plain C++ and is tested
// natively against a recording fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/outcome.h"

namespace aiq {

enum class PathKind { none, file, folder };

// The message box's styles and answers, as user32 numbers them (the adapter checks them
// against <windows.h>).
inline constexpr std::uint32_t MB_OK_ = 0x0, MB_OKCANCEL_ = 0x1, MB_YESNO_ = 0x4;
inline constexpr std::uint32_t MB_ICONERROR_ = 0x10, MB_ICONQUESTION_ = 0x20, MB_ICONWARNING_ = 0x30,
                               MB_ICONINFORMATION_ = 0x40, MB_DEFBUTTON2_ = 0x100, MB_TOPMOST_ = 0x40000;
inline constexpr int IDOK_ = 1, IDCANCEL_ = 2, IDYES_ = 6, IDNO_ = 7;

struct WalkEntry {
    std::string path;
    bool isFolder = false;
    std::int64_t size = 0;
};

// One registry value, typed: text becomes REG_SZ, a number REG_DWORD.
struct RegValue {
    std::optional<std::string> name;  // nullopt selects the key's default value
    std::variant<std::string, std::uint32_t> data;
};

struct ProcessStart {
    std::string program;      // full path of the program file, never searched for again
    std::string commandLine;  // handed to the new process exactly as it stands
    std::string workFolder;   // empty: the setup's own current folder
    bool hidden = false;      // hidden window and no console (SW_HIDE, CREATE_NO_WINDOW)
    // Set in the child's environment on top of the setup's own, which it inherits.
    std::vector<std::pair<std::string, std::string>> extraEnvironment = {};
};

struct HttpPost {
    std::string url;          // full target URL
    std::string headerName;   // already in canonical form
    std::string headerValue;  // checked by the caller: no control character but tab
    int budgetMs = 0;         // one deadline for the whole exchange
    bool direct = false;      // never through a proxy, whatever the system's settings
};

// A file opened for writing in parts, so that no file need be held whole in memory.
// Destroyed without finish(), it is closed and its content is whatever was written.
class FileWriter {
public:
    virtual ~FileWriter() = default;
    // Every part names its own offset; the writer keeps no position. Safe from several
    // jobs at once, each writing its own part of the file. "write path: message"
    virtual Error writeAt(std::uint64_t offset, std::span<const char> bytes) = 0;
    virtual Error finish() = 0;  // closes; "close path: message"
};

// A file opened for reading in parts.
class FileReader {
public:
    virtual ~FileReader() = default;
    // Fills up to buffer.size() bytes from the reader's own position; 0 at the end
    // ("read path: message"). Not to be mixed with readAt on one reader: on Windows a read
    // at an offset moves the position too.
    virtual Result<std::size_t> read(std::span<char> buffer) = 0;
    // Exactly buffer.size() bytes at offset; safe from several jobs at once. Bytes past the
    // end are an error too ("read path: message").
    virtual Error readAt(std::uint64_t offset, std::span<char> buffer) = 0;
    virtual std::uint64_t size() const = 0;  // as it was when opened
};

// A folder kept in its place while this lives: no one can rename or remove it meanwhile,
// though what is inside stays free to change.
class FolderHold {
public:
    virtual ~FolderHold() = default;
};

// The one setup run of the session while this lives; released when it goes.
class RunLock {
public:
    virtual ~RunLock() = default;
};

// A lock with a place to wait, for jobs of runConcurrently that hand work to each other.
class WaitPoint {
public:
    virtual ~WaitPoint() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // With the lock held: lets it go until woken (or spuriously), then holds it again.
    virtual void wait() = 0;
    virtual void wakeAll() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Texts and names cross the seam as UTF-8; the adapter makes the UTF-16 that Windows takes.

    // --- message box (user32 MessageBoxW); a null text shows no message. The value is the
    // button pressed; a box that could not be shown fails ("messagebox: message") with 0.
    virtual Result<int> messageBox(const std::string* text, const std::string& caption, std::uint32_t style) = 0;

    // --- registry, always below HKEY_CURRENT_USER
    // Creates or opens the key, writes every value in its byte form (registryBytes), closes
    // it. A value that cannot be written does not stop the others; the first failure, of
    // the key or of a value, is returned ("regwrite subkey: message").
    virtual Error regWrite(const std::string& subkey, const std::vector<RegValue>& values) = 0;
    // RegDeleteTreeW, then RegDeleteKeyW looked up afresh; a key that is not there is no
    // failure. Never called with an empty subkey.
    virtual Error regDeleteTree(const std::string& subkey) = 0;
    // SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, null, null), which reports nothing.
    virtual void notifyAssocChanged() = 0;

    // --- processes; null device on every standard handle, environment inherited.
    // "start program: message" when it cannot be started.
    virtual Error startDetached(const ProcessStart& start) = 0;
    // The exit code; "wait program: message" when it could not be waited for.
    virtual Result<int> runAndWait(const ProcessStart& start) = 0;

    // --- file system (paths are UTF-8)
    // Follows links. A path that is not there (nor its folder) is none, no failure; one that
    // cannot be examined fails ("lstat path: message").
    virtual Result<PathKind> pathKind(const std::string& path) = 0;
    virtual Error makeFolder(const std::string& path) = 0;  // one level: "mkdir path: message"
    // The opened objects are null exactly when the call fails ("open path: message").
    // Creates or truncates an ordinary writable file.
    virtual Result<std::unique_ptr<FileWriter>> createFile(const std::string& path) = 0;
    virtual Result<std::unique_ptr<FileReader>> openFile(const std::string& path) = 0;
    virtual Result<std::unique_ptr<FolderHold>> holdFolder(const std::string& path) = 0;
    virtual Error renameReplace(const std::string& from, const std::string& to) = 0;
    // A file (read-only attribute cleared when that alone stands in the way) or an empty folder.
    virtual Error removeFile(const std::string& path) = 0;
    // Everything below and including path, never following a link or junction out of it.
    // Goes on past what it cannot remove and returns the first failure; a path that is not
    // there is no failure.
    virtual Error removeTree(const std::string& path) = 0;
    // Visits root and everything below it, never entering a link. A root that cannot be
    // examined is not visited; a folder that cannot be listed (or not to its end) is passed
    // by. Either way the walk goes on where it can and returns the first failure
    // ("lstat path: message", "list path: message").
    virtual Error walk(const std::string& root, const std::function<void(const WalkEntry&)>& visit) = 0;
    // The size of the file at path, not following a link; -1 when no file is there (nothing,
    // or a folder). Fails ("lstat path: message") when it cannot be examined.
    virtual Result<std::int64_t> fileSize(const std::string& path) = 0;
    // Whether both name one file; "lstat path: message" when either cannot be opened.
    virtual Result<bool> sameFile(const std::string& a, const std::string& b) = 0;
    virtual Result<std::string> currentFolder() = 0;

    // --- environment
    // Unset and empty are one to the setup. Empty is the whole answer: the variable is read
    // from the process's own block, where the only failure is a name that is not set, and a
    // value that grows between the two reads is read again.
    virtual std::string getEnv(const std::string& name) = 0;
    virtual Result<std::string> exePath() = 0;  // the running program's full path

    // --- the program's own file
    // Opened on the first call, sharing read only, so that nothing can change or replace it
    // while the setup runs, and kept open until the platform goes: every later call hands
    // out the same reader, so the bytes checked are the bytes unpacked and copied; it is read
    // with readAt only. Null exactly when it cannot be opened ("open path: message"). The
    // first call must come before any concurrent one.
    virtual Result<FileReader*> setupFile() = 0;

    // --- one setup run at a time: the named mutex (named in the session's own namespace,
    // "Local\\..."), made or opened, then waited for up to waitMs (negative: however long it
    // takes). One that a run left without releasing it (a killed setup) is taken over.
    // Null with no failure when another still holds it after waitMs; "lock name: message"
    // when it cannot be made or waited for.
    virtual Result<std::unique_ptr<RunLock>> lockRun(const std::string& name, int waitMs) = 0;

    // --- work spread over the processors
    virtual int processorCount() = 0;  // at least 1
    // Runs job(0) .. job(count - 1) side by side, on threads of their own where it can, and
    // returns once every one has returned: a job whose thread cannot be made runs on the
    // calling thread, so every job runs whatever is returned. A job must not throw. The
    // failure is the first thread that could not be made or waited for ("thread ...: message").
    virtual Error runConcurrently(int count, const std::function<void(int)>& job) = 0;
    // Needs nothing that can fail: a lock and a condition in the process's own memory.
    virtual std::unique_ptr<WaitPoint> makeWaitPoint() = 0;

    // --- network: the response's status code; a failure when no response came in time,
    // with WinHTTP's code ("post url: message").
    virtual Result<int> httpPost(const HttpPost& request) = 0;

    // --- time
    virtual void pauseMs(int ms) = 0;

    // --- the trace: one line for whoever watches the program's debug output (a debugger,
    // DebugView); never shown to the user, never written to a file.
    virtual void trace(std::string_view line) = 0;
};

// Records a step in the trace and hands its outcome on: "step: ok" or
// "step: failed, code N: text".
Error traced(Platform& platform, std::string_view step, Error outcome);

// Marks a step whose failure the program passes over, so that the call site says so; the
// failure still leaves its line in the trace ("step: passed over, code N: text").
void bestEffort(Platform& platform, std::string_view step, const Error& outcome);

// What is at path where the caller reads a failure to tell as nothing there; the failure,
// and only a failure, leaves its line ("step: passed over, ...").
PathKind kindOrNone(Platform& platform, std::string_view step, const std::string& path);

}  // namespace aiq
