#include "gtk/accessibleMenu.h"

#include <atk/atk.h>

#include <vector>

#include "gtk/program.h"

namespace accessibleMenu {
namespace {

using gtkModule::program;

// ---------------------------------------------------------------- the tree

enum class Kind { frame, bar, title, item, canvas };

struct Node {
    Kind kind;
    int menu = -1, item = -1; // where in the menu bar, for titles and items
    int child = -1;           // and in an item's submenu, for its items
    bool submenu = false;     // an item that opens a submenu
    bool gone = false;        // a submenu's item no longer in it
    int command = 0;          // an item's
    std::string keys;         // the action's key binding: access key; path; shortcut
    bool enabled = true;      // as last told: an item greyed is neither enabled nor sensitive
    AtkObject* object = nullptr;
    std::vector<int> children;
};

struct State {
    std::vector<Node> nodes; // the frame first
    AtkObject* root = nullptr; // GTK's, which lists its windows and now the frame
    gint (*rootCount)(AtkObject*) = nullptr;
    AtkObject* (*rootChild)(AtkObject*, gint) = nullptr;
    bool active = false; // the window has the keyboard
    bool dialog = false; // a dialog of the program's is up
    int focused = -1;    // the node that has the focus, -1 none
    int expanded = -1;   // the menu down
    int expandedSub = -1; // the item whose submenu is open
};

State& state()
{
    static State s;
    return s;
}

// The node an object stands for: its index, kept in the object's data.
int nodeOf(gpointer object)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(object), "brenmo-node")) - 1;
}

const Node* nodeFor(gpointer object)
{
    int n = nodeOf(object);
    const State& s = state();
    return n >= 0 && n < static_cast<int>(s.nodes.size()) ? &s.nodes[static_cast<size_t>(n)] : nullptr;
}

// The row of the menu bar's table that `node` mirrors; null for none.
const menu::MenuItem* rowOf(const Node& node)
{
    if (node.kind != Kind::item || node.gone)
        return nullptr;
    const std::vector<menu::Menu>& menus = program().menus();
    if (node.menu < 0 || node.menu >= static_cast<int>(menus.size()))
        return nullptr;
    const std::vector<menu::MenuItem>& items = menus[static_cast<size_t>(node.menu)].items;
    if (node.item < 0 || node.item >= static_cast<int>(items.size()))
        return nullptr;
    const menu::MenuItem& row = items[static_cast<size_t>(node.item)];
    if (node.child < 0)
        return &row;
    return node.child < static_cast<int>(row.children.size()) ? &row.children[static_cast<size_t>(node.child)]
                                                              : nullptr;
}

// Whether the item of `node` can be chosen now, as the menu bar's table says.
bool enabledNow(const Node& node)
{
    if (node.kind != Kind::item)
        return true;
    if (node.gone)
        return false;
    const menu::MenuItem* row = rowOf(node);
    return !row || row->enabled;
}

// The node that has the focus as the menu stands now.
int focusNow()
{
    const State& s = state();
    if (!s.active)
        return -1;
    menu::Shown shown = program().menuShown();
    for (size_t n = 0; n < s.nodes.size(); n++) {
        const Node& node = s.nodes[n];
        bool inSub = node.child >= 0;
        bool has = node.gone ? false
                   : node.kind == Kind::item && inSub
                       ? node.menu == shown.dropped && node.item == shown.submenu && node.child == shown.subItem
                   : node.kind == Kind::item
                       ? node.menu == shown.dropped && node.item == shown.item &&
                             !(shown.submenu == node.item && shown.subItem >= 0)
                   : node.kind == Kind::title ? node.menu == shown.title || (node.menu == shown.dropped && shown.item < 0)
                   : node.kind == Kind::canvas ? !shown.keyboard && shown.dropped < 0
                                               : false;
        if (has)
            return static_cast<int>(n);
    }
    return -1;
}

// ---------------------------------------------------------------- AtkObject

gint childCount(AtkObject* object)
{
    const Node* node = nodeFor(object);
    return node ? static_cast<gint>(node->children.size()) : 0;
}

AtkObject* childAt(AtkObject* object, gint i)
{
    const Node* node = nodeFor(object);
    if (!node || i < 0 || i >= static_cast<gint>(node->children.size()))
        return nullptr;
    return ATK_OBJECT(g_object_ref(state().nodes[static_cast<size_t>(node->children[static_cast<size_t>(i)])].object));
}

