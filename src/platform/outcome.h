// Outcomes as values: how the program ends, and how one step went.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace aiq {

// The process's exit code.
enum class ExitCode : int {
    ok = 0,                // a flow ran to its end, or the user said no
    installFailed = 1,     // the install folder or the payload could not be written, or a
                           // run could not make sure it ran alone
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

// A value, or the failure that kept it back (the value is then its default).
template <class T>
struct [[nodiscard]] Result {
    Error error;
    T value{};
};

}  // namespace aiq
