#include "gtk/recentDrawings.h"

#include <gtk/gtk.h>

namespace recentDrawings {

void remember(const std::string& path)
{
    gchar* whole = g_canonicalize_filename(path.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(whole, nullptr, nullptr);
    g_free(whole);
    if (!uri)
        return; // a name that is no file name here: nothing to list
    GtkRecentData data = {};
    data.mime_type = const_cast<gchar*>("application/x-brenmo-drawing");
    data.app_name = const_cast<gchar*>("BrenmoV2");
    data.app_exec = const_cast<gchar*>("brenmo %f");
    GtkRecentManager* recent = gtk_recent_manager_get_default();
    gtk_recent_manager_add_full(recent, uri, &data);
    g_free(uri);
    // GTK writes the list a moment later from its main loop; "changed"
    // writes it now.
    g_signal_emit_by_name(recent, "changed");
}

} // namespace recentDrawings
