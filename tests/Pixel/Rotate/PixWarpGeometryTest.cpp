// Corners, orientation, clipping and span lists of the warp geometry. The span
// lists are pinned against a brute-force inside test on many random maps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Pixel/Rotate/PixMemory.h"
#include "Pixel/Rotate/PixWarpGeometry.h"

namespace {

// Runs PixWarpBuildSpans and hands its list back as a vector in which entry r belongs to row
// *firstRow + r. Only status 1 yields a list. For other statuses the vector is empty, so a caller
// has to look at *status before it uses *firstRow.
std::vector<PixSpan> BuildSpans(const double corners[8], i32 left, i32 top, i32 right, i32 bottom,
                                i32 orientation, i32* firstRow, i32* status) {
    PixSpan* spans = nullptr;
    i32 lastRow = 0;
    *status = PixWarpBuildSpans(corners, left, top, right, bottom, orientation, &spans, firstRow,
                                &lastRow);
    std::vector<PixSpan> out;
    if (*status == 1) {
        // Both row numbers are inclusive, hence the + 1: rows 0 to 2 make three spans.
        out.assign(spans, spans + (lastRow - *firstRow + 1));
        // With status 1 the caller owns the list, so it is released here, once the copy exists.
        PixFree(spans);
    }
    return out;
}

// The sign separates answers from refusals: 1 and 0 are the two turning directions of a convex
// quad, with y growing downwards, and a negative value tells why there is no orientation.
TEST(PixQuadOrientationTest, ClockwiseMirroredDegenerateAndNotConvex) {
    const double clockwise[8] = {0, 0, 3, 0, 3, 2, 0, 2};
    const double mirrored[8] = {3, 0, 0, 0, 0, 2, 3, 2};
    const double coincident[8] = {0, 0, 0, 0, 3, 2, 0, 2};
    // The clockwise rectangle with its second and third corners exchanged. Two edges cross, so the
    // turns at the corners have mixed signs.
    const double bowTie[8] = {0, 0, 3, 2, 3, 0, 0, 2};
    EXPECT_EQ(PixQuadOrientation(clockwise), 1);
    EXPECT_EQ(PixQuadOrientation(mirrored), 0);
    EXPECT_EQ(PixQuadOrientation(coincident), -5);
    EXPECT_EQ(PixQuadOrientation(bowTie), -4);
}

TEST(PixWarpAffineQuadTest, CornersInOrderAndRefusals) {
    // The map is x' = y + 2, y' = 3 - x. Corners are pixel centres, so a 4 x 3 region ends at (3,
    // 2), not at (4, 3): (0, 0) goes to (2, 3), (3, 0) to (2, 0), (3, 2) to (4, 0) and (0, 2) to
    // (4, 3).
    const PixAffineCoeffs rot90 = {{0, 1, 2, -1, 0, 3}};
    double q[8];
    ASSERT_EQ(PixWarpAffineQuad(PixRect{0, 0, 4, 3}, q, &rot90), PixStatus::Ok);
    const double expected[8] = {2, 3, 2, 0, 4, 0, 4, 3};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(q[k], expected[k]) << k;
    EXPECT_EQ(PixQuadOrientation(q), 1);

    // The identity cannot fail by itself, which leaves the rectangle as the only cause of the
    // three refusals below.
    const PixAffineCoeffs identity = {{1, 0, 0, 0, 1, 0}};
    EXPECT_EQ(PixWarpAffineQuad(PixRect{-1, 0, 4, 3}, q, &identity), PixStatus::BadSize);
    EXPECT_EQ(PixWarpAffineQuad(PixRect{0, 0, 0, 3}, q, &identity), PixStatus::BadSize);
    // One pixel wide: two pairs of coincident corners.
    EXPECT_EQ(PixWarpAffineQuad(PixRect{0, 0, 1, 3}, q, &identity), PixStatus::DegenerateMap);
    // The last column is 399999999, and 1e300 times that is about 4e308, above the largest double
    // of about 1.8e308. The determinant test alone would not describe this case, as the map itself
    // is far from singular.
    const PixAffineCoeffs huge = {{1e300, 0, 0, 0, 1e300, 0}};
    EXPECT_EQ(PixWarpAffineQuad(PixRect{0, 0, 400000000, 3}, q, &huge),
              PixStatus::DegenerateMap);  // corners overflow
}

TEST(PixClipPolygonToRectTest, InsideIsLeftExactlyAsItIsRepeatsIncluded) {
    PixPolygon poly = {{1, 1}, {1, 1}, {5, 1}, {5, 5}}, scratch;
    i32 count = 4;
    // The clipped points are read back from poly, the array they came in, and count is both input
    // and output.
    PixClipPolygonToRect(poly, scratch, &count, 0, 0, 10, 10);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(poly[1][0], 1);
    EXPECT_EQ(poly[1][1], 1);
    EXPECT_EQ(poly[3][0], 5);
}

TEST(PixClipPolygonToRectTest, OutsideEmptiesAndATouchingVertexIsKept) {
    PixPolygon left = {{-9, 1}, {-5, 1}, {-5, 4}, {-9, 4}}, scratch;
    i32 count = 4;
    PixClipPolygonToRect(left, scratch, &count, 0, 0, 10, 10);
    EXPECT_EQ(count, 0);

    // A diamond whose right tip (0, 5) lies on the rectangle's left side. The side belongs to the
    // rectangle, so the tip survives, and it comes out once although two edges meet there.
    PixPolygon touching = {{-4, 5}, {-2, 3}, {0, 5}, {-2, 7}};
    count = 4;
    PixClipPolygonToRect(touching, scratch, &count, 0, 0, 10, 10);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(touching[0][0], 0);
    EXPECT_EQ(touching[0][1], 5);

    // The same diamond taken through the span builder: a single remaining point still counts as
    // coverage, giving row 5 with the one-pixel span 0 to 0.
    const double corners[8] = {-4, 5, -2, 3, 0, 5, -2, 7};
    i32 first = 0, status = 0;
    const auto spans = BuildSpans(corners, 0, 0, 10, 10, 1, &first, &status);
    ASSERT_EQ(status, 1);
    EXPECT_EQ(first, 5);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].xStart, 0);
    EXPECT_EQ(spans[0].xEnd, 0);
}

