// Writing the payload into the install folder, and measuring a folder.
#pragma once

#include <cstdint>
#include <string>

#include "packaging/payload_set.h"
#include "platform/platform.h"

namespace aiq {

// The text of the error for a payload whose bytes fail their check.
inline constexpr const char* kPayloadDamaged = "this setup file is damaged; please download it again";

// Every file is written to name + ".new", the blocks read once through the setup file's
// reader and unpacked side by side, each checked against its CRC-32 as it is read; only
// once every block checked and unpacked and every file's size and CRC-32 match the table
// is each renamed, in order, over its target. On a failure nothing more is renamed and the
// ".new" files not renamed are removed. The rest of the setup file is checkSetupFile's.
Error copyPayload(Platform& platform, const std::string& dir, const PayloadSet& set);
inline Error copyPayload(Platform& platform, const std::string& dir) {
    return copyPayload(platform, dir, payloadSet());
}

}  // namespace aiq
