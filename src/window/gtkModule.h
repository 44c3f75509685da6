#pragma once

// GTK's dialogs and the menu's mirror on the accessibility bus are a module
// of their own, brenmo-gtk.so, loaded once the first frame is on screen (or
// at a dialog asked for before then): GTK and the fifty libraries it brings
// are not loaded, nor linked, before the window shows. The module's one
// entry gives this table; it calls back into the program for the menu, the
// window-system state and the translations (src/window/gtkModule.symbols).

#include <functional>
#include <string>
#include <vector>

#include "window/windowTypes.h"

namespace gtkModule {

struct Table {
    // gtkDialogs.h
    bool (*available)();
    void (*belongTo)(unsigned long owner, void (*uncovered)());
    void (*whenAnswered)(void (*callback)());
    void (*whileOpen)(int (*work)());
    int (*messageBox)(const std::string& text, const std::string& caption, unsigned style,
                      const std::string& detail);
    bool (*fileDialog)(bool save, const std::vector<windowSystem::FileFilter>& filters,
                       const std::string& defaultExtension, std::string& path, int* chosenFilter,
                       const std::function<std::string(const std::string&)>& replaceQuestion);
    // accessibleMenu.h
    void (*attachMenu)(const std::string& title);
    void (*windowActive)(bool active);
    void (*dialogOpen)(bool open);
};

// The module's entry, extern "C": const Table* brenmo_gtk_module().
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
