#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace aiq {

// The same text for every install folder and environment: it names the install folder
// relative to the command's current folder, so no outside text reaches cmd.exe, and it
// leaves a folder alone that an install holds open (see install) or, looked at once
// renamed away, that has an application executable again (an install run straight after
// the uninstall).
std::string delayedRemovalCommand();

// The hidden cmd.exe that removes the install folder about two seconds after its start,
// run in the install folder's parent with NoDefaultCurrentDirectoryInExePath set; or nothing when cmd.exe is not to be run (not on
// PATH, or a different one planted in the current folder) or that parent does not exist.
std::optional<ProcessStart> delayedRemoval(Platform& platform, const std::string& installFolder);

}  // namespace aiq
