#pragma once

// GTK's dialogs and the menu's mirror on the accessibility bus are a module
// of their own, brenmo-gtk.so, loaded once the first frame is on screen (or
// at a dialog asked for before then): GTK and the fifty libraries it brings
// are not loaded, nor linked, before the window shows.
//
// The program and the module talk through the two tables below and nothing
// else: the program hands its Program table to the module's one entry and
// gets the module's Table back. The program exports no symbol, and the
// module is linked with every symbol resolved (no call back into the
// program but through the table). This header is the only one of the
// program's that the module includes; it takes in types only.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "menu/menuTable.h"
#include "window/windowTypes.h"

namespace gtkModule {

// What the program offers the module.
struct Program {
    // The menu strip, for its mirror: the menus as attached (submenus as
    // they are now), what is shown now, where a title, item or submenu item
    // stood in the last frame (item, child -1: the title, the item), a label split, a menu dropped or an item chosen as the keys or
    // a click would; `callback` runs after anything that may change what is
    // shown.
    bool (*menuAttached)();
    const std::vector<menu::Menu>& (*menus)();
    menu::Shown (*menuShown)();
    void (*whenMenuChanged)(void (*callback)());
    bool (*menuPlaceOf)(int menu, int item, int child, int& x, int& y, int& width, int& height);
    MenuLabel (*parseLabel)(const std::string& raw);
    void (*openMenu)(int menu);
    void (*chooseCommand)(int command);
    // The program's window: its size and the menu bar's height in device
    // pixels, its top-left corner on the screen (false while unknown), and
    // whether the keys go to it now.
    void (*windowSize)(int& width, int& height, int& barHeight);
    bool (*windowOrigin)(int& x, int& y);
    bool (*keysComeHere)();
    // translation::fill: `pattern` with its "%s" and "%N$s" filled in.
    std::string (*fill)(const char* pattern, std::initializer_list<std::string> values);
    // The launcher's startup id (DESKTOP_STARTUP_ID), which the program took
    // out of the environment before any thread started; "" without one.
    const std::string& (*startupId)();
};

// What the module offers the program.
struct Table {
    // GTK's dialogs (gtk/gtkDialogs.h).
    bool (*available)();
    void (*belongTo)(unsigned long owner, void (*uncovered)());
    void (*whenAnswered)(void (*callback)());
    void (*whileOpen)(int (*work)());
    void (*closeInnermostNotice)();
    int (*messageBox)(const std::string& text, const std::string& caption, unsigned style,
                      const std::string& detail);
    bool (*fileDialog)(bool save, const std::vector<windowSystem::FileFilter>& filters,
                       const std::string& defaultExtension, std::string& path, int* chosenFilter,
                       const std::function<std::string(const std::string&)>& replaceQuestion);
    // The menu on the accessibility bus (gtk/accessibleMenu.h).
    void (*attachMenu)(const std::string& title);
    void (*windowActive)(bool active);
    void (*dialogOpen)(bool open);
    // The desktop's recently used files (gtk/recentDrawings.h).
    void (*rememberRecent)(const std::string& path);
    std::vector<std::string> (*recentDrawings)(size_t most);
    void (*whenRecentChanged)(void (*callback)());
};

// The module's one entry, extern "C":
//   const Table* brenmo_gtk_module(const Program* program);
// `program` stays valid for as long as the process runs.
using Entry = const Table* (*)(const Program* program);
constexpr char entry[] = "brenmo_gtk_module";
constexpr char fileName[] = "brenmo-gtk.so";

// The module's table, loaded the first time; null when it cannot be loaded,
// which is told on standard error once.
const Table* load();
// Null until loaded.
const Table* loaded();

// Where the module is looked for, in order, for a program in `programFolder`:
// where it is installed beside the program's folder (so an installed tree
// can be moved), beside the program (the build tree), where it was to be
// installed.
std::vector<std::string> places(const std::string& programFolder);

} // namespace gtkModule
