#include "packaging/staging.h"

#include <string>
#include <utility>

namespace aiq {

namespace {
// Another program that has the file open only for a moment (Explorer reading its icon, a
// virus scanner looking at a fresh file, the indexer) makes a replace fail with a sharing
// or access error; it is tried again a few times, pausing longer each time, about 2 s in
// all, before the failure counts. An application that stays open fails as before, later.
constexpr int retryPausesMs[] = {50, 100, 200, 300, 450, 900};

bool mayPass(const Error& e) {
    constexpr std::uint32_t accessDenied = 5, sharingViolation = 32, lockViolation = 33;
    return e.code() == accessDenied || e.code() == sharingViolation || e.code() == lockViolation;
}

Error replaceRetried(Platform& p, const std::string& from, const std::string& to) {
    Error e = p.renameReplace(from, to);
    for (const int pause : retryPausesMs) {
        if (!e || !mayPass(e)) break;
        p.trace("replace " + to + ": blocked, code " + std::to_string(e.code()) + ": " + e.text() + " (again in " +
                std::to_string(pause) + " ms)");
        p.pauseMs(pause);
        e = p.renameReplace(from, to);
    }
    return e;
}
}  // namespace

Staging::Staging(Platform& platform, std::vector<std::string> targets, FailedRename failedRename)
    : p_(platform), failedRename_(failedRename), targets_(std::move(targets)) {}

Staging::~Staging() {
    for (std::size_t i = renamed_; i < out_.size(); ++i) {
        out_[i].reset();  // closed before it is removed
        if (i != failed_ || failedRename_ == FailedRename::removed)
            bestEffort(p_, "leftover removed " + fresh(i), p_.removeFile(fresh(i)));
    }
}

Error Staging::create() {
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        Result<std::unique_ptr<FileWriter>> w = p_.createFile(fresh(i));
        if (w.error()) return w.error();
        out_.push_back(std::move(w.value()));
    }
    return {};
}

Error Staging::commit(std::size_t& failed) {
    failed = targets_.size();
    for (std::unique_ptr<FileWriter>& w : out_) {
        const Error e = w->finish();
        w.reset();
        if (e) return e;
    }
    for (; renamed_ < targets_.size(); ++renamed_) {
        // No removal first: the rename replaces the target itself, so a rename that fails
        // (the application open, a scanner holding the fresh file) keeps the old one.
        if (Error e = replaceRetried(p_, fresh(renamed_), targets_[renamed_])) {
            failed = failed_ = renamed_;
            return e;
        }
    }
    return {};
}

}  // namespace aiq
