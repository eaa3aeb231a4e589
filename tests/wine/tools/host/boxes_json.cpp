// Built for the build machine and run by the Windows build: writes boxes.json, the box
// table as the setup holds it, for the end-to-end tests and the screenshots.
//   boxes_json <out.json>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "ui/boxes.h"
#include "ui/msg.h"

namespace {

// Returns the text as a complete JSON string, surrounding quotes included, so callers add none of
// their own.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            default:
                // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be
                // negative there, pass the test and be escaped as a control character.
                if (static_cast<unsigned char>(c) < 0x20) {
                    constexpr char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
                } else {
                    out += c;  // UTF-8 passes through
                }
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: boxes_json <out.json>\n";
        return 2;
    }
    namespace b = aiq::boxes;
    std::string json = "{\n  \"caption\": " + quoted(aiq::caption) + ",\n";
    json += "  \"topmost\": " + std::to_string(aiq::MB_TOPMOST_) + ",\n";
    json += "  \"confirmInstall\": {\"replaces\": " + quoted(b::confirmInstallReplaces) +
            ", \"where\": " + quoted(b::confirmInstallWhere) + ", \"tail\": " + quoted(b::confirmInstallTail) + "},\n";
    json += "  \"boxes\": {\n";
    for (const b::Box& box : b::table) {
        // The id is written as a string because JSON object keys must be strings.
        json += "    \"" + std::to_string(static_cast<int>(box.id)) + "\": {\"name\": " + quoted(box.name) +
                ", \"style\": " + std::to_string(box.style) + ", \"text\": " + quoted(box.text) + "}";
        // Compares addresses, so box must stay a reference into the table; JSON allows no comma
        // after the last entry.
        json += &box == &b::table.back() ? "\n" : ",\n";
    }
    json += "  }\n}\n";
    std::ofstream out(argv[1], std::ios::binary);
    out << json;
    // A failed open also ends here with 1, since it leaves the stream in a failed state.
    return out.good() ? 0 : 1;
}
