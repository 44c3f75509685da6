#include <gtest/gtest.h>

#include <sstream>

#include "menu/menuNavigation.h"

namespace {

// File (New, Open, Save, Exit), Help (About), and a menu with no items.
MenuNavigation menus()
{
    return MenuNavigation({
        {'f', {{'n', 102}, {'o', 103}, {'s', 104}, {'x', 101}}},
        {'h', {{'a', 201}}},
        {'e', {}},
    });
}

// Steps, separated by spaces: alt (the left Alt key as the program sees it
// when the menu does not take it), Alt (the left Alt key as a key),
// esc, up, down, left, right, ret, bksp, altF4, a letter, drop:N (the mouse
// puts menu N down, -1 closes), click:C (the mouse chooses command C),
// open:N (a screen reader opens menu N), grey:C and ungrey:C (the item of
// command C greyed, or made choosable again), sub:I (the mouse opens the
// submenu of item I, -1 closes it), fill:C:N (the submenu of command C gets
// N items, commands 110 on, access keys 1 on).
// `taken` lists, for each key step, whether the menu took it (t) or not (-).
struct Outcome {
    std::string taken;
    int chosen = 0;
};

Outcome run(MenuNavigation& nav, const std::string& steps)
{
    Outcome result;
    std::istringstream in(steps);
    for (std::string step; in >> step;) {
        auto press = [&](SDLKey sym, int mod = KMOD_NONE) {
            result.taken += nav.key(sym, static_cast<SDLMod>(mod)) ? 't' : '-';
        };
        if (step == "alt") {
            if (!nav.key(SDLK_LALT, KMOD_LALT))
                nav.altPressed();
        } else if (step == "Alt") press(SDLK_LALT, KMOD_LALT);
        else if (step == "esc") press(SDLK_ESCAPE);
        else if (step == "up") press(SDLK_UP);
        else if (step == "down") press(SDLK_DOWN);
        else if (step == "left") press(SDLK_LEFT);
        else if (step == "right") press(SDLK_RIGHT);
        else if (step == "ret") press(SDLK_RETURN);
        else if (step == "bksp") press(SDLK_BACKSPACE);
        else if (step == "altF4") press(SDLK_F4, KMOD_LALT);
        else if (step.rfind("drop:", 0) == 0) nav.mouseDropped(std::stoi(step.substr(5)));
        else if (step.rfind("click:", 0) == 0) nav.mouseChose(std::stoi(step.substr(6)));
        else if (step.rfind("open:", 0) == 0) nav.open(std::stoi(step.substr(5)));
        else if (step.rfind("grey:", 0) == 0) nav.enable(std::stoi(step.substr(5)), false);
        else if (step.rfind("ungrey:", 0) == 0) nav.enable(std::stoi(step.substr(7)), true);
        else if (step.rfind("sub:", 0) == 0) nav.mouseSubmenu(std::stoi(step.substr(4)));
        else if (step.rfind("fill:", 0) == 0) {
            size_t colon = step.find(':', 5);
            std::vector<MenuNavigation::Entry> children;
            for (int i = 0; i < std::stoi(step.substr(colon + 1)); i++)
                children.push_back({static_cast<char32_t>('1' + i), 110 + i, true});
            nav.setChildren(std::stoi(step.substr(5, colon - 5)), children);
        }
        else if (step == "space") press(SDLK_SPACE);
        else if (step.size() == 1) press(static_cast<SDLKey>(step[0]));
        else ADD_FAILURE() << "no step " << step;
        if (int c = nav.takeChosen())
            result.chosen = c;
    }
    return result;
}

TEST(MenuNavigation, KeySequences)
{
    struct Case {
        const char* steps;
        int chosen;       // command chosen along the way, 0 for none
        int dropped;      // menu down at the end, -1 for none
        int item;         // highlighted item at the end, -1 for none
        int title;        // highlighted title (keyboard mode, nothing down), -1 for none
        const char* taken; // for each key step: taken by the menu (t) or not (-)
    } cases[] = {
        // Nothing open: keys are the program's.
        {"bksp esc s", 0, -1, -1, -1, "---"},
        // Keyboard mode.
        {"alt", 0, -1, -1, 0, ""},
        {"alt alt", 0, -1, -1, -1, ""},
        {"alt right right right", 0, -1, -1, 0, "ttt"},
        {"alt left", 0, -1, -1, 2, "t"},
        {"alt down", 0, 0, 0, -1, "t"},
        {"alt up", 0, 0, 3, -1, "t"},
        {"alt down up up", 0, 0, 2, -1, "ttt"},
        {"alt down down down down down", 0, 0, 0, -1, "ttttt"}, // wraps at the end
        {"alt down esc", 0, -1, -1, 0, "tt"},                  // back to the title
        {"alt down esc esc", 0, -1, -1, -1, "ttt"},
        {"alt down down ret", 103, -1, -1, -1, "ttt"},
        {"alt f s", 104, -1, -1, -1, "tt"},
        {"alt h a", 201, -1, -1, -1, "tt"},
        {"alt right ret ret", 201, -1, -1, -1, "ttt"},
        {"alt f right", 0, 1, 0, -1, "tt"},
        {"alt f q bksp", 0, 0, 0, -1, "ttt"}, // unknown letters and other keys are swallowed
        {"alt Alt", 0, -1, -1, -1, "t"},
        {"alt altF4", 0, -1, -1, -1, "-"}, // Alt+F4 is the program's
        // A menu with no items.
        {"alt e down up ret", 0, 2, -1, -1, "tttt"},
        {"alt left left down", 0, 1, 0, -1, "ttt"},
        // Menus the mouse put down take the keyboard too.
        {"drop:0 bksp", 0, 0, -1, -1, "t"},
        {"drop:0 esc", 0, -1, -1, -1, "t"}, // and Esc closes them for good
        {"drop:0 esc bksp", 0, -1, -1, -1, "t-"},
        {"drop:1 down ret", 201, -1, -1, -1, "tt"},
        {"drop:0 up", 0, 0, 3, -1, "t"},
        {"drop:0 x", 101, -1, -1, -1, "t"},
        {"drop:0 right down", 0, 1, 0, -1, "tt"},
        {"drop:0 drop:1", 0, 1, -1, -1, ""},
        {"drop:0 drop:-1 bksp", 0, -1, -1, -1, "-"},
        {"drop:0 click:104 bksp", 104, -1, -1, -1, "-"},
        {"drop:2 down ret esc", 0, -1, -1, -1, "ttt"},
        // Opened by a screen reader: as its access key opens it.
        {"open:1", 0, 1, 0, -1, ""},
        {"open:1 esc", 0, -1, -1, 1, "t"},
        {"open:0 down ret", 103, -1, -1, -1, "tt"},
        {"alt right open:0", 0, 0, 0, -1, "t"},
        {"open:3 bksp", 0, -1, -1, -1, "-"}, // no such menu
        // Greyed items are passed over and never chosen; their keys do nothing.
        {"grey:102 alt down", 0, 0, 1, -1, "t"},
        {"grey:102 grey:103 alt down down", 0, 0, 3, -1, "tt"},
        {"grey:104 alt down down down", 0, 0, 3, -1, "ttt"},
        {"grey:101 alt up", 0, 0, 2, -1, "t"},
        {"grey:101 alt down up", 0, 0, 2, -1, "tt"}, // and wrapping round
        {"grey:103 alt f o", 0, 0, 0, -1, "tt"},
        {"grey:103 ungrey:103 alt f o", 103, -1, -1, -1, "tt"},
        {"grey:201 alt h", 0, 1, -1, -1, "t"},         // a menu of greyed items drops with none lit
        {"grey:201 alt h down ret a", 0, 1, -1, -1, "tttt"},
        {"grey:201 drop:1 ret", 0, 1, -1, -1, "t"},
        {"alt down grey:102", 0, 0, 1, -1, "t"},       // greyed while lit: the next is lit
        {"alt right down grey:201", 0, 1, -1, -1, "tt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        MenuNavigation nav = menus();
        Outcome r = run(nav, c.steps);
        EXPECT_EQ(r.chosen, c.chosen);
        EXPECT_EQ(nav.droppedMenu(), c.dropped);
        EXPECT_EQ(nav.highlightedItem(), c.item);
        EXPECT_EQ(nav.highlightedTitle(), c.title);
        EXPECT_EQ(r.taken, c.taken);
        EXPECT_EQ(nav.active(), c.dropped >= 0 || c.title >= 0);
    }
}

// File (New, Open Recent with three drawings, Exit), Help (About). The
// submenu holds what is filled in: 110, 111 greyed (a file gone), 112.
MenuNavigation menusWithSubmenu()
{
    return MenuNavigation({
        {'f', {{'n', 102}, {'r', 106, true, {{'1', 110}, {'2', 111, false}, {'3', 112}}, true}, {'x', 101}}},
        {'h', {{'a', 201}}},
    });
}

TEST(MenuNavigation, SubmenuKeySequences)
{
    struct Case {
        const char* steps;
        int chosen;        // command chosen along the way, 0 for none
        int dropped;       // menu down at the end, -1 for none
        int item;          // highlighted item at the end, -1 for none
        int submenu;       // item whose submenu is open at the end, -1 for none
        int subItem;       // highlighted in it, -1 for none
        const char* taken; // for each key step: taken by the menu (t) or not (-)
    } cases[] = {
        // Opened by Right, Return, Space or its access key, its first item lit.
        {"alt f down right", 0, 0, 1, 1, 0, "ttt"},
        {"alt f down ret", 0, 0, 1, 1, 0, "ttt"},
        {"alt f down space", 0, 0, 1, 1, 0, "ttt"},
        {"alt f r", 0, 0, 1, 1, 0, "tt"},
        // Moved in with the arrows, past the greyed item and round.
        {"alt f r down", 0, 0, 1, 1, 2, "ttt"},
        {"alt f r down down", 0, 0, 1, 1, 0, "tttt"},
        {"alt f r up", 0, 0, 1, 1, 2, "ttt"},
        // Chosen by Return, Space or an item's access key; a greyed one's does nothing.
        {"alt f r ret", 110, -1, -1, -1, -1, "ttt"},
        {"alt f r down space", 112, -1, -1, -1, -1, "tttt"},
        {"alt f r 3", 112, -1, -1, -1, -1, "ttt"},
        {"alt f r 2", 0, 0, 1, 1, 0, "ttt"},
        {"alt f r x", 0, 0, 1, 1, 0, "ttt"}, // the menu's own keys wait until it closes
        // Closed by Left or Esc, back to its item; Esc again closes the menu.
        {"alt f r left", 0, 0, 1, -1, -1, "ttt"},
        {"alt f r esc", 0, 0, 1, -1, -1, "ttt"},
        {"alt f r esc esc", 0, -1, -1, -1, -1, "tttt"},
        {"alt f r left down ret", 101, -1, -1, -1, -1, "ttttt"},
        // Right in it goes on to the next menu; Left on a plain item to the one before.
        {"alt f r right", 0, 1, 0, -1, -1, "ttt"},
        {"alt f down down left", 0, 1, 0, -1, -1, "tttt"},
        {"alt f r Alt", 0, -1, -1, -1, -1, "ttt"},
        // Opened by the mouse: nothing lit until the keys move.
        {"drop:0 sub:1", 0, 0, -1, 1, -1, ""},
        {"drop:0 sub:1 down ret", 110, -1, -1, -1, -1, "tt"},
        {"drop:0 sub:1 esc", 0, 0, -1, -1, -1, "t"},
        {"drop:0 sub:1 sub:-1", 0, 0, -1, -1, -1, ""},
        {"drop:0 sub:1 click:112", 112, -1, -1, -1, -1, ""},
        {"drop:0 sub:1 drop:1", 0, 1, -1, -1, -1, ""},
        // Empty, or greyed: it does not open, and the keys pass it over.
        {"fill:106:0 alt f r", 0, 0, 1, -1, -1, "tt"}, // lit, never chosen itself
        {"fill:106:0 alt f down ret", 0, 0, 1, -1, -1, "ttt"},
        {"fill:106:0 grey:106 alt f down", 0, 0, 2, -1, -1, "tt"},
        {"grey:106 alt f down right", 0, 1, 0, -1, -1, "ttt"},
        {"grey:110 grey:112 alt f r", 0, 0, 1, -1, -1, "tt"}, // nothing in it to choose
        {"alt f r grey:110", 0, 0, 1, 1, 2, "tt"},            // greyed while lit: the next is lit
        {"alt f r grey:106", 0, 0, 2, -1, -1, "tt"},          // the submenu greyed: it closes
        // Filled anew while open: it stays open, lit where it was while that
        // can be chosen, else on the next that can; with nothing, it closes.
        {"alt f r fill:106:5 down", 0, 0, 1, 1, 1, "ttt"},
        {"alt f r down fill:106:1", 0, 0, 1, 1, 0, "ttt"},
        {"alt f r down fill:106:4 grey:112", 0, 0, 1, 1, 3, "ttt"},
        {"alt f r fill:106:0", 0, 0, 1, -1, -1, "tt"},
        {"drop:0 sub:1 fill:106:2", 0, 0, -1, 1, -1, ""}, // the mouse's: nothing lit
        {"fill:106:5 alt f r 5", 114, -1, -1, -1, -1, "ttt"},
        {"fill:106:5 alt f r up", 0, 0, 1, 1, 4, "ttt"},
        {"fill:101:2 alt f x", 101, -1, -1, -1, -1, "tt"}, // only a submenu is filled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        MenuNavigation nav = menusWithSubmenu();
        Outcome r = run(nav, c.steps);
        EXPECT_EQ(r.chosen, c.chosen);
        EXPECT_EQ(nav.droppedMenu(), c.dropped);
        EXPECT_EQ(nav.highlightedItem(), c.item);
        EXPECT_EQ(nav.openSubmenu(), c.submenu);
        EXPECT_EQ(nav.highlightedSubItem(), c.subItem);
        EXPECT_EQ(r.taken, c.taken);
    }
}

// A Russian bar: Файл (Создать, Открыть, Со&хранить, Выход), Справка (О программе).
TEST(MenuNavigation, AccessKeysAreTheCharactersKeysTypeWithTheLatinSymbolAfter)
{
    struct Press {
        SDLKey sym; // what SDL gives: a Latin letter, or a world key
        char32_t typed;
    };
    struct Case {
        const char* name;
        std::vector<MenuNavigation::Title> titles;
        std::vector<Press> keys; // after Alt
        int chosen;
    } cases[] = {
        {"Cyrillic letters on a Russian layout",
         {{U'ф', {{U'с', 1}, {U'о', 2}, {U'х', 3}, {U'в', 4}}}, {U'с', {{U'о', 5}}}},
         {{SDLK_a, U'ф'}, {SDLK_h, U'х'}},
         3},
        {"capitals, as Shift types them",
         {{U'ф', {{U'с', 1}, {U'в', 4}}}},
         {{SDLK_a, U'Ф'}, {SDLK_d, U'В'}},
         4},
        {"a Latin menu on a Russian layout, through the keys' Latin symbols",
         {{'f', {{'n', 102}, {'x', 101}}}},
         {{SDLK_f, U'а'}, {SDLK_x, U'ч'}},
         101},
        {"the typed character goes first",
         {{'f', {{'a', 1}, {'b', 2}}}},
         {{SDLK_f, 0}, {SDLK_a, U'b'}},
         2},
        {"an access key in Latin-1, and one beyond it",
         {{U'ö', {{U'ł', 7}}}},
         {{static_cast<SDLKey>(SDLK_WORLD_86), U'Ö'}, {SDLK_UNKNOWN, U'Ł'}},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuNavigation nav(c.titles);
        nav.altPressed();
        for (const Press& p : c.keys)
            EXPECT_TRUE(nav.key(p.sym, KMOD_NONE, p.typed));
        EXPECT_EQ(nav.takeChosen(), c.chosen);
    }
}

TEST(MenuNavigation, ABarWithNoMenusTakesKeysWithoutFailing)
{
    MenuNavigation nav;
    Outcome r = run(nav, "alt right left down up ret f esc");
    EXPECT_EQ(r.chosen, 0);
    EXPECT_EQ(nav.droppedMenu(), -1);
}

} // namespace
