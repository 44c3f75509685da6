#pragma once

// Keeps GTK's dialogs within the work area of the monitor the program's
// window is on, whatever set the desktop's scale:
//  - GTK draws its dialogs at the desktop's scale (GDK_SCALE, the XSETTINGS
//    window scale, the fonts' Xft.dpi) unless the largest of them, the Save
//    dialog, would not fit there even at its least size: then at a smaller
//    one (see fitScale);
//  - a file dialog takes the size GTK gives it (the one it had last, kept in
//    GSettings), at most the work area; with no size kept, GTK's own follows
//    the fonts' dpi twice over (its font size in pixels times the dpi), and
//    this one follows it once;
//  - a message's text wraps, inside words too (a long path has no spaces),
//    to a width that fits.
// All sizes and positions are GDK's: device pixels over the window scale.

#include <gtk/gtk.h>

namespace dialogFit {

// Where a dialog may go: the work area of a monitor, and what a window
// manager's frame adds around a dialog there.
struct Room {
    GdkRectangle area = {0, 0, 0, 0};
    int frameAcross = 0, frameDown = 0;
    int widest() const { return area.width - frameAcross; }  // the dialog itself
    int tallest() const { return area.height - frameDown; }
};

// Where `window` is on the screen now, its size too, as the X server says
// (GDK does not follow a window of another program, the program's own SDL
// window among them, once it has learnt of it). False when that is unknown.
bool placeOf(GdkWindow* window, GdkRectangle& place);

// The room on `owner`'s monitor. The frame is the dialog's own once it has
// one; before, it is taken to be like the owner's.
Room roomFor(GdkWindow* owner, GtkWidget* dialog = nullptr);

// Once per program: lowers the scale GTK draws at until the Save dialog's
// least size fits the room by `owner`.
void fitScale(GdkWindow* owner);

// The text of a message box wraps at a width that fits `room`.
void fitText(GtkMessageDialog* dialog, const Room& room);

// A file dialog's size, at most `room`: the size GTK gives it (the one it
// had last, else its default corrected as said above), which it takes again
// when it is mapped; GTK cannot make it larger than the room later. Call
// after realizing the dialog, before it is shown; `width` × `height` is set
// to the size it is shown at.
void fitFileDialog(GtkWindow* dialog, const Room& room, int& width, int& height);

// (x, y) moved as little as possible so that a frame of `width` × `height`
// there lies in the room's area; to its top-left corner where it is larger.
void keepInside(int& x, int& y, int width, int height, const Room& room);

} // namespace dialogFit
