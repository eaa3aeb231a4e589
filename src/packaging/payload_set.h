// The application's files, carried read-only inside the executable and fixed at build time.
#pragma once

#include <span>
#include <string_view>

namespace aiq {

struct PayloadFile {
    std::string_view name;          // bare file name
    std::span<const char> bytes;    // straight from the image, never copied
};

// The folder "payload", in ascending byte order of name.
std::span<const PayloadFile> payloadFiles();

}  // namespace aiq
