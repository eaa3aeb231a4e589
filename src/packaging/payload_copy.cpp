#include "packaging/payload_copy.h"

#include "product.h"
#include "text/path_join.h"

namespace aiq {

Error copyPayload(Platform& platform, const std::string& dir, std::span<const PayloadFile> files) {
    for (const PayloadFile& file : files) {
        const std::string target = pathJoin({dir, file.name});
        const std::string fresh = target + ".new";
        if (Error e = platform.writeFile(fresh, file.bytes)) return e;
        // No removal first: the rename replaces the target itself, so a rename that
        // fails (the application open, a scanner holding the fresh file) keeps the old one.
        if (Error e = platform.renameReplace(fresh, target))
            return {"couldn't replace " + std::string(file.name) + " (is " AIQ_PRODUCT_NAME " still open?)", e.code()};
    }
    return {};
}

std::int64_t dirSizeKB(Platform& platform, const std::string& dir) {
    std::int64_t bytes = 0;
    platform.walk(dir, [&](const WalkEntry& entry) {
        if (!entry.error && !entry.isFolder) bytes += entry.size;
    });
    return bytes / 1024;
}

}  // namespace aiq
