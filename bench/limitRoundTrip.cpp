// The round trip at the limit: a drawing of maxSquares squares, each in the
// longest form the writer writes (66 bytes), saved and opened again whole;
// one square more is refused by the writer. A benchmark rather than a test:
// it needs some 10 GB of memory (the squares, 2.1 GB, and the file's text,
// 7.1 GB, held whole by the save) and as much room on disk.
// Usage: build/bench/brenmo_limit_round_trip [folder for the file]   (default /tmp)

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

#include "files/drawingFile.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double peakGB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    std::string path = std::string(argc > 1 ? argv[1] : "/tmp") + "/brenmo-limit-" + std::to_string(getpid()) + ".cs";
    ColoredSquare worst;
    worst.square.topLeft = VertexVector(-3.40282e38f, -1.17549e-38f);
    worst.square.bottomRight = VertexVector(-1.23457e-10f, -3.40282e38f);
    worst.color = INT_MIN;
    auto start = std::chrono::steady_clock::now();
    SquareList squares(maxSquares, worst);
    std::printf("%zu squares of %zu bytes made in %.1f s\n", squares.size(), formatDrawing({worst}).size(),
                seconds(start));
    start = std::chrono::steady_clock::now();
    FileResult saved = writeDrawing(path, squares, "");
    std::printf("saved: %s in %.1f s, peak %.2f GB\n", saved.ok ? "yes" : saved.reason.c_str(), seconds(start),
                peakGB());
    squares.push_back(worst);
    FileResult oneMore = writeDrawing(path + "-more", squares, "");
    std::printf("one square more: %s\n", oneMore.ok ? "saved (wrong)" : oneMore.reason.c_str());
    squares.clear();
    start = std::chrono::steady_clock::now();
    SquareList read;
    FileResult opened = readDrawing(path, read);
    double took = seconds(start);
    bool same = opened.ok && read.size() == maxSquares && formatDrawing({read.back()}) == formatDrawing({worst});
    std::printf("opened: %s, %zu squares in %.1f s, peak %.2f GB: %s\n", opened.ok ? "yes" : opened.reason.c_str(),
                read.size(), took, peakGB(), same ? "the same drawing" : "NOT the same drawing");
    std::remove(path.c_str());
    return saved.ok && !oneMore.ok && same ? 0 : 1;
}
