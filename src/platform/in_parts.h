// One loop for every copy at offsets: a span of bytes walked in bounded parts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/outcome.h"

namespace aiq {

// Hands step(at, want) the offsets from 0 up to total, want at most `most` bytes each time;
// step answers how many it took (fewer goes on from there) or why it could not. A step
// never answers 0 without a failure: each gives its own reason for a part that will not move.
template <class Step>
Error inParts(std::uint64_t total, std::uint64_t most, Step&& step) {
    for (std::uint64_t at = 0; at < total;) {
        const Result<std::size_t> took = step(at, static_cast<std::size_t>(std::min(most, total - at)));
        if (took.error()) return took.error();
        at += took.value();
    }
    return {};
}

}  // namespace aiq
