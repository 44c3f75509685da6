/*
 * Does in-place arithmetic and text input and output on a small float vector. The operators, cross
 * product and length use the first three components and leave the fourth alone, while the text
 * methods take a count and can reach it. Finding a normal chains subtraction, the cross product
 * and scaling to length one.
 */
#include "model/vertexVector.h"

#include <charconv>
#include <cmath>

VertexVector::VertexVector(float x, float y, float z, float w) : arr{x, y, z, w} {}

VertexVector& VertexVector::operator+=(const VertexVector& v)
{
    for (int i = 0; i < 3; i++)
        arr[i] += v.arr[i];
    return *this;
}

VertexVector& VertexVector::operator-=(const VertexVector& v)
{
    for (int i = 0; i < 3; i++)
        arr[i] -= v.arr[i];
    return *this;
}

VertexVector& VertexVector::operator*=(float b)
{
    for (int i = 0; i < 3; i++)
        arr[i] *= b;
    return *this;
}

VertexVector& VertexVector::operator/=(float b)
{
    for (int i = 0; i < 3; i++)
        arr[i] /= b;
    return *this;
}

float VertexVector::magnitude() const
{
    // Squares are summed in double: a component of 1e30 squares to 1e60, which a float cannot
    // hold.
    double x = arr[0], y = arr[1], z = arr[2];
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

void VertexVector::normalise()
{
    float s = magnitude();
    if (s == 0)
        return;
    *this /= s;
}

void VertexVector::cross(const VertexVector& a, const VertexVector& b)
{
    // The target must be neither a nor b, since arr[0] is overwritten before the later lines read
    // that component from them.
    arr[0] = a.arr[1] * b.arr[2] - b.arr[1] * a.arr[2];
    arr[1] = a.arr[2] * b.arr[0] - b.arr[2] * a.arr[0];
    arr[2] = a.arr[0] * b.arr[1] - b.arr[0] * a.arr[1];
}

void VertexVector::normal(const VertexVector& a, const VertexVector& b, const VertexVector& c)
{
    // Working on copies lets the target be one of the three points. Points (0,0,0), (1,0,0) and
    // (0,1,0) give (0,0,1).
    VertexVector t1 = b, t2 = c;
    t1 -= a;
    t2 -= a;
    cross(t1, t2);
    normalise();
}

void VertexVector::aGetFile(std::istream& f, int n)
{
    // A failed extraction can store zero in its target, so it goes through a local first.
    for (int i = 0; i < n; i++) {
        float value;
        if (f >> value)
            arr[i] = value;
    }
}

void VertexVector::aWriteFile(std::ostream& f, int n) const
{
    for (int i = 0; i < n; i++)
        f << arr[i] << " ";
    f << "\n";
}

void VertexVector::appendText(std::string& out, int n) const
{
    // A stream's default for floats is "%g": six significant digits.
    char buffer[32];
    for (int i = 0; i < n; i++) {
        char* end = std::to_chars(buffer, buffer + sizeof buffer, arr[i], std::chars_format::general, 6).ptr;
        out.append(buffer, end);
        out += ' ';
    }
    out += '\n';
}

std::ostream& operator<<(std::ostream& stm, const VertexVector& v)
{
    stm << "x = " << v[0] << " " << "y = " << v[1] << " " << "z = " << v[2] << " "
        << "w = " << v[3] << " ";
    return stm;
}
