// The painted canvas against painting every square directly, pixel for
// pixel, in a real GL context (Mesa) on a private Xvfb.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>

#include "../squares.h"
#include "canvas/paintedCanvas.h"
#include "glWindow.h"
#include "text/threadStart.h"

namespace {

using Squares = SquareList;
using Pixels = glWindow::Pixels;

using glWindow::backBuffer;
using glWindow::size;

// A GL window as the program opens it, with its projection.
class PaintedCanvasTest : public testing::Test {
protected:
    static void SetUpTestSuite() { glWindow::open(); }
    static void TearDownTestSuite() { glWindow::close(); }

    // Every square, in order, one quad each over black.
    Pixels direct(const Squares& squares)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        for (const ColoredSquare& s : squares) {
            glColor3fv(colors.colorFor(s.color).getfv());
            s.square.render();
        }
        return backBuffer();
    }

    // How many pixels the canvas left in the back buffer differs from
    // painting `squares` directly. (The canvas is read before the direct
    // painting overwrites it.)
    size_t differencesFromDirect(const Squares& squares)
    {
        Pixels painted = backBuffer();
        return differences(painted, direct(squares));
    }

    static size_t differences(const Pixels& a, const Pixels& b)
    {
        size_t count = 0;
        for (size_t i = 0; i < a.size(); i += 3)
            count += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return count;
    }

    ColorBank colors{BRENMO_SOURCE_DIR "/colorBank.txt"};
};

TEST_F(PaintedCanvasTest, PaintsExactlyWhatPaintingEverySquareDirectlyPaints)
{
    struct Case {
        const char* name;
        Squares squares;
    } cases[] = {
        {"empty", {}},
        {"overlapping, later ones on top", {square(-100, -100, 50, 50, 0), square(0, 0, 120, 90, 1),
                                            square(-20, -200, 10, 200, 2), square(-100, -100, 50, 50, 0)}},
        {"under the menu strip", {square(-256, -256, 255, -237, 3), square(-200, -250, -100, -230, 4)}},
        {"past the edges", {square(-400, -400, -200, -200, 1), square(200, 200, 600, 700, 2),
                            square(-1000, 10, 1000, 20, 5)}},
        {"indexes beyond the palette", {square(-50, -50, 50, 50, 7), square(0, 0, 80, 80, -1),
                                        square(10, 10, 20, 20, 8), square(30, 30, 40, 40, 1000)}},
        {"corners in any order, empty ones", {square(100, 100, -100, -50, 2), square(5, 5, 5, 5, 1),
                                              square(30, -30, 60, -30, 0)}},
        {"more squares than a batch", randomSquares(40000, 3, false)},
        {"whole coordinates", randomSquares(3000, 1, false)},
        {"fractions, as hand-edited files hold", randomSquares(3000, 2, true)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels expected = direct(c.squares);

        PaintedCanvas all(size, size); // painted in one go
        glClear(GL_COLOR_BUFFER_BIT);
        all.draw(c.squares, colors);
        EXPECT_EQ(differences(backBuffer(), expected), 0u) << "painted all at once";
        glClear(GL_COLOR_BUFFER_BIT);
        all.draw(c.squares, colors); // the next frame, from the texture alone
        EXPECT_EQ(differences(backBuffer(), expected), 0u) << "copied from the texture";

        PaintedCanvas added(size, size); // squares added frame by frame
        Squares growing;
        size_t step = c.squares.size() / 3 + 1;
        for (const ColoredSquare& s : c.squares) {
            growing.push_back(s);
            if (growing.size() % step == 0)
                added.draw(growing, colors);
        }
        glClear(GL_COLOR_BUFFER_BIT);
        added.draw(growing, colors);
        EXPECT_EQ(differences(backBuffer(), expected), 0u) << "added a few at a time";
    }
}

TEST_F(PaintedCanvasTest, TakingSquaresAwayLeavesExactlyTheRest)
{
    Squares squares = randomSquares(500, 4, false);
    squares.push_back(square(-100, -100, 100, 100, 4)); // on top, in plain sight
    PaintedCanvas canvas(size, size);
    canvas.draw(squares, colors);
    // Backspace, Backspace (the second paints again), then a new square and
    // Backspace in one frame, then Backspace after squares added one by one.
    for (const char* step : {"remove", "remove", "add+remove", "add", "add", "remove"}) {
        SCOPED_TRACE(step);
        std::string s = step;
        if (s.rfind("add", 0) == 0)
            squares.push_back(square(-30 + static_cast<float>(squares.size() % 7) * 20, -30, 40, 60,
                                     static_cast<int>(squares.size() % 5)));
        if (s.find("remove") != std::string::npos) {
            squares.pop_back();
            canvas.removedLast(squares.size());
        }
        glClear(GL_COLOR_BUFFER_BIT);
        canvas.draw(squares, colors);
        EXPECT_EQ(differencesFromDirect(squares), 0u);
    }
}

// Backspaces and new squares in any order, across many copies of the
// canvas, at any depth: the canvas is always exactly the squares left.
TEST_F(PaintedCanvasTest, AnyRunOfAdditionsAndBackspacesLeavesExactlyTheRest)
{
    Squares squares = randomSquares(5000, 5, false);
    PaintedCanvas canvas(size, size);
    canvas.draw(squares, colors);
    EXPECT_GE(canvas.checkpoints().size(), 3u) << "few copies of the canvas are kept";
    std::mt19937 random(20261216);
    for (int step = 0; step < 4000; step++) {
        // Mostly Backspaces, in runs, so that the end goes deep into the
        // drawing and comes back; a frame after one to five changes.
        int changes = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < changes; i++) {
            if (random() % 100 < 65 && !squares.empty()) {
                squares.pop_back();
                canvas.removedLast(squares.size());
            } else {
                float x = static_cast<float>(random() % 480) - 240, y = static_cast<float>(random() % 480) - 240;
                squares.push_back(square(x, y, x + 3 + static_cast<float>(random() % 40), y + 5,
                                         static_cast<int>(random() % 6)));
            }
        }
        glClear(GL_COLOR_BUFFER_BIT);
        canvas.draw(squares, colors);
        // Every frame is checked near the copies, the others now and then.
        bool nearACopy = squares.size() % 1024 < 8 || squares.size() % 1024 > 1016;
        if (nearACopy || step % 97 == 0 || step == 3999) {
            SCOPED_TRACE("step " + std::to_string(step) + ", " + std::to_string(squares.size()) + " squares");
            ASSERT_EQ(differencesFromDirect(squares), 0u);
        }
    }
}

