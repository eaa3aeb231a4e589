/*
 * Builds the box texts that depend on the run: the table's fixed head comes first, and the folder
 * or error is appended unchanged.
 */
#include "ui/boxes.h"

namespace aiq::boxes {

std::string confirmInstallText(bool replacing, std::string_view folder) {
    std::string text(box(BoxId::confirmInstall).text);
    if (replacing) text += confirmInstallReplaces;
    text += confirmInstallWhere;
    text += folder;
    text += confirmInstallTail;
    return text;
}

std::string failureText(BoxId id, std::string_view error) {
    std::string text(box(id).text);
    text += error;
    return text;
}

}  // namespace aiq::boxes
