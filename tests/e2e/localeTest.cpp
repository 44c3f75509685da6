// Every dialog the program opens, in every kind of locale it is run in: each
// language it speaks, C, a UTF-8 locale it has no translation for and an
// 8-bit one. One program a row: it asks at start to recover what a killed
// program left, then opens each other dialog in turn, and each is answered.
// After each the program still draws; every dialog shows the texts of its
// language whole; what the dialogs save is written; the line a failed save
// writes on standard error comes in the locale's character set; the title
// is written as the ICCCM has it.

#include <gtest/gtest.h>

#include <iconv.h>
#include <libintl.h>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <tuple>

#include "../pngPixels.h"
#include "../squares.h"
#include "harness.h"
#include "recovery/journalWriter.h"
#include "text/translation.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

struct Locale {
    const char* name;         // LANG
    const char* codeset;      // of the terminal: the program's lines on standard error
    const char* language = ""; // LANGUAGE, when it names one
};

void PrintTo(const Locale& locale, std::ostream* out)
{
    *out << locale.name << (*locale.language ? " " : "") << locale.language;
}

const Locale locales[] = {
    {"C", "ASCII"},
    {"de_DE.UTF-8", "UTF-8"},
    {"fr_FR.UTF-8", "UTF-8"},
    {"es_ES.UTF-8", "UTF-8"},
    {"pt_BR.UTF-8", "UTF-8"},
    {"ru_RU.UTF-8", "UTF-8"},
    {"ja_JP.UTF-8", "UTF-8"}, // no translation of ours; GTK's and the C library's are Japanese
    {"ru_RU.KOI8-R", "KOI8-R"},
    {"C.UTF-8", "UTF-8", "ru"}, // as the README shows a language
};

// What the program should show and say under `locale`, looked up in its
// translations and the C library's as the program looks them up (in UTF-8),
// with the test's own locale as it was afterwards.
struct Texts {
    std::string recover, save;                                  // the questions
    std::string about, saveAs, open, confirmSaveAs, errorTitle; // titles
    std::string notFound;   // the C library's reason for a save into a folder that is gone
    std::string notSaved;   // the failed save's text, in its box
    std::string cannotSave; // its line on standard error
};

Texts textsIn(const Locale& locale)
{
    std::string messages = setlocale(LC_MESSAGES, nullptr);
    std::optional<std::string> language;
    if (const char* value = std::getenv("LANGUAGE"))
        language = value;
    setenv("LANGUAGE", locale.language, 1);
    setlocale(LC_MESSAGES, locale.name);
    std::string program = BRENMO_BINARY;
    bindtextdomain("brenmo", (program.substr(0, program.rfind('/')) + "/locale").c_str());
    bind_textdomain_codeset("brenmo", "UTF-8");
    bind_textdomain_codeset("libc", "UTF-8");
    textdomain("brenmo"); // forgets what was looked up before
    auto ours = [](const char* id) { return std::string(dgettext("brenmo", id)); };
    Texts t;
    t.recover = ours("Recover the drawing that was not saved when BrenmoV2 last ended?");
    t.save = ours("Do you want to save changes?");
    t.about = ours("About");
    t.saveAs = ours("Save As");
    t.open = ours("Open");
    t.confirmSaveAs = ours("Confirm Save As");
    t.errorTitle = ours("Title");
    t.notFound = dgettext("libc", "No such file or directory");
    t.notSaved = ours("\"%s\" could not be saved: %s.");
    t.cannotSave = ours("cannot save %s: %s");
    setlocale(LC_MESSAGES, messages.c_str());
    if (language)
        setenv("LANGUAGE", language->c_str(), 1);
    textdomain("brenmo");
    return t;
}

