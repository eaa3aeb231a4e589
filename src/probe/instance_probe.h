// Is the installed application open: its running-instance record and the ping.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "probe/running_info.h"
#include "product.h"

namespace aiq {

inline constexpr std::string_view pingPath = "/api/ping";
inline constexpr std::string_view tokenHeader = "X-" AIQ_PRODUCT_ID "-Token";
inline constexpr int pingBudgetMs = 2000;
// A record is a few hundred bytes; a larger one than this is not decoded at all.
inline constexpr std::size_t recordLimit = std::size_t{1} << 20;

// First letter and every letter after a hyphen upper case, every other letter lower.
std::string canonicalHeaderName(std::string_view name);

// A header value may hold no control character but tab: a line break would start a
// header of its own.
bool validHeaderValue(std::string_view value);

// The ping for a record, or nothing when the record cannot be pinged (no URL, or a
// token that cannot travel in a header).
std::optional<HttpPost> pingRequest(const RunningInfo& info);

bool appRunning(Platform& platform);  // true only for a ping answered with 200

}  // namespace aiq
