/*
 * Tries the lock without waiting first, so the trace line appears only when it is taken.
 */
#include "flows/run_lock.h"

#include <string>

namespace aiq {

Result<std::unique_ptr<RunLock>> takeRunLock(Platform& p) {
    const std::string name(setupRunLockName);
    Result<std::unique_ptr<RunLock>> lock = p.lockRun(name, 0);
    if (lock.error || lock.value) return lock;
    p.trace("waiting for another setup run");
    lock = p.lockRun(name, -1);
    // Still null after the wait becomes an error, so success always carries a lock.
    if (!lock.error && !lock.value) return {"lock " + name + ": not taken", nullptr};
    return lock;
}

}  // namespace aiq
