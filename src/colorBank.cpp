/*
 * Loads a palette of RGB colors from a text file of whitespace-separated numbers, three to a
 * color, and answers lookups by index. Constructing a bank does the whole job: the file is parsed,
 * the built-in colors step in if no complete color came out of it, and the result is printed to
 * standard output. Lookups rely on that fallback, since they need at least one color to be
 * present.
 */
#include "colorBank.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <utility>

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

// Skips whitespace, counting line breaks.
void skipSpace(std::istream& in, int& line)
{
    // EOF is tested before the cast, which would turn it into an ordinary character value.
    for (int c = in.peek(); c != EOF && std::isspace(static_cast<char>(c), std::locale::classic()); c = in.peek()) {
        if (c == '\n')
            line++;
        in.get();
    }
}

// The whole token has to be a number: "0.5" passes, while "0.5x" reads 0.5 and fails on the x left
// over.
bool parseComponent(const std::string& token, float& value)
{
    std::istringstream in(token);
    in.imbue(std::locale::classic());
    return (in >> value) && in.peek() == EOF;
}

} // namespace

ColorBank::ColorBank(std::string fileName) : fileName(std::move(fileName))
{
    init();
}

void ColorBank::init()
{
    std::ifstream f(fileName);
    f.imbue(std::locale::classic());
    std::string problem = f.is_open() ? read(f) : std::strerror(errno);
    // An error after some complete colors keeps those colors and is only reported; the built-in
    // palette is for when there are none.
    if (colors.empty()) {
        useBuiltInColors();
        std::cerr << fileName << ": " << (problem.empty() ? "no colors" : problem)
                  << "; using the built-in palette\n";
    } else if (!problem.empty()) {
        std::cerr << fileName << ": " << problem << "\n";
    }
    dump();
}

std::string ColorBank::read(std::istream& in)
{
    int line = 1;
    for (;;) {
        VertexVector color;
        int colorLine = line;
        for (int i = 0; i < 3; i++) {
            skipSpace(in, line);
            if (i == 0)
                colorLine = line;
            std::string token;
            if (!(in >> token)) {
                if (i == 0)
                    return "";
                return "line " + std::to_string(colorLine) + ": the last color has only " +
                       std::to_string(i) + (i == 1 ? " number" : " numbers");
            }
            if (!parseComponent(token, color[i]))
                return "line " + std::to_string(line) + ": \"" + token + "\" is not a number";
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

// Out-of-range indexes are clamped: with 8 colors, -1 gives the first and 12 the last.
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
