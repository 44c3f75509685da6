/*
 * Turns the command line into one run of the program and its exit status. Arguments are taken left
 * to right: a request for help, the version, an export or a thumbnail ends the run where it
 * stands, while a plain name is kept until the whole line is through. Only then is the Application
 * built and given that name, or an empty one. The two image runs pass failures back as a
 * FileResult, which becomes a message and status 1.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/application.h"
#include "canvas/drawingExport.h"
#include "canvas/thumbnail.h"
#include "recovery/journalRecords.h"
#include "text/translation.h"

namespace {

using translation::fill;

// N_ only marks the text for the translators; the lookup happens where it is printed, through
// _(usage), because this array is set before translation::setUp has run.
const char usage[] = N_(
    "Usage: brenmo [FILE]\n"
    "       brenmo --export OUT FILE\n"
    "       brenmo --thumbnail SIZE FILE OUT\n"
    "Draws filled squares in the colors of a palette; FILE is a drawing (.cs) to open.\n"
    "Without a mouse, the arrow keys move the pointer (with Shift 16 steps), Space\n"
    "is the left button, and the Menu key or Shift+F10 the right one.\n"
    "\n"
    "  --export OUT FILE  write the drawing FILE as the image OUT and exit, with no\n"
    "                     window: OUT.png is the 512 x 512 canvas, pixel for pixel;\n"
    "                     OUT.svg has one rectangle per square\n"
    "  --thumbnail SIZE FILE OUT  write a preview of the drawing FILE as the PNG OUT,\n"
    "                     at most SIZE pixels wide and high, and exit (for file\n"
    "                     managers); a drawing too large to read in 5 seconds shows\n"
    "                     its first squares\n"
    "  --help             show this and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "The palette is colorBank.txt in the working folder, or else\n"
    "$XDG_CONFIG_HOME/brenmo/colorBank.txt (~/.config/brenmo/colorBank.txt).\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 wrong usage.\n"
    "See brenmo(1).\n");

// Returns the status for wrong usage, so that a caller can report and leave in one statement.
int usageError(const std::string& what)
{
    translation::printError("brenmo: " + what);
    std::fputs(translation::forTerminal(_(usage)).c_str(), stderr);
    return 2;
}

// File > Export without a window, a display or GL: the image is made on the
// CPU. Nothing is written unless the whole drawing was read.
int exportImage(const std::string& out, const std::string& drawing)
{
    SquareList squares;
    FileResult read = readDrawing(drawing, squares);
    if (!read.ok) {
        // A line above 0 places the fault inside the drawing; otherwise the reason concerns the
        // file as a whole and no line is named.
        if (read.line > 0)
            translation::printError("brenmo: " +
                                    fill(_("%s: line %s: %s"), {drawing, std::to_string(read.line), read.reason}));
        else
            translation::printError("brenmo: " + drawing + ": " + read.reason);
        return 1;
    }
    ColorBank colors(ColorBank::locate(), false);
    FileResult written = exportDrawing(out, imageKindOf(out), squares, colors, journalFolder());
    if (!written.ok) {
        translation::printError("brenmo: " + out + ": " + written.reason);
        return 1;
    }
    // A note does not make the run fail: the status stays 0.
    if (!written.note.empty()) // written, with something to know
        translation::printError("brenmo: " + out + ": " + written.note);
    return 0;
}

// A preview for file managers: no window, and never much longer than the
// time they allow.
int thumbnail(const std::string& sizeText, const std::string& drawing, const std::string& out)
{
    const double seconds = 5;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise refuse
    // a good size.
    errno = 0;
    long size = std::strtol(sizeText.c_str(), &end, 10);
    // The whole text must be a number: "128px" stops at the "p" and is refused. The upper bound
    // also keeps the cast to int below from losing anything.
    if (sizeText.empty() || *end != '\0' || errno != 0 || size < 1 || size > 100000)
        return usageError(fill(_("%s is no size in pixels"), {sizeText}));
    ColorBank colors(ColorBank::locate(), false);
    FileResult written = writeThumbnail(drawing, static_cast<int>(size), out, colors, seconds);
    if (!written.ok) {
        if (written.line > 0)
            translation::printError("brenmo: " + fill(_("%s: line %s: %s"),
                                                      {drawing, std::to_string(written.line), written.reason}));
        else
            translation::printError("brenmo: " + drawing + ": " + written.reason);
        return 1;
    }
    if (!written.note.empty())
        translation::printError("brenmo: " + drawing + ": " + written.note);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede the loop, whose messages already go through _().
    translation::setUp();
    std::string file;
    // Cleared by "--", after which a leading dash is part of a name: "brenmo -- --help" opens a
    // file called --help.
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(arg, "--help") == 0) {
            std::fputs(translation::forTerminal(_(usage)).c_str(), stdout);
            return 0;
        } else if (options && std::strcmp(arg, "--version") == 0) {
            std::printf("BrenmoV2 %s\n", BRENMO_VERSION);
            return 0;
        } else if (options && std::strcmp(arg, "--export") == 0) {
            // The count includes the option itself: "brenmo --export a.png b.cs" has argc 4 and i
            // 1, which gives 3. This also guarantees that argv[i + 2] exists.
            if (!file.empty() || argc - i != 3)
                return usageError(_("--export takes an image name and a drawing, and nothing else"));
            // Checked before the drawing is read, so a wrong image name counts as usage, status 2,
            // and not as a failed write.
            if (imageKindOf(argv[i + 1]) == ImageKind::none)
                return usageError(fill(_("cannot tell the image kind of %s: name it .png or .svg"), {argv[i + 1]}));
            return exportImage(argv[i + 1], argv[i + 2]);
        } else if (options && std::strcmp(arg, "--thumbnail") == 0) {
            if (!file.empty() || argc - i != 4)
                return usageError(_("--thumbnail takes a size, a drawing and an image name, and nothing else"));
            // The argument order differs from --export: here the drawing comes before the image.
            return thumbnail(argv[i + 1], argv[i + 2], argv[i + 3]);
        } else if ((options && arg[0] == '-' && arg[1] != '\0') || !file.empty()) {
            // A lone "-" is no option and passes as a file name.
            return usageError(fill(file.empty() ? _("unknown option %s") : _("one file at most, not also %s"), {arg}));
        } else {
            file = arg;
        }
    }
    Application application;
    return application.main(file);
}
