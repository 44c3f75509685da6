// The entry of brenmo-gtk.so, the module of GTK's dialogs and the menu's
// accessible mirror; everything else in it is hidden.

#include "gtk/accessibleMenu.h"
#include "gtk/gtkDialogs.h"
#include "window/gtkModule.h"

extern "C" __attribute__((visibility("default"))) const gtkModule::Table* brenmo_gtk_module()
{
    static const gtkModule::Table table = {
        gtkDialogs::available,  gtkDialogs::belongTo,   gtkDialogs::whenAnswered,
        gtkDialogs::whileOpen,  gtkDialogs::messageBox, gtkDialogs::fileDialog,
        accessibleMenu::attach, accessibleMenu::windowActive, accessibleMenu::dialogOpen,
    };
    return &table;
}
