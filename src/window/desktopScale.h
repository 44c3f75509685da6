#pragma once

// The scale the desktop asks of X11 programs, read the way GTK 3 and Qt 5
// read it on X11, so that the window, its menu and the GTK dialogs agree:
//  1. GDK_SCALE, when set, read as GTK reads it: a whole number, 1 when it
//     is not one (GTK takes it over every desktop setting);
//  2. else the XSETTINGS value Gdk/WindowScalingFactor, where a settings
//     daemon publishes it (GNOME, Xfce, MATE, Cinnamon);
//  3. else the X resource Xft.dpi divided by 96 (what `xrdb` sets, and what
//     Qt 5 and GTK's fonts follow);
//  4. else 1.
// Any client may set the last two: a window scaling past 16, or a
// resolution past 16 times 96 or under a quarter of it, is no desktop's, and
// passed over.
// The scale is then lowered, never raised, until a window of 512 times it
// fits the work area with the window manager's frame around it, so the whole
// window stays reachable on a small screen; never below a window of 128
// pixels, whatever work area a client claims.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace desktopScale {

// Where a window that had to be made smaller than asked goes: the corner of
// its frame (what a window manager places at the position a program gives)
// such that all of the frame is in the work area.
struct Placement {
    bool fitted = false; // the scale was lowered to fit; x and y hold
    int x = 0, y = 0;
};

// The scale for the program's window on `display`; where it had to be
// lowered, `placement` says where the window goes.
double forDisplay(Display* display, Placement* placement = nullptr);

// The pieces, for the tests.
std::optional<double> fromVariable(const char* value);
// The integer setting `name` in an _XSETTINGS_SETTINGS property's bytes;
// nothing where GTK refuses the property (its byte order unknown, fewer
// settings than it counts, a name twice), so that the dialogs agree.
std::optional<int> xsettingsInteger(const std::vector<unsigned char>& settings, const std::string& name);
// Xft.dpi in a resource database's text (RESOURCE_MANAGER).
std::optional<double> resourceDpi(const std::string& resources);
double chosen(std::optional<double> variable, std::optional<int> windowScaling, std::optional<double> dpi);
// A rectangle of the screen, in pixels.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};
// The work area of `desktop` in a _NET_WORKAREA property's `count` values
// (four a desktop, as Xlib hands them over), which any client may have set:
// nothing for a desktop the property does not hold (none, negative, or past
// its end) or an area that is empty or outside X's 16-bit coordinates.
std::optional<Area> workAreaOf(const long* values, unsigned long count, long desktop);
// What a window manager's frame takes across and down, from the `count`
// values of a _NET_FRAME_EXTENTS property (left, right, top, bottom):
// nothing unless all four are there and none is wider than X's largest
// window; a side below 0 takes nothing.
struct Frame {
    int across = 0, down = 0;
};
std::optional<Frame> frameOf(const long* sides, unsigned long count);
// `wanted`, lowered until a window of 512 times it fits the work area, but
// not below a window of 128 pixels.
double fitted(double wanted, int workWidth, int workHeight);

} // namespace desktopScale
