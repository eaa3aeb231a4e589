// A recording fake of the platform seam: an in-memory file system, registry and
// environment, scripted answers for boxes, processes and pings, and one log of every
// effect in the order it happened.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "text/utf16.h"

namespace aiq::test {

struct Box {
    std::string text;  // "<null>" when the text pointer was null
    std::string caption;
    std::uint32_t style;
    std::string lastTrace;  // the trace's last line when the box came up
};

struct FakeProcess {
    ProcessStart start;
    bool waited;
};

class FakePlatform : public Platform {
public:
    // --- scripted inputs
    std::map<std::string, std::string> env;
    std::string exe = "C:\\Downloads\\AIQuillsift-Setup.exe";
    std::string cwd = "C:\\Users\\user";
    std::deque<int> answers;          // message box answers, in order; empty: 0
    std::deque<int> httpStatuses;     // ping answers, in order; empty: 0
    std::deque<int> exitCodes;        // of waited processes; empty: 0
    std::set<std::string> unstartable;  // programs that fail to start
    std::map<std::string, Error> writeFailures;   // path -> error of every part written
    std::map<std::string, std::size_t> diskRoom;  // path -> bytes a stream takes before the disk is full
    std::map<std::string, Error> finishFailures;  // path -> error of a stream's finish
    std::map<std::string, std::size_t> readFailAfter;  // path -> bytes a stream gives before its read fails
    std::size_t readPart = 0;                     // most bytes one stream read gives; 0: all asked for
    std::map<std::string, Error> renameFailures;  // target path -> error of renameReplace
    // target path -> so many renameReplace calls fail with the error, as while another
    // program briefly holds the file; later ones go through (a negative count: never)
    std::map<std::string, std::pair<int, Error>> renameBlocked;
    std::set<std::string> undeletable;            // removeFile fails
    int holdsTakenAway = 0;  // so many holdFolder calls fail, the folder renamed away just before
    std::function<void(FakePlatform&)> afterRename;  // runs after every renameReplace, as another process would
    std::map<std::string, long> regCreateStatus;  // subkey (UTF-8) -> status
    std::map<std::string, std::string> sameFiles;  // a -> b: sameFile(a,b) true
    // Failures of the seam's own, injected per path (or per call): each makes its call fail
    // with that error and nothing else happen.
    std::map<std::string, Error> pathKindFailures;   // path -> error of pathKind
    std::map<std::string, Error> sameFileFailures;   // either path -> error of sameFile
    std::map<std::string, Error> openFailures;       // path -> error of openFile
    std::map<std::string, Error> walkFailures;       // folder -> a listing that fails below the root
    Error threadFailure;                             // runConcurrently's, its jobs run all the same
    std::map<std::string, Error> httpFailures;       // url -> error of httpPost
    // The setup-run lock: held by another run until this one waits for it (whileWaiting runs
    // then, as the other run's end would), or failing to be made at all.
    bool lockHeldElsewhere = false;
    std::function<void(FakePlatform&)> whileWaiting;
    Error lockFailure;

    // --- state
    std::map<std::string, std::string> files;  // path -> content
    std::set<std::string> folders;
    // subkey -> value name ("" default) -> value
    std::map<std::string, std::map<std::string, RegValue>> registry;

    // --- records
    std::vector<std::string> log;  // one line per effect
    std::vector<Box> boxes;
    std::vector<FakeProcess> processes;
    std::vector<HttpPost> posts;
    int notifications = 0;
    std::vector<int> pauses;
    std::size_t bytesRead = 0;     // by all streams together
    std::vector<int> readCounts;   // of each byte of the setup file, by readAt
    std::size_t largestWrite = 0;  // the largest part a stream was given

    Result<int> messageBox(const std::string* text, const std::string& caption, std::uint32_t style) override {
        Box b{text ? *text : "<null>", caption, style, traces.empty() ? "" : traces.back()};
        boxes.push_back(b);
        log.push_back("box " + std::to_string(style) + " " + b.text);
        int a = 0;
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        if (a == 0) return {{"messagebox " + caption + ": not shown", 1400}, 0};  // ERROR_INVALID_WINDOW_HANDLE
        return {{}, a};
    }

