// Outcomes as values: how the program ends, and how one step went.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace aiq {

// The process's exit code.
enum class ExitCode : int {
    ok = 0,                // a flow ran to its end, or the user said no
    installFailed = 1,     // the install folder or the payload could not be written, or the
                           // install could not make sure it ran alone
    uninstallNotAlone = 1,  // the uninstall could not make sure it ran alone: nothing removed
    procedureMissing = 2,  // a Windows procedure could not be resolved; nothing is shown
};

// A step's failure: the text its box shows and, where Windows gave one, its error code.
// A default Error is success; it converts to true only when something failed.
class [[nodiscard]] Error {
public:
    Error() = default;
    Error(std::string text, std::uint32_t code = 0) : failed_(true), text_(std::move(text)), code_(code) {}
    Error(const char* text, std::uint32_t code = 0) : Error(std::string(text), code) {}

    explicit operator bool() const { return failed_; }
    const std::string& text() const { return text_; }  // empty on success
    std::uint32_t code() const { return code_; }       // 0 when Windows gave none

private:
    bool failed_ = false;
    std::string text_;
    std::uint32_t code_ = 0;
};

// A value, or the failure that kept it back (the value is then the one given with the
// failure, usually its default). The value is reached only through value(), and only once
// error() has been asked: a call site that reads it without looking at the failure ends the
// process at once, in the tests as in the setup, instead of acting on a default that
// merely looks like an answer.
template <class T>
class [[nodiscard]] Result {
public:
    Result() = default;
    Result(Error error, T value) : error_(std::move(error)), value_(std::move(value)) {}

    const Error& error() const {
        checked_ = true;
        return error_;
    }
    const T& value() const& {
        requireChecked();
        return value_;
    }
    T& value() & {
        requireChecked();
        return value_;
    }
    T&& value() && {
        requireChecked();
        return std::move(value_);
    }
    // For a site where a failure means none: the value, or the fallback it names whatever
    // the failure carried. Saying what a failure means is looking at it.
    T valueOr(T fallback) const& {
        checked_ = true;
        return error_ ? std::move(fallback) : value_;
    }

private:
    void requireChecked() const {
        if (!checked_) std::abort();
    }

    Error error_;
    T value_{};
    mutable bool checked_ = false;
};

}  // namespace aiq
