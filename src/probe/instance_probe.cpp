// TODO(probe)
#include "probe/instance_probe.h"
namespace aiq {
bool appRunning(Platform&) { return false; }
bool waitUntilClosed(Platform& p) { return !appRunning(p); }
}  // namespace aiq
