// The install's files beyond the payload: the uninstaller, a copy of the checked setup
// file, and the look at the folder once everything is in place.
#pragma once

#include <string>
#include <string_view>

#include "packaging/payload_set.h"
#include "platform/platform.h"

namespace aiq {

// The setup file as it was checked, read through the same reader, copied to a fresh file
// that then replaces target, so that a failure keeps an earlier target whole.
Error copySetupFile(Platform& platform, const std::string& target);

// What dir holds once every file is in place: each of the set's files with its size, and
// uninstallerName (with the setup file's size when it was written now). Names what is not so.
Error checkInstalled(Platform& platform, const std::string& dir, std::string_view uninstallerName,
                     bool uninstallerWritten, const PayloadSet& set);
inline Error checkInstalled(Platform& platform, const std::string& dir, std::string_view uninstallerName,
                            bool uninstallerWritten) {
    return checkInstalled(platform, dir, uninstallerName, uninstallerWritten, payloadSet());
}

}  // namespace aiq
