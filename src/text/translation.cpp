#include "text/translation.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

namespace translation {
namespace {

const char domain[] = "brenmo";

bool isFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string programFolder()
{
    std::vector<char> path(4096);
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return "";
    std::string exe(path.data(), static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

// Installed, the translations lie where they do beside the program's folder
// (so an installed tree can be moved); in the build tree they are built into
// locale/ beside the program.
std::string folder()
{
    std::string program = programFolder();
    if (!program.empty()) {
        std::string installed = program + "/" BRENMO_LOCALE_FROM_PROGRAM;
        if (isFolder(installed))
            return installed;
        if (isFolder(program + "/locale"))
            return program + "/locale";
    }
    return BRENMO_LOCALE_FOLDER;
}

void setUp()
{
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");
    // SDL 2.26 takes the text XLookupString gives for a key (for every key
    // release) to be Latin-1. In a UTF-8 locale it is UTF-8, and SDL's
    // conversion of a Cyrillic letter's two bytes fills its buffer with no
    // end, which it then reads past. Xlib takes the character set of that
    // text from _XKB_CHARSET before the locale (once per display, at its
    // first key): Latin-1 gives SDL what it assumes, and nothing for a
    // letter outside Latin-1, as the C locale did. Typed characters still
    // come whole: the input method (Xutf8LookupString) looks keys up in
    // Latin-1 itself and turns their keysyms into UTF-8.
    // Nothing but Xlib's key lookup reads the variable (programs started
    // from here inherit it: D-Bus's). The other ways are worse: LC_CTYPE at
    // "C" leaves GLib and GTK unable to convert their translated texts (a
    // Russian D-Bus error aborted the program), and switching it only
    // around SDL's calls would change process-wide state under GLib's
    // threads, at a moment (a display's first key, inside SDL's event pump)
    // the program does not choose.
    setenv("_XKB_CHARSET", "ISO8859-1", 1);
    bindtextdomain(domain, folder().c_str());
    // GTK and the menu take UTF-8, and so do the C library's own texts
    // (strerror) shown with them; lines for the terminal are converted to
    // its character set by forTerminal.
    bind_textdomain_codeset(domain, "UTF-8");
    bind_textdomain_codeset("libc", "UTF-8");
    textdomain(domain);
}

namespace {

// The length of the UTF-8 character at `text` (of `left` bytes), or 0 when
// none starts there.
size_t utf8Length(const char* text, size_t left)
{
    unsigned char lead = static_cast<unsigned char>(text[0]);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0 || length > left)
        return 0;
    for (size_t i = 1; i < length; i++)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

std::string forTerminal(const std::string& text)
{
    // In the C locale the texts are English, and whatever else a line holds
    // (a file name) goes out as the bytes it is, as every program does there.
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
        return text;
    iconv_t converter = iconv_open((std::string(codeset) + "//TRANSLIT").c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string converted;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[256];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
        converted.append(buffer, static_cast<size_t>(out - buffer));
        if (done != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // A character the terminal's set lacks and cannot be spelled in
        // is a question mark; bytes that are not UTF-8 (a file name in the
        // locale's own set) go out as they are.
        size_t length = utf8Length(in, inLeft);
        converted += length > 0 ? "?" : std::string(1, *in);
        in += length > 0 ? length : 1;
        inLeft -= length > 0 ? length : 1;
    }
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(converter, nullptr, nullptr, &out, &outLeft); // back to the initial shift state
    converted.append(buffer, static_cast<size_t>(out - buffer));
    iconv_close(converter);
    return converted;
}

void printError(const std::string& line)
{
    std::cerr << forTerminal(line) << "\n";
}

std::string fill(const char* pattern, std::initializer_list<std::string> values)
{
    const std::string* value = values.begin();
    std::string text;
    for (const char* p = pattern; *p; p++) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        if (p[1] == '%') {
            text += '%';
            p++;
            continue;
        }
        const char* q = p + 1;
        size_t n = 0;
        while (*q >= '0' && *q <= '9')
            n = n * 10 + static_cast<size_t>(*q++ - '0');
        if (*q == '$' && q[1] == 's' && n >= 1 && n <= values.size()) {
            text += values.begin()[n - 1];
            p = q + 1;
        } else if (p[1] == 's' && value != values.end()) {
            text += *value++;
            p++;
        } else {
            text += *p;
        }
    }
    return text;
}

} // namespace translation
