#include "gtk/gtkDialogs.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtk/dialogFit.h"
#include "gtk/program.h"

namespace gtkDialogs {
namespace {

void (*answered)() = nullptr;
void (*ownerUncovered)() = nullptr;
int (*workWhileOpen)() = nullptr;
guint workSource = 0; // the timer of workWhileOpen, while one is due
GdkWindow* owner = nullptr; // the program's window, as GDK knows a window of another client

// Expose events reach GDK too once it asks for them on the owner; the
// program's own connection is not read while a dialog runs.
GdkFilterReturn onOwnerEvent(GdkXEvent* xevent, GdkEvent*, gpointer)
{
    const XEvent* event = static_cast<const XEvent*>(xevent);
    if (event->type == Expose && event->xexpose.count == 0 && ownerUncovered)
        ownerUncovered();
    return GDK_FILTER_CONTINUE;
}

guint32 serverTime(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!GDK_IS_X11_WINDOW(window))
        return GDK_CURRENT_TIME;
    return gdk_x11_get_server_time(window);
}

// The frame of a dialog that has been resized or moved stays in the work
// area: a window manager may place it anywhere, and GTK may make it larger
// once it is shown.
gboolean onConfigured(GtkWidget* dialog, GdkEventConfigure* event, gpointer)
{
    dialogFit::Room room = dialogFit::roomFor(owner, dialog);
    int x, y;
    gtk_window_get_position(GTK_WINDOW(dialog), &x, &y); // the frame's corner
    int inX = x, inY = y;
    dialogFit::keepInside(inX, inY, event->width + room.frameAcross, event->height + room.frameDown, room);
    if (inX != x || inY != y)
        gtk_window_move(GTK_WINDOW(dialog), inX, inY);
    return FALSE;
}

// A dialog of its own (not one over a file dialog) is transient for the
// program's window, so the window manager keeps it above that window and
// with it. Every dialog starts centred over the window it belongs to, where
// it also stays without a window manager, as far as its frame keeps in the
// work area; `width` × `height` is the size it is shown at.
void placeOverOwner(GtkWidget* dialog, int width, int height)
{
    GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
    GdkWindow* over = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : owner;
    if (!over)
        return;
    if (!parent)
        gdk_window_set_transient_for(gtk_widget_get_window(dialog), owner);
    g_signal_connect(dialog, "configure-event", G_CALLBACK(onConfigured), nullptr);
    dialogFit::Room room = dialogFit::roomFor(owner ? owner : over);
    GdkRectangle place;
    if (!dialogFit::placeOf(over, place))
        return;
    int x = place.x + (place.width - width - room.frameAcross) / 2;
    int y = place.y + (place.height - height - room.frameDown) / 2;
    dialogFit::keepInside(x, y, width + room.frameAcross, height + room.frameDown, room);
    gtk_window_move(GTK_WINDOW(dialog), x, y);
}

// Once the dialog is on screen it takes the keyboard focus. Without a window
// manager nobody else would give it.
gboolean onMapped(GtkWidget* widget, GdkEvent*, gpointer)
{
    gdk_window_focus(gtk_widget_get_window(widget), serverTime(widget));
    return FALSE;
}

// Fits the dialog to the work area, then raises it with the keyboard focus.
// The current server time makes it count as the newest request, so it is
// not stacked behind the program.
void presentInFront(GtkWidget* dialog)
{
    g_signal_connect(dialog, "map-event", G_CALLBACK(onMapped), nullptr);
    dialogFit::Room room = dialogFit::roomFor(owner);
    if (GTK_IS_MESSAGE_DIALOG(dialog))
        dialogFit::fitText(GTK_MESSAGE_DIALOG(dialog), room);
    gtk_widget_realize(dialog);
    GtkRequisition size;
    gtk_widget_get_preferred_size(dialog, nullptr, &size);
    if (GTK_IS_FILE_CHOOSER_DIALOG(dialog))
        dialogFit::fitFileDialog(GTK_WINDOW(dialog), room, size.width, size.height);
    placeOverOwner(dialog, size.width, size.height);
    gtk_window_present_with_time(GTK_WINDOW(dialog), serverTime(dialog));
}

// Runs workWhileOpen and sets its timer again for when it asks.
gboolean workNow(gpointer)
{
    workSource = 0;
    int next = workWhileOpen ? workWhileOpen() : -1;
    if (next >= 0)
        workSource = g_timeout_add(static_cast<guint>(next), workNow, nullptr);
    return G_SOURCE_REMOVE;
}

// Runs the dialog until it is answered and gone. For a file chooser, the chosen
// file is stored in `fileName` when given.
// The dialogs open, the innermost last, and whether each is a notice (a
// message box with only OK), which a request to end the program closes.
std::vector<std::pair<GtkWidget*, bool>> running;

int run(GtkWidget* dialog, std::string* fileName = nullptr, bool notice = false)
{
    // A dialog opened from another's (the Save dialog's question before it
    // replaces a file) runs in the outer one's loop: the outer one's timer
    // goes on, and only the outermost ends it.
    static int depth = 0;
    presentInFront(dialog);
    running.push_back({dialog, notice});
    if (depth++ == 0)
        workNow(nullptr);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    running.pop_back();
    if (--depth == 0) {
        if (workSource != 0)
            g_source_remove(workSource);
        workSource = 0;
    }
    if (answered)
        answered();
    if (fileName && response == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        *fileName = name ? name : "";
        g_free(name);
    }
    gtk_widget_destroy(dialog);
    while (gtk_events_pending())
        gtk_main_iteration();
    gdk_display_sync(gdk_display_get_default());
    return response;
}

bool hasExtension(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    std::string::size_type dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// Text for GTK, which takes only UTF-8: a file name or a quoted token that is
// not valid UTF-8 shows with replacement characters instead of garbage.
std::string displayable(const std::string& text)
{
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string shown = valid;
    g_free(valid);
    return shown;
}

// A reason or a path can be selected with the mouse and copied; the
// keyboard stays with the buttons.
void selectableText(GtkMessageDialog* dialog)
{
    GtkWidget* area = gtk_message_dialog_get_message_area(dialog);
    GList* texts = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* t = texts; t; t = t->next) {
        if (GTK_IS_LABEL(t->data)) {
            gtk_label_set_selectable(GTK_LABEL(t->data), TRUE);
            gtk_widget_set_can_focus(GTK_WIDGET(t->data), FALSE);
        }
    }
    g_list_free(texts);
}

// The last part of a path, fit to show.
std::string shownName(const std::string& path)
{
    return displayable(path.substr(path.rfind('/') + 1));
}

// `question` is asked when there is one to ask instead of the usual.
bool confirmReplace(GtkWidget* parent, const std::string& path, const std::string& question)
{
    std::string name = shownName(path);
    std::string text =
        question.empty()
            ? gtkModule::program().fill(_("A file named \u201c%s\u201d already exists. Do you want to replace it?"), {name})
            : displayable(question);
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(parent), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        question.empty() ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), _("Confirm Save As"));
    selectableText(GTK_MESSAGE_DIALOG(dialog));
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("_Cancel"), GTK_RESPONSE_CANCEL, _("_Replace"),
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    bool replace = run(dialog) == GTK_RESPONSE_ACCEPT;
    if (!replace) // back to the file dialog, which takes the keyboard again
        gtk_window_present_with_time(GTK_WINDOW(parent), serverTime(parent));
    return replace;
}

