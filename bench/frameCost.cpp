// What a frame costs the real program at several drawing sizes, under a
// private Xvfb with Mesa, driven with XTest as a person would:
//  - a burst of 300 pointer motions sent in 0.1 s: the program's processor
//    time for it, and how long after the last motion the point shows at
//    its end, against the same burst on an empty canvas;
//  - one Backspace: its processor time;
//  - opening a drawing of 1,000,000 squares: the time until it is drawn, and
//    the resident memory it then takes beyond an empty program's.
//  - at scales 1 and 2: the start to the first frame, an idle program's
//    processor time, and the burst on an empty canvas.
// Usage: build/bench/brenmo_frame_cost [--scales]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "files/drawingFile.h"
#include "harness.h"

using e2e::Canvas;
using e2e::Color;
using e2e::Program;
using e2e::waitFor;

namespace {

using Clock = std::chrono::steady_clock;

// The point is magenta; the squares take the other colors.
const char palette[] = "1 0 1\n0 1 0\n0 0 1\n1 1 0\n";
const Color magenta{255, 0, 255}, yellow{255, 255, 0};
// The last square of every drawing: a yellow mark that shows once it is drawn.
const int markX = 415, markY = 75;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void writeDrawingFile(const std::string& path, int count, int side)
{
    std::mt19937 random(count);
    std::uniform_int_distribution<int> x(0, 511 - side), y(19, 511 - side), color(1, 2);
    SquareList squares;
    auto add = [&](int wx, int wy, int w, int c) {
        ColoredSquare s;
        s.square.topLeft = VertexVector(static_cast<float>(wx - 256), static_cast<float>(wy - 256));
        s.square.bottomRight = VertexVector(static_cast<float>(wx + w - 256), static_cast<float>(wy + w - 256));
        s.color = c;
        squares.push_back(s);
    };
    for (int i = 0; i < count; i++)
        add(x(random), y(random), side, color(random));
    add(markX - 15, markY - 15, 30, 3);
    if (!writeDrawing(path, squares, "").ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Waits until the program's processor time stands still for 200 ms.
void waitIdle(Program& program)
{
    double last = -1;
    for (int still = 0; still < 10;) {
        double now = program.cpuSeconds();
        still = now == last ? still + 1 : 0;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct Started {
    explicit Started(e2e::Screen& screen, const std::vector<std::pair<std::string, std::string>>& environment = {})
        : program(screen, palette, false, environment), canvas{screen, program}
    {
        if (!program.window) {
            std::fprintf(stderr, "the program did not start: %s\n", program.err().c_str());
            std::exit(1);
        }
    }
    Program program;
    Canvas canvas;
};

// File > Open of `name` in the program's folder; the seconds from the
// Return that confirms it to the drawing on screen.
double openDrawing(e2e::Screen& screen, Started& s, const std::string& name)
{
    screen.chord("Control_L", "o");
    Window open = s.canvas.waitForDialog("Open");
    screen.type(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the name's completion settles
    Clock::time_point start = Clock::now();
    s.canvas.pressReturnIn(open);
    if (!waitFor([&] { return s.canvas.pixelIs(markX, markY, yellow); }, 120)) {
        std::fprintf(stderr, "%s was not drawn\n", name.c_str());
        std::exit(1);
    }
    return since(start);
}

struct Burst {
    double cpu;     // seconds of the program's processor time
    double catchUp; // seconds from the last motion to the point at its end
};

// The same path at every scale, in device pixels `scale` times scale 1's.
Burst burst(e2e::Screen& screen, Started& s, int scale = 1)
{
    s.canvas.moveTo(30 * scale, 480 * scale);
    waitFor([&] { return s.canvas.pixelIs(30 * scale, 480 * scale, magenta); });
    waitIdle(s.program);
    std::vector<std::pair<int, int>> path;
    for (int i = 0; i < 299; i++)
        path.push_back({(60 + (i * 37) % 380) * scale, (100 + (i * 53) % 300) * scale});
    path.push_back({470 * scale, 470 * scale});
    double before = s.program.cpuSeconds();
    screen.flick(s.program.window, path, 0.1);
    Clock::time_point last = Clock::now();
    waitFor([&] { return s.canvas.pixelIs(470 * scale, 470 * scale, magenta); }, 120);
    double catchUp = since(last);
    waitIdle(s.program);
    return {s.program.cpuSeconds() - before, catchUp};
}

double backspace(e2e::Screen& screen, Started& s)
{
    s.canvas.moveTo(30, 480);
    waitIdle(s.program);
    double before = s.program.cpuSeconds();
    screen.key("BackSpace");
    waitFor([&] { return !s.canvas.pixelIs(markX, markY, yellow); }, 120);
    waitIdle(s.program);
    return s.program.cpuSeconds() - before;
}

// Each figure at scale 1 and at scale 2 (GDK_SCALE=2), side by side: the
// start to the first frame (the median of five), idle processor use, and a
// burst on an empty canvas.
void scales()
{
    e2e::Screen screen(e2e::Session::bare, 2048, 1536);
    struct Figures {
        double start, idle;
        Burst motions;
    } at[2];
    for (int scale : {1, 2}) {
        std::vector<std::pair<std::string, std::string>> environment = {{"GDK_SCALE", std::to_string(scale)}};
        std::vector<double> starts;
        for (int run = 0; run < 5; run++) {
            Clock::time_point start = Clock::now();
            Started s(screen, environment);
            starts.push_back(since(start));
        }
        std::sort(starts.begin(), starts.end());
        Figures& f = at[scale - 1];
        f.start = starts[2];
        Started s(screen, environment);
        waitIdle(s.program);
        double before = s.program.cpuSeconds();
        // Twenty seconds: processor time comes in ticks of 10 ms, so a
        // tick here is 0.05 % of a core.
        std::this_thread::sleep_for(std::chrono::seconds(20));
        f.idle = (s.program.cpuSeconds() - before) / 20;
        f.motions = burst(screen, s, scale);
    }
    std::printf("scale 1 | scale 2:\n");
    std::printf("  start to first frame   %.3f s | %.3f s (%.2fx)\n", at[0].start, at[1].start, at[1].start / at[0].start);
    std::printf("  idle                   %.2f %% | %.2f %% of a core\n", at[0].idle * 100, at[1].idle * 100);
    std::printf("  burst of 300 motions   %.3f s | %.3f s CPU (%.2fx)\n", at[0].motions.cpu, at[1].motions.cpu,
                at[1].motions.cpu / at[0].motions.cpu);
    std::printf("  caught up after        %.3f s | %.3f s\n", at[0].motions.catchUp, at[1].motions.catchUp);
}

} // namespace

// --scales: only the comparison of scales 1 and 2.
int main(int argc, char** argv)
{
    scales();
    if (argc > 1 && std::string(argv[1]) == "--scales")
        return 0;
    e2e::Screen screen;
    Burst empty;
    long emptyResident;
    {
        // The empty canvas, after the Open dialog too: its libraries count as empty.
        Started s(screen);
        writeDrawingFile(s.program.folder.file("mark.cs"), 0, 0);
        openDrawing(screen, s, "mark.cs");
        waitIdle(s.program);
        emptyResident = s.program.residentBytes();
        empty = burst(screen, s);
    }
    std::printf("empty canvas (one small square): burst of 300 motions %.2f s CPU, caught up %.2f s after the last; "
                "resident %.0f MB\n", empty.cpu, empty.catchUp, emptyResident / 1e6);

    struct Size {
        int count, side;
        bool backspace;
    } sizes[] = {{10000, 100, false}, {100000, 4, true}, {1000000, 4, true}};
    for (const Size& size : sizes) {
        Started s(screen);
        std::string name = "d" + std::to_string(size.count) + ".cs";
        writeDrawingFile(s.program.folder.file(name), size.count, size.side);
        double drawn = openDrawing(screen, s, name);
        waitIdle(s.program);
        long resident = s.program.residentBytes();
        Burst b = burst(screen, s);
        std::printf("%d squares of %d x %d px: opened and drawn %.2f s after Return; resident %.0f MB "
                    "(+%.0f MB); burst %.2f s CPU (%.2fx empty), caught up %.2f s after the last motion",
                    size.count, size.side, size.side, drawn, resident / 1e6, (resident - emptyResident) / 1e6,
                    b.cpu, b.cpu / empty.cpu, b.catchUp);
        if (size.backspace)
            std::printf("; Backspace %.2f s CPU", backspace(screen, s));
        std::printf("\n");
    }
    return 0;
}
