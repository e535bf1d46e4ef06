#include "PixWarpGeometry.h"

#include <cmath>

#include "PixMemory.h"

namespace {

i32 FloorToInt(double v) { return PixTruncToInt(std::floor(v)); }
i32 CeilToInt(double v) { return PixTruncToInt(std::ceil(v)); }

struct Box {
    double minX, maxX, minY, maxY;
};

Box BoundingBox(const double poly[][2], i32 count) {
    Box b{poly[0][0], poly[0][0], poly[0][1], poly[0][1]};
    for (i32 i = 1; i < count; ++i) {
        b.minX = std::fmin(b.minX, poly[i][0]);
        b.maxX = std::fmax(b.maxX, poly[i][0]);
        b.minY = std::fmin(b.minY, poly[i][1]);
        b.maxY = std::fmax(b.maxY, poly[i][1]);
    }
    return b;
}

void CopyVertices(const double in[][2], double out[][2], i32 count) {
    for (i32 i = 0; i < count; ++i) {
        out[i][0] = in[i][0];
        out[i][1] = in[i][1];
    }
}

// One clipping pass against the line coordinate[axis] == bound, keeping the side
// above it (keepAbove) or below it. A vertex is strictly inside when it lies on the
// kept side off the line, strictly outside when it lies on the other side.
template <int axis, bool keepAbove>
void ClipPass(double in[][2], double out[][2], i32* count, double extreme, i32 boundInt) {
    const double bound = boundInt;
    i32 n = *count;
    if (keepAbove ? extreme >= bound : extreme <= bound) {
        CopyVertices(in, out, n > 0 ? n : 0);
        return;
    }
    if (n <= 0) {
        *count = 0;
        return;
    }
    // The buffers hold kPixPolyCapacity vertices and the pass needs one slot for
    // the closing copy; a convex input never comes near the limit.
    if (n > kPixPolyCapacity - 1) n = kPixPolyCapacity - 1;
    in[n][0] = in[0][0];
    in[n][1] = in[0][1];
    constexpr int other = 1 - axis;
    auto strictlyIn = [&](double v) { return keepAbove ? v > bound : v < bound; };
    auto strictlyOut = [&](double v) { return keepAbove ? v < bound : v > bound; };
    i32 emitted = 0;
    auto emit = [&](double a, double b) {
        if (emitted >= kPixPolyCapacity - 1) return;
        out[emitted][axis] = a;
        out[emitted][other] = b;
        ++emitted;
    };
    auto emitCrossing = [&](const double* p, const double* c) {
        emit(bound, ((bound - p[axis]) * (c[other] - p[other])) / (c[axis] - p[axis]) + p[other]);
    };
    for (i32 j = 0; j < n; ++j) {
        const double* p = in[j];
        const double* c = in[j + 1];
        if (!strictlyIn(p[axis]) && strictlyOut(c[axis])) continue;
        if (c[axis] == bound) {
            emit(c[axis], c[other]);
        } else if (strictlyOut(p[axis]) && strictlyIn(c[axis])) {
            emitCrossing(p, c);
            emit(c[axis], c[other]);
        } else if (strictlyIn(p[axis]) && strictlyOut(c[axis])) {
            emitCrossing(p, c);
        } else {
            emit(c[axis], c[other]);
        }
    }
    *count = emitted;
}

// A chain of edges of the span walk, leaving the top vertex in one direction.
struct Chain {
    i32 start;
    i32 end;
    i32 dir;
};

}  // namespace

void PixAffineCorners(const PixAffineCoeffs* coeffs, i32 xLeft, i32 yTop, i32 xRight, i32 yBottom,
                      double corners[8]) {
    const double* c = coeffs->c;
    const double xs[4] = {double(xLeft), double(xRight), double(xRight), double(xLeft)};
    const double ys[4] = {double(yTop), double(yTop), double(yBottom), double(yBottom)};
    for (int k = 0; k < 4; ++k) {
        corners[2 * k] = (c[0] * xs[k] + c[1] * ys[k]) + c[2];
        corners[2 * k + 1] = (c[3] * xs[k] + c[4] * ys[k]) + c[5];
    }
}