// Where it stands among its parent's children; screen readers take an
// object that is not among them for one that is gone.
gint indexInParent(AtkObject* object)
{
    const State& s = state();
    int n = nodeOf(object);
    if (n == 0)
        return s.root ? s.rootCount(s.root) : -1;
    for (const Node& parent : s.nodes) {
        for (size_t i = 0; i < parent.children.size(); i++)
            if (parent.children[i] == n)
                return static_cast<gint>(i);
    }
    return -1;
}

AtkStateSet* statesOf(AtkObject* object)
{
    AtkStateSet* set = atk_state_set_new();
    const Node* node = nodeFor(object);
    if (!node)
        return set;
    const State& s = state();
    menu::Shown shown = program().menuShown();
    bool showing = node->kind != Kind::item ||
                   (node->menu == shown.dropped && (node->child < 0 || node->item == shown.submenu));
    if (node->gone)
        return set;
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (enabledNow(*node)) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    if (showing)
        atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (node->kind == Kind::frame && s.active)
        atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    if (node->kind == Kind::title || node->kind == Kind::item || node->kind == Kind::canvas)
        atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (node->kind == Kind::title || node->kind == Kind::item)
        atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (node->kind == Kind::title || node->submenu) {
        atk_state_set_add_state(set, ATK_STATE_EXPANDABLE);
        if (node->menu == shown.dropped && (node->submenu ? node->item == shown.submenu : true))
            atk_state_set_add_state(set, ATK_STATE_EXPANDED);
    }
    if (s.focused >= 0 && nodeOf(object) == s.focused) {
        atk_state_set_add_state(set, ATK_STATE_FOCUSED);
        if (node->kind != Kind::canvas)
            atk_state_set_add_state(set, ATK_STATE_SELECTED);
    }
    return set;
}

// GTK's root lists its windows and, after them, the frame.
gint rootChildCount(AtkObject* object)
{
    const State& s = state();
    gint count = s.rootCount(object);
    return object == s.root ? count + 1 : count;
}

AtkObject* rootChildAt(AtkObject* object, gint i)
{
    const State& s = state();
    if (object == s.root && i == s.rootCount(object))
        return ATK_OBJECT(g_object_ref(s.nodes[0].object));
    return s.rootChild(object, i);
}

// ---------------------------------------------------------------- AtkAction

gint actionCount(AtkAction* action)
{
    const Node* node = nodeFor(action);
    return node && (node->kind == Kind::item || node->kind == Kind::title) ? 1 : 0;
}

const gchar* actionName(AtkAction* action, gint i)
{
    return actionCount(action) > 0 && i == 0 ? "click" : nullptr;
}

const gchar* actionKeys(AtkAction* action, gint i)
{
    const Node* node = nodeFor(action);
    return actionCount(action) > 0 && i == 0 ? node->keys.c_str() : nullptr;
}

// Only asks: the menu bar carries it out from the event loop. Nothing is
// asked while a dialog of the program's is up.
gboolean doAction(AtkAction* action, gint i)
{
    const Node* node = nodeFor(action);
    if (actionCount(action) == 0 || i != 0 || state().dialog || !enabledNow(*node))
        return FALSE;
    if (node->kind == Kind::item && !node->submenu)
        program().chooseCommand(node->command);
    else if (node->kind == Kind::title)
        program().openMenu(node->menu);
    else
        return FALSE; // a submenu opens from the keys or the pointer
    return TRUE;
}

// ---------------------------------------------------------------- AtkComponent

// In the window's pixels.
bool placeInWindow(const Node& node, int& x, int& y, int& width, int& height)
{
    int windowWidth, windowHeight, bar;
    program().windowSize(windowWidth, windowHeight, bar);
    x = 0;
    y = 0;
    width = windowWidth;
    switch (node.kind) {
    case Kind::frame: height = windowHeight; return true;
    case Kind::bar: height = bar; return true;
    case Kind::canvas:
        y = bar;
        height = windowHeight - bar;
        return true;
    case Kind::title:
    case Kind::item:
        return !node.gone && program().menuPlaceOf(node.menu, node.item, node.child, x, y, width, height);
    }
    return false;
}

void extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coordinates)
{
    *x = *y = *width = *height = -1;
    const Node* node = nodeFor(component);
    int atX, atY, w, h;
    if (!node || !placeInWindow(*node, atX, atY, w, h))
        return;
    if (coordinates == ATK_XY_SCREEN) {
        int originX, originY;
        if (!program().windowOrigin(originX, originY))
            return;
        atX += originX;
        atY += originY;
    } else if (coordinates == ATK_XY_PARENT) {
        AtkObject* parent = atk_object_get_parent(ATK_OBJECT(component));
        const Node* above = parent ? nodeFor(parent) : nullptr;
        int parentX = 0, parentY = 0, pw, ph;
        if (above && placeInWindow(*above, parentX, parentY, pw, ph)) {
            atX -= parentX;
            atY -= parentY;
        }
    }
    *x = atX;
    *y = atY;
    *width = w;
    *height = h;
}

// ---------------------------------------------------------------- the types

void initObjectClass(gpointer klass, gpointer)
{
    AtkObjectClass* object = ATK_OBJECT_CLASS(klass);
    object->get_n_children = childCount;
    object->ref_child = childAt;
    object->get_index_in_parent = indexInParent;
    object->ref_state_set = statesOf;
}

void initAction(gpointer iface, gpointer)
{
    AtkActionIface* action = static_cast<AtkActionIface*>(iface);
    action->get_n_actions = actionCount;
    action->get_name = actionName;
    action->get_keybinding = actionKeys;
    action->do_action = doAction;
}

void initComponent(gpointer iface, gpointer)
{
    static_cast<AtkComponentIface*>(iface)->get_extents = extents;
}

void initWindow(gpointer, gpointer) {} // signals only

// One type for the menu's objects, and one with the window's signals for the frame.
GType nodeType()
{
    static GType type = [] {
        GTypeQuery parent;
        g_type_query(ATK_TYPE_OBJECT, &parent);
        GTypeInfo info = {};
        info.class_size = static_cast<guint16>(parent.class_size);
        info.class_init = initObjectClass;
        info.instance_size = static_cast<guint16>(parent.instance_size);
        GType t = g_type_register_static(ATK_TYPE_OBJECT, "BrenmoMenuAccessible", &info, GTypeFlags(0));
        GInterfaceInfo action = {initAction, nullptr, nullptr};
        GInterfaceInfo component = {initComponent, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_ACTION, &action);
        g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
        return t;
    }();
    return type;
}

GType frameType()
{
    static GType type = [] {
        GTypeQuery parent;
        g_type_query(nodeType(), &parent);
        GTypeInfo info = {};
        info.class_size = static_cast<guint16>(parent.class_size);
        info.instance_size = static_cast<guint16>(parent.instance_size);
        GType t = g_type_register_static(nodeType(), "BrenmoWindowAccessible", &info, GTypeFlags(0));
        GInterfaceInfo window = {initWindow, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_WINDOW, &window);
        return t;
    }();
    return type;
}

// ---------------------------------------------------------------- building

int add(Kind kind, AtkRole role, const std::string& name, int parent)
{
    State& s = state();
    int index = static_cast<int>(s.nodes.size());
    Node node{};
    node.kind = kind;
    node.object = ATK_OBJECT(g_object_new(kind == Kind::frame ? frameType() : nodeType(), nullptr));
    g_object_set_data(G_OBJECT(node.object), "brenmo-node", GINT_TO_POINTER(index + 1));
    atk_object_set_role(node.object, role);
    atk_object_set_name(node.object, name.c_str());
    s.nodes.push_back(node);
    if (parent >= 0) {
        atk_object_set_parent(node.object, s.nodes[static_cast<size_t>(parent)].object);
        s.nodes[static_cast<size_t>(parent)].children.push_back(index);
    }
    return index;
}

std::string accessText(char32_t access)
{
    if (!access)
        return "";
    char utf8[8] = {};
    g_unichar_to_utf8(access, utf8);
    return utf8;
}

// An item of the menu bar's table, under node `parent`. `path`: the keys
// that reach the menu it is in ("<Alt>f"), "" when there are none.
int addItem(const menu::MenuItem& row, int parent, int menu, int item, int child, const std::string& path)
{
    State& s = state();
    MenuLabel label = program().parseLabel(row.label);
    int n = add(Kind::item, row.submenu ? ATK_ROLE_MENU : ATK_ROLE_MENU_ITEM, label.text, parent);
    Node& node = s.nodes[static_cast<size_t>(n)];
    node.menu = menu;
    node.item = item;
    node.child = child;
    node.submenu = row.submenu;
    node.command = row.command;
    node.enabled = row.enabled;
    // As GTK writes a menu item's: "n;<Alt>f:n;Ctrl+N", the access key, the
    // keys from the window, and the shortcut as shown.
    std::string key = accessText(label.access);
    node.keys = key + ";" + (path.empty() || key.empty() ? "" : path + ":" + key) + ";" + label.shortcut;
    if (!row.detail.empty())
        atk_object_set_description(node.object, row.detail.c_str());
    return n;
}

