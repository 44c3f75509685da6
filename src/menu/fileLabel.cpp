#include "menu/fileLabel.h"

#include <glib.h>

namespace fileLabel {

const char marks[] = "\u2026\uFFFD";

std::string shown(const std::string& path)
{
    std::string text;
    const char* at = path.data();
    const char* end = path.data() + path.size();
    while (at < end) {
        gunichar c = g_utf8_get_char_validated(at, end - at);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            text += "\uFFFD"; // one byte that starts no character
            at++;
            continue;
        }
        const char* next = g_utf8_next_char(at);
        if (g_unichar_isprint(c) && c != '\t')
            text.append(at, next);
        else
            text += "\uFFFD";
        at = next;
    }
    return text;
}

namespace {

// The characters of `text` (valid UTF-8) from `from` on, `count` of them.
std::string characters(const std::string& text, long from, long count)
{
    const char* start = g_utf8_offset_to_pointer(text.c_str(), from);
    const char* end = g_utf8_offset_to_pointer(start, count);
    return std::string(start, end);
}

} // namespace

std::string numbered(int number, const std::string& path, size_t most)
{
    std::string text = shown(path);
    long length = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
    long limit = static_cast<long>(most < 2 ? 2 : most);
    if (length > limit) {
        // More of the end, which holds the file's own name, than of the start.
        long head = (limit - 1) / 3;
        long tail = limit - 1 - head;
        text = characters(text, 0, head) + "\u2026" + characters(text, length - tail, tail);
    }
    std::string label;
    for (char c : text) {
        if (c == '&')
            label += "&&"; // shown as itself, never an access key
        else
            label += c;
    }
    std::string digits = std::to_string(number);
    std::string prefix = digits.substr(0, digits.size() - 1) + "&" + digits.substr(digits.size() - 1) + ". ";
    return prefix + label;
}

} // namespace fileLabel
