#include "packaging/install_files.h"

#include <memory>
#include <span>

#include "packaging/staging.h"
#include "platform/in_parts.h"
#include "text/path_join.h"

namespace aiq {

namespace {
// The file's size, or -1 for what is no file or cannot be examined (which leaves its line).
std::int64_t sizeOrNone(Platform& p, const std::string& path) {
    const Result<std::int64_t> size = p.fileSize(path);
    if (size.error()) bestEffort(p, "installed file examined", size.error());
    return size.valueOr(-1);
}
}  // namespace

Error copySetupFile(Platform& p, const std::string& target) {
    const Result<FileReader*> opened = p.setupFile();
    if (opened.error()) return opened.error();
    FileReader& self = *opened.value();
    Staging staging(p, {target}, FailedRename::removed);
    if (Error e = staging.create()) return e;
    // In bounded parts: the running executable may carry a large payload.
    constexpr std::size_t part = std::size_t{1} << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(part);
    if (Error e = inParts(self.size(), part, [&](std::uint64_t at, std::size_t want) -> Result<std::size_t> {
            const std::span<char> piece(buffer.get(), want);
            if (Error e = self.readAt(at, piece)) return {e, 0};
            if (Error e = staging.file(0).writeAt(at, piece)) return {e, 0};
            return {{}, want};
        }))
        return e;
    std::size_t failed = 0;
    return staging.commit(failed);
}

Error checkInstalled(Platform& p, const std::string& dir, std::string_view uninstallerName, bool uninstallerWritten,
                     const PayloadSet& set) {
    const Result<PathKind> folder = p.pathKind(dir);
    if (folder.error()) return folder.error();
    if (folder.value() != PathKind::folder) return "the install folder " + dir + " is gone";
    std::string missing;
    const auto note = [&](std::string_view name) { missing += (missing.empty() ? "" : ", ") + std::string(name); };
    for (const PayloadFile& f : set.files)
        if (sizeOrNone(p, pathJoin({dir, f.name})) != static_cast<std::int64_t>(f.size)) note(f.name);
    const std::int64_t uninstaller = sizeOrNone(p, pathJoin({dir, uninstallerName}));
    // Written now, it is a copy of the setup file, whose size cannot change while it is held.
    std::int64_t setup = -1;
    if (uninstallerWritten) {
        const Result<FileReader*> self = p.setupFile();
        if (self.error()) return self.error();
        setup = static_cast<std::int64_t>(self.value()->size());
    }
    if (uninstaller < 0 || (setup >= 0 && uninstaller != setup)) note(uninstallerName);
    if (missing.empty()) return {};
    return "missing or incomplete in " + dir + ": " + missing;
}

}  // namespace aiq
