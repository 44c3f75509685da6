// Stopping a long read with Esc, in the real program under a private Xvfb,
// driven with XTest as a person would. A drawing of tiny squares (20 bytes
// each) is opened through File > Open; once the title shows the read's
// progress, Esc is pressed and the pointer moved. Printed, from the press:
//  - until the title is the program's name again (the read stopped);
//  - until the program draws again: its point shows where the pointer went;
// and the program's resident memory before the open and after the stop
// (what the stopped read took is given back), beside its peak.
// Usage: build/bench/brenmo_cancel_read [squares]   (default 107374182, the most a drawing holds)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "benchCommon.h"
#include "harness.h"

using e2e::Canvas;
using e2e::Program;


using bench::Clock;
using bench::since;
using bench::timeUntil;

int main(int argc, char** argv)
{
    long long count = argc > 1 ? std::atoll(argv[1]) : 107374182;
    e2e::Screen screen;
    Program program(screen);
    if (!program.window) {
        std::fprintf(stderr, "the program did not start: %s\n", program.err().c_str());
        return 1;
    }
    Canvas canvas{screen, program};
    if (e2e::writeTinySquares(program.folder.file("big.cs"), count) < 0) {
        std::fprintf(stderr, "the drawing could not be written\n");
        return 1;
    }
    canvas.moveTo(100, 100);
    e2e::waitFor([&] { return canvas.pixel(100, 100).near(e2e::paletteColors[0], 60); });
    long before = program.residentBytes();
    if (!canvas.openThroughDialog("big.cs"))
        return 1;
    bool progress = e2e::waitFor([&] {
        int percent = -1;
        return std::sscanf(screen.title(program.window).c_str(), "BrenmoV2: %d%%", &percent) == 1;
    }, 120);
    if (!progress) {
        std::fprintf(stderr, "the read never showed its progress\n");
        return 1;
    }
    Clock::time_point pressed = Clock::now();
    screen.key("Escape");
    screen.moveTo(program.window, 300, 300);
    double titled = timeUntil(pressed, [&] { return screen.title(program.window) == "BrenmoV2"; });
    double drawn = timeUntil(pressed, [&] { return canvas.pixel(300, 300).near(e2e::paletteColors[0], 60); });
    bool kept = canvas.pixelIs(256, 256, e2e::black);
    long after = program.residentBytes();
    std::printf("%lld squares, Esc once the title showed the progress:\n", count);
    std::printf("  title the program's name again after %.3f s\n", titled);
    std::printf("  window answers again (its point drawn where the pointer went) after %.3f s   (goal <= 0.1 s)\n",
                drawn);
    std::printf("  the drawing stayed empty: %s\n", kept ? "yes" : "NO");
    std::printf("  resident memory: %.1f MB before the open, %.1f MB after the stop, peak %.1f MB\n", before / 1e6,
                after / 1e6, program.peakResidentBytes() / 1e6);
    return titled >= 0 && drawn >= 0 && kept ? 0 : 1;
}
