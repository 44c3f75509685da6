// The program as a screen reader finds it on the accessibility bus: a
// private session bus with at-spi2-core's bus launcher on it, GTK's bridge
// in the program, and libatspi on this side, as Orca uses it.

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

// dbus-run-session, in a process group of its own with everything the bus
// starts (the at-spi bus launcher, its bus and registry), in a runtime
// folder of its own so that it shares no socket with anyone.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        group = fork();
        if (group == 0) {
            setpgid(0, 0);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            unsetenv("DISPLAY"); // the launcher marks no display of anyone's as its bus's
            unsetenv("WAYLAND_DISPLAY");
            setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
            setenv("HOME", runtime.path.c_str(), 1);
            execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c",
                   "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$HOME/address.new\" && "
                   "mv \"$HOME/address.new\" \"$HOME/address\" && exec sleep 100000",
                   nullptr);
            _exit(127);
        }
        setpgid(group, group);
        if (waitFor([&] { return !runtime.read("address").empty(); }, 20))
            address = runtime.read("address").substr(0, runtime.read("address").find('\n'));
    }
    ~PrivateSessionBus()
    {
        if (group > 0) {
            kill(-group, SIGTERM);
            waitpid(group, nullptr, 0);
        }
    }

    std::string address;

private:
    TempFolder runtime;
    pid_t group = -1;
};

// ---------------------------------------------------------------- reading the tree

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Object = std::unique_ptr<AtspiAccessible, Unref>;

std::string nameOf(AtspiAccessible* object)
{
    gchar* name = atspi_accessible_get_name(object, nullptr);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

AtspiRole roleOf(AtspiAccessible* object)
{
    return atspi_accessible_get_role(object, nullptr);
}

std::vector<Object> children(AtspiAccessible* object)
{
    std::vector<Object> all;
    gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count; i++)
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr))
            all.emplace_back(child);
    return all;
}

bool hasState(AtspiAccessible* object, AtspiStateType state)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    bool has = set && atspi_state_set_contains(set, state);
    if (set)
        g_object_unref(set);
    return has;
}

// The first object below `object` (depth first) of `role` named `name`.
Object find(AtspiAccessible* object, AtspiRole role, const std::string& name, int depth = 12)
{
    for (Object& child : children(object)) {
        if (roleOf(child.get()) == role && nameOf(child.get()) == name)
            return std::move(child);
        if (depth > 0)
            if (Object below = find(child.get(), role, name, depth - 1))
                return below;
    }
    return nullptr;
}

bool act(AtspiAccessible* object)
{
    AtspiAction* action = atspi_accessible_get_action_iface(object);
    if (!action)
        return false;
    GError* error = nullptr;
    bool done = atspi_action_do_action(action, 0, &error);
    if (error) {
        ADD_FAILURE() << nameOf(object) << ": " << error->message;
        g_error_free(error);
    }
    g_object_unref(action);
    return done;
}

std::string keyBinding(AtspiAccessible* object)
{
    AtspiAction* action = atspi_accessible_get_action_iface(object);
    if (!action)
        return "";
    gchar* keys = atspi_action_get_key_binding(action, 0, nullptr);
    std::string text = keys ? keys : "";
    g_free(keys);
    g_object_unref(action);
    return text;
}

// Waits as waitFor does, while the events that came are delivered.
bool waitServing(const std::function<bool()>& condition, double seconds = 15)
{
    return waitFor([&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return condition();
    }, seconds);
}

struct Menus {
    std::string title;
    std::vector<std::string> items;
    bool operator==(const Menus& o) const { return title == o.title && items == o.items; }
};
std::ostream& operator<<(std::ostream& out, const Menus& m)
{
    out << m.title << ":";
    for (const std::string& item : m.items)
        out << " " << item;
    return out;
}

// ---------------------------------------------------------------- the fixture

