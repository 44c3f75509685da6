// Reading a drawing: junk is refused at once in constant memory, and good
// text is read in time in proportion to its size.
// - 3 GiB of zero bytes and one line of 200 MiB of digits: the time to the
//   refusal and the growth of the peak memory. Goal: at most 0.5 s and 40 MB.
// - Bytes read a second for ordinary drawings of 1 and 10 million squares.
//   Goal: within 1.5x of each other.
// Prints each figure and the goals.
// Usage: build/bench/brenmo_reading_speed [folder for the files]   (default /tmp)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "files/drawingFile.h"

namespace {

struct Figure {
    double bytes;
    double seconds; // the best of three reads
    std::string result;
};

Figure timeRead(const std::string& path)
{
    Figure f{0, 1e9, ""};
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    f.bytes = static_cast<double>(in.tellg());
    for (int i = 0; i < 3; i++) {
        SquareList squares;
        auto start = std::chrono::steady_clock::now();
        FileResult read = readDrawing(path, squares);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        f.seconds = std::min(f.seconds, seconds);
        f.result = read.ok ? std::to_string(squares.size()) + " squares"
                           : "refused at line " + std::to_string(read.line) + ": " + read.reason;
    }
    return f;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

// A file of zero bytes without writing them (a hole reads as zeros).
void writeZeros(const std::string& path, std::size_t bytes)
{
    std::ofstream(path, std::ios::binary).close();
    if (truncate(path.c_str(), static_cast<off_t>(bytes)) != 0)
        std::perror(path.c_str());
}

void writeToken(const std::string& path, std::size_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1 << 20, '7');
    for (std::size_t left = bytes; left > 0; left -= std::min(left, chunk.size()))
        out.write(chunk.data(), static_cast<std::streamsize>(std::min(left, chunk.size())));
}

void writeSquares(const std::string& path, long count)
{
    std::mt19937 random(static_cast<unsigned>(count));
    std::uniform_int_distribution<int> x(-256, 251), color(0, 7);
    std::ofstream out(path, std::ios::binary);
    SquareList squares;
    for (long i = 0; i < count; i++) {
        ColoredSquare s;
        float wx = static_cast<float>(x(random)), wy = static_cast<float>(x(random));
        s.square.topLeft = VertexVector(wx, wy);
        s.square.bottomRight = VertexVector(wx + 4, wy + 4);
        s.color = color(random);
        squares.push_back(s);
        if (squares.size() == 100000 || i + 1 == count) {
            out << formatDrawing(squares);
            squares.clear();
        }
    }
}

bool comparePair(const char* what, const Figure& small, const Figure& big)
{
    double a = small.bytes / small.seconds, b = big.bytes / big.seconds;
    double ratio = std::max(a, b) / std::min(a, b);
    std::printf("%-22s ratio of bytes/s %.2fx   goal: at most 1.50x   %s\n", what, ratio,
                ratio <= 1.5 ? "met" : "NOT MET");
    return ratio <= 1.5;
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "/tmp";
    std::string base = folder + "/brenmo-reading-" + std::to_string(getpid());
    struct Run {
        const char* name;
        std::string path;
        Figure figure;
        double peakGrowth;
    } runs[] = {
        {"3 GiB of zero bytes", base + "-zeros.cs", {}, 0},
        {"200 MiB of digits", base + "-digits.cs", {}, 0},
        {"1 million squares", base + "-1m.cs", {}, 0},
        {"10 million squares", base + "-10m.cs", {}, 0},
    };
    writeZeros(runs[0].path, std::size_t(3) << 30);
    writeToken(runs[1].path, std::size_t(200) << 20);
    writeSquares(runs[2].path, 1000000);
    writeSquares(runs[3].path, 10000000);
    for (Run& run : runs) {
        double before = peakMegabytes();
        run.figure = timeRead(run.path);
        run.peakGrowth = peakMegabytes() - before;
        std::printf("%-22s %8.1f MB in %7.3f s = %7.1f MB/s, peak +%.1f MB   (%s)\n", run.name,
                    run.figure.bytes / 1e6, run.figure.seconds, run.figure.bytes / run.figure.seconds / 1e6,
                    run.peakGrowth, run.figure.result.c_str());
        std::fflush(stdout);
        std::remove(run.path.c_str());
    }
    bool met = true;
    for (const Run& junk : {runs[0], runs[1]}) {
        bool ok = !junk.figure.result.empty() && junk.figure.result.rfind("refused", 0) == 0 &&
                  junk.figure.seconds <= 0.5 && junk.peakGrowth <= 40;
        std::printf("%-22s refused in %.3f s, peak +%.1f MB   goal: refused, at most 0.5 s and 40 MB   %s\n",
                    junk.name, junk.figure.seconds, junk.peakGrowth, ok ? "met" : "NOT MET");
        met = met && ok;
    }
    met = comparePair("ordinary drawings:", runs[2].figure, runs[3].figure) && met;
    return met ? 0 : 1;
}
