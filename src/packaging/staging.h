// Files written beside their targets as name + ".new" and put in place only once all of
// them are whole, so that a failure keeps every earlier file as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace aiq {

// What becomes of the ".new" whose rename failed. A payload file's is whole, shows what
// could not be put in place, and the next run writes over it anyway; an uninstaller's is
// of no use to the next run, which makes its own.
enum class FailedRename { kept, removed };

class Staging {
public:
    Staging(Platform& platform, std::vector<std::string> targets, FailedRename failedRename = FailedRename::kept);
    // Every ".new" not yet renamed goes, but for the one whose rename failed when that is kept.
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // Creates (or truncates) every ".new", in order.
    Error create();
    // The ".new" of target i, for writeAt from any job; valid between create and commit.
    FileWriter& file(std::size_t i) { return *out_[i]; }
    // Closes every ".new", then renames each over its target in order, stopping at the
    // first rename that fails; failed is then its index (else targets' count).
    Error commit(std::size_t& failed);

private:
    std::string fresh(std::size_t i) const { return targets_[i] + ".new"; }

    Platform& p_;
    FailedRename failedRename_;
    std::vector<std::string> targets_;
    std::vector<std::unique_ptr<FileWriter>> out_;
    std::size_t renamed_ = 0;
    std::size_t failed_ = SIZE_MAX;  // the index whose rename failed, if one did
};

}  // namespace aiq
