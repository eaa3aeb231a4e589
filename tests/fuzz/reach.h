// What a target must reach. Each target names the places where its properties are checked
// and marks them as its inputs get there; the corpus replay (CTest sets AIQ_FUZZ_REACH)
// fails at its end when no input of the corpus reached one of them. A target whose inputs
// start stopping early (an earlier step that refuses them) then turns the replay red
// instead of passing while checking nothing.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace aiq::fuzz {

class Reach {
public:
    Reach(std::initializer_list<const char*> marks) {
        for (const char* m : marks) marks_.push_back({m, 0});
    }
    Reach(const Reach&) = delete;
    Reach& operator=(const Reach&) = delete;

    // A mark not named above is a mistake of the target, not an input's finding.
    void operator()(const char* mark) {
        for (Mark& m : marks_)
            if (std::strcmp(m.name, mark) == 0) {
                ++m.inputs;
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
            std::fprintf(stderr, "reach: %-60s %zu\n", m.name, m.inputs);
            all = all && m.inputs > 0;
        }
        if (!all) {
            std::fprintf(stderr, "reach: no input of the corpus reached every mark\n");
            std::fflush(stderr);
            _exit(1);
        }
    }

private:
    struct Mark {
        const char* name;
        std::size_t inputs;  // runs that got there
    };
    std::vector<Mark> marks_;
};

}  // namespace aiq::fuzz
