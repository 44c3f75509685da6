#include "text/translation.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace translation {
namespace {

const char domain[] = "brenmo";

bool isFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string programFolder()
{
    std::vector<char> path(4096);
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return "";
    std::string exe(path.data(), static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

} // namespace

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
    // Characters stay classic too: in a UTF-8 locale Xlib hands SDL (2.26)
    // a key's text as UTF-8 where SDL takes Latin-1, and SDL then reads past
    // its buffer. Typed characters still come through the input method.
    setlocale(LC_CTYPE, "C");
    bindtextdomain(domain, folder().c_str());
    // GTK and the menu take UTF-8, and so do the C library's own texts
    // (strerror) shown with them.
    bind_textdomain_codeset(domain, "UTF-8");
    bind_textdomain_codeset("libc", "UTF-8");
    textdomain(domain);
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
