/*
 * Repeats the box until appOpen reports false; any answer but OK, msg's 0 for a failed box
 * included, gives up.
 */
#include "ui/close_prompt.h"

#include "ui/boxes.h"

namespace aiq {

bool waitUntilClosed(Platform& platform, bool (*appOpen)(Platform&)) {
    while (appOpen(platform)) {
        platform.trace("application open: asked to close it");
        if (boxes::show(platform, boxes::BoxId::stillOpen) != IDOK_) return false;
        platform.pauseMs(waitPauseMs);
    }
    return true;
}

}  // namespace aiq