TEST_F(PaintedCanvasTest, AfterSquaresGoTheCanvasIsPaintedAgain)
{
    Squares squares = {square(-100, -100, 0, 0, 0), square(50, 50, 150, 150, 1)};
    PaintedCanvas canvas(size, size);
    canvas.draw(squares, colors);
    squares.pop_back(); // Backspace, then a new square: as many as before
    canvas.removedLast(squares.size());
    squares.push_back(square(-200, 100, -150, 200, 2));
    glClear(GL_COLOR_BUFFER_BIT);
    canvas.draw(squares, colors);
    EXPECT_EQ(differencesFromDirect(squares), 0u);

    squares = {square(-10, -10, 10, 10, 3), square(20, 20, 30, 30, 4)}; // replaced, as many as before
    canvas.invalidate();
    glClear(GL_COLOR_BUFFER_BIT);
    canvas.draw(squares, colors);
    EXPECT_EQ(differencesFromDirect(squares), 0u);

    squares.clear(); // New: fewer than were painted
    glClear(GL_COLOR_BUFFER_BIT);
    canvas.draw(squares, colors);
    EXPECT_EQ(differencesFromDirect(squares), 0u);
}

} // namespace

// A paint of many squares beside the window: the frames meanwhile show the
// squares drawn since it began over black, and once it is done, whatever
// came meanwhile, the canvas is exactly the drawing as it is then.
TEST_F(PaintedCanvasTest, APaintBesideTheWindowEndsAsTheDrawingIsThen)
{
    // What the frames meanwhile show over black: the squares drawn since,
    // nothing once the paint's own squares are not all there, nothing of
    // another drawing until its paint is done.
    enum Shown { drawnSince, nothing };
    struct History {
        const char* name;
        std::function<void(Squares&, PaintedCanvas&)> meanwhile;
        Shown shown;
    };
    const History histories[] = {
        {"nothing", [](Squares&, PaintedCanvas&) {}, drawnSince},
        {"a square drawn", [](Squares& squares, PaintedCanvas&) { squares.push_back(square(-120, -120, 120, 120, 4)); },
         drawnSince},
        {"Backspace twice",
         [](Squares& squares, PaintedCanvas& canvas) {
             for (int i = 0; i < 2; i++) {
                 squares.pop_back();
                 canvas.removedLast(squares.size());
             }
         },
         nothing},
        {"Backspace, then two squares",
         [&](Squares& squares, PaintedCanvas& canvas) {
             squares.pop_back();
             canvas.removedLast(squares.size());
             squares.push_back(square(-120, -120, 120, 120, 2));
             squares.push_back(square(-30, -30, 30, 30, 5));
         },
         nothing},
        {"another drawing opened",
         [](Squares& squares, PaintedCanvas& canvas) {
             squares = randomSquares(90000, 9, false);
             canvas.invalidate();
         },
         nothing},
    };
    const Squares drawing = randomSquares(100000, 8, false);
    for (const History& history : histories) {
        SCOPED_TRACE(history.name);
        std::atomic<int> readies{0};
        PaintedCanvas canvas(size, size, [&] { readies++; });
        Squares squares = drawing;
        glClear(GL_COLOR_BUFFER_BIT);
        canvas.draw(squares, colors);
        ASSERT_TRUE(canvas.painting()) << "so many squares were painted in the frame";
        EXPECT_EQ(differences(backBuffer(), direct({})), 0u) << "the first frame is not the black it was cleared to";

        history.meanwhile(squares, canvas);
        glClear(GL_COLOR_BUFFER_BIT);
        canvas.draw(squares, colors);
        if (canvas.painting()) { // still: the frame shows what it may over black
            Squares since;
            for (size_t i = drawing.size(); history.shown == drawnSince && i < squares.size(); i++)
                since.push_back(squares[i]);
            EXPECT_EQ(differencesFromDirect(since), 0u) << "a frame while painting";
        }
        // A frame after each wake, as the window's wait gives, until one
        // shows the paint done. (A paint abandoned as it ended may wake it
        // too, for a frame that shows it still painting.)
        for (;;) {
            int woken = readies;
            glClear(GL_COLOR_BUFFER_BIT);
            canvas.draw(squares, colors);
            if (!canvas.painting())
                break;
            ASSERT_TRUE(e2e::waitFor([&] { return readies > woken; }, 60)) << "the paint beside the window never ended";
        }
        EXPECT_EQ(differencesFromDirect(squares), 0u) << "the frame after the paint";

        // And it goes on from there as any canvas does.
        squares.pop_back();
        canvas.removedLast(squares.size());
        squares.push_back(square(100, -200, 200, -100, 3));
        glClear(GL_COLOR_BUFFER_BIT);
        canvas.draw(squares, colors);
        EXPECT_EQ(differencesFromDirect(squares), 0u) << "the frame after a change";
    }
}

// Where no thread can be had, the paint is done in the frame, as before.
TEST_F(PaintedCanvasTest, WithoutAThreadTheFrameItselfPaints)
{
    threadMayStart = [](const char* place) { return std::string(place) != "paint"; };
    Squares squares = randomSquares(100000, 10, false);
    PaintedCanvas canvas(size, size, [] {});
    glClear(GL_COLOR_BUFFER_BIT);
    canvas.draw(squares, colors);
    threadMayStart = [](const char*) { return true; };
    EXPECT_FALSE(canvas.painting());
    EXPECT_EQ(differencesFromDirect(squares), 0u);
}