PixStatus PixWarpAffineQuad(PixRect roi, double corners[8], const PixAffineCoeffs* coeffs) {
    if (roi.x < 0 || roi.y < 0 || roi.width < 1 || roi.height < 1) return PixStatus::BadSize;
    const i32 right = static_cast<i32>(static_cast<i64>(roi.x) + roi.width - 1);
    const i32 bottom = static_cast<i32>(static_cast<i64>(roi.y) + roi.height - 1);
    PixAffineCorners(coeffs, roi.x, roi.y, right, bottom, corners);
    for (int k = 0; k < 8; ++k)
        if (!std::isfinite(corners[k])) return PixStatus::DegenerateMap;
    const i32 orientation = PixQuadOrientation(corners);
    if (orientation == -4 || orientation == -5) return PixStatus::DegenerateMap;
    return PixStatus::Ok;
}

i32 PixQuadOrientation(const double corners[8]) {
    auto px = [&](int k) { return corners[2 * (k & 3)]; };
    auto py = [&](int k) { return corners[2 * (k & 3) + 1]; };
    // Turn at corner k: (P[k] - P[k-1]) x (P[k+1] - P[k]).
    double turn[4];
    for (int k = 0; k < 4; ++k) {
        const double ux = px(k) - px(k + 3), uy = py(k) - py(k + 3);
        const double vx = px(k + 1) - px(k), vy = py(k + 1) - py(k);
        turn[k] = ux * vy - uy * vx;
    }
    for (double t : turn)
        if (t == 0.0) return -5;
    const bool positive = turn[0] > 0.0;
    for (double t : turn)
        if ((t > 0.0) != positive) return -4;
    return positive ? 1 : 0;
}

void PixClipPolygonTop(double in[][2], double out[][2], i32* count, double minY, i32 top) {
    ClipPass<1, true>(in, out, count, minY, top);
}
void PixClipPolygonBottom(double in[][2], double out[][2], i32* count, double maxY, i32 bottom) {
    ClipPass<1, false>(in, out, count, maxY, bottom);
}
void PixClipPolygonLeft(double in[][2], double out[][2], i32* count, double minX, i32 left) {
    ClipPass<0, true>(in, out, count, minX, left);
}
void PixClipPolygonRight(double in[][2], double out[][2], i32* count, double maxX, i32 right) {
    ClipPass<0, false>(in, out, count, maxX, right);
}

void PixClipPolygonToRect(PixPolygon poly, PixPolygon scratch, i32* count, i32 left, i32 top,
                          i32 right, i32 bottom) {
    if (*count <= 0) {
        *count = 0;
        return;
    }
    if (*count > kPixPolyCapacity - 1) *count = kPixPolyCapacity - 1;
    const Box b = BoundingBox(poly, *count);
    if (top > b.maxY || b.minY > bottom || left > b.maxX || b.minX > right) {
        *count = 0;
        return;
    }
    if (b.minY >= top && b.maxY <= bottom && b.minX >= left && b.maxX <= right) {
        // Inside: left exactly as it is (no repeat removal either).
        CopyVertices(poly, scratch, *count);
        return;
    }
    PixClipPolygonTop(poly, scratch, count, b.minY, top);
    PixClipPolygonBottom(scratch, poly, count, b.maxY, bottom);
    PixClipPolygonLeft(poly, scratch, count, b.minX, left);
    PixClipPolygonRight(scratch, poly, count, b.maxX, right);
    if (*count < 2) return;
    i32 n = *count;
    for (i32 i = 1; i < n;) {
        if (poly[i][0] == poly[i - 1][0] && poly[i][1] == poly[i - 1][1]) {
            for (i32 k = i; k + 1 < n; ++k) {
                poly[k][0] = poly[k + 1][0];
                poly[k][1] = poly[k + 1][1];
            }
            --n;
        } else {
            ++i;
        }
    }
    *count = n;
}