// The bus is one for the suite (libatspi keeps its connection for the
// process's life); each test has its own screen and program.
class AccessibilityTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bus = new PrivateSessionBus;
        if (bus->address.empty())
            return;
        // This process reaches the accessibility bus through the session
        // bus, as the program does, and through nothing of the desktop it
        // may run in.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "AT_SPI_BUS_ADDRESS"}) {
            const char* value = std::getenv(name);
            saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name);
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
        atspi_init();
    }
    static void TearDownTestSuite()
    {
        if (!saved.empty()) // it was reached
            atspi_exit();
        delete bus;
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void start(Session session, const std::string& locale = "C.UTF-8")
    {
        ASSERT_FALSE(bus->address.empty()) << "dbus-run-session gave no bus";
        screen = std::make_unique<Screen>(session);
        auto environment = speaking(locale);
        environment.push_back({"DBUS_SESSION_BUS_ADDRESS", bus->address});
        environment.push_back({"NO_AT_BRIDGE", Program::unset}); // the bridge on, as on a desktop
        program = std::make_unique<Program>(*screen, Program::defaultColors, false, environment);
        canvas = std::make_unique<Canvas>(Canvas{*screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
        ASSERT_TRUE(waitServing([&] { return (app = application()) != nullptr; }))
            << "the program is not on the accessibility bus\n" << program->err();
        ASSERT_TRUE(waitServing([&] { return (frame = find(app.get(), ATSPI_ROLE_FRAME, "BrenmoV2", 0)) != nullptr; }))
            << "no frame named after the window";
    }

    // The program's application on the bus: by its process.
    Object application()
    {
        Object desktop(atspi_get_desktop(0));
        for (Object& app : children(desktop.get())) {
            if (atspi_accessible_get_process_id(app.get(), nullptr) == static_cast<guint>(program->id()))
                return std::move(app);
        }
        return nullptr;
    }

    std::vector<Menus> menus()
    {
        std::vector<Menus> found;
        Object bar = find(frame.get(), ATSPI_ROLE_MENU_BAR, "", 0);
        if (!bar)
            return found;
        for (Object& menu : children(bar.get())) {
            if (roleOf(menu.get()) != ATSPI_ROLE_MENU)
                continue;
            Menus m{nameOf(menu.get()), {}};
            for (Object& item : children(menu.get()))
                if (roleOf(item.get()) == ATSPI_ROLE_MENU_ITEM)
                    m.items.push_back(nameOf(item.get()));
            found.push_back(m);
        }
        return found;
    }

    Object item(const std::string& menu, const std::string& name)
    {
        Object title = find(frame.get(), ATSPI_ROLE_MENU, menu, 1);
        return title ? find(title.get(), ATSPI_ROLE_MENU_ITEM, name, 0) : nullptr;
    }

    // A window of the program's on the bus, other than the frame, showing.
    Object window(AtspiRole role, const std::string& name)
    {
        for (Object& child : children(app.get()))
            if (roleOf(child.get()) == role && nameOf(child.get()) == name && hasState(child.get(), ATSPI_STATE_SHOWING))
                return std::move(child);
        return nullptr;
    }

    static PrivateSessionBus* bus;
    static std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    std::unique_ptr<Screen> screen;
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
    Object app, frame;
};

PrivateSessionBus* AccessibilityTest::bus = nullptr;
std::vector<std::pair<std::string, std::optional<std::string>>> AccessibilityTest::saved;

struct Language {
    const char* name;
    const char* locale;
    std::vector<Menus> menus;
    const char* saveKeys;
};
const Language languages[] = {
    {"English", "C.UTF-8",
     {{"File", {"New", "Open", "Save", "Export...", "Exit"}}, {"Help", {"About"}}}, "s;<Alt>f:s;Ctrl+S"},
    {"German", "de_DE.UTF-8",
     {{"Datei", {"Neu", "Öffnen", "Speichern", "Exportieren...", "Beenden"}}, {"Hilfe", {"Info"}}},
     "s;<Alt>d:s;Strg+S"},
};

void PrintTo(const Language& language, std::ostream* out)
{
    *out << language.name;
}

class AccessibleMenuTest : public AccessibilityTest,
                           public testing::WithParamInterface<std::tuple<Session, Language>> {};

TEST_P(AccessibleMenuTest, EveryMenuAndItemIsThereWithItsNameAndKeys)
{
    const Language& language = std::get<1>(GetParam());
    if (std::string(language.locale) != "C.UTF-8" && !localeGenerated(language.locale))
        GTEST_SKIP() << language.locale << " is not generated here (scripts/setup --tests makes it)";
    start(std::get<0>(GetParam()), language.locale);
    EXPECT_EQ(menus(), language.menus);
    Object save = item(language.menus[0].title, language.menus[0].items[2]);
    ASSERT_TRUE(save);
    EXPECT_EQ(keyBinding(save.get()), language.saveKeys);
    EXPECT_FALSE(hasState(save.get(), ATSPI_STATE_SHOWING)) << "an item of a closed menu shows";
    std::vector<AtspiRole> roles;
    for (Object& child : children(frame.get()))
        roles.push_back(roleOf(child.get()));
    EXPECT_EQ(roles, (std::vector<AtspiRole>{ATSPI_ROLE_MENU_BAR, ATSPI_ROLE_CANVAS})) << "the menu bar and the canvas";
}

INSTANTIATE_TEST_SUITE_P(, AccessibleMenuTest,
                         testing::Combine(testing::Values(Session::bare, Session::wayland, Session::windowManager),
                                          testing::ValuesIn(languages)),
                         [](const testing::TestParamInfo<std::tuple<Session, Language>>& info) {
                             return sessionName(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

class AccessibleCommandsTest : public AccessibilityTest, public testing::WithParamInterface<Session> {};

TEST_P(AccessibleCommandsTest, SaveByItsActionOpensTheDialogAndItsCancelClosesIt)
{
    start(GetParam());
    Object save = item("File", "Save");
    ASSERT_TRUE(save);
    EXPECT_TRUE(act(save.get()));
    Object dialog;
    ASSERT_TRUE(waitServing([&] { return (dialog = window(ATSPI_ROLE_FILE_CHOOSER, "Save As")) != nullptr; }))
        << "no Save As dialog on the bus";
    EXPECT_NE(canvas->waitForDialog("Save As"), 0u);
    Object cancel = find(dialog.get(), ATSPI_ROLE_PUSH_BUTTON, "Cancel");
    ASSERT_TRUE(cancel) << "no Cancel button in the dialog";
    EXPECT_TRUE(act(cancel.get()));
    EXPECT_TRUE(waitServing([&] { return window(ATSPI_ROLE_FILE_CHOOSER, "Save As") == nullptr; }))
        << "the dialog stayed";
    EXPECT_TRUE(screen->windows("Save As").empty());
    EXPECT_TRUE(program->running());
}

TEST_P(AccessibleCommandsTest, NewWithChangesAsksInAQuestionNamedAfterTheWindowAndNoAnswersIt)
{
    start(GetParam());
    canvas->drawSquare(100, 100, 200, 200);
    ASSERT_TRUE(canvas->park());
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(150, 150, red); }));
    Object fileNew = item("File", "New");
    ASSERT_TRUE(fileNew);
    EXPECT_TRUE(act(fileNew.get()));
    Object question;
    ASSERT_TRUE(waitServing([&] { return (question = window(ATSPI_ROLE_ALERT, "BrenmoV2")) != nullptr; }))
        << "no question named BrenmoV2 on the bus";
    Object no = find(question.get(), ATSPI_ROLE_PUSH_BUTTON, "No");
    ASSERT_TRUE(no);
    EXPECT_TRUE(act(no.get()));
    EXPECT_TRUE(waitServing([&] { return window(ATSPI_ROLE_ALERT, "BrenmoV2") == nullptr; }));
    EXPECT_TRUE(waitFor([&] { return canvas->pixelIs(150, 150, black); })) << "the drawing was not cleared";
}

std::vector<std::string> focused; // the names that took the focus, in order

void onFocus(AtspiEvent* event, void*)
{
    if (event->detail1 == 1 && event->source)
        focused.push_back(nameOf(event->source));
}

TEST_P(AccessibleCommandsTest, LeftAltAndTheArrowsMoveTheFocusThroughTheMenu)
{
    start(GetParam());
    canvas->moveTo(300, 300);
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(300, 300, red); }));
    focused.clear();
    AtspiEventListener* listener = atspi_event_listener_new(onFocus, nullptr, nullptr);
    ASSERT_TRUE(atspi_event_listener_register(listener, "object:state-changed:focused", nullptr));
    screen->key("Alt_L");
    screen->key("Down");
    screen->key("Down");
    screen->key("Right");
    screen->key("Escape");
    screen->key("Escape");
    const std::vector<std::string> expected = {"File", "New", "Open", "About", "Help", "Canvas"};
    EXPECT_TRUE(waitServing([&] { return focused.size() >= expected.size(); }));
    EXPECT_EQ(focused, expected);
    atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
    g_object_unref(listener);
}

INSTANTIATE_TEST_SUITE_P(Sessions, AccessibleCommandsTest,
                         testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
