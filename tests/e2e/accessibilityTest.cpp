// The program as a screen reader finds it on the accessibility bus: a
// private session bus with at-spi2-core's bus launcher on it, GTK's bridge
// in the program, and libatspi on this side, as Orca uses it.

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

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

// A menu's title and its items; those that open a submenu are named in
// `submenus` too.
struct Menus {
    std::string title;
    std::vector<std::string> items;
    std::vector<std::string> submenus = {};
    bool operator==(const Menus& o) const { return title == o.title && items == o.items && submenus == o.submenus; }
};
std::ostream& operator<<(std::ostream& out, const Menus& m)
{
    out << m.title << ":";
    for (const std::string& item : m.items)
        out << " " << item;
    for (const std::string& sub : m.submenus)
        out << " [submenu " << sub << "]";
    return out;
}

// ---------------------------------------------------------------- the fixture

// The bus is one for the process: libatspi connects once and keeps its
// connection for the process's life. Each test has its own screen and program.
class AccessibilityTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static PrivateSessionBus privateBus; // ended, with all it started, as the process ends
        bus = &privateBus;
        if (bus->address.empty() || reached)
            return;
        // This process reaches the accessibility bus through the session
        // bus, as the program does, and through nothing of the desktop it
        // may run in; the variables are put back once it has.
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "AT_SPI_BUS_ADDRESS"}) {
            const char* value = std::getenv(name);
            saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name);
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
        atspi_init();
        reached = atspi_get_a11y_bus() != nullptr;
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void start(Session session, const std::string& locale = "C.UTF-8", const std::vector<std::string>& arguments = {})
    {
        ASSERT_FALSE(bus->address.empty()) << "dbus-run-session gave no bus";
        ASSERT_TRUE(reached) << "libatspi found no accessibility bus on the session bus";
        screen = std::make_unique<Screen>(session);
        auto environment = speaking(locale);
        environment.push_back({"DBUS_SESSION_BUS_ADDRESS", bus->address});
        environment.push_back({"NO_AT_BRIDGE", Program::unset}); // the bridge on, as on a desktop
        program = std::make_unique<Program>(*screen, Program::defaultColors, false, environment, arguments);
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
            for (Object& item : children(menu.get())) {
                if (roleOf(item.get()) == ATSPI_ROLE_MENU_ITEM || roleOf(item.get()) == ATSPI_ROLE_MENU)
                    m.items.push_back(nameOf(item.get()));
                if (roleOf(item.get()) == ATSPI_ROLE_MENU)
                    m.submenus.push_back(nameOf(item.get()));
            }
            found.push_back(m);
            // Each knows where it stands: a screen reader takes an object
            // its parent does not list for one that is gone.
            EXPECT_EQ(atspi_accessible_get_index_in_parent(menu.get(), nullptr), static_cast<gint>(found.size() - 1))
                << m.title;
            std::vector<Object> items = children(menu.get());
            for (size_t i = 0; i < items.size(); i++)
                EXPECT_EQ(atspi_accessible_get_index_in_parent(items[i].get(), nullptr), static_cast<gint>(i))
                    << nameOf(items[i].get());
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
    static bool reached; // libatspi is on the accessibility bus
    std::unique_ptr<Screen> screen;
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
    Object app, frame;
};

PrivateSessionBus* AccessibilityTest::bus = nullptr;
bool AccessibilityTest::reached = false;

