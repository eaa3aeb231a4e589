/*
 * Turns the outcome of a platform step into one trace line, so a caller can go on after an error
 * without hiding it. All paths share one formatter; they differ in the wording for an error and in
 * what the caller gets back.
 */
#include <string>

#include "platform/platform.h"

namespace aiq {

namespace {
void traceStep(Platform& platform, std::string_view step, const Error& outcome, std::string_view failed) {
    std::string line(step);
    if (!outcome) {
        line += ": ok";
    } else {
        // For step "ping", code 5 and text "x", traced gives "ping: failed, code 5: x".
        line += ": ";
        line += failed;
        line += ", code " + std::to_string(outcome.code()) + ": " + outcome.text();
    }
    platform.trace(line);
}
}  // namespace

Error traced(Platform& platform, std::string_view step, Error outcome) {
    traceStep(platform, step, outcome, "failed");
    return outcome;
}

void bestEffort(Platform& platform, std::string_view step, const Error& outcome) {
    traceStep(platform, step, outcome, "passed over");
}

PathKind kindOrNone(Platform& platform, std::string_view step, const std::string& path) {
    const Result<PathKind> kind = platform.pathKind(path);
    if (kind.error()) bestEffort(platform, step, kind.error());
    return kind.valueOr(PathKind::none);
}

}  // namespace aiq
