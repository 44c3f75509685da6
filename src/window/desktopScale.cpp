#include "window/desktopScale.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <cstdint>
#include <cstdlib>

#include "window/desktopState.h"

namespace desktopScale {
namespace {

// Reads the XSETTINGS bytes in the byte order their owner wrote them in.
class SettingsReader {
public:
    SettingsReader(const std::vector<unsigned char>& bytes) : bytes(bytes), msbFirst(!bytes.empty() && bytes[0] == 1) {}

    bool has(std::size_t count) const { return at + count <= bytes.size(); }
    void skip(std::size_t count) { at += count; }
    std::uint32_t number(int size)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < size; i++) {
            unsigned shift = msbFirst ? 8u * static_cast<unsigned>(size - 1 - i) : 8u * static_cast<unsigned>(i);
            value |= static_cast<std::uint32_t>(bytes[at + static_cast<std::size_t>(i)]) << shift;
        }
        at += static_cast<std::size_t>(size);
        return value;
    }
    std::string text(std::size_t length)
    {
        std::string s(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
        at += (length + 3) & ~std::size_t(3);
        return s;
    }

private:
    const std::vector<unsigned char>& bytes;
    bool msbFirst;
    std::size_t at = 0;
};

// The bytes of a property of type `name` itself, as XSETTINGS has it:
// one of another type, which GTK refuses, reads as nothing.
std::vector<unsigned char> property(Display* display, Window window, Atom name)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned char> bytes;
    if (XGetWindowProperty(display, window, name, 0, 1 << 16, False, name, &type, &format, &count, &after,
                           &data) == Success && data) {
        if (type == name && format == 8)
            bytes.assign(data, data + count);
        XFree(data);
    }
    return bytes;
}

// The settings daemon's settings for the default screen, when one runs.
std::optional<int> windowScalingSetting(Display* display)
{
    std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    Window owner = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
    if (owner == None)
        return std::nullopt;
    // The owner may be gone by now; its property then reads as nothing.
    windowSystem::HeardXErrors gone(display, owner);
    std::vector<unsigned char> settings =
        property(display, owner, XInternAtom(display, "_XSETTINGS_SETTINGS", False));
    XSync(display, False);
    return xsettingsInteger(settings, "Gdk/WindowScalingFactor");
}

// _NET_WORKAREA of the current desktop, else the whole screen.
void workArea(Display* display, int& x, int& y, int& width, int& height)
{
    x = y = 0;
    width = DisplayWidth(display, DefaultScreen(display));
    height = DisplayHeight(display, DefaultScreen(display));
    Window root = DefaultRootWindow(display);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long desktop = 0;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CURRENT_DESKTOP", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success && data) {
        if (format == 32 && count == 1)
            desktop = reinterpret_cast<long*>(data)[0];
        XFree(data);
        data = nullptr;
    }
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), 0, 1024, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success && data) {
        // Xlib hands 32-bit items over as longs. The current desktop's
        // area, or, where the property does not hold it, the first one's.
        if (format == 32) {
            const long* values = reinterpret_cast<const long*>(data);
            std::optional<Area> area = workAreaOf(values, count, desktop);
            if (!area)
                area = workAreaOf(values, count, 0);
            if (area) {
                x = area->x;
                y = area->y;
                width = area->width;
                height = area->height;
            }
        }
        XFree(data);
    }
}

bool windowManagerSupports(Display* display, const char* name)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool supported = false;
    Atom wanted = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTED", False), 0,
                           4096, False, XA_ATOM, &type, &format, &count, &after, &data) == Success && data) {
        if (format == 32) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            supported = std::find(atoms, atoms + count, wanted) != atoms + count;
        }
        XFree(data);
    }
    return supported;
}

// The frame a window manager puts around a window: what it takes from the
// work area. Asked of the window manager for a window not yet shown, as
// EWMH provides; 0 each without a window manager or an answer within a
// second.
void frameExtents(Display* display, int& across, int& down)
{
    across = down = 0;
    if (!windowManagerSupports(display, "_NET_REQUEST_FRAME_EXTENTS"))
        return;
    Window root = DefaultRootWindow(display);
    Window probe = XCreateSimpleWindow(display, root, 0, 0, 512, 512, 0, 0, 0);
    XSelectInput(display, probe, PropertyChangeMask);
    Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XEvent request = {};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    for (int waited = 0; waited < 100; waited++) {
        XEvent event;
        bool told = false;
        while (XCheckTypedWindowEvent(display, probe, PropertyNotify, &event))
            told = told || event.xproperty.atom == extents;
        if (told)
            break;
        pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 10);
    }
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success && data) {
        if (format == 32) {
            if (std::optional<Frame> frame = frameOf(reinterpret_cast<const long*>(data), count)) {
                across = frame->across;
                down = frame->down;
            }
        }
        XFree(data);
    }
    XDestroyWindow(display, probe);
    XFlush(display);
}

} // namespace

namespace {

// The largest scale taken from the desktop, as from GDK_SCALE: a window of
// 8192 pixels, past any screen made yet.
constexpr int largestScale = 16;
// The smallest scale the window is lowered to, to fit a work area.
constexpr double smallestFitted = 0.25;

} // namespace

std::optional<double> fromVariable(const char* value)
{
    // As GTK reads it: a whole number, and 1 for anything else.
    if (!value)
        return std::nullopt;
    long scale = std::atol(value);
    return scale >= 1 && scale <= largestScale ? static_cast<double>(scale) : 1.0;
}

