// The running-instance record %LOCALAPPDATA%\Venmoor\AI Quillsift\running.json, through
// which the setup finds this instance's endpoint.
#pragma once

#include <string>

namespace sampleapp {

void writeRecord(unsigned short port, const std::string& token);
// Only our own record goes: a later instance may have written its own meanwhile.
void removeRecord();

}  // namespace sampleapp
