// What the recovery journal costs the running program: the processor time
// of a burst of 1,000 squares drawn with the mouse, once with the journal
// and once without (its folder cannot be made), under a private Xvfb.
// Usage: build/bench/brenmo_journal_cost [squares]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.h"

using e2e::Canvas;
using e2e::Program;
using e2e::waitFor;

namespace {

// Draws `count` small squares in rows and returns the processor time the
// program spent on them, once their last one is on screen.
double burst(const std::string& stateHome, int count)
{
    e2e::Screen screen;
    Program program(screen, Program::defaultColors, false, {{"XDG_STATE_HOME", stateHome}});
    if (!program.window) {
        std::fprintf(stderr, "the program did not start: %s\n", program.err().c_str());
        std::exit(1);
    }
    Canvas canvas{screen, program};
    canvas.park();
    double before = program.cpuSeconds();
    int x = 0, y = 0;
    for (int i = 0; i < count; i++) {
        x = 10 + (i % 40) * 12;
        y = 30 + (i / 40) % 38 * 12;
        canvas.drawSquare(x, y, x + 8, y + 8);
    }
    canvas.park();
    waitFor([&] { return canvas.pixelIs(x + 4, y + 4, e2e::paletteColors[0]); }, 60);
    // Let the last events be handled: the program goes idle.
    double last = -1;
    waitFor([&] {
        double now = program.cpuSeconds();
        bool idle = now == last;
        last = now;
        return idle;
    }, 30);
    return program.cpuSeconds() - before;
}

} // namespace

int main(int argc, char** argv)
{
    int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    TempFolder state;
    double with = burst(state.path, count);
    double without = burst("/dev/null", count); // no folder can be made there
    std::printf("journal: %d squares drawn: %.2f s of CPU with the journal, %.2f s without: %+.1f%%\n",
                count, with, without, 100 * (with - without) / without);
    return 0;
}