TEST(PixClipPolygonTest, OnePassCrossesAndKeepsTheLine) {
    // A square from y = -2 to y = 2 against top = 0: the crossings lie on y = 0.
    double in[9][2] = {{0, -2}, {4, -2}, {4, 2}, {0, 2}}, out[9][2];
    i32 count = 4;
    // The fourth argument is the polygon's extreme on the side being clipped, here its smallest y
    // of -2, and the last one is the line to clip against.
    PixClipPolygonTop(in, out, &count, -2, 0);
    ASSERT_EQ(count, 4);
    // The order follows the edges. The first lies wholly above the line and gives nothing, the
    // second enters at (4, 0) and ends at (4, 2), the third adds (0, 2), and the closing edge
    // leaves at (0, 0).
    const double expected[4][2] = {{4, 0}, {4, 2}, {0, 2}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i][0], expected[i][0]) << i;
        EXPECT_EQ(out[i][1], expected[i][1]) << i;
    }
    // The extreme already on the kept side: a plain copy, even of repeats.
    double same[9][2] = {{0, 1}, {0, 1}, {3, 4}};
    count = 3;
    // The smallest x equals the line, and a point on the line is on the kept side.
    PixClipPolygonLeft(same, out, &count, 0, 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out[1][1], 1);
}

// One worked quad with its spans, listed from firstRow downwards. The orientation is passed on as
// written and not computed, so it has to agree with the corners: 1 for clockwise, 0 for mirrored.
struct SpanCase {
    const char* name;
    double corners[8];
    i32 orientation;
    i32 firstRow;
    std::vector<PixSpan> spans;
};

TEST(PixWarpBuildSpansTest, WorkedExamples) {
    const SpanCase cases[] = {
        {"identity", {0, 0, 3, 0, 3, 2, 0, 2}, 1, 0, {{0, 3}, {0, 3}, {0, 3}}},
        {"mirror", {3, 0, 0, 0, 0, 2, 3, 2}, 0, 0, {{0, 3}, {0, 3}, {0, 3}}},
        {"quarter turn", {2, 3, 2, 0, 4, 0, 4, 3}, 1, 0, {{2, 4}, {2, 4}, {2, 4}, {2, 4}}},
        // Boundaries within 1e-14 beyond a pixel centre take it in; farther ones do not.
        {"snap in",
         {3.000000000000001, 0, 7.999999999999999, 0, 7.999999999999999, 1, 3.000000000000001, 1},
         1,
         0,
         {{3, 8}, {3, 8}}},
        {"no snap",
         {3.0000000000001, 0, 7.9999999999999, 0, 7.9999999999999, 1, 3.0000000000001, 1},
         1,
         0,
         {{4, 7}, {4, 7}}},
    };
    // The rectangle 0 to 10 is inclusive and contains all the quads, so the spans show rounding
    // alone and no clipping. An edge at 3.000000000000001 is 1e-15 past column 3 and still takes
    // it, while one at 3.0000000000001 is 1e-13 past it and starts at 4.
    for (const auto& c : cases) {
        i32 first = -1, status = 0;
        const auto spans = BuildSpans(c.corners, 0, 0, 10, 10, c.orientation, &first, &status);
        ASSERT_EQ(status, 1) << c.name;
        EXPECT_EQ(first, c.firstRow) << c.name;
        ASSERT_EQ(spans.size(), c.spans.size()) << c.name;
        for (std::size_t r = 0; r < spans.size(); ++r) {
            EXPECT_EQ(spans[r].xStart, c.spans[r].xStart) << c.name << " row " << r;
            EXPECT_EQ(spans[r].xEnd, c.spans[r].xEnd) << c.name << " row " << r;
        }
    }
}

