// The running-instance record that the application keeps while it runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace aiq {

struct RunningInfo {
    std::string URL;
    std::string Token;
};

// The record is UTF-8 JSON: one object (or null) with only white space around it and
// no byte-order mark. A key fills a field when it equals the field's name exactly or
// under Unicode simple case folding; other keys are skipped whatever their value, a
// null changes nothing, and the last string wins. Anything else for a field's key, a
// number that rounds to infinity as a double, or any other shape of text gives nullopt.
std::optional<RunningInfo> decodeRunningInfo(std::string_view json);

}  // namespace aiq
