// The key table: each key press has at most one meaning, and every shortcut
// the menu shows is a row that runs that item's command.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/keyTable.h"
#include "app/mainMenu.h"

namespace {

// Every modifier SDL reports, each one bit.
const int modifierBits[] = {KMOD_LSHIFT, KMOD_RSHIFT, KMOD_LCTRL, KMOD_RCTRL, KMOD_LALT, KMOD_RALT,
                            KMOD_LMETA,  KMOD_RMETA,  KMOD_NUM,   KMOD_CAPS,  KMOD_MODE};
const int modifierCount = sizeof modifierBits / sizeof modifierBits[0];

SDLMod combination(int which)
{
    int mod = 0;
    for (int bit = 0; bit < modifierCount; ++bit)
        if (which & (1 << bit))
            mod |= modifierBits[bit];
    return static_cast<SDLMod>(mod);
}

// "Ctrl+Shift+E" as the key press it names, with the left modifier keys;
// false when a part is not understood.
bool parseShortcut(const std::string& text, SDLKey& key, SDLMod& mod)
{
    int held = 0;
    std::istringstream parts(text);
    std::string part;
    std::vector<std::string> all;
    while (std::getline(parts, part, '+'))
        all.push_back(part);
    if (all.empty())
        return false;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i] == "Ctrl")
            held |= KMOD_LCTRL;
        else if (all[i] == "Shift")
            held |= KMOD_LSHIFT;
        else if (all[i] == "Alt")
            held |= KMOD_LALT;
        else
            return false;
    }
    const std::string& last = all.back();
    if (last.size() != 1 || last[0] < 'A' || last[0] > 'Z')
        return false;
    key = static_cast<SDLKey>(SDLK_a + (last[0] - 'A'));
    mod = static_cast<SDLMod>(held);
    return true;
}

} // namespace

// Two rows of one key would make a press run whichever comes first: for
// every key of the table and every combination of modifiers, at most one
// row takes the press.
TEST(KeyTableTest, NoKeyPressHasTwoRows)
{
    for (const KeyBinding& row : keyTable()) {
        for (int which = 0; which < (1 << modifierCount); ++which) {
            SDLMod mod = combination(which);
            int taking = 0;
            for (const KeyBinding& other : keyTable())
                if (other.key == row.key && heldAs(other.held, mod))
                    ++taking;
            ASSERT_LE(taking, 1) << "key " << row.key << " mod " << mod;
        }
    }
}

// What the menu says, the keyboard does: each item showing a shortcut runs
// its command from that key press.
TEST(KeyTableTest, EveryShortcutTheMenuShowsHasItsRow)
{
    int shortcuts = 0;
    for (const auto& menu : mainMenu()) {
        for (const auto& item : menu.items) {
            size_t tab = item.label.find('\t');
            if (tab == std::string::npos)
                continue;
            std::string shortcut = item.label.substr(tab + 1);
            SCOPED_TRACE(shortcut);
            SDLKey key;
            SDLMod mod;
            ASSERT_TRUE(parseShortcut(shortcut, key, mod));
            EXPECT_EQ(keyCommand(key, mod), item.command);
            ++shortcuts;
        }
    }
    EXPECT_EQ(shortcuts, 7); // New, Open, Save, Export, Undo, Redo, Copy
}

TEST(KeyTableTest, ModifiersMatchExactlyButForTheLocks)
{
    struct Case {
        Held held;
        int mod;
        bool taken;
    } cases[] = {
        {Held::any, KMOD_LCTRL | KMOD_RALT | KMOD_MODE, true},
        {Held::none, KMOD_NONE, true},
        {Held::none, KMOD_NUM | KMOD_CAPS, true},
        {Held::none, KMOD_LSHIFT, false},
        {Held::none, KMOD_MODE, false},
        {Held::ctrl, KMOD_RCTRL | KMOD_CAPS, true},
        {Held::ctrl, KMOD_LCTRL | KMOD_RCTRL, false},
        {Held::ctrl, KMOD_LCTRL | KMOD_LMETA, false},
        {Held::shift, KMOD_RSHIFT, true},
        {Held::shift, KMOD_LSHIFT | KMOD_RSHIFT, false},
        {Held::ctrlShift, KMOD_RCTRL | KMOD_LSHIFT | KMOD_NUM, true},
        {Held::ctrlShift, KMOD_LCTRL, false},
        {Held::ctrlShift, KMOD_LCTRL | KMOD_RCTRL | KMOD_RSHIFT, false},
        {Held::ctrlShift, KMOD_LCTRL | KMOD_LSHIFT | KMOD_MODE, false},
        {Held::leftAlt, KMOD_LALT | KMOD_CAPS, true},
        {Held::leftAlt, KMOD_RALT, false},
        {Held::leftAlt, KMOD_LALT | KMOD_RALT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << static_cast<int>(c.held) << " mod " << c.mod);
        EXPECT_EQ(heldAs(c.held, static_cast<SDLMod>(c.mod)), c.taken);
    }
}

TEST(KeyTableTest, KeysOutsideTheTableDoNothing)
{
    EXPECT_EQ(keyCommand(SDLK_q, KMOD_LCTRL), 0);
    EXPECT_EQ(keyCommand(SDLK_RALT, KMOD_RALT), 0);
    EXPECT_EQ(keyCommand(SDLK_F10, KMOD_NONE), 0);
}
