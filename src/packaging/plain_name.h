#pragma once

#include <string_view>

namespace aiq {

// Whether a name of the payload table names a file right inside the install folder and
// nothing else: not empty, no separator, drive or stream colon, no character Windows
// refuses in a name (control characters, <>"|?*), not "." or "..", no trailing dot or
// space (Windows drops them, so the file written is another), and not a device such as
// CON, NUL or COM1, with or without an extension. The seal proves no authorship: a table
// forged with its CRC made again must still not write outside the folder.
bool plainFileName(std::string_view name);

}  // namespace aiq
