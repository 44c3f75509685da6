// Save and Export both name their file in GTK's Save As dialog and write it
// the same careful way: replacing a file is asked first, a cancel writes
// nothing, and a file that cannot be written is reported and kept, with the
// drawing left as it was. One table of the two commands, in every session.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "../pngPixels.h"
#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

// What a command that writes a file brings to the table.
struct Writer {
    const char* name;
    const char* modifier2;  // with Control, the shortcut's second modifier, or none
    const char* key;        // the shortcut's key
    int menuItemY;          // the command's item in the dropped File menu
    const char* extension;  // added to a name typed without one
    const char* errorTitle; // the box that says the file could not be written
    size_t firstReasonLine; // its first text line that tells the reason
    std::string (*reason)(const std::string& path);
    // What a square from (100, 100) to (200, 200) in the first color,
    // written, looks like to the test; empty when the bytes are right.
    std::string (*wrongBytes)(const std::string& bytes);
};

std::string savedSquare(const std::string& bytes)
{
    const std::string expected = "-156 -156 \n-56 -56 \n0\n";
    return bytes == expected ? "" : "the drawing file holds: " + bytes;
}

std::string exportedSquare(const std::string& bytes)
{
    PngPixels png = decodePng(bytes);
    if (png.width != 512 || png.height != 512)
        return "not a 512 x 512 PNG";
    auto at = [&](int x, int y) {
        size_t i = (static_cast<size_t>(y) * 512 + static_cast<size_t>(x)) * 3;
        return Color{png.rgb[i], png.rgb[i + 1], png.rgb[i + 2]};
    };
    if (!at(150, 150).near(red))
        return "the square is not in the image";
    if (!at(300, 300).near(black))
        return "the image shows more than the square";
    return "";
}

const Writer writers[] = {
    {"Save", nullptr, "s", 84, ".cs", "Title", 1,
     [](const std::string& path) { return "\"" + path + "\" could not be saved: Permission denied."; }, savedSquare},
    {"Export", "Shift_L", "e", 101, ".png", "BrenmoV2", 0,
     [](const std::string& path) { return "Could not export \"" + path + "\":\nPermission denied."; },
     exportedSquare},
};

void PrintTo(const Writer& writer, std::ostream* out)
{
    *out << writer.name;
}

class ReplaceTest : public testing::TestWithParam<std::tuple<Session, Writer>> {
protected:
    void start(bool unprivileged = false)
    {
        program = std::make_unique<Program>(screen, Program::defaultColors, unprivileged);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
    }

    // The command's Save As dialog, from its shortcut.
    Window dialogFromTheKeyboard()
    {
        if (writer.modifier2)
            screen.chord("Control_L", writer.modifier2, writer.key);
        else
            screen.chord("Control_L", writer.key);
        return canvas->waitForDialog("Save As");
    }

    // The names in the program's folder, its own hidden home left out.
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(program->folder.path)) {
            std::string name = entry.path().filename().string();
            if (name[0] != '.')
                names.insert(name);
        }
        return names;
    }

    // The drawing is still unsaved: closing the window asks first.
    void expectStillUnsaved()
    {
        screen.close(program->window);
        EXPECT_NE(canvas->waitForDialog("BrenmoV2"), 0u) << "the drawing counts as saved";
    }

    Screen screen{std::get<0>(GetParam())};
    Writer writer = std::get<1>(GetParam());
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
};

