/*
 * Checks the arithmetic, geometry and text form of VertexVector, and the sides a Square gives from
 * its two corners. Most vector checks go through expectVector, which looks at all four components,
 * so they also catch a change to the fourth. Within a test the steps build on each other, each
 * starting from the values the last one left.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "square.h"
#include "vertexVector.h"

namespace {

// Allows the few units of rounding that EXPECT_FLOAT_EQ does, which results such as 0.6 need.
void expectVector(const VertexVector& v, float x, float y, float z, float w)
{
    EXPECT_FLOAT_EQ(v[0], x);
    EXPECT_FLOAT_EQ(v[1], y);
    EXPECT_FLOAT_EQ(v[2], z);
    EXPECT_FLOAT_EQ(v[3], w);
}

TEST(VertexVector, ArithmeticLeavesTheFourthComponentAlone)
{
    VertexVector v(1, 2, 3, 4);
    VertexVector d(10, 20, 30, 40);
    v += d;
    expectVector(v, 11, 22, 33, 4);
    v -= d;
    expectVector(v, 1, 2, 3, 4);
    v *= 2;
    expectVector(v, 2, 4, 6, 4);
    v /= 4;
    expectVector(v, 0.5f, 1, 1.5f, 4);
}

TEST(VertexVector, MagnitudeAndNormaliseIgnoreW)
{
    EXPECT_FLOAT_EQ(VertexVector(3, 4, 0, 9).magnitude(), 5);
    VertexVector v(3, 0, 4, 7);
    // The length of (3, 0, 4) is 5, giving 3/5 and 4/5; the 7 takes no part.
    v.normalise();
    expectVector(v, 0.6f, 0, 0.8f, 7);
    VertexVector zero(0, 0, 0, 7);
    // A vector of no length stays as it is, where dividing by its length would give NaN.
    zero.normalise();
    expectVector(zero, 0, 0, 0, 7);
}

TEST(VertexVector, CrossAndNormal)
{
    VertexVector c(9, 9, 9, 5);
    c.cross(VertexVector(1, 0, 0), VertexVector(0, 1, 0));
    expectVector(c, 0, 0, 1, 5);

    VertexVector n;
    n.normal(VertexVector(0, 0, 0), VertexVector(1, 0, 0), VertexVector(0, 1, 0));
    expectVector(n, 0, 0, 1, 0);
    // The three points lie on one line, so they have no normal and the result is zero.
    n.normal(VertexVector(0, 0, 0), VertexVector(1, 1, 0), VertexVector(2, 2, 0));
    expectVector(n, 0, 0, 0, 0);
}

TEST(VertexVector, WritesTheExactText)
{
    struct Case {
        VertexVector v;
        int n;
        const char* text;
    } cases[] = {
        {{-100, -50}, 2, "-100 -50 \n"},
        {{1, 0.25f, 0}, 3, "1 0.25 0 \n"},
        {{1, 2}, 0, "\n"},
        {{12.5f, 1234567.f}, 2, "12.5 1.23457e+06 \n"},
        {{0.00001f, -256}, 2, "1e-05 -256 \n"},
    };
    // Numbers have six significant digits, so 1234567 becomes 1.23457e+06; a count of 0 still ends
    // the line.
    for (const Case& c : cases) {
        std::ostringstream out;
        c.v.aWriteFile(out, c.n);
        EXPECT_EQ(out.str(), c.text);
    }
    std::ostringstream labelled;
    labelled << VertexVector(1, 0.5f, 0, 0);
    EXPECT_EQ(labelled.str(), "x = 1 y = 0.5 z = 0 w = 0 ");
}

TEST(VertexVector, ReadsWhatItCanAndKeepsTheRest)
{
    std::istringstream in("  1.5\t-2\n 0.5e0 7");
    VertexVector v(9, 9, 9, 9);
    v.aGetFile(in, 3);
    expectVector(v, 1.5f, -2, 0.5f, 9);
    v.aGetFile(in, 3); // only "7" is left
    expectVector(v, 7, -2, 0.5f, 9);
}

TEST(Square, CornersInAnyOrder)
{
    Square s;
    s.topLeft = VertexVector(50, 50);
    s.bottomRight = VertexVector(-20, -70);
    // Sides come from the corner they are named after, unsorted: left may exceed right.
    EXPECT_EQ(s.top(), 50);
    EXPECT_EQ(s.bottom(), -70);
    EXPECT_EQ(s.left(), 50);
    EXPECT_EQ(s.right(), -20);
}

} // namespace
