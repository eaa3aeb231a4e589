// One owner for every kind of Windows handle: closed exactly once, never copied.
#pragma once

#include <utility>

namespace aiq::win32 {

// Closer provides: using Handle = ...; static Handle invalid(); static void close(Handle);
template <class Closer>
class Unique {
public:
    using Handle = typename Closer::Handle;
    Unique() = default;
    explicit Unique(Handle h) : h_(h) {}
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    Unique(Unique&& o) noexcept : h_(std::exchange(o.h_, Closer::invalid())) {}
    Unique& operator=(Unique&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, Closer::invalid()));
        return *this;
    }
    ~Unique() { reset(); }

    Handle get() const { return h_; }
    explicit operator bool() const { return h_ != Closer::invalid(); }
    Handle* put() {
        reset();
        return &h_;
    }
    Handle release() { return std::exchange(h_, Closer::invalid()); }
    void reset(Handle h = Closer::invalid()) {
        if (h_ != Closer::invalid()) Closer::close(h_);
        h_ = h;
    }

private:
    Handle h_ = Closer::invalid();
};

}  // namespace aiq::win32
