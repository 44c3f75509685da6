// The program started from a terminal or a desktop menu: its options, a
// drawing named on the command line, and the user's own palette.

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];
const Color green = paletteColors[1];

// Runs the program to its end with `arguments`, without a display: not
// the one of whoever runs the tests either.
Finished run(const std::vector<std::string>& arguments)
{
    TempFolder folder;
    return runWithoutDisplay(folder, arguments);
}

TEST(CommandLineTest, HelpVersionAndUnknownOptions)
{
    Finished help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: brenmo [FILE]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    Finished version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "BrenmoV2 " BRENMO_VERSION "\n");

    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"--bogus"}, {"-x"}, {"a.cs", "b.cs"}}) {
        SCOPED_TRACE(wrong[0]);
        Finished ran = run(wrong);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find("Usage: brenmo [FILE]"), std::string::npos) << ran.err;
    }
}

TEST(CommandLineTest, ADrawingNamedOnTheCommandLineIsOpen)
{
    Screen screen;
    TempFolder drawings;
    std::string path = drawings.write("start with.cs", "-156 -156 \n-56 -56 \n1\n");
    Program program(screen, std::string(Program::defaultColors), false, {}, {path});
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    canvas.moveTo(400, 450);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(400, 450, red); }));
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, green); })) << canvas.pixel(150, 150);
    // As File > Open leaves it: nothing unsaved, so closing asks nothing.
    screen.close(program.window);
    EXPECT_EQ(program.exitStatus(), 0);
}

TEST(CommandLineTest, ADrawingThatCannotBeOpenedIsReportedAndTheProgramGoesOn)
{
    Screen screen;
    Program program(screen, std::string(Program::defaultColors), false, {}, {"missing.cs"});
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    Window warning = canvas.waitForDialog("BrenmoV2");
    ASSERT_NE(warning, 0u) << "nothing said about missing.cs";
    screen.key("Return");
    ASSERT_TRUE(canvas.waitGone(warning));
    canvas.drawSquare(100, 100, 200, 200);
    canvas.moveTo(400, 450);
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, red); }));
    EXPECT_TRUE(program.running());
}

TEST(CommandLineTest, TheUsersPaletteIsUsedWhereTheWorkingFolderHasNone)
{
    Screen screen;
    TempFolder config;
    std::filesystem::create_directories(config.file("brenmo"));
    config.write("brenmo/colorBank.txt", "0 1 0\n1 0 0\n");
    // Started as from a desktop menu: in a folder with no colorBank.txt.
    Program program(screen, std::nullopt, false, {{"XDG_CONFIG_HOME", config.path}});
    ASSERT_NE(program.window, 0u) << program.err();
    EXPECT_EQ(program.err(), "colorBank.txt: none in the working folder; using " + config.path +
                                 "/brenmo/colorBank.txt\n");
    EXPECT_EQ(program.out(), "x = 0 y = 1 z = 0 w = 0 \nx = 1 y = 0 z = 0 w = 0 \n");
    Canvas canvas{screen, program};
    canvas.moveTo(300, 300);
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(300, 300, green); })) << canvas.pixel(300, 300);
}

} // namespace
} // namespace e2e
