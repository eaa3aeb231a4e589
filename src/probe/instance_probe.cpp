#include "probe/instance_probe.h"

#include "probe/loopback.h"
#include "shell/places.h"
#include "text/ascii.h"

namespace aiq {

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
    const auto bytes = platform.readFile(runningRecord(platform));
    if (!bytes) return false;
    const auto info = decodeRunningInfo(std::string_view(bytes->data(), bytes->size()));
    if (!info) return false;
    const auto request = pingRequest(*info);
    if (!request) return false;
    return platform.httpPost(*request) == 200;
}

}  // namespace aiq
