/*
 * Fills the palette from a text file and answers which color a stored index is drawn in.
 * Constructing a ColorBank runs init(), which reads the file into memory and hands the text to
 * read(), and read() appends each complete color to `colors`. What stopped the reading goes to
 * standard error, and the built-in colors step in only when `colors` is still empty. colorFor()
 * relies on that, as it takes the first or last color without checking that there is one.
 */
#include "files/colorBank.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <locale>
#include <sstream>
#include <utility>

#include "files/textFile.h"
#include "text/translation.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

// The same colors as the sample colorBank.txt shipped with the program.
const float builtInColors[][3] = {
    {0.95f, 0.33f, 0.31f}, // coral red
    {1.00f, 0.72f, 0.30f}, // amber
    {0.98f, 0.93f, 0.55f}, // butter yellow
    {0.47f, 0.80f, 0.47f}, // leaf green
    {0.36f, 0.74f, 0.87f}, // sky blue
    {0.43f, 0.48f, 0.87f}, // periwinkle
    {0.76f, 0.52f, 0.86f}, // lilac
    {0.96f, 0.96f, 0.96f}, // white
};

// A palette file is a few lines; anything this large is something else.
const std::size_t maxPaletteBytes = std::size_t(1) << 20;

// Skips whitespace, counting line breaks.
void skipSpace(std::istream& in, long long& line)
{
    // Peeked before it is taken, so the first byte of the next number stays in the stream and
    // `line` is the line that number stands on.
    for (int c = in.peek(); c != EOF && std::isspace(static_cast<char>(c), std::locale::classic()); c = in.peek()) {
        if (c == '\n')
            line++;
        in.get();
    }
}

// The token must be used up to its end: "0,5" gives 0 and leaves ",5", so it is refused. The range
// is not checked, so "1.5" and "-2" pass.
bool parseComponent(const std::string& token, float& value)
{
    std::istringstream in(token);
    in.imbue(std::locale::classic());
    return (in >> value) && in.peek() == EOF;
}

const char localFile[] = "colorBank.txt";

} // namespace

std::string ColorBank::locate()
{
    struct stat st;
    // lstat looks at the link itself, so a link that leads nowhere still counts as the palette to
    // read.
    if (lstat(localFile, &st) == 0)
        return localFile;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        config = std::string(home) + "/.config";
    std::string user = config + "/brenmo/colorBank.txt";
    // With neither variable an absolute path, `config` is empty and `user` would start at the root
    // folder.
    if (config.empty() || lstat(user.c_str(), &st) != 0)
        return localFile;
    translation::printError(localFile + std::string(": ") +
                            translation::fill(_("none in the working folder; using %s"), {user}));
    return user;
}

ColorBank::ColorBank(std::string fileName, bool listed) : fileName(std::move(fileName)), listed(listed)
{
    init();
}

void ColorBank::init()
{
    std::string text;
    FileResult file = readTextFile(fileName, maxPaletteBytes, _("1 MiB, more than any palette can be"), text);
    std::string problem = file.reason;
    if (file.ok) {
        std::istringstream f(text);
        f.imbue(std::locale::classic());
        problem = read(f);
    }
    // Asks for colors, not for success: a file damaged at its third color keeps the first two, and
    // only the problem is told.
    if (colors.empty()) {
        useBuiltInColors();
        translation::printError(
            fileName + ": " +
            translation::fill(_("%s; using the built-in palette"), {problem.empty() ? _("no colors") : problem}));
    } else if (!problem.empty()) {
        translation::printError(fileName + ": " + problem);
    }
    // Comes after the fallback, so the list shows the colors in use.
    if (listed)
        dump();
}

std::string ColorBank::read(std::istream& in)
{
    // A UTF-8 byte-order mark, as some editors write, is not part of the text.
    const std::string mark = "\xEF\xBB\xBF";
    std::istream::pos_type begin = in.tellg();
    std::string start(mark.size(), '\0');
    if (begin != std::istream::pos_type(-1) &&
        (!in.read(start.data(), static_cast<std::streamsize>(start.size())) || start != mark)) {
        // A text shorter than the mark sets the fail and end flags, which must go before the
        // stream can move back.
        in.clear();
        in.seekg(begin);
    }
    long long line = 1;
    for (;;) {
        VertexVector color;
        long long colorLine = line;
        for (int i = 0; i < 3; i++) {
            skipSpace(in, line);
            // A color may span lines: an incomplete one is reported where it began, a bad number
            // on its own line.
            if (i == 0)
                colorLine = line;
            std::string token;
            if (!(in >> token)) {
                if (i == 0)
                    return "";
                return translation::fill(ngettext("line %s: the last color has only %s number",
                                                  "line %s: the last color has only %s numbers", i),
                                         {std::to_string(colorLine), std::to_string(i)});
            }
            if (!parseComponent(token, color[i]))
                return translation::fill(_("line %s: \"%s\" is not a number"),
                                         {std::to_string(line), visibleToken(token)});
        }
        colors.push_back(color);
    }
}

void ColorBank::dump() const
{
    for (const VertexVector& color : colors)
        std::cout << color << "\n";
    std::cout.flush();
}

// With the eight built-in colors, -1 gives coral red and 8 gives white.
const VertexVector& ColorBank::colorFor(int index) const
{
    if (index < 0)
        return colors.front();
    if (index >= size())
        return colors.back();
    return colors[index];
}

void ColorBank::useBuiltInColors()
{
    for (const auto& c : builtInColors)
        colors.emplace_back(c[0], c[1], c[2]);
}
