// What a target must reach. Each target names the places where its properties are checked
// and marks them as its inputs get there; the corpus replay (CTest sets AIQ_FUZZ_REACH)
// fails at its end when fewer than two different inputs of the corpus reached one of them.
// A target whose inputs start stopping early (an earlier step that refuses them) then turns
// the replay red instead of passing while checking nothing.
//
// Only inputs that are not empty count: libFuzzer runs the empty input first on every
// replay, so a mark it reaches would pass with any corpus, an empty one included. Two
// different inputs per mark keep one input from carrying a whole target: a corpus that
// shrinks to one file, or one whose other files stop early, still turns the replay red.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <vector>

namespace aiq::fuzz {

class Reach {
public:
    static constexpr std::size_t kInputsPerMark = 2;

    Reach(std::initializer_list<const char*> marks) {
        for (const char* m : marks) marks_.push_back({m, {}});
    }
    Reach(const Reach&) = delete;
    Reach& operator=(const Reach&) = delete;

    // The input of the run that begins: each target calls this first.
    void input(const std::uint8_t* data, std::size_t size) {
        begun_ = true;
        counts_ = size > 0;
        // FNV-1a: only tells the corpus's inputs apart.
        std::uint64_t h = 0xcbf29ce484222325u;
        for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3u;
        current_ = h;
    }

    // A mark not named above is a mistake of the target, not an input's finding; so is a
    // mark before the run said what its input is.
    void operator()(const char* mark) {
        if (!begun_) {
            std::fprintf(stderr, "reach: \"%s\" marked before the target gave its input\n", mark);
            std::abort();
        }
        for (Mark& m : marks_)
            if (std::strcmp(m.name, mark) == 0) {
                if (counts_) m.inputs.insert(current_);
                return;
            }
        std::fprintf(stderr, "reach: \"%s\" is not one of the target's marks\n", mark);
        std::abort();
    }

    // libFuzzer ends a replay with exit(), which runs this.
    ~Reach() {
        if (!std::getenv("AIQ_FUZZ_REACH")) return;
        bool all = true;
        for (const Mark& m : marks_) {
            std::fprintf(stderr, "reach: %-60s %zu\n", m.name, m.inputs.size());
            all = all && m.inputs.size() >= kInputsPerMark;
        }
        if (!all) {
            std::fprintf(stderr, "reach: a mark was reached by fewer than %zu different inputs that are not empty\n",
                         kInputsPerMark);
            std::fflush(stderr);
            _exit(1);
        }
    }

private:
    struct Mark {
        const char* name;
        std::set<std::uint64_t> inputs;  // the different non-empty inputs that got there
    };
    std::vector<Mark> marks_;
    bool begun_ = false;
    bool counts_ = false;
    std::uint64_t current_ = 0;
};

}  // namespace aiq::fuzz
