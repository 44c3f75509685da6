#include "gtk/recentDrawings.h"

#include <gtk/gtk.h>

#include <system_error>
#include <thread>

namespace recentDrawings {
namespace {

// GTK's recent manager watches its file from GLib's worker thread, which
// GLib starts the first time and, where the system has no thread to give,
// ends the process instead. So the manager is made only once a thread could
// be had: where none can, the drawing is simply not listed this time.
GtkRecentManager* manager()
{
    static GtkRecentManager* made = nullptr;
    if (made)
        return made;
    try {
        std::thread probe([] {});
        probe.join();
    } catch (const std::system_error&) {
        return nullptr;
    }
    made = gtk_recent_manager_get_default();
    return made;
}

} // namespace

void remember(const std::string& path)
{
    GtkRecentManager* recent = manager();
    if (!recent)
        return;
    gchar* whole = g_canonicalize_filename(path.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(whole, nullptr, nullptr);
    g_free(whole);
    if (!uri)
        return; // a name that is no file name here: nothing to list
    GtkRecentData data = {};
    data.mime_type = const_cast<gchar*>("application/x-brenmo-drawing");
    data.app_name = const_cast<gchar*>("BrenmoV2");
    data.app_exec = const_cast<gchar*>("brenmo %f");
    gtk_recent_manager_add_full(recent, uri, &data);
    g_free(uri);
    // GTK writes the list a moment later from its main loop; "changed"
    // writes it now.
    g_signal_emit_by_name(recent, "changed");
}

} // namespace recentDrawings