void PixPolygonSpans(const double poly[][2], i32 count, i32 orientation, PixSpan* spans) {
    if (count < 1) return;
    if (count > kPixPolyCapacity) count = kPixPolyCapacity;
    const Box box = BoundingBox(poly, count);
    // The table holds one entry per row of the bounding box (as PixWarpBuildSpans
    // allocates it); nothing is written outside it.
    const i64 yTop = CeilToInt(box.minY);
    const i64 rows = static_cast<i64>(FloorToInt(box.maxY)) - yTop + 1;
    if (rows < 1) return;
    for (i64 r = 0; r < rows; ++r) spans[r] = PixSpan{0, -1};

    i32 s = 0;
    for (i32 i = 1; i < count; ++i)
        if (poly[i][1] < poly[s][1]) s = i;
    if (count == 1) {
        spans[0] = PixSpan{FloorToInt(poly[0][0]), FloorToInt(poly[0][0])};
        return;
    }
    spans[0] = PixSpan{CeilToInt(std::fmin(poly[0][0], poly[1][0])),
                       FloorToInt(std::fmax(poly[0][0], poly[1][0]))};

    auto y = [&](i32 v) { return poly[v][1]; };
    // Chain a runs toward lower vertex numbers, chain b toward higher ones; with
    // orientation 1 (clockwise as displayed) a bounds each row on the left.
    Chain a{s, s, -1}, b{s, s, +1};
    // Moves a chain to its next edge, passing over horizontal edges. Returns false
    // when, passing over a horizontal edge, it reaches the other chain's end:
    // then the whole polygon has been scanned.
    auto advance = [&](Chain& ch, const Chain& other) {
        for (i32 guard = 0; guard <= count; ++guard) {
            ch.start = ch.end;
            ch.end = (ch.end + ch.dir + count) % count;
            if (y(ch.end) != y(ch.start)) return true;
            if (ch.end == other.end) return false;
        }
        return false;
    };
    auto xOn = [&](const Chain& ch, double row) {
        const double xs = poly[ch.start][0], ys = poly[ch.start][1];
        const double xe = poly[ch.end][0], ye = poly[ch.end][1];
        return (row - ys) * ((xe - xs) / (ye - ys)) + xs;
    };

    i64 next = yTop;
    // Every pass moves at least one chain by one vertex, and the chains meet
    // after count moves between them; the bound only guards against the
    // unexpected.
    for (i32 pass = 0; pass < 2 * count + 2; ++pass) {
        const double aEndBefore = y(a.end);
        // A chain moves on when its edge ends no lower than the other chain's;
        // both compare against the end heights from before this step, so both
        // move when their edges end at the same height.
        if (y(b.end) >= aEndBefore && !advance(a, b)) return;
        if (aEndBefore >= y(b.end) && !advance(b, a)) return;
        const i64 limit = FloorToInt(std::fmin(y(a.end), y(b.end)));
        for (i64 row = next; row <= limit; ++row) {
            const i64 index = row - yTop;
            if (index < 0 || index >= rows) continue;
            const double xa = xOn(a, double(row)), xb = xOn(b, double(row));
            const double xl = orientation == 1 ? xa : xb;
            const double xr = orientation == 1 ? xb : xa;
            // A boundary that misses a pixel centre by less than 1e-14 takes it in.
            i32 first = CeilToInt(xl);
            if ((xl + 1.0) - first < 1e-14) --first;
            i32 last = FloorToInt(xr);
            if (last + (1.0 - xr) < 1e-14) ++last;
            spans[index] = PixSpan{first, last};
        }
        if (limit + 1 > next) next = limit + 1;
        if (a.end == b.end) return;
    }
}

i32 PixClipCorners(const double corners[8], PixPolygon poly, i32 left, i32 top, i32 right,
                   i32 bottom) {
    PixPolygon scratch;
    for (int k = 0; k < 4; ++k) {
        poly[k][0] = corners[2 * k];
        poly[k][1] = corners[2 * k + 1];
    }
    i32 count = 4;
    PixClipPolygonToRect(poly, scratch, &count, left, top, right, bottom);
    return count;
}

i32 PixWarpBuildSpans(const double corners[8], i32 left, i32 top, i32 right, i32 bottom,
                      i32 orientation, PixSpan** spans, i32* firstRow, i32* lastRow) {
    PixPolygon poly;
    const i32 count = PixClipCorners(corners, poly, left, top, right, bottom);
    if (count < 1) return 0;
    const Box b = BoundingBox(poly, count);
    const i32 first = CeilToInt(b.minY), last = FloorToInt(b.maxY);
    *firstRow = first;
    *lastRow = last;
    const i64 rows = static_cast<i64>(last) - first + 1;
    if (rows < 1 || FloorToInt(b.maxX) < CeilToInt(b.minX)) return 0;
    if (2 * rows > 0x7FFFFFFF) return 0;
    i32* table = PixAllocInts(static_cast<i32>(2 * rows));
    if (table == nullptr) return 0;
    // PixSpan is two i32, laid out as the pair the table holds.
    static_assert(sizeof(PixSpan) == 2 * sizeof(i32));
    auto* list = reinterpret_cast<PixSpan*>(table);
    PixPolygonSpans(poly, count, orientation, list);
    *spans = list;
    return 1;
}
