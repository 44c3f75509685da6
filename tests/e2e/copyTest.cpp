// Edit > Copy (Ctrl+C): the drawing on the desktop's clipboard as the PNG the
// export writes (and, for a drawing of modest size, its SVG), read back by a
// real clipboard client (xclip), large copies in pieces included; and kept
// by a clipboard manager when the program ends.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <optional>
#include <cstdio>
#include <random>
#include <thread>

#include "../pngPixels.h"
#include "harness.h"

namespace e2e {
namespace {

// What a clipboard client gets of `target` from the CLIPBOARD's owner, all
// of it (xclip takes a transfer in pieces too); "" when it gets nothing.
std::string clipboard(const Screen& screen, const std::string& target)
{
    std::string command = "DISPLAY=" + screen.name() + " timeout 20 xclip -selection clipboard -o -t '" +
                          target + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    std::string bytes;
    char piece[65536];
    for (size_t n; (n = fread(piece, 1, sizeof piece, pipe)) > 0;)
        bytes.append(piece, n);
    pclose(pipe);
    return bytes;
}

// The forms the clipboard's owner offers, one name a line.
std::string offered(const Screen& screen)
{
    return clipboard(screen, "TARGETS");
}

bool offers(const Screen& screen, const std::string& type)
{
    return ("\n" + offered(screen)).find("\n" + type + "\n") != std::string::npos;
}

// `count` squares of all sizes, places and palette entries, as a drawing
// file's text: noisy enough that its PNG is larger than one piece.
std::string randomDrawing(int count)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> corner(-256, 255), size(1, 3), color(0, 7);
    std::string text;
    for (int i = 0; i < count; i++) {
        int x = corner(random), y = corner(random);
        text += std::to_string(x) + " " + std::to_string(y) + " \n" + std::to_string(x + size(random)) + " " +
                std::to_string(y + size(random)) + " \n" + std::to_string(color(random)) + "\n";
    }
    return text;
}

class CopyTest : public testing::TestWithParam<Session> {
protected:
    // The program with `drawing` open from the command line, shown: its
    // pixel (300, 300), as the export has it, is on the canvas.
    void start(const std::string& drawing)
    {
        files.write("colorBank.txt", Program::defaultColors); // the program's palette, for the export
        drawingPath = files.write("drawing.cs", drawing);
        png = exported("drawing.png");
        PngPixels pixels = decodePng(png);
        ASSERT_EQ(pixels.rgb.size(), 512u * 512 * 3);
        const std::uint8_t* at = &pixels.rgb[(300 * 512 + 300) * 3];
        program = std::make_unique<Program>(screen, Program::defaultColors, false,
                                            std::vector<std::pair<std::string, std::string>>{},
                                            std::vector<std::string>{drawingPath});
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
        ASSERT_TRUE(canvas->shows(300, 300, Color{at[0], at[1], at[2]})) << "the drawing was not opened";
    }

    // The drawing as the export command writes it to `name`.
    std::string exported(const std::string& name)
    {
        Finished run = runWithoutDisplay(files, {"--export", files.file(name), drawingPath});
        EXPECT_EQ(run.status, 0) << run.err;
        return files.read(name);
    }

    Screen screen{GetParam()};
    TempFolder files;
    std::string drawingPath;
    std::string png; // the drawing as the export writes it
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
};

TEST_P(CopyTest, TheDrawingIsCopiedAsTheExportsImageByKeyAndByMenu)
{
    start("-156 -156 \n-56 -56 \n0\n20 -40 \n120 90.5 \n1\n-300 100 \n-200 300 \n9\n");
    const std::string svg = exported("drawing.svg");
    ASSERT_GT(png.size(), 100u);

    screen.chord("Control_L", "c");
    ASSERT_TRUE(waitFor([&] { return offers(screen, "image/png"); })) << "offered: " << offered(screen);
    EXPECT_TRUE(offers(screen, "image/svg+xml")) << "offered: " << offered(screen);
    EXPECT_TRUE(clipboard(screen, "image/png") == png) << "the PNG on the clipboard is not the export's";
    EXPECT_EQ(clipboard(screen, "image/svg+xml"), svg);
    EXPECT_EQ(clipboard(screen, "text/plain"), "") << "a form that was not offered was given";

    // Another program copies: the clipboard is its own.
    ASSERT_EQ(system(("printf other | DISPLAY=" + screen.name() + " xclip -selection clipboard -i").c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return clipboard(screen, "UTF8_STRING") == "other"; }));
    EXPECT_FALSE(offers(screen, "image/png"));

