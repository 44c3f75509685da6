// A drawing opened (from the Open dialog, a drop or the command line) or
// saved goes on the desktop's list of recently used files, where file
// managers and every GTK file dialog's "Recent" find it again; a file that
// could not be opened does not.

#include <gtest/gtest.h>

#include <functional>

#include "harness.h"

namespace e2e {
namespace {

const char drawing[] = "-156 -156 \n-56 -56 \n1\n";

// The desktop's list as GTK keeps it, in the program's own home.
std::string recentList(const Program& program)
{
    return program.folder.read(".local/share/recently-used.xbel");
}

// Whether the list holds `path` as a drawing of this program.
bool listed(const Program& program, const std::string& path)
{
    std::string list = recentList(program);
    size_t entry = list.find("href=\"file://" + path + "\"");
    if (entry == std::string::npos)
        return false;
    size_t end = list.find("</bookmark>", entry);
    std::string bookmark = list.substr(entry, end - entry);
    return bookmark.find("<mime:mime-type type=\"application/x-brenmo-drawing\"/>") != std::string::npos &&
           bookmark.find("name=\"BrenmoV2\"") != std::string::npos;
}

class RecentTest : public testing::TestWithParam<Session> {
protected:
    Screen screen{GetParam()};
};

TEST_P(RecentTest, OpenedAndSavedDrawingsAreListedAsRecent)
{
    TempFolder elsewhere;
    const std::string named = elsewhere.write("named.cs", drawing);
    Program program(screen, std::string(Program::defaultColors), false, {}, {named});
    Canvas canvas{screen, program};
    ASSERT_NE(program.window, 0u) << program.err();
    ASSERT_TRUE(canvas.shows(150, 150, paletteColors[1]));
    EXPECT_TRUE(waitFor([&] { return listed(program, named); })) << "the command line's drawing: " << recentList(program);

    program.folder.write("opened.cs", drawing);
    program.folder.write("dropped.cs", "-56 -56 \n44 44 \n2\n");
    program.folder.write("damaged.cs", "nothing like a drawing\n");
    struct Row {
        const char* name;
        std::function<bool()> open;
        bool opens;
    } rows[] = {
        {"opened.cs", [&] { return canvas.openThroughDialog("opened.cs"); }, true},
        {"dropped.cs",
         [&] {
             DragSource drag(screen, "file://" + program.folder.file("dropped.cs") + "\r\n");
             std::optional<bool> taken = drag.dragOver(program.window, 350, 350);
             drag.drop();
             return taken == std::optional<bool>(true) && drag.finished(30) == std::optional<bool>(true);
         },
         true},
        {"damaged.cs", [&] { return canvas.openThroughDialog("damaged.cs"); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.open());
        if (row.opens) {
            EXPECT_TRUE(waitFor([&] { return listed(program, program.folder.file(row.name)); })) << recentList(program);
        } else {
            Window refusal = canvas.waitForDialog("BrenmoV2");
            ASSERT_NE(refusal, 0u) << "no word that the file holds no drawing";
            screen.key("Return");
            ASSERT_TRUE(canvas.waitGone(refusal));
            EXPECT_FALSE(listed(program, program.folder.file(row.name))) << "a file that was not opened was listed";
        }
    }

    // Saved under a new name: listed too.
    canvas.drawSquare(300, 300, 400, 400);
    screen.chord("Control_L", "s");
    ASSERT_TRUE(canvas.chooseName("saved"));
    ASSERT_TRUE(waitFor([&] { return program.folder.read("saved.cs").size() > 0; }));
    EXPECT_TRUE(waitFor([&] { return listed(program, program.folder.file("saved.cs")); })) << recentList(program);
    EXPECT_TRUE(listed(program, named)) << "an earlier drawing fell off the list";
}

INSTANTIATE_TEST_SUITE_P(Sessions, RecentTest,
                         testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
