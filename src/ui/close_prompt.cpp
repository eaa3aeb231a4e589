#include "ui/close_prompt.h"

#include "ui/boxes.h"
#include "ui/msg.h"

namespace aiq {

bool waitUntilClosed(Platform& platform, const std::function<bool()>& appOpen) {
    while (appOpen()) {
        if (msg(platform, boxes::stillOpen, boxes::stillOpenStyle) != IDOK_) return false;
        platform.pauseMs(waitPauseMs);
    }
    return true;
}

}  // namespace aiq
