#pragma once

#include <istream>
#include <ostream>
#include <string>

// Four floats: a point in world coordinates (x, y; z = w = 0) or a color
// (red, green, blue in 0..1; w = 0). The arithmetic touches x, y and z only.
class VertexVector {
public:
    VertexVector(float x = 0, float y = 0, float z = 0, float w = 0);

    VertexVector& operator+=(const VertexVector& v);
    VertexVector& operator-=(const VertexVector& v);
    VertexVector& operator*=(float b);
    VertexVector& operator/=(float b); // no guard against zero

    float& operator[](int i) { return arr[i]; }
    float operator[](int i) const { return arr[i]; }
    const float* getfv() const { return arr; }

    float magnitude() const;
    void normalise(); // a zero vector is left as it is
    void cross(const VertexVector& a, const VertexVector& b);
    void normal(const VertexVector& a, const VertexVector& b, const VertexVector& c);

    // Reads n floats into the first n components; a read that fails leaves
    // its component as it was.
    void aGetFile(std::istream& f, int n);
    // Writes the first n components, each followed by a space, then "\n".
    void aWriteFile(std::ostream& f, int n) const;
    // Appends to `out` the bytes that aWriteFile writes to a stream with its
    // default format in the classic locale, without the stream's cost.
    void appendText(std::string& out, int n) const;

protected:
    float arr[4];
};

// The labelled form of the palette listing: "x = 1 y = 0.5 z = 0 w = 0 ".
std::ostream& operator<<(std::ostream& stm, const VertexVector& v);