// `text` (UTF-8) in `codeset`, every character of it; nullopt when one
// has no place there.
std::optional<std::string> inCodeset(const std::string& text, const char* codeset)
{
    iconv_t converter = iconv_open(codeset, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string converted(text.size() * 4, '\0');
    char* in = const_cast<char*>(text.data());
    char* out = converted.data();
    size_t inLeft = text.size(), outLeft = converted.size();
    bool whole = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(converter);
    if (!whole)
        return std::nullopt;
    converted.resize(converted.size() - outLeft);
    return converted;
}

// A recovery journal of `squares` in `folder`, left as a program killed
// with unsaved changes leaves it: whole, and held by nobody.
bool leaveJournal(const std::string& folder, const SquareList& squares)
{
    pid_t pid = fork();
    if (pid == 0) {
        RecoveryJournal journal(folder);
        journal.start(squares);
        _exit(journal.complete() ? 0 : 1); // no destructor: the journal stays
    }
    int status = -1;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using Row = std::tuple<Session, Locale>;

class LocaleTest : public testing::TestWithParam<Row> {};

TEST_P(LocaleTest, EveryDialogOpensAndIsAnsweredAndTheProgramGoesOn)
{
    const Session session = std::get<0>(GetParam());
    const Locale locale = std::get<1>(GetParam());
    if (!localeGenerated(locale.name))
        GTEST_SKIP() << locale.name << " is not generated on this machine (locale-gen; scripts/setup --tests does it)";
    const Texts texts = textsIn(locale);
    Screen screen(session);
    TempFolder state;
    ASSERT_TRUE(leaveJournal(state.file("brenmo"), {square(-156, -156, -56, -56, 0)}));
    auto environment = speaking(locale.name);
    environment.push_back({"LANGUAGE", locale.language});
    environment.push_back({"XDG_STATE_HOME", state.path});
    Program program(screen, std::string(Program::defaultColors), false, environment);
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    const std::string drawing = "-156 -156 \n-56 -56 \n0\n"; // the square at (100, 100)-(200, 200)

    // The title as older tools and window managers read it: WM_NAME typed
    // as the ICCCM has it, whatever the locale's encoding, and in UTF-8 beside it.
    EXPECT_EQ(screen.propertyType(program.window, "WM_NAME"), "STRING");
    EXPECT_EQ(screen.textProperty(program.window, "WM_NAME"), "BrenmoV2");
    EXPECT_EQ(screen.propertyType(program.window, "_NET_WM_NAME"), "UTF8_STRING");
    EXPECT_EQ(screen.textProperty(program.window, "_NET_WM_NAME"), "BrenmoV2");

    // The program is there and draws: the pointer's point follows the
    // pointer to a place it has not been yet.
    int moves = 0;
    auto goesOn = [&] {
        int y = 240 + 20 * (moves++ % 12);
        canvas.moveTo(470, y);
        return waitFor([&] { return canvas.pixelIs(470, y, red); }) && program.running();
    };
    // Answers the dialog with `key` and waits until it is gone.
    auto answer = [&](Window dialog, const char* key) {
        screen.key(key);
        return canvas.waitGone(dialog);
    };

    {
        SCOPED_TRACE("the recovery question at start, answered Yes");
        Window ask = canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no offer to recover; " << program.err();
        EXPECT_EQ(canvas.selectLabel(ask, 0, texts.recover), texts.recover);
        ASSERT_TRUE(answer(ask, "Return"));
        EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, red); })) << "the drawing did not come back";
        ASSERT_TRUE(goesOn());
    }
    {
        // From the keyboard, the same in every language: Alt takes the menu
        // bar at its first title, Left goes round to Help, the last, Enter
        // drops it and Enter chooses its one item.
        SCOPED_TRACE("Help > About");
        for (const char* key : {"Alt_L", "Left", "Return", "Return"})
            screen.key(key);
        Window about = canvas.waitForDialog(texts.about);
        ASSERT_NE(about, 0u) << "no box titled " << texts.about << "; " << program.err();
        ASSERT_TRUE(answer(about, "Return"));
        ASSERT_TRUE(goesOn());
    }
    struct Asked {
        const char* command;
        std::function<void()> give;
    } questions[] = {
        {"Exit", [&] { screen.close(program.window); }},
        {"Open", [&] { screen.chord("Control_L", "o"); }},
        {"New", [&] { screen.chord("Control_L", "n"); }},
    };
    for (const Asked& asked : questions) {
        SCOPED_TRACE(std::string("the save question of ") + asked.command + ", cancelled");
        asked.give();
        Window ask = canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no question; " << program.err();
        EXPECT_EQ(canvas.selectLabel(ask, 0, texts.save), texts.save);
        ASSERT_TRUE(answer(ask, "Escape"));
        ASSERT_TRUE(goesOn());
        EXPECT_TRUE(canvas.pixelIs(150, 150, red)) << "the drawing went";
    }
    {
        SCOPED_TRACE("Export");
        screen.chord("Control_L", "Shift_L", "e");
        Window save = canvas.waitForDialog(texts.saveAs);
        ASSERT_NE(save, 0u) << "no dialog titled " << texts.saveAs << "; " << program.err();
        screen.type("picture.png");
        ASSERT_TRUE(canvas.pressReturnIn(save));
        ASSERT_TRUE(canvas.waitGone(save));
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(program.folder.file("picture.png")); }));
        PngPixels png = decodePng(program.folder.read("picture.png"));
        ASSERT_EQ(png.width, 512);
        ASSERT_EQ(png.height, 512);
        const std::uint8_t* inSquare = &png.rgb[(150 * 512 + 150) * 3];
        EXPECT_TRUE((Color{inSquare[0], inSquare[1], inSquare[2]}.near(red))) << "the image has not the square";
        ASSERT_TRUE(goesOn());
    }
    {
        SCOPED_TRACE("the save question of New, answered Yes, and the Save dialog");
        screen.chord("Control_L", "n");
        Window ask = canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no question; " << program.err();
        screen.key("Return");
        Window save = canvas.waitForDialog(texts.saveAs);
        ASSERT_NE(save, 0u) << "no dialog titled " << texts.saveAs << "; " << program.err();
        screen.type("picture");
        ASSERT_TRUE(canvas.pressReturnIn(save));
        ASSERT_TRUE(canvas.waitGone(save));
        EXPECT_TRUE(waitFor([&] { return program.folder.read("picture.cs") == drawing; }))
            << "picture.cs holds \"" << program.folder.read("picture.cs") << "\"";
        EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, black); })) << "saved, and New did not follow";
        ASSERT_TRUE(goesOn());
    }
    {
        SCOPED_TRACE("Open, cancelled");
        screen.chord("Control_L", "o");
        Window open = canvas.waitForDialog(texts.open);
        ASSERT_NE(open, 0u) << "no dialog titled " << texts.open << "; " << program.err();
        ASSERT_TRUE(answer(open, "Escape"));
        ASSERT_TRUE(goesOn());
        EXPECT_TRUE(canvas.pixelIs(150, 150, black)) << "a cancelled Open changed the drawing";
    }
    {
        // The folder is removed while the question about replacing a file
        // in it is up.
        SCOPED_TRACE("a save that fails");
        std::filesystem::create_directory(program.folder.file("gone"));
        program.folder.write("gone/old.cs", "old");
        screen.chord("Control_L", "s");
        Window save = canvas.waitForDialog(texts.saveAs);
        ASSERT_NE(save, 0u) << "no dialog titled " << texts.saveAs << "; " << program.err();
        screen.type("gone/old");
        ASSERT_TRUE(canvas.pressReturnIn(save));
        Window confirm = canvas.waitForDialog(texts.confirmSaveAs);
        ASSERT_NE(confirm, 0u) << "no question titled " << texts.confirmSaveAs << "; " << program.err();
        std::filesystem::remove_all(program.folder.file("gone"));
        screen.key("Return"); // Replace
        ASSERT_TRUE(canvas.waitGone(save));
        Window error = canvas.waitForDialog(texts.errorTitle);
        ASSERT_NE(error, 0u) << "no box titled " << texts.errorTitle << "; " << program.err();
        const std::string path = program.folder.file("gone/old.cs");
        const std::string reason = translation::fill(texts.notSaved.c_str(), {path, texts.notFound});
        EXPECT_EQ(canvas.selectLabel(error, 1, reason), reason); // under "Error!"
        ASSERT_TRUE(answer(error, "Return"));
        ASSERT_TRUE(goesOn());

        std::string utf8 = "brenmo: " + translation::fill(texts.cannotSave.c_str(), {path, texts.notFound}) + "\n";
        std::optional<std::string> line = inCodeset(utf8, locale.codeset);
        ASSERT_TRUE(line) << "the expected line has no place in " << locale.codeset;
        EXPECT_EQ(program.err(), *line);
    }
}

std::string rowName(const testing::TestParamInfo<Row>& info)
{
    const Locale& locale = std::get<1>(info.param);
    std::string name = sessionName(std::get<0>(info.param)) + "_" + locale.name;
    if (*locale.language)
        name += std::string("_LANGUAGE_") + locale.language;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(, LocaleTest,
                         testing::Combine(testing::Values(Session::bare, Session::wayland, Session::windowManager),
                                          testing::ValuesIn(locales)),
                         rowName);

} // namespace
} // namespace e2e