struct Language {
    const char* name;
    const char* locale;
    std::vector<Menus> menus;
    const char* saveKeys;
    const char* recentKeys;
};
const Language languages[] = {
    {"English", "C.UTF-8",
     {{"File", {"New", "Open", "Open Recent", "Save", "Export...", "Exit"}, {"Open Recent"}},
      {"Edit", {"Undo", "Redo", "Copy"}},
      {"Help", {"About"}}},
     "s;<Alt>f:s;Ctrl+S", "r;<Alt>f:r;"},
    {"German", "de_DE.UTF-8",
     {{"Datei", {"Neu", "Öffnen", "Zuletzt geöffnet", "Speichern", "Exportieren...", "Beenden"}, {"Zuletzt geöffnet"}},
      {"Bearbeiten", {"Rückgängig", "Wiederholen", "Kopieren"}},
      {"Hilfe", {"Info"}}},
     "s;<Alt>d:s;Strg+S", "g;<Alt>d:g;"},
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
    Object save = item(language.menus[0].title, language.menus[0].items[3]);
    ASSERT_TRUE(save);
    EXPECT_EQ(keyBinding(save.get()), language.saveKeys);
    EXPECT_FALSE(hasState(save.get(), ATSPI_STATE_SHOWING)) << "an item of a closed menu shows";
    // Open Recent, with nothing on the list of a fresh home: greyed and empty.
    Object title = find(frame.get(), ATSPI_ROLE_MENU, language.menus[0].title, 1);
    Object recent = title ? find(title.get(), ATSPI_ROLE_MENU, language.menus[0].submenus.at(0), 0) : nullptr;
    ASSERT_TRUE(recent);
    EXPECT_EQ(keyBinding(recent.get()), language.recentKeys);
    EXPECT_FALSE(hasState(recent.get(), ATSPI_STATE_ENABLED));
    EXPECT_TRUE(hasState(recent.get(), ATSPI_STATE_EXPANDABLE));
    EXPECT_EQ(children(recent.get()).size(), 0u);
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

// The events of some kinds, as "kind name detail1", in the order they came.
class EventLog {
public:
    explicit EventLog(std::vector<std::string> kinds) : kinds(std::move(kinds))
    {
        listener = atspi_event_listener_new(onEvent, this, nullptr);
        for (const std::string& kind : this->kinds)
            atspi_event_listener_register(listener, kind.c_str(), nullptr);
    }
    ~EventLog()
    {
        for (const std::string& kind : kinds)
            atspi_event_listener_deregister(listener, kind.c_str(), nullptr);
        g_object_unref(listener);
    }
    // Those whose text begins with `prefix`.
    std::vector<std::string> seen(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& e : events)
            if (e.rfind(prefix, 0) == 0)
                found.push_back(e);
        return found;
    }
    size_t indexOf(const std::string& event) const
    {
        for (size_t i = 0; i < events.size(); i++)
            if (events[i] == event)
                return i;
        return events.size();
    }
    std::vector<std::string> events;

private:
    static void onEvent(AtspiEvent* event, void* log)
    {
        std::string name = event->source ? nameOf(event->source) : "";
        static_cast<EventLog*>(log)->events.push_back(std::string(event->type) + " " + name + " " +
                                                      std::to_string(event->detail1));
    }
    std::vector<std::string> kinds;
    AtspiEventListener* listener;
};

// Undo and Redo are neither enabled nor sensitive while they would do
// nothing, and say so as that changes; a greyed item's action does nothing.
TEST_P(AccessibleCommandsTest, UndoAndRedoAreGreyedWhileTheyWouldDoNothing)
{
    start(GetParam());
    Object undo = item("Edit", "Undo"), redo = item("Edit", "Redo");
    ASSERT_TRUE(undo && redo);
    auto choosable = [](const Object& item) {
        return hasState(item.get(), ATSPI_STATE_ENABLED) && hasState(item.get(), ATSPI_STATE_SENSITIVE);
    };
    auto greyed = [](const Object& item) {
        return !hasState(item.get(), ATSPI_STATE_ENABLED) && !hasState(item.get(), ATSPI_STATE_SENSITIVE);
    };
    EXPECT_TRUE(greyed(undo)) << "Undo on an empty drawing";
    EXPECT_TRUE(greyed(redo)) << "Redo with nothing undone";
    EXPECT_TRUE(choosable(item("File", "Save")));
    EventLog log({"object:state-changed:enabled", "object:state-changed:sensitive"});

    canvas->drawSquare(100, 100, 200, 200);
    ASSERT_TRUE(canvas->park());
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(150, 150, red); }));
    EXPECT_TRUE(waitServing([&] { return choosable(undo); })) << "Undo stays greyed with a square drawn";
    EXPECT_TRUE(greyed(redo));
    const std::string enabled = "object:state-changed:enabled ", sensitive = "object:state-changed:sensitive ";
    EXPECT_TRUE(waitServing([&] { return !log.seen(enabled + "Undo 1").empty() && !log.seen(sensitive + "Undo 1").empty(); }))
        << testing::PrintToString(log.events);

    EXPECT_TRUE(act(undo.get()));
    EXPECT_TRUE(waitFor([&] { return canvas->pixelIs(150, 150, black); })) << "Undo did not take the square away";
    EXPECT_TRUE(waitServing([&] { return choosable(redo) && greyed(undo); }));
    EXPECT_TRUE(act(redo.get()));
    EXPECT_TRUE(waitFor([&] { return canvas->pixelIs(150, 150, red); })) << "Redo did not bring the square back";
    EXPECT_TRUE(waitServing([&] { return choosable(undo) && greyed(redo); }));
    // The state is read at once; its events come as the bus delivers them.
    EXPECT_TRUE(waitServing([&] { return log.seen(enabled + "Redo").size() >= 2; }))
        << testing::PrintToString(log.events);
    EXPECT_EQ(log.seen(enabled + "Redo"),
              (std::vector<std::string>{enabled + "Redo 1", enabled + "Redo 0"}));

    // Undone, then a new square: the greyed Redo does nothing. Had it
    // brought the first square back, the Undo after it would take that
    // one away and leave the new one.
    EXPECT_TRUE(act(undo.get()));
    EXPECT_TRUE(waitFor([&] { return canvas->pixelIs(150, 150, black); }));
    canvas->drawSquare(300, 300, 400, 400);
    ASSERT_TRUE(canvas->park());
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(350, 350, red); }));
    EXPECT_TRUE(waitServing([&] { return greyed(redo); })) << "a new square left Redo choosable";
    act(redo.get()); // the bridge answers before the action runs: its word says nothing
    EXPECT_TRUE(act(undo.get()));
    EXPECT_TRUE(waitFor([&] { return canvas->pixelIs(350, 350, black); })) << "Undo after the greyed Redo";
    EXPECT_TRUE(canvas->pixelIs(150, 150, black)) << "the greyed Redo brought a square back";
}