TEST(PixWarpBuildSpansTest, ARegionClippedToAWholeRowCoversItBetweenTheFirstTwoVertices) {
    // The quad ends on row 2, the rectangle's top: what is left is the segment from
    // (6, 2) to (1, 2).
    const double corners[8] = {1, -3, 6, -3, 6, 2, 1, 2};
    PixSpan* spans = nullptr;
    i32 first = 0, last = 0;
    ASSERT_EQ(PixWarpBuildSpans(corners, 0, 2, 10, 10, 1, &spans, &first, &last), 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 2);
    // The right end (6, 2) comes first in the clipped outline, yet the span still runs from left
    // to right.
    EXPECT_EQ(spans[0].xStart, 1);
    EXPECT_EQ(spans[0].xEnd, 6);
    PixFree(spans);
}

// Status 0 is a normal answer, not an error, and comes without a list: BuildSpans frees nothing
// for it. The three quads reach it in different ways, by lying outside, by missing the rows and by
// missing the columns.
TEST(PixWarpBuildSpansTest, NothingCovered) {
    i32 first = 0, status = 0;
    const double leftOfRect[8] = {-9, 1, -5, 1, -5, 4, -9, 4};
    BuildSpans(leftOfRect, 0, 0, 10, 10, 1, &first, &status);
    EXPECT_EQ(status, 0);
    // All on one row that is not a whole number.
    const double flat[8] = {0, 2.5, 4, 2.5, 4, 2.5, 0, 2.5};
    BuildSpans(flat, 0, 0, 10, 10, 1, &first, &status);
    EXPECT_EQ(status, 0);
    // Between two columns: rows, but no whole column.
    const double thin[8] = {2.2, 0, 2.8, 0, 2.8, 5, 2.2, 5};
    BuildSpans(thin, 0, 0, 10, 10, 1, &first, &status);
    EXPECT_EQ(status, 0);
}

// The source position of a destination pixel centre, from the forward map, in
// extended precision.
struct Inverse {
    // Laid out as in PixAffineCoeffs: a[0] to a[2] give u, a[3] to a[5] give v.
    long double a[6];
    // Needs a map with a determinant other than zero. For x' = y + 2, y' = 3 - x the determinant
    // is 1 and the result is u = 3 - y, v = x - 2, which takes (2, 3) back to (0, 0).
    explicit Inverse(const PixAffineCoeffs& f) {
        // Copied to long double first, so that the products below are not formed in double.
        const long double c0 = f.c[0], c1 = f.c[1], c2 = f.c[2], c3 = f.c[3], c4 = f.c[4],
                          c5 = f.c[5];
        const long double d = c0 * c4 - c1 * c3;
        a[0] = c4 / d;
        a[1] = -c1 / d;
        a[3] = -c3 / d;
        a[4] = c0 / d;
        // The shifts come last because they are built from the four coefficients above.
        a[2] = -(a[0] * c2 + a[1] * c5);
        a[5] = -(a[3] * c2 + a[4] * c5);
    }
    void Map(long double x, long double y, long double* u, long double* v) const {
        *u = a[0] * x + a[1] * y + a[2];
        *v = a[3] * x + a[4] * y + a[5];
    }
};

// A random map that keeps the region non-degenerate: rotation, scales, shear,
// sometimes a mirror, and a shift.
PixAffineCoeffs RandomMap(std::mt19937& gen) {
    // Rotation and shear leave the determinant alone, so its size is sx * sy, at least 0.09: no
    // drawn map comes near to singular.
    std::uniform_real_distribution<double> angle(0, 6.283185307179586), scale(0.3, 3.0),
        shear(-0.8, 0.8), shift(-20, 60);
    const double t = angle(gen), sx = scale(gen), sy = scale(gen), h = shear(gen);
    const double m = gen() % 4 == 0 ? -1.0 : 1.0;
    // [cos t  sin t; -sin t  cos t] * [sx  h; 0  sy] * diag(m, 1)
    const double ct = std::cos(t), st = std::sin(t);
    PixAffineCoeffs c;
    c.c[0] = (ct * sx) * m;
    c.c[1] = ct * h + st * sy;
    c.c[3] = (-st * sx) * m;
    c.c[4] = -st * h + ct * sy;
    c.c[2] = shift(gen);
    c.c[5] = shift(gen);
    // Whole and half shifts put pixel centres on the edges now and then.
    if (gen() % 3 == 0) {
        // Rounds to the nearest multiple of 0.5, for example 7.3 to 14.6, 15 and then 7.5.
        c.c[2] = std::round(c.c[2] * 2) / 2;
        c.c[5] = std::round(c.c[5] * 2) / 2;
    }
    return c;
}