// The items of submenu node `n` as the table holds them now, each told to
// whoever listens.
void addChildren(int n)
{
    State& s = state();
    Node parent = s.nodes[static_cast<size_t>(n)];
    const menu::MenuItem* row = rowOf(parent);
    if (!row)
        return;
    std::string path = parent.keys.substr(parent.keys.find(';') + 1);
    path = path.substr(0, path.find(';'));
    for (size_t c = 0; c < row->children.size(); c++) {
        int child = addItem(row->children[c], n, parent.menu, parent.item, static_cast<int>(c), path);
        g_signal_emit_by_name(s.nodes[static_cast<size_t>(n)].object, "children-changed::add", static_cast<gint>(c),
                              s.nodes[static_cast<size_t>(child)].object);
    }
}

// Whether submenu node `n` still mirrors the table: the same items, by
// label, command and detail.
bool childrenAsTable(int n)
{
    const State& s = state();
    const Node& parent = s.nodes[static_cast<size_t>(n)];
    const menu::MenuItem* row = rowOf(parent);
    size_t count = row ? row->children.size() : 0;
    if (parent.children.size() != count)
        return false;
    for (size_t c = 0; c < count; c++) {
        const Node& node = s.nodes[static_cast<size_t>(parent.children[c])];
        const menu::MenuItem& child = row->children[c];
        const char* description = atk_object_get_description(node.object);
        if (node.command != child.command ||
            atk_object_get_name(node.object) != program().parseLabel(child.label).text ||
            (description ? description : std::string()) != child.detail)
            return false;
    }
    return true;
}

// A submenu that changed (File > Open Recent, as the list changes) gets
// items anew: the old ones leave its children, told as removed.
void followChildren()
{
    State& s = state();
    for (size_t n = 0; n < s.nodes.size(); n++) {
        if (!s.nodes[n].submenu || childrenAsTable(static_cast<int>(n)))
            continue;
        std::vector<int> old = s.nodes[n].children;
        s.nodes[n].children.clear();
        for (size_t c = old.size(); c-- > 0;) {
            Node& node = s.nodes[static_cast<size_t>(old[c])];
            node.gone = true;
            if (s.focused == old[c])
                s.focused = -1;
            g_signal_emit_by_name(s.nodes[n].object, "children-changed::remove", static_cast<gint>(c), node.object);
        }
        addChildren(static_cast<int>(n));
    }
}

void follow();

} // namespace

void attach(const std::string& title)
{
    State& s = state();
    if (!s.nodes.empty() || !program().menuAttached())
        return;
    int frame = add(Kind::frame, ATK_ROLE_FRAME, title, -1);
    int bar = add(Kind::bar, ATK_ROLE_MENU_BAR, "", frame);
    const std::vector<menu::Menu>& menus = program().menus();
    for (size_t m = 0; m < menus.size(); m++) {
        MenuLabel label = program().parseLabel(menus[m].label);
        int t = add(Kind::title, ATK_ROLE_MENU, label.text, bar);
        Node& titleNode = s.nodes[static_cast<size_t>(t)];
        titleNode.menu = static_cast<int>(m);
        std::string titleKey = accessText(label.access);
        titleNode.keys = titleKey.empty() ? ";;" : "<Alt>" + titleKey + ";<Alt>" + titleKey + ";";
        for (size_t i = 0; i < menus[m].items.size(); i++) {
            const menu::MenuItem& row = menus[m].items[i];
            int n = addItem(row, t, static_cast<int>(m), static_cast<int>(i), -1,
                            titleKey.empty() ? "" : "<Alt>" + titleKey);
            if (row.submenu)
                addChildren(n);
        }
    }
    int canvas = add(Kind::canvas, ATK_ROLE_CANVAS, _("Canvas"), frame);
    atk_object_set_description(s.nodes[static_cast<size_t>(canvas)].object,
                               _("Arrow keys move the pointer, Space fixes a corner, Shift+F10 the next color"));

    // Hung in after GTK's windows, so that the indexes GTK gives them in its
    // own events stay right.
    s.root = atk_get_root();
    if (s.root) {
        AtkObjectClass* rootClass = ATK_OBJECT_GET_CLASS(s.root);
        s.rootCount = rootClass->get_n_children;
        s.rootChild = rootClass->ref_child;
        rootClass->get_n_children = rootChildCount;
        rootClass->ref_child = rootChildAt;
        AtkObject* frameObject = s.nodes[static_cast<size_t>(frame)].object;
        atk_object_set_parent(frameObject, s.root);
        g_signal_emit_by_name(s.root, "children-changed::add", s.rootCount(s.root), frameObject);
    }
    program().whenMenuChanged(follow);
    windowActive(program().keysComeHere());
}

