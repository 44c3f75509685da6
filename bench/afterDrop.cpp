// What the window answers right after a big drawing is dropped on it, in
// the real program under a private Xvfb, driven with XTest and the X
// drag-and-drop protocol as a person and a file manager would. For drawings
// of random 4 x 4 px squares in three colors, dropped on an empty window,
// from the moment the drop is reported done (the drawing read):
//  - the next drag over the window: until it is answered;
//  - a square drawn with two clicks (Backspace first at the most squares a
//    drawing holds, which refuses one more): until it shows;
//  - then Backspace: until the square is gone;
//  - until the drawing shows whole (the canvas painted), and until the
//    program is idle (the square drawn started the recovery journal, which
//    writes the whole drawing); and its peak memory.
// Each figure is printed beside its goal; run it on a quiet machine and
// beside two busy loops (`while :; do :; done &`, twice).
// Usage: build/bench/brenmo_after_drop [squares...]   (default 1000000 10000000)

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "benchCommon.h"
#include "harness.h"
#include "randomDrawing.h"
#include "tempFolder.h"

using e2e::Canvas;
using e2e::DragSource;
using e2e::Program;

using bench::Clock;
using bench::since;
using bench::timeUntil;

int main(int argc, char** argv)
{
    std::vector<long> counts = bench::squareCounts(argc, argv, {1000000, 10000000});
    e2e::Screen screen;
    TempFolder drawings;
    const e2e::Color yellow{255, 255, 0};
    for (long count : counts) {
        std::string path = drawings.file(std::to_string(count) + ".cs");
        writeRandomDrawing(path, count);
        // Yellow draws; the drawing is red, green and blue.
        Program program(screen, std::string("1 1 0\n1 0 0\n0 1 0\n0 0 1\n"));
        if (!program.window) {
            std::fprintf(stderr, "the program did not start: %s\n", program.err().c_str());
            return 1;
        }
        Canvas canvas{screen, program};
        canvas.moveTo(30, 500);
        bench::waitIdle(program);

        const std::string uri = "file://" + path + "\r\n";
        std::optional<bool> done;
        {
            DragSource drop(screen, uri);
            drop.dragOver(program.window, 256, 256);
            drop.drop();
            done = drop.finished(300);
        }
        Clock::time_point read = Clock::now();
        if (done != std::optional<bool>(true)) {
            std::fprintf(stderr, "the drop of %ld squares was not taken\n", count);
            return 1;
        }
        double dragAnswered = -1;
        {
            DragSource next(screen, uri);
            Clock::time_point asked = Clock::now();
            if (next.dragOver(program.window, 300, 300).has_value())
                dragAnswered = since(asked);
        } // leaves without dropping
        Clock::time_point clicked = Clock::now();
        // A drawing of the most squares there may be refuses one more:
        // Backspace first there, as a person would.
        if (static_cast<std::size_t>(count) >= maxSquares)
            screen.key("BackSpace");
        canvas.moveTo(60, 460);
        screen.click();
        canvas.moveTo(120, 400);
        screen.click();
        double squareShown = timeUntil(clicked, [&] { return canvas.pixelIs(90, 430, yellow); });
        screen.key("BackSpace");
        double squareGone = timeUntil(Clock::now(), [&] { return !canvas.pixelIs(90, 430, yellow); });
        // The random squares leave no pixel black once painted; until
        // then the canvas is black but for what was drawn since.
        double whole = timeUntil(read, [&] { return !canvas.pixelIs(400, 100, e2e::black, 0); }, 600);
        double idle = std::chrono::duration<double>(bench::waitIdle(program) - read).count();
        long peak = program.peakResidentBytes();
        std::printf("%ld squares: after the drop was done, the next drag answered in %.3f s (goal 0.1); "
                    "a square drawn shown %.3f s after the first click (two clicks and moves; goal 0.1 after "
                    "the last); Backspace shown in %.3f s (goal 0.1); the drawing whole %.2f s after the drop, "
                    "the program idle (the journal written) after %.2f s; peak memory %.0f MB\n",
                    count, dragAnswered, squareShown, squareGone, whole, idle, static_cast<double>(peak) / 1e6);
        std::fflush(stdout);
        program.signal(SIGKILL);
        program.exitStatus();
        std::filesystem::remove(path);
    }
    return 0;
}
