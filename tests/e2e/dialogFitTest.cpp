// Every dialog fits the screen, whatever sets the desktop's scale: on small
// screens, with a window manager and without one, with nothing set, with
// GDK_SCALE=2 and with an Xft.dpi of 144 or 192, the Save and Open dialogs,
// the About box, the question about unsaved changes and a failed save's
// message lie within the work area with their frames, and their buttons
// work when clicked. Where there is room, a dialog's text follows Xft.dpi
// once, as large as at the same GDK_SCALE.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

struct Desk {
    const char* name;
    Session session;
    int width, height;
};
const Desk desks[] = {
    {"Netbook1024x600", Session::bare, 1024, 600},
    {"Laptop1280x800", Session::bare, 1280, 800}, // room for the dialog at a scale of 2, but not for its size
    {"Laptop1280x800", Session::windowManager, 1280, 800},
    {"Screen800x600", Session::windowManager, 800, 600},
    {"Screen640x480", Session::wayland, 640, 480},
    {"Screen640x480", Session::windowManager, 640, 480}, // the frames take room too
};

// How a desktop asks for a scale.
struct ScaleSource {
    const char* name;
    const char* resources; // RESOURCE_MANAGER, or nullptr
    std::vector<std::pair<std::string, std::string>> environment; // added to the program's
};
const ScaleSource noScale = {"NoScale", nullptr, {}};
const ScaleSource gdkScale2 = {"GdkScale2", nullptr, {{"GDK_SCALE", "2"}}};
const ScaleSource xftDpi144 = {"XftDpi144", "Xft.dpi:\t144\n", {}};
const ScaleSource xftDpi192 = {"XftDpi192", "Xft.dpi:\t192\n", {}};
const ScaleSource sources[] = {noScale, gdkScale2, xftDpi144, xftDpi192};

void PrintTo(const Desk& desk, std::ostream* out)
{
    *out << desk.name << " (" << sessionName(desk.session) << ")";
}

void PrintTo(const ScaleSource& source, std::ostream* out)
{
    *out << source.name;
}

// Where a button's label is on a dialog.
struct Label {
    int left, right, top, bottom;
};

bool operator==(const Label& a, const Label& b)
{
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

// The labels on a dialog's bottom row of buttons, left to right: its last
// line of dark text, cut where a gap is wider than the line is tall (the
// spaces between words are narrower). A dimmed label (Save before a name
// is typed) is not dark. None while the dialog is not drawn (dark all
// over) or shows no text near its bottom edge, where the buttons are.
std::vector<Label> buttonLabels(const Screen& screen, Window dialog)
{
    int width, height;
    screen.size(dialog, width, height);
    std::vector<unsigned long> pixels = screen.capture(dialog);
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return {};
    std::vector<Screen::TextLine> lines = screen.textLines(dialog);
    if (lines.empty())
        return {};
    const Screen::TextLine row = lines.back();
    int rowHeight = row.bottom - row.top + 1;
    if (height - row.bottom > 3 * rowHeight || rowHeight > height / 4) // not yet drawn: dark all over
        return {};
    auto dark = [&](int x) {
        for (int y = row.top; y <= row.bottom; y++) {
            unsigned long p = pixels[static_cast<size_t>(y * width + x)];
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 100)
                return true;
        }
        return false;
    };
    std::vector<Label> labels;
    int lastDark = -1000;
    for (int x = row.left; x <= row.right; x++) {
        if (!dark(x))
            continue;
        if (x - lastDark > row.bottom - row.top + 1)
            labels.push_back({x, x, row.top, row.bottom});
        labels.back().right = x;
        lastDark = x;
    }
    return labels;
}

class DialogFitTest : public testing::TestWithParam<std::tuple<Desk, ScaleSource>> {
protected:
    void SetUp() override
    {
        if (source.resources)
            screen.setResources(source.resources);
        // GTK gives a file dialog the size the last one had, kept in its
        // settings: here one larger than any of these screens.
        std::filesystem::create_directories(settings.file("glib-2.0/settings"));
        settings.write("glib-2.0/settings/keyfile", "[org/gtk/settings/file-chooser]\n"
                                                    "window-size=(3000, 2000)\nwindow-position=(0, 0)\n");
        auto environment = source.environment;
        environment.push_back({"GSETTINGS_BACKEND", "keyfile"});
        environment.push_back({"XDG_CONFIG_HOME", settings.path});
        program = std::make_unique<Program>(screen, Program::defaultColors, false, environment);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
        int height;
        screen.size(program->window, side, height);
    }

    // The dialog's frame comes to lie within the work area.
    void expectFits(Window dialog, const char* what)
    {
        Screen::Rectangle area = screen.workArea(), frame{};
        EXPECT_TRUE(waitFor([&] { return (frame = screen.frame(dialog)).inside(area); }, 5))
            << what << " is " << frame << " on a work area of " << area;
    }

