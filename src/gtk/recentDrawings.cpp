#include "gtk/recentDrawings.h"

#include <gtk/gtk.h>

#include <algorithm>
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

// Read from the list's file, which GTK keeps written: GTK hands out the
// times only to the second, and two drawings saved within one keep their
// order in the file's microseconds.
std::vector<std::string> list(size_t most)
{
    GtkRecentManager* recent = manager();
    if (!recent)
        return {};
    gchar* fileName = nullptr;
    g_object_get(recent, "filename", &fileName, nullptr);
    GBookmarkFile* file = g_bookmark_file_new();
    bool read = fileName && g_bookmark_file_load_from_file(file, fileName, nullptr);
    g_free(fileName);
    std::vector<std::pair<gint64, std::string>> found;
    gsize count = 0;
    gchar** uris = read ? g_bookmark_file_get_uris(file, &count) : nullptr;
    for (gsize i = 0; i < count; i++) {
        const gchar* uri = uris[i];
        gchar* type = g_bookmark_file_get_mime_type(file, uri, nullptr);
        bool ours = type && g_str_equal(type, mimeType) && g_bookmark_file_has_application(file, uri, appName, nullptr);
        g_free(type);
        GDateTime* modified = ours ? g_bookmark_file_get_modified_date_time(file, uri, nullptr) : nullptr;
        gchar* path = ours ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr; // local files only
        if (path && modified)
            found.emplace_back(g_date_time_to_unix(modified) * G_USEC_PER_SEC + g_date_time_get_microsecond(modified),
                               path);
        g_free(path);
    }
    g_strfreev(uris);
    g_bookmark_file_free(file);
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
