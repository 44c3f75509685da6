/*
 * Checks a four-component vector: its arithmetic and geometry work on the first three components
 * and leave the fourth as it was, and its text form is fixed to the character. Text is written in
 * two ways, through a stream and straight into a string, and the last test holds the second to the
 * output of the first. The tests share no state, and the helpers build a fresh vector on each
 * call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

#include "model/vertexVector.h"

namespace {

// EXPECT_FLOAT_EQ allows a few units in the last place, so 3 / 5 may differ from 0.6f by rounding.
// It also takes -0 and 0 as equal, so the sign of a zero is not checked here.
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
    // The fourth component of d is 40, so a sum that took it in would show 44 here instead of 4.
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
    v.normalise();
    expectVector(v, 0.6f, 0, 0.8f, 7);
    // A vector of length zero has no direction, and dividing by its length would give NaN. It has
    // to stay as it is.
    VertexVector zero(0, 0, 0, 7);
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
    // These three points lie on one line: the edges (1, 1, 0) and (2, 2, 0) have a zero cross
    // product, so the normal is zero and not NaN.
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
    // Tabs, line ends and runs of spaces all separate numbers. With a count of 3 the "7" stays in
    // the stream for the next read, and w keeps its 9.
    v.aGetFile(in, 3);
    expectVector(v, 1.5f, -2, 0.5f, 9);
    v.aGetFile(in, 3); // only "7" is left
    expectVector(v, 7, -2, 0.5f, 9);
}

} // namespace

namespace {

std::string throughStream(float value)
{
    std::ostringstream f;
    // The classic locale keeps the decimal point a dot and adds no digit grouping, whatever the
    // global locale is.
    f.imbue(std::locale::classic());
    VertexVector(value, -value).aWriteFile(f, 2);
    return f.str();
}

std::string appended(float value)
{
    std::string text;
    VertexVector(value, -value).appendText(text, 2);
    return text;
}

} // namespace

TEST(VertexVector, TextWithoutAStreamIsByteForByteTheStreams)
{
    // Many of these lie where six significant digits change the notation: 1e-4 is written as
    // 0.0001 but 1e-5 as 1e-05, and 999999.5 rounds up to 1e+06.
    const float awkward[] = {0.0f, -0.0f, 1.0f, -256.0f, 255.0f, 12.5f, 0.1f, 1e-5f, 1e-4f, 9.999995e-5f,
                             123456.0f, 999999.0f, 999999.5f, 1000000.0f, 1234567.0f, 9.9999999e5f,
                             1e38f, 3.4028235e38f, 1.17549435e-38f, 1e-45f, 0.30000001f, 2.5e-7f,
                             std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min()};
    for (float value : awkward)
        EXPECT_EQ(appended(value), throughStream(value)) << value;

    // Every kind of float, from its bits.
    std::mt19937 random(20261216);
    int differing = 0;
    for (int i = 0; i < 3000000; i++) {
        uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // The count goes up at each mismatch, but only the first four are reported, so a broken
        // conversion does not print millions of lines.
        if (appended(value) != throughStream(value) && ++differing < 5)
            ADD_FAILURE() << std::hex << bits << ": " << appended(value) << " vs " << throughStream(value);
    }
    EXPECT_EQ(differing, 0);
}

