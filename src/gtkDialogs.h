#pragma once

// The standard GTK dialogs the program asks its questions with. Each runs
// modally, comes up in front with the keyboard focus, and is gone from the
// screen when the call returns.

#include <string>
#include <vector>

#include "windowTypes.h"

namespace gtkDialogs {

bool available(); // GTK could reach the display
// `callback` runs each time a dialog has its answer, while it is still on
// screen: whatever the user did before that was done with the dialog open.
void whenAnswered(void (*callback)());

int messageBox(const std::string& text, const std::string& caption, unsigned style,
               const std::string& detail);
// As windowSystem's open and save dialogs; `chosenFilter` as for its save dialog.
bool fileDialog(bool save, const std::vector<windowSystem::FileFilter>& filters,
                const std::string& defaultExtension, std::string& path, int* chosenFilter = nullptr);

} // namespace gtkDialogs