    // Clicks the label `which` of the dialog's buttons (counted from the
    // left, or from the right when negative); false when there is none.
    bool clickButton(Window dialog, int which)
    {
        // Drawn, on a busy machine too, and the same in two pictures in a
        // row: not resized or drawn again meanwhile.
        std::vector<Label> labels, before;
        waitFor([&] {
            before = labels;
            labels = buttonLabels(screen, dialog);
            return !labels.empty() && labels == before;
        });
        int count = static_cast<int>(labels.size());
        int index = which < 0 ? count + which : which;
        if (index < 0 || index >= count)
            return false;
        const Label& label = labels[static_cast<size_t>(index)];
        screen.moveTo(dialog, (label.left + label.right) / 2, (label.top + label.bottom) / 2);
        screen.click();
        return true;
    }

    // Closes the dialog with its button: it goes, and the program runs on
    // with the keyboard back.
    void clickAway(Window dialog, int which, const char* what)
    {
        ASSERT_TRUE(clickButton(dialog, which)) << what << ": no button found";
        ASSERT_TRUE(canvas->waitGone(dialog)) << what << " stayed after its button was clicked";
        EXPECT_TRUE(program->running());
        EXPECT_TRUE(backToProgram()) << "the program did not get the keyboard back from " << what;
    }

    bool backToProgram()
    {
        return waitFor([&] { return screen.focusedTopLevel() == program->window; });
    }

    int at(double fraction) const { return static_cast<int>(fraction * side); }

    Desk desk = std::get<0>(GetParam());
    ScaleSource source = std::get<1>(GetParam());
    Screen screen{desk.session, desk.width, desk.height};
    TempFolder settings; // XDG_CONFIG_HOME
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
    int side = 0; // of the program's window
};

TEST_P(DialogFitTest, EveryDialogLiesOnTheScreenAndItsButtonsWork)
{
    canvas->drawSquare(at(0.2), at(0.3), at(0.5), at(0.6));

    // Save: Cancel is the left one of its buttons (Save is dimmed).
    screen.chord("Control_L", "s");
    Window save = canvas->waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    EXPECT_EQ(screen.transientFor(save), program->window);
    expectFits(save, "the Save dialog");
    clickAway(save, 0, "the Save dialog");

    // A name and Return save the drawing.
    screen.chord("Control_L", "s");
    save = canvas->waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    expectFits(save, "the Save dialog, again");
    screen.type("fitted");
    ASSERT_TRUE(canvas->pressReturnIn(save));
    ASSERT_TRUE(canvas->waitGone(save));
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(program->folder.file("fitted.cs")); }))
        << "nothing saved";
    EXPECT_TRUE(backToProgram());

    screen.chord("Control_L", "o");
    Window open = canvas->waitForDialog("Open");
    ASSERT_NE(open, 0u);
    expectFits(open, "the Open dialog");
    clickAway(open, 0, "the Open dialog");

    Window about = canvas->openAboutFromTheKeyboard();
    ASSERT_NE(about, 0u);
    expectFits(about, "the About box");
    clickAway(about, 0, "the About box");

    // Yes, No, Cancel: Cancel keeps the drawing as it is.
    canvas->drawSquare(at(0.6), at(0.65), at(0.8), at(0.9));
    screen.chord("Control_L", "n");
    Window question = canvas->waitForDialog("BrenmoV2");
    ASSERT_NE(question, 0u);
    EXPECT_EQ(screen.transientFor(question), program->window);
    expectFits(question, "the question");
    clickAway(question, -1, "the question");
    EXPECT_TRUE(canvas->pixelIs(at(0.7), at(0.8), red)) << "the drawing did not stay";

    // A name the file system refuses (255 bytes at most, the extension
    // added): the reason shows whole, wrapped within the box.
    screen.chord("Control_L", "s");
    save = canvas->waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    screen.type(std::string(253, 'n'));
    ASSERT_TRUE(canvas->pressReturnIn(save));
    Window failed = canvas->waitForDialog("Title");
    ASSERT_NE(failed, 0u) << program->err();
    EXPECT_NE(program->err().find("File name too long"), std::string::npos) << program->err();
    expectFits(failed, "the failed save's message");
    std::vector<Screen::TextLine> lines;
    waitFor([&] { return (lines = screen.textLines(failed)).size() >= 4; });
    EXPECT_GE(lines.size(), 4u) << "\"Error!\", the reason over more than one line, and OK";
    int width, height;
    screen.size(failed, width, height);
    for (const Screen::TextLine& line : lines)
        EXPECT_LT(line.right, width - 4) << "a line of text runs to the box's edge";
    clickAway(failed, 0, "the failed save's message");
}

