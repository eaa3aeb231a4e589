#include "packaging/staging.h"

#include <utility>

namespace aiq {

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
        if (Error e = p_.renameReplace(fresh(renamed_), targets_[renamed_])) {
            failed = failed_ = renamed_;
            return e;
        }
    }
    return {};
}

}  // namespace aiq