TEST_P(ReplaceTest, ReplacingAFileIsAskedFirstAndCancelWritesNothing)
{
    start();
    const std::string file = std::string("picture") + writer.extension;
    program->folder.write(file, "old");
    canvas->drawSquare(100, 100, 200, 200);
    const std::set<std::string> before = files();

    // From the keyboard: asked, answered No, then the dialog cancelled.
    Window save = dialogFromTheKeyboard();
    ASSERT_NE(save, 0u);
    screen.type("picture"); // the extension is added, and that file exists
    ASSERT_TRUE(canvas->pressReturnIn(save));
    Window confirm = canvas->waitForDialog("Confirm Save As");
    ASSERT_NE(confirm, 0u) << "no question before replacing " << file;
    screen.key("Escape"); // back to the Save As dialog
    ASSERT_TRUE(canvas->waitGone(confirm));
    ASSERT_TRUE(waitFor([&] { return screen.focusedTopLevel() == save; })) << "the Save As dialog is not back";
    EXPECT_EQ(program->folder.read(file), "old");
    screen.key("Escape"); // Cancel
    ASSERT_TRUE(canvas->waitGone(save));
    EXPECT_TRUE(canvas->shows(150, 150, red)) << "cancelling changed the drawing";
    EXPECT_EQ(files(), before) << "a cancel left a file behind";
    EXPECT_EQ(program->folder.read(file), "old");

    // From the menu with the mouse: asked, and answered Replace.
    std::vector<int> titles = canvas->menuTitles();
    ASSERT_EQ(titles.size(), 3u); // File, Edit, Help
    canvas->click(titles[0] + 8, 9);
    ASSERT_TRUE(waitFor([&] { return !canvas->pixelIs(titles[0] + 8, writer.menuItemY, black, 10); }))
        << "File did not drop down";
    canvas->click(titles[0] + 10, writer.menuItemY);
    save = canvas->waitForDialog("Save As");
    ASSERT_NE(save, 0u) << "the menu item did not open the Save As dialog";
    screen.type(file);
    ASSERT_TRUE(canvas->pressReturnIn(save));
    confirm = canvas->waitForDialog("Confirm Save As");
    ASSERT_NE(confirm, 0u) << "no question before replacing " << file;
    screen.key("Return"); // Replace
    ASSERT_TRUE(canvas->waitGone(save));
    ASSERT_TRUE(waitFor([&] { return program->folder.read(file) != "old"; })) << file << " was not replaced";
    EXPECT_EQ(writer.wrongBytes(program->folder.read(file)), "");
    EXPECT_EQ(files(), before) << "replacing left another file behind";
}

TEST_P(ReplaceTest, AFileThatCannotBeWrittenIsReportedAndKept)
{
    start(true); // as root, a read-only file could be written
    const std::string target = program->folder.write(std::string("locked") + writer.extension, "old");
    chmod(target.c_str(), 0444);
    canvas->drawSquare(100, 100, 200, 200);
    Window save = dialogFromTheKeyboard();
    ASSERT_NE(save, 0u);
    screen.type(std::string("locked") + writer.extension);
    ASSERT_TRUE(canvas->pressReturnIn(save));
    Window confirm = canvas->waitForDialog("Confirm Save As");
    ASSERT_NE(confirm, 0u);
    screen.key("Return"); // Replace
    Window error = canvas->waitForDialog(writer.errorTitle);
    ASSERT_NE(error, 0u) << "the failure was not shown";
    // The box says why, in text a person can select by dragging across it
    // (down to the line above the button's label: a long reason is wrapped).
    std::vector<Screen::TextLine> lines;
    waitFor([&] { return (lines = screen.textLines(error)).size() >= writer.firstReasonLine + 2; });
    ASSERT_GE(lines.size(), writer.firstReasonLine + 2) << "the reason and the button's label";
    const std::string expected = writer.reason(target);
    EXPECT_EQ(canvas->selectLines(error, writer.firstReasonLine, lines.size() - 2, expected), expected);
    screen.key("Return");
    ASSERT_TRUE(canvas->waitGone(error));
    EXPECT_EQ(program->folder.read(std::string("locked") + writer.extension), "old");
    EXPECT_TRUE(canvas->shows(150, 150, red));
    expectStillUnsaved();
}

INSTANTIATE_TEST_SUITE_P(Sessions, ReplaceTest,
                         testing::Combine(testing::Values(Session::bare, Session::wayland, Session::windowManager),
                                          testing::ValuesIn(writers)),
                         [](const testing::TestParamInfo<std::tuple<Session, Writer>>& info) {
                             return std::string(std::get<1>(info.param).name) +
                                    sessionName(std::get<0>(info.param));
                         });

} // namespace
} // namespace e2e