    Error regWrite(const std::string& key, const std::vector<RegValue>& values) override {
        log.push_back("regWrite " + key);
        auto it = regCreateStatus.find(key);
        if (it != regCreateStatus.end() && it->second != 0)
            return {"regwrite " + key + ": status " + std::to_string(it->second), static_cast<std::uint32_t>(it->second)};
        auto& k = registry[key];
        for (const auto& v : values) k[v.name ? *v.name : ""] = v;
        return {};
    }
    Error regDeleteTree(const std::string& key) override {
        log.push_back("regDelete " + key);
        for (auto it = registry.begin(); it != registry.end();) {
            if (it->first == key || it->first.rfind(key + "\\", 0) == 0)
                it = registry.erase(it);
            else
                ++it;
        }
        return {};
    }
    void notifyAssocChanged() override {
        ++notifications;
        log.push_back("notify");
    }

    Error startDetached(const ProcessStart& s) override {
        log.push_back("start " + s.commandLine);
        if (unstartable.count(s.program)) return "start " + s.program + ": cannot";
        processes.push_back({s, false});
        return {};
    }
    Result<int> runAndWait(const ProcessStart& s) override {
        log.push_back("run " + s.commandLine);
        if (unstartable.count(s.program)) return {"start " + s.program + ": cannot", 0};
        processes.push_back({s, true});
        int code = 0;
        if (!exitCodes.empty()) {
            code = exitCodes.front();
            exitCodes.pop_front();
        }
        if (code == 0 && powershellSaves) saveShortcutOf(s.commandLine);
        return {{}, code};
    }
    bool powershellSaves = true;  // a PowerShell run that exits 0 saves the shortcut its script names