void dialogOpen(bool open)
{
    state().dialog = open;
    windowActive(!open);
}

void windowActive(bool active)
{
    State& s = state();
    if (s.nodes.empty() || active == s.active)
        return;
    s.active = active;
    AtkObject* frame = s.nodes[0].object;
    if (!active) // before the focus leaves the item, as a window closing its menus
        follow();
    g_signal_emit_by_name(frame, active ? "activate" : "deactivate");
    atk_object_notify_state_change(frame, ATK_STATE_ACTIVE, active);
    if (active)
        follow();
}

namespace {

// Tells what changed since the last time: items greyed or made choosable,
// a menu's expanded state, with its items showing or not, and the focus.
void follow()
{
    State& s = state();
    followChildren();
    for (Node& node : s.nodes) {
        bool enabled = enabledNow(node);
        if (enabled == node.enabled)
            continue;
        node.enabled = enabled;
        atk_object_notify_state_change(node.object, ATK_STATE_ENABLED, enabled);
        atk_object_notify_state_change(node.object, ATK_STATE_SENSITIVE, enabled);
    }
    menu::Shown shown = program().menuShown();
    int expanded = -1;
    for (size_t n = 0; n < s.nodes.size(); n++)
        if (s.nodes[n].kind == Kind::title && s.nodes[n].menu == shown.dropped)
            expanded = static_cast<int>(n);
    if (expanded != s.expanded) {
        for (int menu : {s.expanded, expanded}) {
            if (menu < 0)
                continue;
            bool down = menu == expanded;
            const Node& title = s.nodes[static_cast<size_t>(menu)];
            for (int item : title.children)
                atk_object_notify_state_change(s.nodes[static_cast<size_t>(item)].object, ATK_STATE_SHOWING, down);
            atk_object_notify_state_change(title.object, ATK_STATE_EXPANDED, down);
        }
        s.expanded = expanded;
    }
    int expandedSub = -1;
    for (size_t n = 0; n < s.nodes.size(); n++)
        if (s.nodes[n].submenu && s.nodes[n].menu == shown.dropped && s.nodes[n].item == shown.submenu)
            expandedSub = static_cast<int>(n);
    if (expandedSub != s.expandedSub) {
        for (int sub : {s.expandedSub, expandedSub}) {
            if (sub < 0)
                continue;
            bool open = sub == expandedSub;
            const Node& item = s.nodes[static_cast<size_t>(sub)];
            for (int child : item.children)
                atk_object_notify_state_change(s.nodes[static_cast<size_t>(child)].object, ATK_STATE_SHOWING, open);
            atk_object_notify_state_change(item.object, ATK_STATE_EXPANDED, open);
        }
        s.expandedSub = expandedSub;
    }
    int focused = focusNow();
    if (focused == s.focused)
        return;
    int before = s.focused;
    s.focused = focused;
    if (before >= 0) {
        AtkObject* old = s.nodes[static_cast<size_t>(before)].object;
        atk_object_notify_state_change(old, ATK_STATE_SELECTED, FALSE);
        atk_object_notify_state_change(old, ATK_STATE_FOCUSED, FALSE);
    }
    if (focused >= 0) {
        AtkObject* now = s.nodes[static_cast<size_t>(focused)].object;
        if (s.nodes[static_cast<size_t>(focused)].kind != Kind::canvas)
            atk_object_notify_state_change(now, ATK_STATE_SELECTED, TRUE);
        atk_object_notify_state_change(now, ATK_STATE_FOCUSED, TRUE);
    }
}

} // namespace
} // namespace accessibleMenu
