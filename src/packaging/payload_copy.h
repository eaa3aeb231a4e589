// Writing the payload into the install folder, and measuring a folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "packaging/payload_set.h"
#include "platform/platform.h"

namespace aiq {

// Each file goes to name + ".new" first and is then renamed over the target.
Error copyPayload(Platform& platform, const std::string& dir, std::span<const PayloadFile> files);
inline Error copyPayload(Platform& platform, const std::string& dir) {
    return copyPayload(platform, dir, payloadFiles());
}

// Total size of the files below dir in KiB, rounded toward zero; 0 when it cannot be read.
std::int64_t dirSizeKB(Platform& platform, const std::string& dir);

}  // namespace aiq
