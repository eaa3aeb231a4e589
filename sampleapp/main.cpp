// AI Quillsift sample application: a small stand-in for the real program, so that the
// setup can be built and tested end to end. It shows the file it was given (window.cpp),
// announces itself through the running-instance record (record.cpp), and answers the
// ping on loopback (endpoint.cpp).
#include <windows.h>

#include <stdlib.h>

#include "endpoint.h"
#include "record.h"
#include "window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    const wchar_t* file = __argc > 1 ? __wargv[1] : nullptr;

    const sampleapp::EndpointInfo endpoint = sampleapp::openEndpoint();
    if (endpoint.open) sampleapp::writeRecord(endpoint.port, endpoint.token);

    const int exitCode = sampleapp::runWindow(instance, show, file, endpoint);

    sampleapp::removeRecord();
    sampleapp::closeEndpoint();
    return exitCode;
}
