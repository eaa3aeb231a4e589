// The sample application's window: the file it was given and where its endpoint listens.
#pragma once

#include <windows.h>

#include "endpoint.h"

namespace sampleapp {

// Shows the window until it is closed; the program's exit code (1: no window).
int runWindow(HINSTANCE instance, int show, const wchar_t* file, const EndpointInfo& endpoint);

}  // namespace sampleapp
