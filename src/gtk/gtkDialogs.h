#pragma once

// The standard GTK dialogs the program asks its questions with. Each runs
// modally, comes up in front of the program's window with the keyboard
// focus, and is gone from the screen when the call returns.

#include <functional>
#include <string>
#include <vector>

#include "window/gtkModule.h"

namespace gtkDialogs {

bool available(); // GTK could reach the display
// Every dialog from now on belongs to the X window `owner` (the program's):
// transient for it, placed over it, and `uncovered` runs whenever part of
// the owner needs painting while a dialog waits for its answer.
void belongTo(unsigned long owner, void (*uncovered)());
// `callback` runs each time a dialog has its answer, while it is still on
// screen: whatever the user did before that was done with the dialog open.
void whenAnswered(void (*callback)());
// `work` runs as each dialog opens and then, while it waits for its answer,
// after the milliseconds it returns each time (-1: not again).
void whileOpen(int (*work)());
// Ends the innermost dialog open, when it is a notice (a message box with
// only OK), as its window's close button would: the program is asked to
// end meanwhile. Questions and file dialogs wait for the user.
void closeInnermostNotice();

int messageBox(const std::string& text, const std::string& caption, unsigned style,
               const std::string& detail);
// As windowSystem's open and save dialogs; `chosenFilter` and
// `replaceQuestion` as for its save dialog.
bool fileDialog(bool save, const std::vector<windowSystem::FileFilter>& filters,
                const std::string& defaultExtension, std::string& path, int* chosenFilter = nullptr,
                const std::function<std::string(const std::string&)>& replaceQuestion = {});

} // namespace gtkDialogs