TEST_P(AccessibleCommandsTest, LeftAltAndTheArrowsMoveTheFocusThroughTheMenu)
{
    start(GetParam());
    canvas->moveTo(300, 300);
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(300, 300, red); }));
    EventLog log({"object:state-changed:focused", "object:state-changed:expanded"});
    screen->key("Alt_L");
    screen->key("Down");
    screen->key("Down");
    screen->key("Right"); // Edit, Undo and Redo greyed on an empty drawing: the focus goes to Copy
    screen->key("Right");
    screen->key("Escape");
    screen->key("Escape");
    const std::string focus = "object:state-changed:focused ";
    const std::vector<std::string> focused = {
        focus + "Canvas 0", focus + "File 1",  focus + "File 0",  focus + "New 1",  focus + "New 0",
        focus + "Open 1",   focus + "Open 0",  focus + "Copy 1",  focus + "Copy 0", focus + "About 1",
        focus + "About 0",  focus + "Help 1",  focus + "Help 0",  focus + "Canvas 1"};
    EXPECT_TRUE(waitServing([&] { return log.seen(focus).size() >= focused.size(); }));
    EXPECT_EQ(log.seen(focus), focused);
    const std::string expanded = "object:state-changed:expanded ";
    EXPECT_EQ(log.seen(expanded),
              (std::vector<std::string>{expanded + "File 1", expanded + "File 0", expanded + "Edit 1",
                                        expanded + "Edit 0", expanded + "Help 1", expanded + "Help 0"}));
}

