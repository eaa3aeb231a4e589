#include "ui/close_prompt.h"

#include "ui/boxes.h"

namespace aiq {

bool waitUntilClosed(Platform& platform, const std::function<bool()>& appOpen) {
    while (appOpen()) {
        if (boxes::show(platform, boxes::BoxId::stillOpen) != IDOK_) return false;
        platform.pauseMs(waitPauseMs);
    }
    return true;
}

}  // namespace aiq