    // The link a shortcut script names, read back from -EncodedCommand as PowerShell reads
    // its first single-quoted literal, and saved as a file.
    void saveShortcutOf(const std::string& commandLine) {
        constexpr std::string_view flag = "-EncodedCommand ";
        const std::size_t at = commandLine.find(flag);
        if (at == std::string::npos) return;
        std::string bytes;
        std::uint32_t acc = 0;
        int bits = 0;
        for (char c : commandLine.substr(at + flag.size())) {
            const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            const char* const v = std::strchr(alphabet, c);
            if (c == '=' || c == ' ' || !v) break;
            acc = (acc << 6) | static_cast<std::uint32_t>(v - alphabet);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes += static_cast<char>((acc >> bits) & 0xFF);
            }
        }
        std::u16string script;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            script += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8));
        constexpr std::u16string_view open = u"CreateShortcut('";
        std::size_t i = script.find(open);
        if (i == std::u16string::npos) return;
        const auto quote = [](char16_t c) { return c == u'\'' || (c >= u'\u2018' && c <= u'\u201B'); };
        std::u16string link;
        for (i += open.size(); i < script.size(); ++i) {
            if (quote(script[i])) {
                if (i + 1 < script.size() && script[i + 1] == script[i]) {
                    link += script[i++];
                    continue;
                }
                std::lock_guard<std::mutex> guard(fileLock());
                files[toUtf8(link)] = "shortcut";
                return;
            }
            link += script[i];
        }
    }

    Result<PathKind> pathKind(const std::string& path) override {
        if (auto f = pathKindFailures.find(path); f != pathKindFailures.end()) return {f->second, PathKind::none};
        if (folders.count(path)) return {{}, PathKind::folder};
        if (files.count(path)) return {{}, PathKind::file};
        return {{}, PathKind::none};
    }
    Error makeFolder(const std::string& path) override {
        log.push_back("mkdir " + path);
        if (files.count(path)) return "mkdir " + path + ": Cannot create a file when that file already exists.";
        folders.insert(path);
        return {};
    }
    // Streams: the file's content changes with every part,
    // and a scripted write failure hits the first part; diskRoom lets a file grow only so
    // far, as a full disk does halfway through.
    class Writer final : public FileWriter {
    public:
        Writer(FakePlatform& p, std::string path) : p_(p), path_(std::move(path)) {}
        Error writeAt(std::uint64_t offset, std::span<const char> bytes) override {
            const std::lock_guard<std::mutex> hold(fileLock());
            p_.largestWrite = std::max(p_.largestWrite, bytes.size());
            auto f = p_.writeFailures.find(path_);
            if (f != p_.writeFailures.end()) return f->second;
            std::string& content = p_.files[path_];
            const std::size_t at = static_cast<std::size_t>(offset);
            std::size_t n = bytes.size();
            auto room = p_.diskRoom.find(path_);
            const bool full = room != p_.diskRoom.end() && at + n > room->second;
            if (full) n = room->second > at ? room->second - at : 0;
            if (content.size() < at + n) content.resize(at + n);
            std::copy_n(bytes.begin(), n, content.begin() + static_cast<std::ptrdiff_t>(at));
            if (full) return "write " + path_ + ": There is not enough space on the disk.";
            return {};
        }
        Error finish() override {
            auto f = p_.finishFailures.find(path_);
            return f != p_.finishFailures.end() ? f->second : Error{};
        }

    private:
        FakePlatform& p_;
        std::string path_;
    };
    class Reader final : public FileReader {
    public:
        Reader(FakePlatform& p, const std::string& path) : p_(p), content_(p.files.at(path)) {
            auto f = p.readFailAfter.find(path);
            if (f != p.readFailAfter.end()) failAt_ = f->second;
        }
        Result<std::size_t> read(std::span<char> buffer) override {
            std::size_t n = std::min(buffer.size(), content_.size() - at_);
            if (p_.readPart) n = std::min(n, p_.readPart);
            if (at_ + n > failAt_) {
                if (at_ >= failAt_) return {{"read: The device is not ready.", 21}, 0};  // ERROR_NOT_READY
                n = failAt_ - at_;
            }
            std::copy_n(content_.data() + at_, n, buffer.data());
            at_ += n;
            p_.bytesRead += n;
            return {{}, n};
        }
        // Counted per byte position, so that a test sees whether any byte was read twice.
        Error readAt(std::uint64_t offset, std::span<char> buffer) override {
            if (offset > content_.size() || buffer.size() > content_.size() - offset)
                return "read: Reached the end of the file.";
            if (offset + buffer.size() > failAt_) return "read: The device is not ready.";
            std::copy_n(content_.data() + offset, buffer.size(), buffer.data());
            const std::lock_guard<std::mutex> hold(fileLock());
            p_.bytesRead += buffer.size();
            if (p_.readCounts.size() < content_.size()) p_.readCounts.resize(content_.size());
            for (std::size_t i = 0; i < buffer.size(); ++i) ++p_.readCounts[offset + i];
            return {};
        }
        std::uint64_t size() const override { return content_.size(); }

    private:
        FakePlatform& p_;
        std::string content_;
        std::size_t at_ = 0;
        std::size_t failAt_ = static_cast<std::size_t>(-1);
    };
    Result<std::unique_ptr<FileWriter>> createFile(const std::string& path) override {
        log.push_back("write " + path);
        if (folders.count(path)) return {{"open " + path + ": Access is denied.", 5}, nullptr};
        files[path].clear();
        return {{}, std::make_unique<Writer>(*this, path)};
    }
    // files[exe] as it is at the first call, as the adapter keeps its one handle.
    Result<FileReader*> setupFile() override {
        if (!setupReader_) {
            log.push_back("open setup");
            if (!files.count(exe)) return {{"open " + exe + ": The system cannot find the file specified.", 2}, nullptr};
            setupReader_ = std::make_unique<Reader>(*this, exe);
        }
        return {{}, setupReader_.get()};
    }
    Result<std::unique_ptr<FileReader>> openFile(const std::string& path) override {
        if (auto f = openFailures.find(path); f != openFailures.end()) return {f->second, nullptr};
        if (!files.count(path)) return {{"open " + path + ": The system cannot find the file specified.", 2}, nullptr};
        return {{}, std::make_unique<Reader>(*this, path)};
    }
    struct Hold final : FolderHold {};
    Result<std::unique_ptr<FolderHold>> holdFolder(const std::string& path) override {
        log.push_back("hold " + path);
        if (holdsTakenAway > 0) {  // by another process: not in the log
            --holdsTakenAway;
            const auto under = [&](const std::string& p) { return p == path || p.rfind(path + "\\", 0) == 0; };
            std::erase_if(files, [&](const auto& kv) { return under(kv.first); });
            std::erase_if(folders, under);
        }
        if (!folders.count(path)) return {{"open " + path + ": The system cannot find the file specified.", 2}, nullptr};
        return {{}, std::make_unique<Hold>()};
    }
    Error renameReplace(const std::string& from, const std::string& to) override {
        const Error e = renameOnly(from, to);
        if (afterRename) afterRename(*this);
        return e;
    }
    Error renameOnly(const std::string& from, const std::string& to) {
        log.push_back("rename " + from + " -> " + to);
        auto f = renameFailures.find(to);
        if (f != renameFailures.end()) return f->second;
        if (auto b = renameBlocked.find(to); b != renameBlocked.end() && b->second.first != 0) {
            if (b->second.first > 0) --b->second.first;
            return b->second.second;
        }
        auto it = files.find(from);
        if (it == files.end()) return "rename " + from + ": The system cannot find the file specified.";
        files[to] = it->second;
        files.erase(it);
        return {};
    }
    Error removeFile(const std::string& path) override {
        log.push_back("remove " + path);
        if (undeletable.count(path)) return "remove " + path + ": Access is denied.";
        if (files.erase(path)) return {};
        if (folders.count(path)) {
            for (const auto& [p, c] : files)
                if (p.rfind(path + "\\", 0) == 0) return "remove " + path + ": The directory is not empty.";
            folders.erase(path);
            return {};
        }
        return "remove " + path + ": The system cannot find the file specified.";
    }
    Error removeTree(const std::string& path) override {
        log.push_back("removeTree " + path);
        auto under = [&](const std::string& p) { return p == path || p.rfind(path + "\\", 0) == 0; };
        std::erase_if(files, [&](const auto& kv) { return under(kv.first); });
        std::erase_if(folders, [&](const auto& f) { return under(f); });
        return {};
    }
    // A failing listing (walkFailures) hides everything below its folder and is returned
    // when the walk reaches that folder.
    Error walk(const std::string& root, const std::function<void(const WalkEntry&)>& visit) override {
        if (files.count(root)) {
            visit({root, false, static_cast<std::int64_t>(files[root].size())});
            return {};
        }
        if (!folders.count(root)) return {"lstat " + root + ": The system cannot find the file specified.", 2};
        const auto under = [](const std::string& p, const std::string& folder) { return p.rfind(folder + "\\", 0) == 0; };
        Error first;
        for (const auto& [folder, e] : walkFailures)
            if (!first && (folder == root || under(folder, root))) first = e;
        const auto hidden = [&](const std::string& p) {
            return std::ranges::any_of(walkFailures, [&](const auto& kv) { return under(p, kv.first); });
        };
        visit({root, true, 0});
        for (const auto& f : folders)
            if (under(f, root) && !hidden(f)) visit({f, true, 0});
        for (const auto& [p, c] : files)
            if (under(p, root) && !hidden(p)) visit({p, false, static_cast<std::int64_t>(c.size())});
        return first;
    }
    Result<std::int64_t> fileSize(const std::string& path) override {
        if (auto f = pathKindFailures.find(path); f != pathKindFailures.end()) return {f->second, -1};
        if (auto it = files.find(path); it != files.end()) return {{}, static_cast<std::int64_t>(it->second.size())};
        return {{}, -1};
    }
    Result<bool> sameFile(const std::string& a, const std::string& b) override {
        for (const std::string& x : {a, b})
            if (auto f = sameFileFailures.find(x); f != sameFileFailures.end()) return {f->second, false};
        if (a == b) return {{}, true};
        auto it = sameFiles.find(a);
        return {{}, it != sameFiles.end() && it->second == b};
    }
    Result<std::string> currentFolder() override { return {{}, cwd}; }

    std::string getEnv(const std::string& name) override {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    }
    Result<std::string> exePath() override {
        if (exe.empty()) return {{"own path: failed", 6}, {}};  // ERROR_INVALID_HANDLE
        return {{}, exe};
    }

    // "lock name waitMs" in the log for every try; when the lock goes, the log's length then.
    std::optional<std::size_t> unlockedAt;
    struct Lock final : RunLock {
        explicit Lock(FakePlatform& owner) : p(owner) {}
        ~Lock() override { p.unlockedAt = p.log.size(); }
        FakePlatform& p;
    };
    Result<std::unique_ptr<RunLock>> lockRun(const std::string& name, int waitMs) override {
        log.push_back("lock " + name + " " + std::to_string(waitMs));
        if (lockFailure) return {lockFailure, nullptr};
        if (lockHeldElsewhere) {
            if (waitMs == 0) return {{}, nullptr};
            lockHeldElsewhere = false;  // the other run has ended by the time the wait returns
            if (whileWaiting) whileWaiting(*this);
        }
        return {{}, std::make_unique<Lock>(*this)};
    }

    // Jobs run one after the other, in order, so that every run logs the same effects; on
    // threads of their own in the ThreadSanitizer build (AIQ_FAKE_THREADS), whose runs then
    // check that the jobs share nothing unguarded.
    int processors = 4;
