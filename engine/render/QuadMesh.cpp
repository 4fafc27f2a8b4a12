/*
 * Evaluates a quad at evenly spaced points and appends the result as a plain, unindexed triangle
 * list. appendQuadTriangles places each point through the transform and asks quadUv for the
 * matching texture coordinate, so both must agree that t grows upwards. Vertices already in the
 * output stay.
 */
#include "engine/render/QuadMesh.h"

namespace engine {

void quadUv(const Rect& uv, bool uvRotated, float s, float t, float& u, float& v) {
    if (uvRotated) {
        // Turned storage swaps the axes: the quad's bottom left (s 0, t 0) reads the stored top
        // left, and its top left (t 1) the stored top right.
        u = uv.origin.x + t * uv.size.width;
        v = uv.origin.y + s * uv.size.height;
    } else {
        u = uv.origin.x + s * uv.size.width;
        v = uv.origin.y + (1 - t) * uv.size.height;
    }
}

void appendQuadTriangles(std::vector<Vertex>& out, const Rect& local, const Rect& uv, bool uvRotated,
                         const Transform& world, Rgba color) {
    const int n = world.isAffine() ? 1 : kPerspectiveGrid;
    auto vertexAt = [&](int i, int j) {
        const float s = float(i) / float(n), t = float(j) / float(n);
        Vertex vx;
        vx.position =
            world.apply(Point(local.origin.x + s * local.size.width, local.origin.y + t * local.size.height));
        vx.color = color;
        quadUv(uv, uvRotated, s, t, vx.u, vx.v);
        return vx;
    };
    // An affine quad adds 6 vertices, a perspective one 16 * 16 * 6 = 1536.
    out.reserve(out.size() + std::size_t(n) * n * 6);
    if (n == 1) {
        const Vertex bl = vertexAt(0, 0), br = vertexAt(1, 0), tr = vertexAt(1, 1), tl = vertexAt(0, 1);
        out.insert(out.end(), {bl, br, tr, bl, tr, tl});
        return;
    }
    std::vector<Vertex> row0(n + 1), row1(n + 1);
    for (int i = 0; i <= n; ++i)
        row0[i] = vertexAt(i, 0);
    for (int j = 1; j <= n; ++j) {
        for (int i = 0; i <= n; ++i)
            row1[i] = vertexAt(i, j);
        for (int i = 0; i < n; ++i)
            out.insert(out.end(), {row0[i], row0[i + 1], row1[i + 1], row0[i], row1[i + 1], row1[i]});
        row0.swap(row1);
    }
}

} // namespace engine
