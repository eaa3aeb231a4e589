#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace aiq {

// "cmd.exe /c ping -n 3 127.0.0.1 >nul & rmdir /s /q "<folder>""
std::string delayedRemovalCommand(const std::string& installFolder);

// The hidden cmd.exe that removes the install folder about two seconds after its start,
// or nothing when cmd.exe is not to be run (not on PATH, or a different one planted in
// the current folder).
std::optional<ProcessStart> delayedRemoval(Platform& platform, const std::string& installFolder);

}  // namespace aiq