#ifdef AIQ_FAKE_THREADS
    bool realThreads = true;
#else
    bool realThreads = false;
#endif
    std::vector<int> concurrentRuns;  // the count of each runConcurrently
    int processorCount() override { return processors; }
    Error runConcurrently(int count, const std::function<void(int)>& job) override {
        concurrentRuns.push_back(count);
        if (!realThreads || threadFailure) {
            for (int i = 0; i < count; ++i) job(i);
            return threadFailure;
        }
        std::vector<std::thread> threads;
        for (int i = 1; i < count; ++i) threads.emplace_back(job, i);
        if (count > 0) job(0);
        for (std::thread& t : threads) t.join();
        return {};
    }
    std::unique_ptr<WaitPoint> makeWaitPoint() override {
        struct Point final : WaitPoint {
            std::mutex m;
            std::condition_variable_any c;
            void lock() override { m.lock(); }
            void unlock() override { m.unlock(); }
            void wait() override { c.wait(m); }
            void wakeAll() override { c.notify_all(); }
        };
        return std::make_unique<Point>();
    }
    // Guards the file contents and counters that jobs on real threads write.
    static std::mutex& fileLock() {
        static std::mutex lock;
        return lock;
    }

    // An empty or 0 answer is an exchange that failed, as no response in time.
    Result<int> httpPost(const HttpPost& r) override {
        posts.push_back(r);
        log.push_back("post " + r.url);
        if (auto f = httpFailures.find(r.url); f != httpFailures.end()) return {f->second, 0};
        int s = 0;
        if (!httpStatuses.empty()) {
            s = httpStatuses.front();
            httpStatuses.pop_front();
        }
        if (s == 0) return {{"post " + r.url + ": winapi error #12002", 12002}, 0};  // ERROR_WINHTTP_TIMEOUT
        return {{}, s};
    }

    void pauseMs(int ms) override {
        pauses.push_back(ms);
        log.push_back("pause " + std::to_string(ms));
    }

    std::vector<std::string> traces;  // the trace's lines, apart from the log of effects
    void trace(std::string_view line) override { traces.emplace_back(line); }

    // A usual Windows profile.
    void useStandardProfile() {
        env["LOCALAPPDATA"] = "C:\\Users\\user\\AppData\\Local";
        env["APPDATA"] = "C:\\Users\\user\\AppData\\Roaming";
        env["USERPROFILE"] = "C:\\Users\\user";
        env["PATH"] = "C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\";
        files["C:\\Windows\\system32\\cmd.exe"] = "MZ";
        files["C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"] = "MZ";
    }

private:
    std::unique_ptr<FileReader> setupReader_;
};

}  // namespace aiq::test
