// Big drawings in the real program, under a private Xvfb with Mesa, driven
// with XTest as a person would. For drawings of random 4 x 4 px squares in
// three colors, opened as `brenmo FILE`:
//  - open until idle: from the start of the program until its processor
//    time stands still, the drawing on screen;
//  - peak memory: the program's VmHWM then;
//  - the first change: a click that starts a square (and so the recovery
//    journal; Backspace first at the most squares a drawing holds), then a
//    motion: how long until the square in progress shows
//    at the pointer (the window held), and until the program is idle again
//    (the journal written, on a thread of its own);
//  - held Backspace: 30 presses at 30 a second; the time from the last
//    press until the program is idle again, and its processor time;
//  - held Redo: then 30 Ctrl+Y at the same pace, bringing the squares back,
//    measured the same way; and 30 Ctrl+Z after it, Undo by the same
//    chord: a chord is four key events where Backspace is two, and each
//    may take a frame of its own.
// Each figure is printed beside its goal. The default sizes end with 2^23 +
// 15 squares, where the presses cross the copies of the canvas kept at
// multiples of 1,024 squares, of every power of two up to 2^23.
// Usage: build/bench/brenmo_big_drawings [squares...]   (default 1000000 10000000 8388623)

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "benchCommon.h"
#include "files/drawingFile.h"
#include "randomDrawing.h"
#include "harness.h"
#include "tempFolder.h"

using e2e::Canvas;
using e2e::Program;

using bench::Clock;
using bench::waitIdle;

int main(int argc, char** argv)
{
    std::vector<long> counts = bench::squareCounts(argc, argv, {1000000, 10000000, (1L << 23) + 15});
    e2e::Screen screen;
    TempFolder drawings;
    for (long count : counts) {
        std::string path = drawings.file(std::to_string(count) + ".cs");
        writeRandomDrawing(path, count);
        Clock::time_point start = Clock::now();
        // Yellow draws; the drawing is red, green and blue.
        Program program(screen, std::string("1 1 0\n1 0 0\n0 1 0\n0 0 1\n"), false, {}, {path});
        if (!program.window) {
            std::fprintf(stderr, "the program did not start: %s\n", program.err().c_str());
            return 1;
        }
        double opened = std::chrono::duration<double>(waitIdle(program) - start).count();
        long peak = program.peakResidentBytes();
        Canvas canvas{screen, program};

        // The first change: a square begun, the journal with it.
        const e2e::Color yellow{255, 255, 0};
        canvas.moveTo(30, 500);
        waitIdle(program);
        Clock::time_point clicked = Clock::now();
        // A drawing of the most squares there may be refuses one more:
        // Backspace first there, as a person would.
        if (static_cast<std::size_t>(count) >= maxSquares)
            screen.key("BackSpace");
        screen.click();
        canvas.moveTo(90, 440);
        e2e::waitFor([&] { return canvas.pixelIs(60, 470, yellow); }, 120);
        double windowHeld = std::chrono::duration<double>(Clock::now() - clicked).count();
        double written = std::chrono::duration<double>(waitIdle(program) - clicked).count();
        screen.key("Escape");
        waitIdle(program);

        // A key held: 30 presses at 30 a second; the lag after the last
        // press until the program is idle, and the processor time.
        auto held = [&](const std::function<void()>& press, double& lag, double& cpu) {
            double cpuBefore = program.cpuSeconds();
            Clock::time_point lastPress;
            for (int i = 0; i < 30; i++) {
                lastPress = Clock::now();
                press();
                std::this_thread::sleep_until(lastPress + std::chrono::microseconds(33333));
            }
            lag = std::max(0.0, std::chrono::duration<double>(waitIdle(program) - lastPress).count());
            cpu = program.cpuSeconds() - cpuBefore;
        };
        double lag, cpu, redoLag, redoCpu, undoLag, undoCpu;
        held([&] { screen.key("BackSpace"); }, lag, cpu);
        held([&] { screen.chord("Control_L", "y"); }, redoLag, redoCpu);
        held([&] { screen.chord("Control_L", "z"); }, undoLag, undoCpu);
        // The goals: a million squares open in 0.3 s within 150 MB, ten
        // million in 1.5 s within 260 MB (in between, in proportion).
        double millions = static_cast<double>(count) / 1e6;
        double openGoal = millions <= 1 ? 0.3 : 0.3 + (millions - 1) * 1.2 / 9;
        double memoryGoal = millions <= 1 ? 150 : 150 + (millions - 1) * 110 / 9;
        std::printf("%ld squares (%.0f MB): open until idle %.2f s (goal %.2f); peak memory %.0f MB (goal %.0f); "
                    "first change holds the window %.2f s (journal written, program idle, after %.2f s); "
                    "held Backspace: lag %.2f s after the last press (goal 0.10; %.2f s CPU for 30); "
                    "held Redo: lag %.2f s (goal 0.10; %.2f s CPU for 30); held Ctrl+Z: lag %.2f s (%.2f s CPU)\n",
                    count, static_cast<double>(std::filesystem::file_size(path)) / 1e6, opened, openGoal,
                    static_cast<double>(peak) / 1e6, memoryGoal, windowHeld, written, lag, cpu, redoLag, redoCpu, undoLag, undoCpu);
        std::fflush(stdout);
        program.signal(SIGKILL);
        program.exitStatus();
        std::filesystem::remove(path);
    }
    return 0;
}
