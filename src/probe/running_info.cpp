// TODO(probe)
#include "probe/running_info.h"
namespace aiq {
std::optional<RunningInfo> decodeRunningInfo(std::string_view) { return std::nullopt; }
}  // namespace aiq