std::optional<int> xsettingsInteger(const std::vector<unsigned char>& settings, const std::string& name)
{
    // The first byte says the order of the rest's bytes: LSBFirst (0) or
    // MSBFirst (1). Any other was not written by a settings daemon, and GTK
    // refuses the whole property then: so does the window, to agree with
    // the dialogs.
    if (settings.empty() || settings[0] > 1)
        return std::nullopt;
    SettingsReader in(settings);
    if (!in.has(12))
        return std::nullopt;
    in.skip(4); // byte order, padding
    in.skip(4); // serial
    // Every setting counted must be there, and each name once: GTK refuses
    // the property otherwise, even where the one asked for came before.
    std::uint32_t count = in.number(4);
    std::optional<int> found;
    std::set<std::string> names;
    for (std::uint32_t i = 0; i < count; i++) {
        if (!in.has(4))
            return std::nullopt;
        std::uint32_t type = in.number(1);
        in.skip(1);
        std::size_t nameLength = in.number(2);
        if (!in.has(((nameLength + 3) & ~std::size_t(3)) + 4))
            return std::nullopt;
        std::string settingName = in.text(nameLength);
        in.skip(4); // last change serial
        if (!names.insert(settingName).second)
            return std::nullopt;
        switch (type) {
        case 0: { // integer
            if (!in.has(4))
                return std::nullopt;
            auto value = static_cast<std::int32_t>(in.number(4));
            if (settingName == name)
                found = value;
            break;
        }
        case 1: { // string
            if (!in.has(4))
                return std::nullopt;
            std::size_t length = in.number(4);
            if (!in.has((length + 3) & ~std::size_t(3)))
                return std::nullopt;
            in.text(length);
            break;
        }
        case 2: // color: four 16-bit channels
            if (!in.has(8))
                return std::nullopt;
            in.skip(8);
            break;
        default: break; // a type of a later version: passed over without its value, as GTK does
        }
    }
    return found;
}

std::optional<double> resourceDpi(const std::string& resources)
{
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources.c_str());
    if (!database)
        return std::nullopt;
    char* type = nullptr;
    XrmValue value = {};
    std::optional<double> dpi;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        std::string text(value.addr, value.size);
        char* end = nullptr;
        double number = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && std::isfinite(number) && number > 0)
            dpi = number;
    }
    XrmDestroyDatabase(database);
    return dpi;
}

double chosen(std::optional<double> variable, std::optional<int> windowScaling, std::optional<double> dpi)
{
    if (variable)
        return *variable;
    // Any client may own the settings: a window scaling no screen could
    // show is passed over, as one of 0 is.
    if (windowScaling && *windowScaling >= 1 && *windowScaling <= largestScale)
        return *windowScaling;
    // A resolution past the largest scale, or under a quarter of 96 (a
    // window of 128 pixels), is no setting anyone made for a screen.
    if (dpi && *dpi >= 96.0 / 4 && *dpi <= 96.0 * largestScale)
        return *dpi / 96.0;
    return 1.0;
}

std::optional<Area> workAreaOf(const long* values, unsigned long count, long desktop)
{
    if (desktop < 0 || static_cast<unsigned long>(desktop) >= count / 4)
        return std::nullopt;
    const long* four = values + static_cast<unsigned long>(desktop) * 4;
    // X places windows at 16-bit positions and gives them 16-bit sizes: an
    // area outside that space is none a window could be put in, and taking
    // it would overflow where the window is placed within it.
    auto position = [](long v) {
        return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
    };
    auto size = [](long v) { return v >= 1 && v <= std::numeric_limits<std::uint16_t>::max(); };
    if (!position(four[0]) || !position(four[1]) || !size(four[2]) || !size(four[3]))
        return std::nullopt;
    return Area{static_cast<int>(four[0]), static_cast<int>(four[1]), static_cast<int>(four[2]),
                static_cast<int>(four[3])};
}

std::optional<Frame> frameOf(const long* sides, unsigned long count)
{
    if (count != 4)
        return std::nullopt;
    // A frame wider than X's largest window is no frame; a side below 0
    // takes nothing.
    for (int i = 0; i < 4; i++) {
        if (sides[i] > std::numeric_limits<std::int16_t>::max())
            return std::nullopt;
    }
    auto side = [&](int i) { return static_cast<int>(std::max(0L, sides[i])); };
    return Frame{side(0) + side(1), side(2) + side(3)}; // left, right, top, bottom
}

double fitted(double wanted, int workWidth, int workHeight)
{
    int room = std::min(workWidth, workHeight);
    // Never under a window of 128 pixels, which still shows the drawing and
    // its menu: a work area smaller than that (any client may set one) is
    // none a person works in, and a window of a pixel would be lost.
    if (room > 0 && 512.0 * wanted > room)
        return std::min(wanted, std::max(room / 512.0, smallestFitted));
    return wanted;
}

double forDisplay(Display* display, Placement* placement)
{
    std::optional<double> dpi;
    if (const char* resources = XResourceManagerString(display))
        dpi = resourceDpi(resources);
    double wanted = chosen(fromVariable(std::getenv("GDK_SCALE")), windowScalingSetting(display), dpi);
    int x, y, width, height;
    workArea(display, x, y, width, height);
    // Where the window may not fit, the window manager's frame counts too;
    // asking costs a moment, so only then.
    int across = 0, down = 0;
    if (512.0 * wanted + 100 > std::min(width, height))
        frameExtents(display, across, down);
    double scale = fitted(wanted, width - across, height - down);
    if (placement && scale < wanted) {
        int side = static_cast<int>(std::lround(512 * scale));
        placement->fitted = true;
        placement->x = x + std::max(0, (width - side - across) / 2);
        placement->y = y + std::max(0, (height - side - down) / 2);
    }
    return scale;
}

} // namespace desktopScale