INSTANTIATE_TEST_SUITE_P(, DialogFitTest, testing::Combine(testing::ValuesIn(desks), testing::ValuesIn(sources)),
                         [](const testing::TestParamInfo<DialogFitTest::ParamType>& info) {
                             return sessionName(std::get<0>(info.param).session) + "_" +
                                    std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// On a screen of common size too, a failed save's box with a long name and
// the system's reason wraps them and lies on the screen with its frame.
class LongReasonTest : public testing::TestWithParam<Session> {};

TEST_P(LongReasonTest, AFailedSavesBoxWrapsItsTextAndLiesOnTheScreen)
{
    Screen screen(GetParam(), 1280, 1024);
    Program program(screen);
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    canvas.drawSquare(100, 100, 200, 200);
    screen.chord("Control_L", "s");
    Window save = canvas.waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    screen.type(std::string(253, 'n')); // 256 bytes with ".cs": one more than a name may have
    ASSERT_TRUE(canvas.pressReturnIn(save));
    Window failed = canvas.waitForDialog("Title");
    ASSERT_NE(failed, 0u) << program.err();
    EXPECT_NE(program.err().find("File name too long"), std::string::npos) << program.err();
    Screen::Rectangle area = screen.workArea(), frame{};
    EXPECT_TRUE(waitFor([&] { return (frame = screen.frame(failed)).inside(area); }, 5))
        << "the box is " << frame << " on a work area of " << area;
    std::vector<Screen::TextLine> lines;
    waitFor([&] { return (lines = screen.textLines(failed)).size() >= 4; });
    EXPECT_GE(lines.size(), 4u) << "\"Error!\", the reason over more than one line, and OK";
    screen.key("Return");
    EXPECT_TRUE(canvas.waitGone(failed));
}

INSTANTIATE_TEST_SUITE_P(, LongReasonTest, testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

// What one program shows of its dialogs: the height of the About box's line
// of text and the widths of the Save and Open dialogs.
struct Seen {
    int textHeight = 0, saveWidth = 0, openWidth = 0;
};

// With room for them, dialogs take the desktop's scale. At Xft.dpi 192 alone
// GTK draws the text at 192 dpi once, so the dialogs are as large as at
// GDK_SCALE=2; GTK's own size for a file dialog counts the dpi twice over,
// four times as large, and the program gives it the size that follows the
// dpi once.
class DialogScaleTest : public testing::TestWithParam<Session> {};

TEST_P(DialogScaleTest, AtXftDpi192AloneDialogsAreAsLargeAsAtGdkScale2)
{
    Screen screen(GetParam(), 2560, 1800);
    auto look = [&](const ScaleSource& source, const Seen& expected) {
        Seen seen;
        screen.setResources(source.resources ? source.resources : "");
        Program program(screen, Program::defaultColors, false, source.environment);
        EXPECT_NE(program.window, 0u) << program.err();
        Canvas canvas{screen, program};
        Window about = canvas.openAboutFromTheKeyboard();
        EXPECT_NE(about, 0u) << source.name;
        std::vector<Screen::TextLine> lines;
        waitFor([&] { return (lines = screen.textLines(about)).size() >= 2; }); // the text, OK
        if (lines.size() >= 2)
            seen.textHeight = lines[0].bottom - lines[0].top + 1;
        screen.key("Return");
        EXPECT_TRUE(canvas.waitGone(about));
        EXPECT_TRUE(waitFor([&] { return screen.focusedTopLevel() == program.window; }));

        // A file dialog's width once it is as wide as expected (when
        // something is), as GTK may size it again when it is shown.
        auto fileDialogWidth = [&](const char* key, const char* title, int expected) {
            screen.chord("Control_L", key);
            Window dialog = canvas.waitForDialog(title);
            EXPECT_NE(dialog, 0u) << source.name << ": " << title;
            int width = 0, height;
            waitFor([&] {
                screen.size(dialog, width, height);
                return expected == 0 || std::abs(width - expected) <= expected / 10;
            });
            screen.key("Escape");
            EXPECT_TRUE(canvas.waitGone(dialog));
            EXPECT_TRUE(waitFor([&] { return screen.focusedTopLevel() == program.window; }));
            return width;
        };
        seen.saveWidth = fileDialogWidth("s", "Save As", expected.saveWidth);
        seen.openWidth = fileDialogWidth("o", "Open", expected.openWidth);
        return seen;
    };
    Seen one = look(noScale, {}), two = look(gdkScale2, {});
    ASSERT_GT(one.textHeight, 0);
    EXPECT_NEAR(two.textHeight, 2 * one.textHeight, 0.2 * 2 * one.textHeight);
    EXPECT_NEAR(two.saveWidth, 2 * one.saveWidth, 0.1 * 2 * one.saveWidth);
    EXPECT_NEAR(two.openWidth, 2 * one.openWidth, 0.1 * 2 * one.openWidth);
    Seen dpi = look(xftDpi192, two);
    EXPECT_NEAR(dpi.textHeight, two.textHeight, 0.15 * two.textHeight);
    EXPECT_NEAR(dpi.saveWidth, two.saveWidth, 0.1 * two.saveWidth);
    EXPECT_NEAR(dpi.openWidth, two.openWidth, 0.1 * two.openWidth);
}

INSTANTIATE_TEST_SUITE_P(, DialogScaleTest, testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
