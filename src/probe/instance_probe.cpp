#include "probe/instance_probe.h"

#include <memory>
#include <span>

#include "ui/boxes.h"
#include "ui/msg.h"
#include "shell/places.h"

namespace aiq {

namespace {
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The record's bytes, or nothing when it cannot be read or is larger than recordLimit;
// never reads more than one byte beyond the limit.
std::optional<std::string> readRecord(Platform& platform, const std::string& path) {
    const std::unique_ptr<FileReader> file = platform.openFile(path);
    if (!file) return std::nullopt;
    // Room for one byte beyond the limit tells a larger file apart; the pages are
    // touched only as far as the file fills them.
    constexpr std::size_t room = recordLimit + 1;
    const auto buffer = std::make_unique_for_overwrite<char[]>(room);
    std::size_t size = 0;
    while (size < room) {
        const std::optional<std::size_t> got = file->read(std::span<char>(buffer.get() + size, room - size));
        if (!got) return std::nullopt;
        if (*got == 0) break;
        size += *got;
    }
    if (size > recordLimit) return std::nullopt;
    return std::string(buffer.get(), size);
}
}  // namespace

std::string canonicalHeaderName(std::string_view name) {
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        if (isAsciiLetter(c)) c = static_cast<char>(upper ? (c & ~0x20) : (c | 0x20));
        upper = c == '-';
    }
    return out;
}

bool validHeaderValue(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

std::optional<HttpPost> pingRequest(const RunningInfo& info) {
    if (info.URL.empty() || !validHeaderValue(info.Token)) return std::nullopt;
    return HttpPost{info.URL + std::string(pingPath), canonicalHeaderName(tokenHeader), info.Token,
                    pingBudgetMs};
}

bool appRunning(Platform& platform) {
    const auto bytes = readRecord(platform, runningRecord(platform));
    if (!bytes) return false;
    const auto info = decodeRunningInfo(*bytes);
    if (!info) return false;
    const auto request = pingRequest(*info);
    if (!request) return false;
    return platform.httpPost(*request) == 200;
}

bool waitUntilClosed(Platform& platform) {
    while (appRunning(platform)) {
        if (msg(platform, boxes::stillOpen, boxes::stillOpenStyle) != IDOK_) return false;
        platform.pauseMs(waitPauseMs);
    }
    return true;
}

}  // namespace aiq
