/*
 * Puts a box from the table on the screen and returns the user's answer. The show functions all go
 * through announced, which traces before msg blocks, so the line is already there while the box is
 * open.
 */
#include <string>

#include "ui/boxes.h"
#include "ui/msg.h"

namespace aiq::boxes {

namespace {
int announced(Platform& platform, BoxId id, std::string_view text, std::string_view then) {
    platform.trace("box " + std::to_string(static_cast<int>(id)) + ": the run waits for an answer" + std::string(then));
    return msg(platform, text, box(id).style);
}
}  // namespace

int show(Platform& platform, BoxId id) { return announced(platform, id, box(id).text, ""); }

int show(Platform& platform, BoxId id, std::string_view text) { return announced(platform, id, text, ""); }

int showThenExit(Platform& platform, BoxId id, std::string_view text, ExitCode exit) {
    return announced(platform, id, text, ", then exit code " + std::to_string(static_cast<int>(exit)));
}

}  // namespace aiq::boxes
