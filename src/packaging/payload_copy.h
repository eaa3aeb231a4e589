// Writing the payload into the install folder, and measuring a folder.
#pragma once

#include <cstdint>
#include <string>

#include "packaging/payload_set.h"
#include "platform/platform.h"

namespace aiq {

// The text of the error for a payload whose bytes fail their check.
inline constexpr const char* kPayloadDamaged = "this setup file is damaged; please download it again";

// Every block is checked first, so a damaged setup writes nothing. Every file is then
// written to name + ".new", the blocks unpacked side by side, and only once all of them
// are in place is each renamed, in order, over its target. On a failure nothing more is
// renamed and the ".new" files not renamed are removed, but for one whose rename failed.
Error copyPayload(Platform& platform, const std::string& dir, const PayloadSet& set);
inline Error copyPayload(Platform& platform, const std::string& dir) {
    return copyPayload(platform, dir, payloadSet());
}

}  // namespace aiq