    // Edit > Copy with the mouse, the third item, takes it back.
    std::vector<int> titles = canvas->menuTitles();
    ASSERT_EQ(titles.size(), 3u) << "File, Edit and Help are not on the bar";
    canvas->click(titles[1] + 8, 9);
    ASSERT_TRUE(waitFor([&] { return !canvas->pixelIs(titles[1] + 8, 67, black, 10); })) << "Edit did not drop down";
    canvas->click(titles[1] + 12, 67);
    ASSERT_TRUE(waitFor([&] { return offers(screen, "image/png"); })) << "offered: " << offered(screen);
    EXPECT_TRUE(clipboard(screen, "image/png") == png) << "the PNG on the clipboard is not the export's";
    EXPECT_TRUE(program->running());
}

TEST_P(CopyTest, ALargeDrawingIsCopiedInPiecesAndKeepsDrawing)
{
    start(randomDrawing(150000));
    ASSERT_GT(png.size(), 64u << 10) << "not larger than the piece a transfer comes in";

    screen.chord("Control_L", "c");
    // The window goes on while the copy is made: a square drawn now shows.
    canvas->drawSquare(480, 480, 500, 500);
    EXPECT_TRUE(canvas->shows(490, 490, paletteColors[0]));
    ASSERT_TRUE(waitFor([&] { return offers(screen, "image/png"); }, 60)) << "offered: " << offered(screen);
    EXPECT_FALSE(offers(screen, "image/svg+xml")) << "an SVG of 150,000 rectangles was offered";
    EXPECT_TRUE(clipboard(screen, "image/png") == png) << "the PNG on the clipboard is not the export's";
}

// A clipboard manager as desktops run one: asked to keep the clipboard
// (SAVE_TARGETS), it takes the PNG from the program before it answers.
class ClipboardManager {
public:
    explicit ClipboardManager(const std::string& displayName) : dpy(XOpenDisplay(displayName.c_str()))
    {
        window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD_MANAGER", False), window, CurrentTime);
        XSync(dpy, False);
        serving = std::thread([this] { serve(); });
    }
    ~ClipboardManager()
    {
        stop = true;
        serving.join();
        XCloseDisplay(dpy);
    }
    bool asked() const { return saved; }
    std::string kept() const { return saved ? png : ""; }

private:
    void serve()
    {
        Atom saveTargets = XInternAtom(dpy, "SAVE_TARGETS", False);
        Atom into = XInternAtom(dpy, "KEPT", False);
        Atom png = XInternAtom(dpy, "image/png", False);
        std::optional<XSelectionRequestEvent> pending;
        while (!stop) {
            pollfd wait = {ConnectionNumber(dpy), POLLIN, 0};
            poll(&wait, 1, 50);
            while (XPending(dpy) > 0) {
                XEvent event;
                XNextEvent(dpy, &event);
                if (event.type == SelectionRequest && event.xselectionrequest.target == saveTargets) {
                    pending = event.xselectionrequest;
                    XConvertSelection(dpy, XInternAtom(dpy, "CLIPBOARD", False), png, into, window,
                                      event.xselectionrequest.time);
                } else if (event.type == SelectionNotify && pending && event.xselection.target == png) {
                    if (event.xselection.property != None)
                        this->png = read(into);
                    saved = true;
                    XSelectionEvent answer = {};
                    answer.type = SelectionNotify;
                    answer.requestor = pending->requestor;
                    answer.selection = pending->selection;
                    answer.target = pending->target;
                    answer.property = pending->property;
                    answer.time = pending->time;
                    XSendEvent(dpy, pending->requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
                    XFlush(dpy);
                    pending.reset();
                }
            }
        }
    }

    std::string read(Atom property)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string bytes;
        if (XGetWindowProperty(dpy, window, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 8)
            bytes.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        return bytes;
    }

    ::Display* dpy;
    Window window;
    std::thread serving;
    std::atomic<bool> stop{false}, saved{false};
    std::string png; // written before `saved` is set
};

TEST_P(CopyTest, AClipboardManagerKeepsTheCopyWhenTheProgramEnds)
{
    start("-156 -156 \n-56 -56 \n0\n44 44 \n200 200 \n1\n");
    ClipboardManager manager(screen.name());
    screen.chord("Control_L", "c");
    ASSERT_TRUE(waitFor([&] { return offers(screen, "image/png"); })) << "offered: " << offered(screen);
    EXPECT_FALSE(manager.asked()) << "the manager was asked before the program ended";

    screen.close(program->window); // nothing unsaved: it ends at once
    EXPECT_EQ(program->exitStatus(), 0);
    EXPECT_TRUE(manager.asked()) << "the clipboard manager was not asked to keep the copy";
    EXPECT_TRUE(manager.kept() == png) << "the manager did not get the export's PNG";
}

INSTANTIATE_TEST_SUITE_P(Sessions, CopyTest,
                         testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
