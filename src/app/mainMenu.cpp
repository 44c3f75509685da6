#include "app/mainMenu.h"

#include "text/translation.h"

namespace {

// "&New" and "Ctrl+N" make "&New\tCtrl+N": the shortcut is translated on its
// own ("Strg+N"), as keyboards label their keys.
std::string item(const char* label, const char* shortcut = nullptr)
{
    return shortcut ? std::string(label) + "\t" + shortcut : label;
}

} // namespace

std::vector<windowSystem::Menu> mainMenu()
{
    return {
        // Translators: "&" comes before the access key, the letter underlined
        // and typed to choose; no two items of one menu may share one.
        {_("&File"),
         {{item(_("&New"), _("Ctrl+N")), ID_FILE_NEW},
          {item(_("&Open"), _("Ctrl+O")), ID_FILE_OPEN},
          // Filled with the recently used drawings once the desktop's list is read.
          {item(_("Open &Recent")), ID_FILE_RECENT, false, true},
          {item(_("&Save"), _("Ctrl+S")), ID_FILE_SAVE},
          {item(_("&Export..."), _("Ctrl+Shift+E")), ID_FILE_EXPORT},
          {item(_("E&xit")), ID_FILE_EXIT}}},
        // Undo is Backspace too, as it always was; Redo is Ctrl+Y too.
        {_("&Edit"),
         {{item(_("&Undo"), _("Ctrl+Z")), ID_EDIT_UNDO},
          {item(_("&Redo"), _("Ctrl+Shift+Z")), ID_EDIT_REDO},
          {item(_("&Copy"), _("Ctrl+C")), ID_EDIT_COPY}}},
        {_("&Help"), {{item(_("&About")), ID_HELP_ABOUT}}},
    };
}
