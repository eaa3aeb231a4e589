#pragma once

#include <string>

#include "platform/platform.h"

namespace aiq {

// Creates a folder with all its missing parents; succeeds when it already exists, fails
// with "mkdir path: not a directory" when something else stands at the path or a parent's.
Error makeFolderTree(Platform& platform, const std::string& path);

}  // namespace aiq
