/*
 * Builds, combines, inverts and applies 3x3 projective transforms on column vectors (x, y, 1). The
 * factories start from the identity and fill in a few cells; the product chains them, and apply
 * divides by the third row's result. Both rotations take their sine and cosine from one helper.
 */
#include "engine/base/Geometry.h"

#include <algorithm>
#include <numbers>

namespace engine {

namespace {
constexpr double kDegToRad = std::numbers::pi / 180.0;

// Exact values at the quarter turns keep end states of rotations exact.
void sinCosDegrees(float degrees, float& s, float& c) {
    // Brings the angle into one positive turn, so -90 becomes 270 and reaches the exact case
    // below.
    double d = std::fmod(static_cast<double>(degrees), 360.0);
    if (d < 0) d += 360.0;
    if (d == 0) {
        s = 0;
        c = 1;
        return;
    }
    if (d == 90) {
        s = 1;
        c = 0;
        return;
    }
    if (d == 180) {
        s = 0;
        c = -1;
        return;
    }
    if (d == 270) {
        s = -1;
        c = 0;
        return;
    }
    s = static_cast<float>(std::sin(d * kDegToRad));
    c = static_cast<float>(std::cos(d * kDegToRad));
}
} // namespace

Transform Transform::translation(float tx, float ty) {
    Transform t;
    t.m[0][2] = tx;
    t.m[1][2] = ty;
    return t;
}

Transform Transform::scaling(float sx, float sy) {
    Transform t;
    t.m[0][0] = sx;
    t.m[1][1] = sy;
    return t;
}

// At 90 degrees s = 1 and c = 0, so (1, 0) maps to (0, -1).
Transform Transform::rotationDegrees(float clockwiseDegrees) {
    float s, c;
    sinCosDegrees(clockwiseDegrees, s, c);
    Transform t; // y points up, so clockwise turns +x towards -y
    t.m[0][0] = c;
    t.m[0][1] = s;
    t.m[1][0] = -s;
    t.m[1][1] = c;
    return t;
}

Transform Transform::verticalRotationDegrees(float degrees, float eyeDistance) {
    float s, c;
    sinCosDegrees(degrees, s, c);
    // The point (x, y, 0) turns to (x cos, y, x sin); the eye sits at z = eyeDistance
    // and projects back onto z = 0, dividing by (eyeDistance - z) / eyeDistance.
    Transform t;
    t.m[0][0] = c;
    // With an eye distance of 100 and 30 degrees, x = 100 reaches depth 50. Then w = 1 - 0.5 =
    // 0.5, which doubles the projected size. A distance of zero or less leaves out the
    // perspective.
    if (eyeDistance > 0) t.m[2][0] = -s / eyeDistance;
    return t;
}

// The right operand acts first: translation * scaling scales a point and then moves it. Swapping
// the operands changes the result.
Transform Transform::operator*(const Transform& o) const {
    Transform r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
    return r;
}

Point Transform::apply(Point p) const {
    float x = m[0][0] * p.x + m[0][1] * p.y + m[0][2];
    float y = m[1][0] * p.x + m[1][1] * p.y + m[1][2];
    float w = m[2][0] * p.x + m[2][1] * p.y + m[2][2];
    // Affine transforms give exactly 1 here, so they skip the division.
    if (w == 1.0f) return {x, y};
    // Points at or behind the eye have no image; keep them finite.
    constexpr float kMinW = 1e-6f;
    if (std::fabs(w) < kMinW) w = w < 0 ? -kMinW : kMinW;
    return {x / w, y / w};
}

// Divides the matrix of cofactors, transposed, by the determinant. The products use double to
// limit the loss when nearly equal terms cancel. Callers get the identity for a singular matrix,
// with no other sign of failure.
Transform Transform::inverse() const {
    const auto& a = m;
    double c00 = double(a[1][1]) * a[2][2] - double(a[1][2]) * a[2][1];
    double c01 = double(a[1][2]) * a[2][0] - double(a[1][0]) * a[2][2];
    double c02 = double(a[1][0]) * a[2][1] - double(a[1][1]) * a[2][0];
    double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (det == 0 || !std::isfinite(det)) return identity(); // degenerate (scale 0, edge-on)
    double inv = 1.0 / det;
    Transform r;
    r.m[0][0] = float(c00 * inv);
    r.m[0][1] = float((double(a[0][2]) * a[2][1] - double(a[0][1]) * a[2][2]) * inv);
    r.m[0][2] = float((double(a[0][1]) * a[1][2] - double(a[0][2]) * a[1][1]) * inv);
    r.m[1][0] = float(c01 * inv);
    r.m[1][1] = float((double(a[0][0]) * a[2][2] - double(a[0][2]) * a[2][0]) * inv);
    r.m[1][2] = float((double(a[0][2]) * a[1][0] - double(a[0][0]) * a[1][2]) * inv);
    r.m[2][0] = float(c02 * inv);
    r.m[2][1] = float((double(a[0][1]) * a[2][0] - double(a[0][0]) * a[2][1]) * inv);
    r.m[2][2] = float((double(a[0][0]) * a[1][1] - double(a[0][1]) * a[1][0]) * inv);
    return r;
}

// Takes the extremes of all four corners, since a rotation can make any of them outermost. A 10 by
// 20 rectangle at the origin turned 90 degrees clockwise becomes x 0, y -10, width 20, height 10.
Rect Transform::applyToRect(const Rect& r) const {
    const Point corners[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}),
                              apply({r.minX(), r.maxY()}), apply({r.maxX(), r.maxY()})};
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Point& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

} // namespace engine
