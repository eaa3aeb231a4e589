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

// nullopt when the text is not a record (see the rules in running_info.cpp).
std::optional<RunningInfo> decodeRunningInfo(std::string_view json);

}  // namespace aiq
