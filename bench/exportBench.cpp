// How long the CPU takes to paint a large drawing, and to make its images.
//   build/bench/brenmo_export_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../tests/squares.h"
#include "canvas/canvasRaster.h"
#include "canvas/drawingExport.h"

namespace {

// Times painting squares into a pixel buffer on the CPU and turning them into PNG and SVG images.
// Each benchmark builds its squares before the timed loop, with the count taken from its Arg, and
// then repeats one call on them. All share this palette, which is read from its file once, on the
// first call.
const ColorBank& palette()
{
    static const ColorBank colors(BRENMO_SOURCE_DIR "/colorBank.txt", false);
    return colors;
}

void rasterDrawing(benchmark::State& state)
{
    SquareList squares = randomSquares(static_cast<int>(state.range(0)), 9, true);
    // Three bytes a pixel, 786,432 in all. Every pass paints into this same buffer, so its
    // allocation is not timed.
    std::vector<std::uint8_t> rgb(512 * 512 * 3);
    for (auto _ : state) {
        rasterSquares(squares.begin(), squares.end(), palette(), 512, 512, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(rasterDrawing)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Squares as the big-drawing benches draw them: 4 x 4 units at random
// places, in palette colors 1 to 3 (the packed form).
void rasterSmallDrawnSquares(benchmark::State& state)
{
    // The fixed seed repeats the same squares from run to run. The draws go x, y, then color, and
    // changing that order would change the drawing.
    std::mt19937 random(7);
    // The upper limit leaves room for the side of 4: a draw of 507 becomes 251, and its far edge
    // 255.
    std::uniform_int_distribution<int> x(0, 507), y(20, 507), color(1, 3);
    SquareList squares;
    for (long i = 0; i < state.range(0); i++) {
        float wx = static_cast<float>(x(random) - 256), wy = static_cast<float>(y(random) - 256);
        squares.push_back(wx, wy, wx + 4, wy + 4, color(random));
    }
    std::vector<std::uint8_t> rgb(512 * 512 * 3);
    for (auto _ : state) {
        rasterSquares(squares.begin(), squares.end(), palette(), 512, 512, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(rasterSmallDrawnSquares)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

void pngOfDrawing(benchmark::State& state)
{
    SquareList squares = randomSquares(static_cast<int>(state.range(0)), 9, true);
    std::string bytes, reason;
    for (auto _ : state) {
        // Both strings outlive the loop, so every pass hands over the same two.
        pngImage(squares, palette(), bytes, reason);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(pngOfDrawing)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void svgOfDrawing(benchmark::State& state)
{
    SquareList squares = randomSquares(static_cast<int>(state.range(0)), 9, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(svgImage(squares, palette()).size());
}
BENCHMARK(svgOfDrawing)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
