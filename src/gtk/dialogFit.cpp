#include "gtk/dialogFit.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

#include "gtk/program.h"
#include "gtk/toolkitScale.h"

namespace dialogFit {
namespace {

// GDK's window scale, the same for every window of an X display.
int windowScale(GdkDisplay* display)
{
    GdkMonitor* monitor = gdk_display_get_monitor(display, 0);
    return monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

// What the window manager's frame adds around `window`, from the
// _NET_FRAME_EXTENTS it sets (in device pixels); nothing without one.
void frameOf(GdkWindow* window, int& across, int& down)
{
    across = down = 0;
    if (!window || !GDK_IS_X11_WINDOW(window))
        return;
    Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(gdk_window_get_display(window));
    if (XGetWindowProperty(display, gdk_x11_window_get_xid(window), XInternAtom(display, "_NET_FRAME_EXTENTS", False),
                           0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success && data) {
        if (format == 32 && count == 4) {
            const long* sides = reinterpret_cast<const long*>(data); // left, right, top, bottom
            int scale = windowScale(gdk_window_get_display(window));
            across = static_cast<int>(std::max(0L, sides[0]) + std::max(0L, sides[1])) / scale;
            down = static_cast<int>(std::max(0L, sides[2]) + std::max(0L, sides[3])) / scale;
        }
        XFree(data);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(window));
}

// The least size of the largest dialog, the Save dialog, as GTK draws now.
// It has file types to choose from, whose row makes it taller.
GtkRequisition leastSaveDialog()
{
    GtkWidget* probe = gtk_file_chooser_dialog_new("", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, _("_Cancel"),
                                                   GTK_RESPONSE_CANCEL, _("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "*.cs");
    gtk_file_filter_add_pattern(filter, "*.cs");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(probe), filter);
    GtkRequisition least;
    gtk_widget_get_preferred_size(probe, &least, nullptr);
    gtk_widget_destroy(probe);
    return least;
}

// The resolution GTK's fonts are drawn at, GDK_DPI_SCALE included.
double fontDpi()
{
    double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
    return dpi > 0 ? dpi : 96;
}

void drawAt(GdkDisplay* display, const toolkitScale::Scale& now, const toolkitScale::Scale& scale)
{
    if (scale.window != now.window)
        gdk_x11_display_set_window_scale(display, scale.window);
    // Set after the window scale, which has GTK read the desktop's settings
    // again. The setting is the program's own from now on, and
    // GDK_DPI_SCALE, where set, stays on top of it.
    GtkSettings* settings = gtk_settings_get_default();
    int xftDpi = 0;
    g_object_get(settings, "gtk-xft-dpi", &xftDpi, nullptr);
    if (xftDpi <= 0)
        xftDpi = 96 * 1024;
    g_object_set(settings, "gtk-xft-dpi", static_cast<int>(std::lround(xftDpi * scale.dpi / fontDpi())), nullptr);
}

// The size GTK gives a file dialog: the one the last of them had, kept in
// GSettings with where it was; with none kept, 60 × 45 times its font's
// size. GTK takes that size in pixels at the screen's dpi and multiplies
// it by the dpi again (at 192 dpi the dialog is four times as large as at
// 96); here the dpi counts once, as it does for the text.
GtkRequisition givenSize(GtkWidget* dialog)
{
    GtkRequisition kept = {0, 0};
    int x = -1, y = -1;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gtk.Settings.FileChooser", TRUE) : nullptr;
    if (schema && g_settings_schema_has_key(schema, "window-size") &&
        g_settings_schema_has_key(schema, "window-position")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_get(settings, "window-size", "(ii)", &kept.width, &kept.height);
        g_settings_get(settings, "window-position", "(ii)", &x, &y);
        g_object_unref(settings);
    }
    if (schema)
        g_settings_schema_unref(schema);
    if (x >= 0 && y >= 0 && kept.width > 0 && kept.height > 0)
        return kept;
    GtkStyleContext* style = gtk_widget_get_style_context(dialog);
    double fontPixels = 0;
    gtk_style_context_get(style, gtk_style_context_get_state(style), "font-size", &fontPixels, nullptr);
    double unit = fontPixels * 96 / 72 + 0.5;
    return {static_cast<int>(unit * 60), static_cast<int>(unit * 45)};
}

// GTK sizes a file dialog again when it is mapped (the Open dialog, to the
// size it keeps or to its own default); the size chosen here replaces that.
void onMapped(GtkWidget* dialog, gpointer)
{
    int width = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "brenmo-width"));
    int height = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "brenmo-height"));
    if (width > 0 && height > 0)
        gtk_window_resize(GTK_WINDOW(dialog), width, height);
}

} // namespace

