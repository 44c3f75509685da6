// The start of the real program under a private Xvfb, with GTK's
// accessibility bridge off (NO_AT_BRIDGE=1, as the tests run it) and on (a
// private session bus, at-spi2-core's launcher on it, as a desktop has):
//  - start to the first frame (the window up with its menu bar drawn);
//  - start to the first answer: the program's point follows the pointer,
//    which it does only once it is done starting (GTK included).
// Each the median of seven starts. Given another program file, the same for
// it, side by side: `brenmo_start_cost OTHER` compares this build with OTHER.
// Usage: build/bench/brenmo_start_cost [OTHER]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

using e2e::Program;
using e2e::waitFor;

namespace {

using Clock = std::chrono::steady_clock;

const char palette[] = "1 0 1\n0 1 0\n";
const e2e::Color magenta{255, 0, 255};

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double firstFrame, firstAnswer;
};

Figures starts(e2e::Screen& screen, const std::string& binary,
               const std::vector<std::pair<std::string, std::string>>& environment)
{
    std::vector<double> frames, answers;
    for (int run = 0; run < 7; run++) {
        screen.moveTo(DefaultRootWindow(screen.display()), 0, 0); // off the window to come
        Clock::time_point start = Clock::now();
        Program program(screen, palette, false, environment, {}, binary);
        if (!program.window) {
            std::fprintf(stderr, "%s did not start: %s\n", binary.c_str(), program.err().c_str());
            std::exit(1);
        }
        frames.push_back(since(start));
        e2e::Canvas canvas{screen, program};
        canvas.moveTo(300, 300);
        if (!waitFor([&] { return canvas.pixelIs(300, 300, magenta); }, 30)) {
            std::fprintf(stderr, "%s never answered\n", binary.c_str());
            std::exit(1);
        }
        answers.push_back(since(start));
    }
    return {median(frames), median(answers)};
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> binaries = {BRENMO_BINARY};
    if (argc > 1)
        binaries.push_back(argv[1]);
    e2e::PrivateSessionBus bus;
    if (bus.address.empty()) {
        std::fprintf(stderr, "no private session bus (dbus-run-session)\n");
        return 1;
    }
    const std::vector<std::pair<std::string, std::string>> off = {};
    const std::vector<std::pair<std::string, std::string>> on = {{"DBUS_SESSION_BUS_ADDRESS", bus.address},
                                                                 {"NO_AT_BRIDGE", Program::unset}};
    e2e::Screen screen;
    std::printf("start to first frame | to first answer (median of 7)\n");
    for (const std::string& binary : binaries) {
        Figures without = starts(screen, binary, off), with = starts(screen, binary, on);
        std::printf("%s\n", binary.c_str());
        std::printf("  bridge off  %.3f s | %.3f s\n", without.firstFrame, without.firstAnswer);
        std::printf("  bridge on   %.3f s | %.3f s\n", with.firstFrame, with.firstAnswer);
    }
    return 0;
}