TEST(PixWarpBuildSpansTest, SpansMatchABruteForceInsideTestOnRandomMaps) {
    // A fixed seed makes a failing iteration repeatable. The engine's sequence is set by the
    // standard but that of the distributions is not, so another standard library may draw other
    // maps.
    std::mt19937 gen(20240611);
    int checkedMaps = 0, rotatedMaps = 0;
    for (int iteration = 0; iteration < 4000; ++iteration) {
        PixAffineCoeffs map;
        if (iteration % 4 == 0) {
            // A plain rotation by a random angle, the road of PixRotate.
            const double t = std::uniform_real_distribution<double>(0, 6.28)(gen);
            map = {{std::cos(t), std::sin(t), double(gen() % 40), -std::sin(t), std::cos(t),
                    double(gen() % 40)}};
            ++rotatedMaps;
        } else {
            map = RandomMap(gen);
        }
        const i32 sx0 = gen() % 6, sy0 = gen() % 6;
        // At least 2 each way, as a region one pixel wide or high has coincident corners and would
        // be refused.
        const i32 w = 2 + gen() % 20, h = 2 + gen() % 20;
        const i32 left = gen() % 30, top = gen() % 30;
        // Rectangles of one row or one column now and then.
        const i32 rw = gen() % 5 == 0 ? 1 : 1 + gen() % 50;
        const i32 rh = gen() % 5 == 0 ? 1 : 1 + gen() % 50;
        const i32 right = left + rw - 1, bottom = top + rh - 1;

        double corners[8];
        // A refused map has no corners to test and is passed over; the count after the loop limits
        // how often that may happen.
        if (PixWarpAffineQuad(PixRect{sx0, sy0, w, h}, corners, &map) != PixStatus::Ok) continue;
        const i32 orientation = PixQuadOrientation(corners);
        i32 first = 0, status = 0;
        const auto spans =
            BuildSpans(corners, left, top, right, bottom, orientation, &first, &status);
        ++checkedMaps;

        const Inverse inv(map);
        // Pixels within 1e-9 of a source edge are judged neither in nor out, because there
        // rounding and the snapping to pixel centres decide.
        const long double eps = 1e-9L;
        for (i32 y = top; y <= bottom; ++y) {
            for (i32 x = left; x <= right; ++x) {
                long double u, v;
                inv.Map(x, y, &u, &v);
                const bool surelyIn = u >= sx0 + eps && u <= sx0 + w - 1 - eps && v >= sy0 + eps &&
                                      v <= sy0 + h - 1 - eps;
                const bool surelyOut = u < sx0 - eps || u > sx0 + w - 1 + eps || v < sy0 - eps ||
                                       v > sy0 + h - 1 + eps;
                bool inSpan = false;
                // With another status than 1, or on a row outside the list, the pixel counts as
                // not covered, so a list wrongly reported as empty fails the check for inner
                // pixels.
                if (status == 1 && y >= first && y < first + i32(spans.size())) {
                    const PixSpan s = spans[y - first];
                    inSpan = x >= s.xStart && x <= s.xEnd;
                }
                if (surelyIn) {
                    ASSERT_TRUE(inSpan) << "iteration " << iteration << ": pixel (" << x << ", "
                                        << y << ") inside the mapped region is missing";
                }
                if (surelyOut) {
                    ASSERT_FALSE(inSpan) << "iteration " << iteration << ": pixel (" << x << ", "
                                         << y << ") outside the mapped region is covered";
                }
            }
        }
        // No span reaches outside the rectangle.
        for (const PixSpan& s : spans) {
            // A row without a covered column has its start after its end, and the values of such a
            // span are not held to the rectangle.
            if (s.xStart > s.xEnd) continue;
            ASSERT_GE(s.xStart, left) << iteration;
            ASSERT_LE(s.xEnd, right) << iteration;
        }
    }
    // At most 499 of the 4000 maps may be passed over, so the test cannot succeed by checking next
    // to nothing.
    EXPECT_GT(checkedMaps, 3500);
    EXPECT_GT(rotatedMaps, 900);
}

}  // namespace
