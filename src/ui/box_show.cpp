#include "ui/boxes.h"
#include "ui/msg.h"

namespace aiq::boxes {

int show(Platform& platform, BoxId id) { return msg(platform, box(id).text, box(id).style); }

int show(Platform& platform, BoxId id, std::string_view text) { return msg(platform, text, box(id).style); }

}  // namespace aiq::boxes