// A folder is no place to save a drawing in place of: say so, and go back
// to the file dialog.
void refuseFolder(GtkWidget* parent, const std::string& path)
{
    std::string name = shownName(path);
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(parent), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
        gtkModule::program().fill(_("\u201c%s\u201d is a folder. Choose another name."), {name}).c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), _("_OK"), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(dialog), _("Save As"));
    run(dialog);
    gtk_window_present_with_time(GTK_WINDOW(parent), serverTime(parent));
}

struct SaveChoice {
    std::string defaultExtension; // "": the chosen filter's
    const std::vector<windowSystem::FileFilter>& filters;
    const std::function<std::string(const std::string&)>& replaceQuestion;
    std::string path;
    int filter = 0; // the filter in view when the name was confirmed
};

// "png" of "*.png"; "" of "*.*".
std::string extensionOf(const windowSystem::FileFilter& filter)
{
    return filter.pattern.rfind("*.", 0) == 0 && filter.pattern != "*.*" ? filter.pattern.substr(2) : "";
}

bool endsWithExtension(const std::string& path, const std::string& extension)
{
    std::string::size_type slash = path.rfind('/');
    std::string::size_type base = slash == std::string::npos ? 0 : slash + 1;
    return !extension.empty() && path.size() > base + extension.size() + 1 &&
           path[path.size() - extension.size() - 1] == '.' &&
           g_ascii_strcasecmp(path.c_str() + path.size() - extension.size(), extension.c_str()) == 0;
}

