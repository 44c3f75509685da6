/*
 * Cuts a raw label at its first tab into text and shortcut, then copies the text byte by byte,
 * dropping the first access mark and noting where the marked character lands.
 */
#include "menu/menuLabel.h"

#include <glib.h>

MenuLabel parseMenuLabel(const std::string& raw)
{
    MenuLabel label;
    std::string::size_type tab = raw.find('\t');
    std::string text = raw.substr(0, tab);
    if (tab != std::string::npos)
        label.shortcut = raw.substr(tab + 1);
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            label.text += '&'; // "&&" is an "&" shown
            i++;
            continue;
        }
        if (text[i] == '&' && i + 1 < text.size() && !label.access) {
            gunichar c = g_utf8_get_char_validated(text.c_str() + i + 1, static_cast<gssize>(text.size() - i - 1));
            // GLib answers -1 or -2 for invalid or cut-off UTF-8; the "&" then stays in the text.
            if (c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2)) {
                // Measured before the character is copied, which the next turns of the loop do.
                label.accessAt = label.text.size();
                label.accessEnd = label.accessAt + static_cast<size_t>(g_unichar_to_utf8(c, nullptr));
                label.access = g_unichar_tolower(c);
                continue;
            }
        }
        label.text += text[i];
    }
    return label;
}
