#include "probe/instance_probe.h"

#include <memory>
#include <span>
#include <string>

#include "probe/loopback.h"
#include "shell/places.h"
#include "text/ascii.h"

namespace aiq {

namespace {
// A record there that is passed over still says why, since the application may be running
// behind it; the record's own text never enters the line.
void passOver(Platform& platform, std::string_view why) {
    platform.trace("running record: passed over, " + std::string(why));
}

// The record's bytes, or nothing when it cannot be read or is larger than recordLimit;
// never reads more than one byte beyond the limit.
std::optional<std::string> readRecord(Platform& platform, const std::string& path) {
    const Result<std::unique_ptr<FileReader>> opened = platform.openFile(path);
    if (opened.error()) {
        // None there is the usual case: the application writes it only while it runs. One
        // there that cannot be opened is read as not running too, but says so.
        if (kindOrNone(platform, "running record", path) != PathKind::none)
            bestEffort(platform, "running record", opened.error());
        return std::nullopt;
    }
    FileReader& file = *opened.value();
    // Room for one byte beyond the limit tells a larger file apart; the pages are
    // touched only as far as the file fills them.
    constexpr std::size_t room = recordLimit + 1;
    const auto buffer = std::make_unique_for_overwrite<char[]>(room);
    std::size_t size = 0;
    while (size < room) {
        const Result<std::size_t> got = file.read(std::span<char>(buffer.get() + size, room - size));
        if (got.error()) {
            bestEffort(platform, "running record", got.error());
            return std::nullopt;
        }
        if (got.value() == 0) break;
        size += got.value();
    }
    if (size > recordLimit) {
        passOver(platform, "larger than " + std::to_string(recordLimit) + " bytes");
        return std::nullopt;
    }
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

bool validHeaderValue(std::string_view value) { return isPlainText(value, /*tabAllowed=*/true); }

std::optional<HttpPost> pingRequest(const RunningInfo& info) {
    if (info.URL.empty() || !validHeaderValue(info.Token)) return std::nullopt;
    const std::string url = info.URL + std::string(pingPath);
    // The endpoint on this machine must never be reached through a proxy, whatever the
    // environment says; anywhere else takes the system's configuration.
    const bool direct = isLoopbackHost(urlHost(url));
    return HttpPost{url, canonicalHeaderName(tokenHeader), info.Token, pingBudgetMs, direct};
}

bool appRunning(Platform& platform) {
    const auto bytes = readRecord(platform, runningRecord(platform));
    if (!bytes) return false;
    const auto info = decodeRunningInfo(*bytes);
    if (!info) {
        passOver(platform, "not decodable");
        return false;
    }
    const auto request = pingRequest(*info);
    if (!request) {
        passOver(platform, info->URL.empty() ? "no URL" : "a token that cannot travel in a header");
        return false;
    }
    const Result<int> status = platform.httpPost(*request);
    // No answer in time: nothing is running that could hold the files.
    if (status.error()) bestEffort(platform, "ping", status.error());
    return status.valueOr(0) == 200;
}

}  // namespace aiq