int filterInView(GtkFileChooser* chooser)
{
    GSList* all = gtk_file_chooser_list_filters(chooser);
    int index = g_slist_index(all, gtk_file_chooser_get_filter(chooser));
    g_slist_free(all);
    return index < 0 ? 0 : index;
}

// The name the user confirmed, with the extension it lacks.
std::string completed(std::string path, const SaveChoice& choice)
{
    if (path.empty())
        return path;
    if (!choice.defaultExtension.empty())
        return hasExtension(path) ? path : path + "." + choice.defaultExtension;
    for (const windowSystem::FileFilter& f : choice.filters)
        if (endsWithExtension(path, extensionOf(f)))
            return path;
    std::string extension = extensionOf(choice.filters[static_cast<std::size_t>(choice.filter)]);
    return extension.empty() ? path : path + "." + extension;
}

// Settles the name the user confirmed: the extension is added to a name
// without one (see completed), and an existing file of the final name must
// be confirmed before it is replaced, as it is at that moment (the dialog
// may have been open for long). Declining keeps the dialog open.
void onSaveResponse(GtkDialog* dialog, int response, gpointer data)
{
    if (response != GTK_RESPONSE_ACCEPT)
        return;
    auto* choice = static_cast<SaveChoice*>(data);
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    choice->filter = filterInView(GTK_FILE_CHOOSER(dialog));
    std::string path = completed(name ? name : "", *choice);
    g_free(name);
    struct stat st;
    bool exists = !path.empty() && stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        refuseFolder(GTK_WIDGET(dialog), path);
        g_signal_stop_emission_by_name(dialog, "response");
        return;
    }
    if (path.empty() ||
        (exists && !confirmReplace(GTK_WIDGET(dialog), path,
                                   choice->replaceQuestion ? choice->replaceQuestion(path) : ""))) {
        g_signal_stop_emission_by_name(dialog, "response");
        return;
    }
    choice->path = path;
}

