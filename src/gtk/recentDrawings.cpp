#include "gtk/recentDrawings.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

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

const char mimeType[] = "application/x-brenmo-drawing";
const char appName[] = "BrenmoV2";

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
    data.mime_type = const_cast<gchar*>(mimeType);
    data.app_name = const_cast<gchar*>(appName);
    data.app_exec = const_cast<gchar*>("brenmo %f");
    gtk_recent_manager_add_full(recent, uri, &data);
    g_free(uri);
    // GTK writes the list a moment later from its main loop; "changed"
    // writes it now.
    g_signal_emit_by_name(recent, "changed");
}

std::vector<std::string> list(size_t most)
{
    GtkRecentManager* recent = manager();
    if (!recent)
        return {};
    std::vector<std::pair<time_t, std::string>> found;
    GList* items = gtk_recent_manager_get_items(recent);
    for (GList* at = items; at; at = at->next) {
        GtkRecentInfo* info = static_cast<GtkRecentInfo*>(at->data);
        const gchar* type = gtk_recent_info_get_mime_type(info);
        if (type && g_str_equal(type, mimeType) && gtk_recent_info_has_application(info, appName) &&
            gtk_recent_info_is_local(info)) {
            if (gchar* path = g_filename_from_uri(gtk_recent_info_get_uri(info), nullptr, nullptr)) {
                found.emplace_back(gtk_recent_info_get_modified(info), path);
                g_free(path);
            }
        }
        gtk_recent_info_unref(info);
    }
    g_list_free(items);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> paths;
    for (size_t i = 0; i < found.size() && i < most; i++)
        paths.push_back(found[i].second);
    return paths;
}

namespace {

void (*changedCallback)() = nullptr;

void changed(GtkRecentManager*, gpointer)
{
    if (changedCallback)
        changedCallback();
}

} // namespace

void whenChanged(void (*callback)())
{
    GtkRecentManager* recent = manager();
    if (!recent)
        return;
    if (!changedCallback)
        g_signal_connect(recent, "changed", G_CALLBACK(changed), nullptr);
    changedCallback = callback;
}

} // namespace recentDrawings
