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
    Error error;  // when the entry could not be examined; size is then meaningless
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

struct ProcessResult {
    Error error;       // could not be started
    int exitCode = 0;  // meaningful only without error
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
    virtual Error write(std::span<const char> bytes) = 0;  // "write path: message"
    // At offset, leaving the position of write() alone; safe from several jobs at once,
    // each writing its own part of the file. "write path: message"
    virtual Error writeAt(std::uint64_t offset, std::span<const char> bytes) = 0;
    virtual Error finish() = 0;                            // closes; "close path: message"
};

// A file opened for reading in parts.
class FileReader {
public:
    virtual ~FileReader() = default;
    // Fills up to buffer.size() bytes from the reader's own position; 0 at the end; nullopt
    // when the read fails.
    virtual std::optional<std::size_t> read(std::span<char> buffer) = 0;
    // Exactly buffer.size() bytes at offset, leaving any position alone; safe from several
    // jobs at once. Bytes past the end are an error too ("read path: message").
    virtual Error readAt(std::uint64_t offset, std::span<char> buffer) = 0;
    virtual std::uint64_t size() const = 0;  // as it was when opened
};

// A folder kept in its place while this lives: no one can rename or remove it meanwhile,
// though what is inside stays free to change.
class FolderHold {
public:
    virtual ~FolderHold() = default;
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

    // --- processes; null device on every standard handle, environment inherited
    virtual Error startDetached(const ProcessStart& start) = 0;
    virtual ProcessResult runAndWait(const ProcessStart& start) = 0;

    // --- file system (paths are UTF-8)
    virtual PathKind pathKind(const std::string& path) = 0;  // follows links; failure: none
    virtual Error makeFolder(const std::string& path) = 0;   // one level: "mkdir path: message"
    // Creates or truncates an ordinary writable file; null with error set ("open path: message").
    virtual std::unique_ptr<FileWriter> createFile(const std::string& path, Error& error) = 0;
    // Null when the file cannot be opened for reading.
    virtual std::unique_ptr<FileReader> openFile(const std::string& path) = 0;
    // Null with error set ("open path: message") when the folder cannot be held.
    virtual std::unique_ptr<FolderHold> holdFolder(const std::string& path, Error& error) = 0;
    virtual Error renameReplace(const std::string& from, const std::string& to) = 0;
    // A file (read-only attribute cleared when that alone stands in the way) or an empty folder.
    virtual Error removeFile(const std::string& path) = 0;
    // Everything below and including path, never following a link or junction out of it.
    // Goes on past what it cannot remove and returns the first failure; a path that is not
    // there is no failure.
    virtual Error removeTree(const std::string& path) = 0;
    virtual void walk(const std::string& root, const std::function<void(const WalkEntry&)>& visit) = 0;
    virtual bool sameFile(const std::string& a, const std::string& b) = 0;
    virtual Result<std::string> currentFolder() = 0;

    // --- environment
    // Unset and empty are one to the setup: the only failure Windows reports is an unset name.
    virtual std::string getEnv(const std::string& name) = 0;
    virtual Result<std::string> exePath() = 0;  // the running program's full path

    // --- the program's own file
    // Opened on the first call, sharing read only, so that nothing can change or replace it
    // while the setup runs, and kept open until the platform goes: every later call hands
    // out the same reader, so the bytes checked are the bytes unpacked and copied. Null with
    // error set when it cannot be opened. The first call must come before any concurrent one.
    virtual FileReader* setupFile(Error& error) = 0;

    // --- work spread over the processors
    virtual int processorCount() = 0;  // at least 1
    // Runs job(0) .. job(count - 1) side by side, on threads of their own where it can, and
    // returns once every one has returned. A job must not throw.
    virtual void runConcurrently(int count, const std::function<void(int)>& job) = 0;

    // --- network: the status code, or 0 when the exchange failed
    virtual int httpPost(const HttpPost& request) = 0;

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

}  // namespace aiq