bool placeOf(GdkWindow* window, GdkRectangle& place)
{
    if (!GDK_IS_X11_WINDOW(window))
        return false;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* x = gdk_x11_display_get_xdisplay(display);
    Window child;
    XWindowAttributes attributes;
    gdk_x11_display_error_trap_push(display);
    bool known = XGetWindowAttributes(x, gdk_x11_window_get_xid(window), &attributes) &&
                 XTranslateCoordinates(x, gdk_x11_window_get_xid(window), attributes.root, 0, 0, &place.x,
                                       &place.y, &child);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!known)
        return false;
    int scale = windowScale(display);
    place.x /= scale;
    place.y /= scale;
    place.width = attributes.width / scale;
    place.height = attributes.height / scale;
    return true;
}

Room roomFor(GdkWindow* owner, GtkWidget* dialog)
{
    Room room;
    GdkDisplay* display = owner ? gdk_window_get_display(owner) : gdk_display_get_default();
    GdkRectangle place;
    GdkMonitor* monitor = owner && placeOf(owner, place)
                              ? gdk_display_get_monitor_at_point(display, place.x + place.width / 2,
                                                                 place.y + place.height / 2)
                              : nullptr;
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    gdk_monitor_get_workarea(monitor, &room.area);
    frameOf(owner, room.frameAcross, room.frameDown);
    // A dialog's own frame, once it has one; a window manager may frame it
    // less than the program's window, so the larger counts.
    int across, down;
    frameOf(dialog ? gtk_widget_get_window(dialog) : nullptr, across, down);
    room.frameAcross = std::max(room.frameAcross, across);
    room.frameDown = std::max(room.frameDown, down);
    return room;
}

void fitScale(GdkWindow* owner)
{
    static bool fitted = false;
    if (fitted)
        return;
    fitted = true;
    GdkDisplay* display = gdk_window_get_display(owner);
    // The Save dialog's least size grows with the text, but its padding only
    // with the window scale: a few rounds settle it.
    for (int round = 0; round < 4; round++) {
        Room room = roomFor(owner);
        GtkRequisition least = leastSaveDialog();
        double factor = std::min(static_cast<double>(room.widest()) / std::max(1, least.width),
                                 static_cast<double>(room.tallest()) / std::max(1, least.height));
        if (factor >= 1)
            return;
        toolkitScale::Scale now{windowScale(display), fontDpi()};
        // A little below the factor: the text's rounding to whole pixels
        // makes it no smaller than asked.
        drawAt(display, now, toolkitScale::lowered(now, factor * 0.98));
    }
}

void fitText(GtkMessageDialog* dialog, const Room& room)
{
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
    GList* labels = nullptr;
    for (GList* c = children; c; c = c->next) {
        if (GTK_IS_LABEL(c->data)) {
            GtkLabel* label = GTK_LABEL(c->data);
            gtk_label_set_line_wrap(label, TRUE);
            gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
            // A name broken across lines shows no hyphen it does not have.
            PangoAttrList* attributes = gtk_label_get_attributes(label)
                                            ? pango_attr_list_copy(gtk_label_get_attributes(label))
                                            : pango_attr_list_new();
            pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
            gtk_label_set_attributes(label, attributes);
            pango_attr_list_unref(attributes);
            labels = g_list_prepend(labels, label);
        }
    }
    g_list_free(children);
    // Narrower lines until the box fits; the buttons set its least width.
    for (int round = 0; round < 4; round++) {
        GtkRequisition natural;
        gtk_widget_get_preferred_size(GTK_WIDGET(dialog), nullptr, &natural);
        if (natural.width <= room.widest())
            break;
        for (GList* l = labels; l; l = l->next) {
            GtkLabel* label = GTK_LABEL(l->data);
            int chars = gtk_label_get_max_width_chars(label);
            if (chars < 0)
                chars = 60;
            gtk_label_set_max_width_chars(label, std::max(8, chars * room.widest() / natural.width - 1));
        }
    }
    g_list_free(labels);
}

void fitFileDialog(GtkWindow* dialog, const Room& room, int& width, int& height)
{
    GtkRequisition given = givenSize(GTK_WIDGET(dialog)), least;
    gtk_widget_get_preferred_size(GTK_WIDGET(dialog), &least, nullptr);
    GdkGeometry limits = {};
    limits.max_width = std::max(least.width, room.widest());
    limits.max_height = std::max(least.height, room.tallest());
    gtk_window_set_geometry_hints(dialog, nullptr, &limits, GDK_HINT_MAX_SIZE);
    width = std::clamp(given.width, least.width, limits.max_width);
    height = std::clamp(given.height, least.height, limits.max_height);
    g_object_set_data(G_OBJECT(dialog), "brenmo-width", GINT_TO_POINTER(width));
    g_object_set_data(G_OBJECT(dialog), "brenmo-height", GINT_TO_POINTER(height));
    g_signal_connect_after(dialog, "map", G_CALLBACK(onMapped), nullptr);
    gtk_window_resize(dialog, width, height);
}

void keepInside(int& x, int& y, int width, int height, const Room& room)
{
    x = std::max(room.area.x, std::min(x, room.area.x + room.area.width - width));
    y = std::max(room.area.y, std::min(y, room.area.y + room.area.height - height));
}

} // namespace dialogFit
