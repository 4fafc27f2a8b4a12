#pragma once
// Turns a textured quad into triangles: two for an affine transform, a grid for a
// perspective one (the texture is mapped affinely per triangle, so the grid keeps a
// turning card from creasing along its diagonal).
#include "engine/render/Renderer.h"

#include <vector>

namespace engine {

inline constexpr int kPerspectiveGrid = 16;

// Texture coordinate of a point of the quad; s runs left to right, t bottom to top.
void quadUv(const Rect& uv, bool uvRotated, float s, float t, float& u, float& v);
// Appends the triangles (three vertices each) of the quad, in design units.
void appendQuadTriangles(std::vector<Vertex>& out, const Rect& local, const Rect& uv, bool uvRotated,
                         const Transform& world, Rgba color);

} // namespace engine
