/*
 * Reads the command line, then hands the one optional file name to Application, whose result
 * becomes the exit status. Help and version end with 0 as soon as they are met, a usage error with
 * 2.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "application.h"

namespace {

const char usage[] =
    "Usage: brenmo [FILE]\n"
    "Draws filled squares in the colors of a palette; FILE is a drawing (.cs) to open.\n"
    "\n"
    "  --help     show this and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The palette is colorBank.txt in the working folder, or else\n"
    "$XDG_CONFIG_HOME/brenmo/colorBank.txt (~/.config/brenmo/colorBank.txt).\n"
    "See brenmo(1).\n";

} // namespace

int main(int argc, char** argv)
{
    std::string file;
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // After "--" a name such as "-a.cs" is taken as a file.
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(arg, "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        } else if (options && std::strcmp(arg, "--version") == 0) {
            std::printf("BrenmoV2 %s\n", BRENMO_VERSION);
            return 0;
        } else if ((options && arg[0] == '-' && arg[1] != '\0') || !file.empty()) {
            // A lone "-" passes as a file name; a second argument after a file lands here.
            std::fprintf(stderr, "brenmo: %s %s\n%s", file.empty() ? "unknown option" : "one file at most, not also",
                         arg, usage);
            return 2;
        } else {
            file = arg;
        }
    }
    // Constructed only once the arguments are accepted, so the early returns never start it.
    Application application;
    return application.main(file);
}
