// The memory an export takes, with `brenmo --export` as a user runs it: for
// drawings of a million and ten million random 4 x 4 squares, the peak
// resident memory of the process writing the PNG and the SVG, beside the
// squares' own storage (6 bytes a square, as the list keeps them). The goal: beyond the squares,
// memory does not grow with the drawing (the figure past them is the same
// at every size, within a few MB).
// Usage: build/bench/brenmo_export_memory [squares...]   (default 1000000 10000000)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/drawingFile.h"
#include "randomDrawing.h"
#include "tempFolder.h"

namespace {

// The peak resident memory, in MB, of `brenmo --export out drawing`.
double exportPeak(const std::string& out, const std::string& drawing, const std::string& folder)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        execl(BRENMO_BINARY_DIR "/brenmo", "brenmo", "--export", out.c_str(), drawing.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the export to %s failed\n", out.c_str());
        std::exit(1);
    }
    return static_cast<double>(usage.ru_maxrss) / 1024; // kB
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<long> counts;
    for (int i = 1; i < argc; i++)
        counts.push_back(std::atol(argv[i]));
    if (counts.empty())
        counts = {1000000, 10000000};
    TempFolder folder;
    folder.write("colorBank.txt", "1 0 0\n0 1 0\n0 0 1\n1 1 0\n");
    double firstPast[2] = {0, 0};
    for (size_t c = 0; c < counts.size(); c++) {
        long count = counts[c];
        std::string drawing = folder.file(std::to_string(count) + ".cs");
        writeRandomDrawing(drawing, count);
        double squares;
        {
            SquareList read;
            if (!readDrawing(drawing, read).ok) {
                std::fprintf(stderr, "cannot read %s\n", drawing.c_str());
                return 1;
            }
            squares = static_cast<double>(read.storedBytes()) / (1024 * 1024);
        }
        std::printf("%ld squares: the squares take %.0f MB", count, squares);
        int kind = 0;
        for (const char* out : {"out.png", "out.svg"}) {
            double peak = exportPeak(out, drawing, folder.path);
            double past = peak - squares;
            if (c == 0)
                firstPast[kind] = past;
            std::printf("; %s peak %.0f MB, %.0f MB past the squares (%+.0f MB against %ld squares; goal 0 +- 5)",
                        out, peak, past, past - firstPast[kind], counts[0]);
            std::printf(" [%.0f MB file]", static_cast<double>(std::filesystem::file_size(folder.file(out))) / 1e6);
            kind++;
        }
        std::printf("\n");
        std::fflush(stdout);
        std::filesystem::remove(drawing);
    }
    return 0;
}
