// How long a large drawing takes to load and to save.
//   build/bench/brenmo_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "files/drawingFile.h"

namespace {

// Times loading, saving and formatting one synthetic drawing with Google Benchmark. makeDrawing
// derives each square from its index alone, so runs at the same count handle identical data, and
// it is called outside the timed loops. Loading and saving work on a file from scratchFile,
// removed at the end; formatting stays in memory.
SquareList makeDrawing(int count)
{
    SquareList squares;
    for (int i = 0; i < count; i++) {
        ColoredSquare s;
        // Coordinates stay within -256 to 255. For i = 100 the corners are (-156, -156) and (-68,
        // 20), but at i = 300 x goes from 44 to -204, so the second corner can be the smaller.
        s.square.topLeft = VertexVector(static_cast<float>(i % 512 - 256), static_cast<float>(i % 509 - 256));
        s.square.bottomRight = VertexVector(static_cast<float>((i * 7) % 512 - 256),
                                            static_cast<float>((i * 13) % 512 - 256));
        s.color = i % 8;
        squares.push_back(s);
    }
    return squares;
}

std::string scratchFile()
{
    char path[] = "/tmp/brenmo-bench-XXXXXX";
    // mkstemp fills in the X's in place, so the path must be a writable array. It also creates the
    // file, which reserves the name once the descriptor is closed.
    int fd = mkstemp(path);
    close(fd);
    return path;
}

void loadDrawing(benchmark::State& state)
{
    int count = static_cast<int>(state.range(0));
    std::string path = scratchFile();
    if (!writeDrawing(path, makeDrawing(count), "").ok)
        state.SkipWithError("cannot write the drawing");
    for (auto _ : state) {
        // A new list for each pass keeps the count check below about this load alone; freeing the
        // list is timed too.
        SquareList squares;
        FileResult result = readDrawing(path, squares);
        if (!result.ok || squares.size() != static_cast<size_t>(count))
            state.SkipWithError("the drawing did not load");
        benchmark::DoNotOptimize(squares);
    }
    state.SetItemsProcessed(state.iterations() * count);
    std::remove(path.c_str());
}

void saveDrawing(benchmark::State& state)
{
    int count = static_cast<int>(state.range(0));
    SquareList squares = makeDrawing(count);
    std::string path = scratchFile();
    for (auto _ : state) {
        if (!writeDrawing(path, squares, "").ok)
            state.SkipWithError("cannot write the drawing");
    }
    state.SetItemsProcessed(state.iterations() * count);
    std::remove(path.c_str());
}

// The processor's share of a save: the text, before it is written and synced.
void formatDrawing(benchmark::State& state)
{
    int count = static_cast<int>(state.range(0));
    SquareList squares = makeDrawing(count);
    // This benchmark's own name hides the function it measures from ordinary lookup; the call
    // finds that one through the type of its argument.
    for (auto _ : state)
        benchmark::DoNotOptimize(formatDrawing(squares));
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(formatDrawing)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(loadDrawing)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(saveDrawing)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
