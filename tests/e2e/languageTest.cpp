// The program in the user's language: its own texts, GTK's dialogs and the
// menu in the language LANG names, with the keyboard layout that goes with
// it; and the C locale as it always was.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

#define SKIP_WITHOUT(locale)                                                                            \
    if (!localeGenerated(locale))                                                                       \
    GTEST_SKIP() << locale << " is not generated on this machine (locale-gen; scripts/setup --tests does it)"

// What the save question and the Open dialog show, driven through the
// mnemonics of the buttons a language's question has.
struct Seen {
    std::string question;  // the question's text, as selected with the mouse
    bool cancelled = false; // the "cancel" mnemonic closed the question, the drawing kept
    bool openTitled = false; // "no" led to an Open dialog of the title expected
    int sidebarWidth = 0;    // of the first entry of GTK's own sidebar in the Open dialog
};

struct Language {
    const char* lang;
    const char* question;
    const char* cancelKey; // the mnemonic of Cancel, with Alt
    const char* noKey;
    const char* openTitle;
};

Seen drive(Screen& screen, const Language& language)
{
    Seen seen;
    Program program(screen, std::string(Program::defaultColors), false, speaking(language.lang));
    Canvas canvas{screen, program};
    EXPECT_NE(program.window, 0u) << program.err();
    if (!program.window)
        return seen;
    canvas.drawSquare(100, 100, 200, 200);
    EXPECT_TRUE(canvas.park());
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, red); }));

    screen.chord("Control_L", "n");
    Window question = canvas.waitForDialog("BrenmoV2");
    EXPECT_NE(question, 0u) << "no question";
    if (!question)
        return seen;
    seen.question = canvas.selectLines(question, 0, 0, language.question);
    screen.chord("Alt_L", language.cancelKey);
    seen.cancelled = canvas.waitGone(question, 5) && waitFor([&] { return canvas.pixelIs(150, 150, red); });
    if (!seen.cancelled) {
        screen.key("Escape");
        canvas.waitGone(question);
    }
    // The program is back from the question once its point follows the
    // pointer again: keys given earlier may still find the question's end.
    canvas.moveTo(470, 300);
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(470, 300, red); })) << "the program does not draw";

    screen.chord("Control_L", "o");
    question = canvas.waitForDialog("BrenmoV2");
    EXPECT_NE(question, 0u) << "no question before Open";
    if (!question)
        return seen;
    screen.chord("Alt_L", language.noKey);
    Window open = canvas.waitForDialog(language.openTitle);
    seen.openTitled = open != 0;
    if (open) {
        // GTK's own places, in the column at the dialog's left ("Recent",
        // "Home", ...), once all are drawn and the picture holds still.
        int last = -1;
        waitFor([&] {
            std::vector<Screen::TextLine> places = screen.textLines(open, 0, 170);
            int width = places.size() >= 3 ? places[0].right - places[0].left + 1 : -1;
            bool still = width > 0 && width == last;
            last = width;
            return still;
        });
        seen.sidebarWidth = last;
        screen.key("Escape");
        EXPECT_TRUE(canvas.waitGone(open));
    }
    return seen;
}

const Language english = {"C", "Do you want to save changes?", "c", "n", "Open"};
const Language german = {"de_DE.UTF-8", "M\u00f6chten Sie die \u00c4nderungen speichern?", "a", "n",
                         "\u00d6ffnen"};

class LanguageTest : public testing::TestWithParam<Session> {};

TEST_P(LanguageTest, GermanShowsGermanTextsAndDialogsAndCIsUnchanged)
{
    SKIP_WITHOUT("de_DE.UTF-8");
    Screen screen(GetParam());
    Seen c = drive(screen, english);
    EXPECT_EQ(c.question, english.question);
    EXPECT_TRUE(c.cancelled) << "Alt+C did not cancel in C";
    EXPECT_TRUE(c.openTitled) << "no dialog titled Open in C";

    Seen de = drive(screen, german);
    EXPECT_EQ(de.question, german.question);
    EXPECT_TRUE(de.cancelled) << "Alt+A (Abbrechen) did not cancel";
    EXPECT_TRUE(de.openTitled) << "no dialog titled \u00d6ffnen";
    // GTK's "Zuletzt verwendet" is much wider than its "Recent".
    EXPECT_GT(de.sidebarWidth, c.sidebarWidth * 3 / 2)
        << "GTK's own texts are not German: " << de.sidebarWidth << " px against " << c.sidebarWidth;
}

