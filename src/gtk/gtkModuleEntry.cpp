// The entry of brenmo-gtk.so, the module of GTK's dialogs and the menu's
// accessible mirror; everything else in it is hidden.

#include "gtk/accessibleMenu.h"
#include "gtk/gtkDialogs.h"
#include "gtk/program.h"
#include "gtk/recentDrawings.h"

#include <type_traits>

namespace gtkModule {
namespace {

const Program* given = nullptr;

} // namespace

const Program& program()
{
    return *given;
}

} // namespace gtkModule

extern "C" __attribute__((visibility("default"))) const gtkModule::Table* brenmo_gtk_module(
    const gtkModule::Program* program)
{
    gtkModule::given = program;
    static const gtkModule::Table table = {
        gtkDialogs::available,  gtkDialogs::belongTo,   gtkDialogs::whenAnswered,
        gtkDialogs::whileOpen,  gtkDialogs::closeInnermostNotice, gtkDialogs::messageBox, gtkDialogs::fileDialog,
        accessibleMenu::attach, accessibleMenu::windowActive, accessibleMenu::dialogOpen,
        recentDrawings::remember, recentDrawings::list, recentDrawings::whenChanged,
    };
    return &table;
}

static_assert(std::is_same_v<decltype(&brenmo_gtk_module), gtkModule::Entry>, "the entry as the program calls it");
