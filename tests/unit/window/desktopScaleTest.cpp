// The desktop's scale from its settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "window/desktopScale.h"

namespace {

// An _XSETTINGS_SETTINGS property as a settings daemon writes it.
struct Settings {
    bool msbFirst = false;
    std::vector<unsigned char> bytes;
    std::uint32_t count = 0;

    void number(std::uint32_t value, int size)
    {
        for (int i = 0; i < size; i++) {
            int shift = msbFirst ? 8 * (size - 1 - i) : 8 * i;
            bytes.push_back(static_cast<unsigned char>(value >> shift));
        }
    }
    void padded(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    void header(int type, const std::string& name)
    {
        count++;
        number(static_cast<std::uint32_t>(type), 1);
        bytes.push_back(0);
        number(static_cast<std::uint32_t>(name.size()), 2);
        padded(name);
        number(7, 4); // last change
    }
    void integer(const std::string& name, std::int32_t value)
    {
        header(0, name);
        number(static_cast<std::uint32_t>(value), 4);
    }
    void text(const std::string& name, const std::string& value)
    {
        header(1, name);
        number(static_cast<std::uint32_t>(value.size()), 4);
        padded(value);
    }
    void color(const std::string& name)
    {
        header(2, name);
        number(0xFFFF, 2), number(0, 2), number(0, 2), number(0xFFFF, 2);
    }
    std::vector<unsigned char> property() const
    {
        Settings whole{msbFirst, {}, 0};
        whole.bytes.push_back(msbFirst ? 1 : 0);
        whole.bytes.insert(whole.bytes.end(), 3, 0);
        whole.number(42, 4);
        whole.number(count, 4);
        whole.bytes.insert(whole.bytes.end(), bytes.begin(), bytes.end());
        return whole.bytes;
    }
};

TEST(DesktopScaleTest, WindowScalingFactorIsFoundAmongOtherSettingsInEitherByteOrder)
{
    for (bool msbFirst : {false, true}) {
        SCOPED_TRACE(msbFirst ? "MSB first" : "LSB first");
        Settings s{msbFirst, {}, 0};
        s.text("Net/ThemeName", "Adwaita");
        s.color("Gtk/Color");
        s.integer("Xft/DPI", 147456);
        s.integer("Gdk/WindowScalingFactor", 2);
        std::vector<unsigned char> property = s.property();
        EXPECT_EQ(desktopScale::xsettingsInteger(property, "Gdk/WindowScalingFactor"), 2);
        EXPECT_EQ(desktopScale::xsettingsInteger(property, "Xft/DPI"), 147456);
        EXPECT_EQ(desktopScale::xsettingsInteger(property, "Gdk/UnscaledDPI"), std::nullopt);
        // Cut anywhere, it gives nothing rather than reading past its end.
        for (std::size_t size = 0; size < property.size() - 4; size++) {
            std::vector<unsigned char> cut(property.begin(), property.begin() + static_cast<long>(size));
            EXPECT_EQ(desktopScale::xsettingsInteger(cut, "Gdk/WindowScalingFactor"), std::nullopt) << size;
        }
    }
}

// _XSETTINGS_SETTINGS comes from whichever client owns the selection: a
// property GTK refuses as a whole gives nothing here either (the window and
// the dialogs agree), and no count or length in it reads past its end.
TEST(DesktopScaleTest, HostileSettingsAreReadWithinTheirBytesAsGtkReadsThem)
{
    const std::string factor = "Gdk/WindowScalingFactor";
    // One integer setting, `factor` at 2: its type at 12, its name's length
    // at 14, its name from 16, its value at 44.
    auto one = [&](std::int32_t value = 2) {
        Settings s;
        s.integer(factor, value);
        return s.property();
    };
    auto with = [](std::vector<unsigned char> bytes, std::size_t at, std::vector<unsigned char> put) {
        for (std::size_t i = 0; i < put.size(); i++)
            bytes.at(at + i) = put[i];
        return bytes;
    };
    auto among = [&](auto add) {
        Settings s;
        add(s);
        s.integer(factor, 2);
        return s.property();
    };
    struct Row {
        const char* name;
        std::vector<unsigned char> property;
        std::optional<int> value;
    } rows[] = {
        {"as a daemon writes it", one(), 2},
        {"nothing", {}, std::nullopt},
        {"a byte order alone", {0}, std::nullopt},
        {"a byte order that is neither", with(one(), 0, {2}), std::nullopt},
        {"a byte order of 0xFF", with(one(), 0, {0xFF}), std::nullopt},
        {"no settings counted", with(one(), 8, {0, 0, 0, 0}), std::nullopt},
        {"two settings counted, one written", with(one(), 8, {2, 0, 0, 0}), std::nullopt},
        {"0xFFFFFFFF settings counted", with(one(), 8, {0xFF, 0xFF, 0xFF, 0xFF}), std::nullopt},
        {"more counted than written, the one asked for first", [&] {
             Settings s;
             s.integer(factor, 2);
             s.text("Net/ThemeName", "Adwaita");
             s.count = 3;
             return s.property();
         }(), std::nullopt},
        {"the setting twice", among([&](Settings& s) { s.integer(factor, 3); }), std::nullopt},
        {"another setting twice", among([](Settings& s) {
             s.text("Net/ThemeName", "Adwaita");
             s.text("Net/ThemeName", "Raleigh");
         }), std::nullopt},
        // A type this reader does not know (3) with an empty name, passed
        // over with no value, as GTK passes over it.
        {"a setting of an unknown type first", [&] {
             Settings s;
             s.header(3, "");
             s.integer(factor, 2);
             return s.property();
         }(), 2},
        {"a name's length past the end", with(one(), 14, {0xFF, 0xFF}), std::nullopt},
        {"a name one byte longer than written", with(one(), 14, {24, 0}), std::nullopt},
        // A string first, its length (after its header, its name and its
        // serial) larger than all the bytes there are.
        {"a string's length past the end",
         with(among([](Settings& s) { s.text("Net/ThemeName", "Adwaita"); }), 12 + 4 + 16 + 4,
              {0xFF, 0xFF, 0xFF, 0xFF}),
         std::nullopt},
        {"a negative value, as written", one(-2), -2},
        {"the largest value, as written", one(std::numeric_limits<std::int32_t>::max()),
         std::numeric_limits<std::int32_t>::max()},
        {"bytes after the last setting", [&] {
             std::vector<unsigned char> bytes = one();
             bytes.insert(bytes.end(), 13, 0xAA);
             return bytes;
         }(), 2},
        {"the name with a NUL after it", [&] {
             Settings s;
             s.integer(factor + std::string(1, '\0'), 2);
             return s.property();
         }(), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy of exactly its size, so that AddressSanitizer sees a read
        // past its end.
        std::vector<unsigned char> exact(row.property.begin(), row.property.end());
        exact.shrink_to_fit();
        EXPECT_EQ(desktopScale::xsettingsInteger(exact, factor), row.value);
    }
}

TEST(DesktopScaleTest, XftDpiIsReadFromTheResourceDatabase)
{
    EXPECT_EQ(desktopScale::resourceDpi("Xft.dpi:\t144\nXft.antialias:\t1\n"), 144.0);
    EXPECT_EQ(desktopScale::resourceDpi("*background: grey\nXft.dpi: 120.5\n"), 120.5);
    EXPECT_EQ(desktopScale::resourceDpi("Xft.antialias: 1\n"), std::nullopt);
    EXPECT_EQ(desktopScale::resourceDpi("Xft.dpi: many\n"), std::nullopt);
    EXPECT_EQ(desktopScale::resourceDpi(""), std::nullopt);
}

// RESOURCE_MANAGER is the root window's, which any client may set: a value
// that is no number, or none a screen could use, leaves the scale at 1.
TEST(DesktopScaleTest, HostileXftDpiValuesLeaveTheScaleAtOne)
{
    struct Row {
        const char* resources;
        std::optional<double> dpi;
        double scale;
    } rows[] = {
        {"Xft.dpi: 96\n", 96.0, 1},
        {"Xft.dpi: 72\n", 72.0, 0.75},
        {"Xft.dpi: 24\n", 24.0, 0.25},
        {"Xft.dpi: 1536\n", 1536.0, 16},
        {"Xft.dpi: 23.9\n", 23.9, 1},
        {"Xft.dpi: 1537\n", 1537.0, 1},
        {"Xft.dpi: 0\n", std::nullopt, 1},
        {"Xft.dpi: -144\n", std::nullopt, 1},
        {"Xft.dpi: 1e-300\n", 1e-300, 1},
        {"Xft.dpi: 1e300\n", 1e300, 1},
        {"Xft.dpi: 1e400\n", std::nullopt, 1}, // past a double: infinite
        {"Xft.dpi: inf\n", std::nullopt, 1},
        {"Xft.dpi: -inf\n", std::nullopt, 1},
        {"Xft.dpi: nan\n", std::nullopt, 1},
        {"Xft.dpi: 0x90\n", 144.0, 1.5}, // as Xft's strtod reads it
        {"Xft.dpi:\n", std::nullopt, 1},
        {"Xft.dpi", std::nullopt, 1},
        {"Xft.dpi: 144", 144.0, 1.5}, // no newline at the end
        {"Xft.dpi: 144\nXft.dpi: 192\n", 192.0, 2}, // the last one, as xrdb keeps it
        {":::\n!\n#\n\\\n", std::nullopt, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.resources);
        std::optional<double> dpi = desktopScale::resourceDpi(row.resources);
        EXPECT_EQ(dpi, row.dpi);
        EXPECT_EQ(desktopScale::chosen(std::nullopt, std::nullopt, dpi), row.scale);
    }
    // A line longer than any buffer Xlib might keep for one.
    std::optional<double> dpi = desktopScale::resourceDpi("Xft.dpi: " + std::string(100000, '9') + "\n");
    EXPECT_EQ(dpi, std::nullopt);
    EXPECT_EQ(desktopScale::chosen(std::nullopt, std::nullopt, dpi), 1);
}

TEST(DesktopScaleTest, GdkScaleComesFirstThenTheWindowScalingThenXftDpi)
{
    struct Case {
        const char* gdkScale;
        std::optional<int> windowScaling;
        std::optional<double> dpi;
        double scale;
    } cases[] = {
        {nullptr, std::nullopt, std::nullopt, 1},
        {nullptr, std::nullopt, 144.0, 1.5},
        {nullptr, std::nullopt, 96.0, 1},
        {nullptr, 2, 192.0, 2}, // GNOME at 200 %: both say so, once
        {nullptr, 2, std::nullopt, 2},
        {nullptr, 0, 144.0, 1.5},
        // Any client may own the settings: a scaling no screen could show
        // is passed over.
        {nullptr, -2, 144.0, 1.5},
        {nullptr, std::numeric_limits<int>::min(), std::nullopt, 1},
        {nullptr, 16, std::nullopt, 16},
        {nullptr, 17, 144.0, 1.5},
        {nullptr, 1000000, std::nullopt, 1},
        {nullptr, std::numeric_limits<int>::max(), 192.0, 2},
        {"2", std::nullopt, 144.0, 2},
        {"1", 2, 192.0, 1},
        {"1.5", std::nullopt, std::nullopt, 1}, // GTK reads whole numbers
        {"two", std::nullopt, 144.0, 1},
        {"", std::nullopt, 144.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.gdkScale ? c.gdkScale : "(unset)") << " "
                                        << c.windowScaling.value_or(-1) << " " << c.dpi.value_or(-1));
        EXPECT_EQ(desktopScale::chosen(desktopScale::fromVariable(c.gdkScale), c.windowScaling, c.dpi), c.scale);
    }
}

TEST(DesktopScaleTest, TheWindowFitsTheWorkArea)
{
    EXPECT_EQ(desktopScale::fitted(2, 2048, 1536), 2);
    EXPECT_EQ(desktopScale::fitted(2, 1280, 1000), 1000.0 / 512);
    EXPECT_EQ(desktopScale::fitted(1, 400, 300), 300.0 / 512);
    EXPECT_EQ(desktopScale::fitted(1.5, 768, 768), 1.5);
    EXPECT_EQ(desktopScale::fitted(1, 0, 0), 1); // nothing known: as asked
    // A work area no one works in (any client may set it): a window of 128
    // pixels, never of one.
    struct Row {
        double wanted;
        int width, height;
        double scale;
    } rows[] = {
        {1, 128, 128, 0.25},
        {1, 1, 1, 0.25},
        {2, 1, 1000, 0.25},
        {16, 127, 127, 0.25},
        {1, 129, 4000, 129.0 / 512},
        {0.25, 1, 1, 0.25},
        {1, -5, -5, 1}, // nothing known: as asked
        {1, std::numeric_limits<int>::min(), 100, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(desktopScale::fitted(row.wanted, row.width, row.height), row.scale)
            << row.wanted << " in " << row.width << " x " << row.height;
    }
}

// _NET_WORKAREA and _NET_CURRENT_DESKTOP come from any client: a desktop
// past the areas, negative (a CARDINAL of 0xFFFFFFFF, as Xlib hands it
// over on 64 bits) or as large as a long reads nothing outside the values.
TEST(DesktopScaleTest, TheWorkAreaIsReadOnlyWithinItsPropertyWhateverItsValues)
{
    const long two[] = {0, 24, 1280, 1000, 10, 20, 800, 600};
    const long odd[] = {0, 24, 1280, 1000, 10, 20, 800};
    const long hostile[] = {-5, 3000000000L, 1280, 1000, 0, 0, 0, 600, 0, 0, -1280, 600, 0, 0, 1L << 40, 600};
    const long edges[] = {-32768, 32767, 65535, 65535, 2147483000L, 0, 1000, 1000, 0, -32769, 1000, 1000,
                          0, 0, 65536, 600, 0, 0, 1, 1};
    struct Row {
        const char* name;
        const long* values;
        unsigned long count;
        long desktop;
        std::optional<desktopScale::Area> area;
    } rows[] = {
        {"the first desktop", two, 8, 0, desktopScale::Area{0, 24, 1280, 1000}},
        {"the second desktop", two, 8, 1, desktopScale::Area{10, 20, 800, 600}},
        {"a desktop past the areas", two, 8, 2, std::nullopt},
        {"0xFFFFFFFF, sign-extended", two, 8, -1, std::nullopt},
        {"0xFFFFFFFF, as it is", two, 8, 0xFFFFFFFFL, std::nullopt},
        {"the largest long", two, 8, std::numeric_limits<long>::max(), std::nullopt},
        {"the smallest long", two, 8, std::numeric_limits<long>::min(), std::nullopt},
        {"an area cut short", odd, 7, 1, std::nullopt},
        {"no values", two, 0, 0, std::nullopt},
        {"a position past an int", hostile, 16, 0, std::nullopt},
        {"no width", hostile, 16, 1, std::nullopt},
        {"a negative width", hostile, 16, 2, std::nullopt},
        {"a width past an int", hostile, 16, 3, std::nullopt},
        {"X's farthest corners", edges, 20, 0, desktopScale::Area{-32768, 32767, 65535, 65535}},
        {"a position near the largest int", edges, 20, 1, std::nullopt},
        {"a position past X's 16 bits", edges, 20, 2, std::nullopt},
        {"a width past X's 16 bits", edges, 20, 3, std::nullopt},
        {"one pixel", edges, 20, 4, desktopScale::Area{0, 0, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<desktopScale::Area> area = desktopScale::workAreaOf(row.values, row.count, row.desktop);
        ASSERT_EQ(area.has_value(), row.area.has_value());
        if (area) {
            EXPECT_EQ(area->x, row.area->x);
            EXPECT_EQ(area->y, row.area->y);
            EXPECT_EQ(area->width, row.area->width);
            EXPECT_EQ(area->height, row.area->height);
        }
    }
}

// _NET_FRAME_EXTENTS is set by whichever client handles the request: a
// side below 0 takes nothing, and a frame no screen could show, or with
// too few sides, is taken as none at all.
TEST(DesktopScaleTest, HostileFrameExtentsAreTakenAsNoFrame)
{
    const long largest = std::numeric_limits<long>::max();
    struct Row {
        const char* name;
        std::vector<long> sides;
        unsigned long count;
        std::optional<desktopScale::Frame> frame;
    } rows[] = {
        {"a window manager's", {2, 2, 24, 2}, 4, desktopScale::Frame{4, 26}},
        {"none", {0, 0, 0, 0}, 4, desktopScale::Frame{0, 0}},
        {"sides below 0", {-5, 3, -1, 7}, 4, desktopScale::Frame{3, 7}},
        {"0xFFFFFFFF, sign-extended", {-1, -1, -1, -1}, 4, desktopScale::Frame{0, 0}},
        {"X's largest on every side", {32767, 32767, 32767, 32767}, 4, desktopScale::Frame{65534, 65534}},
        {"a side past X's largest", {32768, 0, 0, 0}, 4, std::nullopt},
        {"0xFFFFFFFF, as it is", {0xFFFFFFFFL, 0, 0, 0}, 4, std::nullopt},
        {"two sides of INT_MAX", {0, 0, 2147483647L, 2147483647L}, 4, std::nullopt},
        {"the largest long", {largest, largest, largest, largest}, 4, std::nullopt},
        {"three sides", {2, 2, 24}, 3, std::nullopt},
        {"no sides", {}, 0, std::nullopt},
        {"five sides", {2, 2, 24, 2, 9}, 5, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<desktopScale::Frame> frame = desktopScale::frameOf(row.sides.data(), row.count);
        ASSERT_EQ(frame.has_value(), row.frame.has_value());
        if (frame) {
            EXPECT_EQ(frame->across, row.frame->across);
            EXPECT_EQ(frame->down, row.frame->down);
        }
    }
}

} // namespace