INSTANTIATE_TEST_SUITE_P(, LanguageTest, testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

// The command line in Russian, with the system's reason in Russian too, in
// UTF-8 (not question marks), and the same under C in English.
TEST(CommandLineLanguageTest, ErrorsAndTheSystemsReasonsComeInTheUsersLanguage)
{
    SKIP_WITHOUT("ru_RU.UTF-8");
    TempFolder folder;
    struct Case {
        const char* lang;
        const char* said;
    } cases[] = {
        {"ru_RU.UTF-8", "brenmo: missing.cs: \u041d\u0435\u0442 \u0442\u0430\u043a\u043e\u0433\u043e \u0444\u0430\u0439\u043b\u0430 "
                        "\u0438\u043b\u0438 \u043a\u0430\u0442\u0430\u043b\u043e\u0433\u0430\n"},
        {"C", "brenmo: missing.cs: No such file or directory\n"},
    };
    // The child takes the test's environment: LANG alone names a language
    // there while it runs; then all is as it was.
    const char* names[] = {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        for (const char* name : names)
            unsetenv(name);
        setenv("LANG", c.lang, 1);
        Finished run = runWithoutDisplay(folder, {"--export", "out.png", "missing.cs"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.said);
    }
    for (size_t i = 0; i < saved.size(); i++) {
        if (saved[i])
            setenv(names[i], saved[i]->c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

// The glyphs on the menu bar between x0 and x1 (runs of columns with light
// text pixels, split where a column is dark), each as the rows it inks.
// Rows do not depend on where in a pixel a glyph starts, as its columns do.
std::vector<std::vector<bool>> glyphRows(Screen& screen, Window window, int x0, int x1, int barHeight)
{
    std::vector<unsigned long> all = screen.capture(window);
    int width, height;
    screen.size(window, width, height);
    std::vector<std::vector<bool>> found;
    std::vector<bool> rows;
    bool inGlyph = false;
    for (int x = x0; x < x1 && x < width; x++) {
        std::vector<bool> column;
        bool lit = false;
        for (int y = 2; y < barHeight - 3; y++) { // above the underline
            bool ink = (all[static_cast<size_t>(y * width + x)] & 0xFF) > 80;
            column.push_back(ink);
            lit = lit || ink;
        }
        if (lit) {
            if (!inGlyph)
                rows.assign(column.size(), false);
            for (size_t y = 0; y < column.size(); y++)
                rows[y] = rows[y] || column[y];
            inGlyph = true;
        } else if (inGlyph) {
            found.push_back(rows);
            inGlyph = false;
        }
    }
    if (inGlyph)
        found.push_back(rows);
    return found;
}

class RussianTest : public testing::TestWithParam<Session> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT("ru_RU.UTF-8");
        if (!screen.setKeyboardLayout("ru,us"))
            GTEST_SKIP() << "setxkbmap cannot set a Russian layout here (package x11-xkb-utils)";
    }
    Screen screen{GetParam()};
};

TEST_P(RussianTest, TheMenuShowsCyrillicAndOpensWithCyrillicAccessKeys)
{
    Program program(screen, std::string(Program::defaultColors), false, speaking("ru_RU.UTF-8"));
    Canvas canvas{screen, program};
    ASSERT_NE(program.window, 0u) << program.err();
    std::vector<int> titles;
    ASSERT_TRUE(waitFor([&] { return (titles = canvas.menuTitles()).size() == 3; }));

    // "Файл": a capital and small letters, one with a breve, stand on
    // different rows. A font without them shows one replacement glyph four
    // times, all on the same rows.
    std::vector<std::vector<bool>> file = glyphRows(screen, program.window, titles[0] - 2, titles[1] - 4, 19);
    ASSERT_GE(file.size(), 3u);
    bool differ = false;
    for (size_t i = 1; i < file.size(); i++)
        differ = differ || file[i] != file[0];
    EXPECT_TRUE(differ) << "every letter of the first title is drawn alike: boxes, not Cyrillic";

    // Alt, then the key that types "ф" on this layout, drops "Файл" down;
    // "в" chooses "Выход", which ends a program with nothing to save.
    screen.key("Alt_L");
    screen.key("Cyrillic_ef");
    EXPECT_TRUE(waitFor([&] { return !canvas.pixelIs(titles[0] + 8, 33, black, 10); })) << "ф did not open Файл";
    screen.key("Cyrillic_ve");
    EXPECT_EQ(program.exitStatus(), 0) << "в did not choose Выход";
}

// In an English UTF-8 locale, as most people with a second layout run it.
TEST_P(RussianTest, ShortcutsAndLatinAccessKeysWorkOnTheRussianLayout)
{
    Program program(screen, std::string(Program::defaultColors), false, speaking("C.UTF-8"));
    Canvas canvas{screen, program};
    ASSERT_NE(program.window, 0u) << program.err();

    // Ctrl with the key that types "т" here and "n" on the Latin layout is Ctrl+N.
    canvas.drawSquare(100, 100, 200, 200);
    ASSERT_TRUE(canvas.park());
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, red); }));
    screen.chord("Control_L", "Cyrillic_te");
    Window question = canvas.waitForDialog("BrenmoV2");
    ASSERT_NE(question, 0u) << "Ctrl+N on the Russian layout asked nothing";
    screen.key("Escape");
    ASSERT_TRUE(canvas.waitGone(question));
    // The keys of "z" and "y" (typing "я" and "н" here): Undo and Redo.
    screen.chord("Control_L", "Cyrillic_ya");
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, black); })) << "Ctrl+Z on the Russian layout";
    screen.chord("Control_L", "Cyrillic_en");
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, red); })) << "Ctrl+Y on the Russian layout";
    screen.key("BackSpace");
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, black); }));

    // An English menu: Alt, then the keys of "f" and "x" (typing "а" and
    // "ч" here) choose File > Exit.
    screen.key("Alt_L");
    screen.key("Cyrillic_a");
    screen.key("Cyrillic_che");
    Window unsaved = canvas.waitForDialog("BrenmoV2"); // the square was drawn and taken back
    ASSERT_NE(unsaved, 0u) << "Alt, F, X on the Russian layout did not choose Exit";
    screen.chord("Alt_L", "n");
    EXPECT_EQ(program.exitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(, RussianTest, testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