// File > Open Recent is a submenu whose items are the recent drawings: each
// named by its label, the whole path its description, its access key the
// digit; it follows the list as it changes, shows and takes the focus as
// the keys open it, and its action opens the drawing.
TEST_P(AccessibleCommandsTest, OpenRecentMirrorsTheListAsItChanges)
{
    TempFolder drawings;
    const std::string path = drawings.write("R&D\tplan.cs", "-156 -156 \n-56 -56 \n0\n");
    const std::string shownPath = drawings.path + "/R&D\uFFFDplan.cs"; // the tab shown as U+FFFD
    start(GetParam(), "C.UTF-8", {path});
    Object file = find(frame.get(), ATSPI_ROLE_MENU, "File", 1);
    ASSERT_TRUE(file);
    Object recent = find(file.get(), ATSPI_ROLE_MENU, "Open Recent", 0);
    ASSERT_TRUE(recent);
    ASSERT_TRUE(waitServing([&] { return children(recent.get()).size() == 1; }, 30))
        << "the drawing named at start is not in Open Recent";
    EXPECT_TRUE(hasState(recent.get(), ATSPI_STATE_ENABLED));
    auto description = [](AtspiAccessible* object) {
        gchar* text = atspi_accessible_get_description(object, nullptr);
        std::string whole = text ? text : "";
        g_free(text);
        return whole;
    };
    {
        Object first = std::move(children(recent.get()).at(0));
        EXPECT_EQ(roleOf(first.get()), ATSPI_ROLE_MENU_ITEM);
        std::string name = nameOf(first.get());
        EXPECT_EQ(name.substr(0, 3), "1. ") << name;
        EXPECT_EQ(name.substr(name.size() - 13), "R&D\uFFFDplan.cs") << name;
        EXPECT_EQ(description(first.get()), shownPath);
        EXPECT_EQ(keyBinding(first.get()), "1;<Alt>f:r:1;");
        EXPECT_FALSE(hasState(first.get(), ATSPI_STATE_SHOWING)) << "an item of a closed submenu shows";
    }

    // Saved under another name: the list changes, and the submenu with it.
    EventLog log({"object:children-changed", "object:state-changed:focused", "object:state-changed:expanded"});
    screen->chord("Control_L", "s");
    ASSERT_TRUE(canvas->chooseName("second"));
    const std::string second = program->folder.file("second.cs");
    ASSERT_TRUE(waitServing([&] { return children(recent.get()).size() == 2; })) << "the saved drawing did not come";
    std::vector<Object> items = children(recent.get());
    EXPECT_EQ(description(items.at(0).get()), second);
    EXPECT_EQ(description(items.at(1).get()), shownPath);
    EXPECT_EQ(keyBinding(items.at(1).get()), "2;<Alt>f:r:2;");
    for (size_t i = 0; i < items.size(); i++)
        EXPECT_EQ(atspi_accessible_get_index_in_parent(items[i].get(), nullptr), static_cast<gint>(i));
    EXPECT_FALSE(log.seen("object:children-changed:add").empty()) << testing::PrintToString(log.events);

    // Opened from the keys: it expands, its items show, the first has the focus.
    screen->key("Alt_L");
    screen->key("f");
    screen->key("r");
    EXPECT_TRUE(waitServing([&] { return hasState(items[0].get(), ATSPI_STATE_FOCUSED); }))
        << testing::PrintToString(log.events);
    EXPECT_TRUE(hasState(recent.get(), ATSPI_STATE_EXPANDED));
    EXPECT_TRUE(hasState(items[1].get(), ATSPI_STATE_SHOWING));
    screen->key("Down");
    EXPECT_TRUE(waitServing([&] { return hasState(items[1].get(), ATSPI_STATE_FOCUSED); }));
    screen->key("Left");
    EXPECT_TRUE(waitServing([&] { return !hasState(recent.get(), ATSPI_STATE_EXPANDED); }));
    EXPECT_FALSE(hasState(items[1].get(), ATSPI_STATE_SHOWING));
    screen->key("Escape");
    screen->key("Escape");

    // Its action opens the drawing, after the save question where one is due.
    screen->chord("Control_L", "n");
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(150, 150, black); }));
    EXPECT_TRUE(act(items[1].get()));
    EXPECT_TRUE(canvas->shows(150, 150, red)) << "the action of the drawing's item did not open it";
}

// The window lets go before the dialog takes over, and takes over again after it.
TEST_P(AccessibleCommandsTest, TheWindowIsDeactivatedBeforeADialogAndActivatedAfterIt)
{
    start(GetParam());
    EventLog log({"window:activate", "window:deactivate"});
    Object about = item("Help", "About");
    ASSERT_TRUE(about);
    EXPECT_TRUE(act(about.get()));
    Window box = canvas->waitForDialog("About");
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(waitServing([&] { return log.indexOf("window:activate About 0") < log.events.size(); }))
        << testing::PrintToString(log.events);
    EXPECT_LT(log.indexOf("window:deactivate BrenmoV2 0"), log.indexOf("window:activate About 0"))
        << testing::PrintToString(log.events);
    screen->key("Return");
    ASSERT_TRUE(canvas->waitGone(box));
    EXPECT_TRUE(waitServing([&] { return log.indexOf("window:activate BrenmoV2 0") < log.events.size(); }))
        << testing::PrintToString(log.events);
}

INSTANTIATE_TEST_SUITE_P(Sessions, AccessibleCommandsTest,
                         testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
