// A menu label as the menu table writes it: its text, its shortcut and
// its access key.

#include <gtest/gtest.h>

#include "menu/menuLabel.h"

namespace {

TEST(MenuLabel, ACyrillicAccessKeyIsReadWhole)
{
    MenuLabel label = parseMenuLabel("Со&хранить\tCtrl+S");
    EXPECT_EQ(label.text, "Сохранить");
    EXPECT_EQ(label.shortcut, "Ctrl+S");
    EXPECT_EQ(label.access, U'х');
    EXPECT_EQ(label.text.substr(label.accessAt, label.accessEnd - label.accessAt), "х");
    EXPECT_EQ(parseMenuLabel("&Файл").access, U'ф'); // lower case
    EXPECT_EQ(parseMenuLabel("E&xit").access, U'x');
}

TEST(MenuLabel, ADoubledAmpersandIsShownAndMarksNoKey)
{
    struct Case {
        const char* raw;
        const char* text;
        char32_t access;
    } cases[] = {
        {"R&&D", "R&D", 0},
        {"R&&&D", "R&D", U'd'},
        {"&1. a&&b", "1. a&b", U'1'},
        {"&&&&", "&&", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        MenuLabel label = parseMenuLabel(c.raw);
        EXPECT_EQ(label.text, c.text);
        EXPECT_EQ(label.access, c.access);
    }
}

} // namespace