// The working folder while it is there, else the home folder: a folder
// deleted since the program started holds nothing, and GTK would fall back
// to the root of the file system.
std::string startFolder()
{
    std::string folder;
    if (char* cwd = getcwd(nullptr, 0)) { // fails once the folder is deleted
        folder = cwd;
        std::free(cwd);
    }
    struct stat st;
    if (!folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return folder;
    return g_get_home_dir();
}

// "*.cs" matches "PIC.CS" too, as the program saves any name it is given.
std::string anyCase(const std::string& pattern)
{
    std::string glob;
    for (char c : pattern) {
        if (g_ascii_isalpha(c))
            glob += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
        else
            glob += c;
    }
    return glob;
}

void addFilters(GtkFileChooser* chooser, const std::vector<windowSystem::FileFilter>& filters)
{
    for (const windowSystem::FileFilter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        gtk_file_filter_add_pattern(filter, f.pattern == "*.*" ? "*" : anyCase(f.pattern).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

} // namespace

bool available()
{
    static const bool ready = [] {
        // The locale is the program's to set: numbers stay classic.
        gtk_disable_setlocale();
        // The name the program goes by on the accessibility bus.
        if (!g_get_prgname())
            g_set_prgname("brenmo");
        // The dialogs belong on the program's own X display, also in a
        // Wayland session, where GTK would otherwise pick Wayland.
        gdk_set_allowed_backends("x11");
        bool up = gtk_init_check(nullptr, nullptr) != FALSE && GDK_IS_X11_DISPLAY(gdk_display_get_default());
        // The launcher's startup id, which GDK would have taken from the
        // environment (the program took it out before its threads started).
        const std::string& id = gtkModule::program().startupId();
        if (up && !id.empty())
            gdk_x11_display_set_startup_notification_id(gdk_display_get_default(), id.c_str());
        return up;
    }();
    return ready;
}

void belongTo(unsigned long window, void (*uncovered)())
{
    ownerUncovered = uncovered;
    if (owner || !available())
        return;
    owner = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), window);
    if (!owner)
        return;
    dialogFit::fitScale(owner);
    gdk_window_set_events(owner, GdkEventMask(gdk_window_get_events(owner) | GDK_EXPOSURE_MASK));
    gdk_window_add_filter(owner, onOwnerEvent, nullptr);
}

void whenAnswered(void (*callback)())
{
    answered = callback;
}

void whileOpen(int (*work)())
{
    workWhileOpen = work;
}

void closeInnermostNotice()
{
    if (!running.empty() && running.back().second)
        gtk_dialog_response(GTK_DIALOG(running.back().first), GTK_RESPONSE_DELETE_EVENT);
}

int messageBox(const std::string& text, const std::string& caption, unsigned style, const std::string& detail)
{
    unsigned buttons = style & 0xF;
    bool question = buttons == MB_YESNOCANCEL || buttons == MB_YESNO;
    GtkMessageType type = (style & 0xF0) == MB_ICONEXCLAMATION ? GTK_MESSAGE_WARNING
                          : (style & 0xF0) == MB_ICONQUESTION  ? GTK_MESSAGE_QUESTION
                                                               : GTK_MESSAGE_OTHER;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                               "%s", displayable(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), displayable(caption).c_str());
    // A screen reader names it by its title, as any window; GTK would name
    // it by its kind ("Question").
    atk_object_set_name(gtk_widget_get_accessible(dialog), displayable(caption).c_str());
    if (!detail.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", displayable(detail).c_str());
    selectableText(GTK_MESSAGE_DIALOG(dialog));
    if (question) {
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("_Yes"), IDYES, _("_No"), IDNO, nullptr);
        if (buttons == MB_YESNOCANCEL)
            gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Cancel"), IDCANCEL);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDYES);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), _("_OK"), IDOK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDOK);
    }
    int response = run(dialog, nullptr, !question);
    if (response == IDYES || response == IDNO || response == IDCANCEL || response == IDOK)
        return response;
    return question ? IDCANCEL : IDOK; // closed with Esc or the window's close button
}

bool fileDialog(bool save, const std::vector<windowSystem::FileFilter>& filters,
                const std::string& defaultExtension, std::string& path, int* chosenFilter,
                const std::function<std::string(const std::string&)>& replaceQuestion)
{
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        save ? _("Save As") : _("Open"), nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, _("_Cancel"),
        GTK_RESPONSE_CANCEL, save ? _("_Save") : _("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    addFilters(chooser, filters);
    gtk_file_chooser_set_current_folder(chooser, startFolder().c_str());

    SaveChoice choice{defaultExtension, filters, replaceQuestion, "", 0};
    if (save)
        g_signal_connect(dialog, "response", G_CALLBACK(onSaveResponse), &choice);
    std::string opened;
    if (run(dialog, save ? nullptr : &opened) != GTK_RESPONSE_ACCEPT)
        return false;
    path = save ? choice.path : opened;
    if (chosenFilter)
        *chosenFilter = choice.filter;
    return !path.empty();
}

} // namespace gtkDialogs
