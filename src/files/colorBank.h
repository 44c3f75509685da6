#pragma once

#include <istream>
#include <string>
#include <vector>

#include "model/vertexVector.h"

typedef std::vector<VertexVector> VectorOfColors;

// The palette, read once from a text file of "red green blue" triples.
// It is never empty: when the file gives no complete color, the built-in
// colors are used instead.
class ColorBank {
public:
    // `listed`: the palette is listed on standard output, as at start-up.
    explicit ColorBank(std::string fileName = locate(), bool listed = true);

    // The palette file to read: colorBank.txt in the working folder when
    // there is one there; otherwise $XDG_CONFIG_HOME/brenmo/colorBank.txt
    // (~/.config/brenmo/colorBank.txt) when that exists, which a line on
    // standard error then says; otherwise the
    // working folder's name, which then leads to the built-in colors.
    static std::string locate();

    void init();
    void dump() const; // lists the palette on standard output
    int size() const { return static_cast<int>(colors.size()); }
    VertexVector& operator[](int i) { return colors[i]; }

    // The color to draw a stored index in: out-of-range indexes are clamped
    // to the first or last color, so no index can read outside the palette.
    const VertexVector& colorFor(int index) const;

    // Appends the complete colors of `in`. Returns "" when the whole text was
    // read, otherwise what stopped it ("line 3: ...").
    std::string read(std::istream& in);

    VectorOfColors colors;

private:
    std::string fileName;
    bool listed;
    void useBuiltInColors();
};
