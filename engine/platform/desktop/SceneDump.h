#pragma once
// The node tree as JSON, for scripted play and tests:
//   {"type", "tag", "name", "z", "position": [x, y], "anchor", "size", "scale",
//    "rotation", "visible", "visibleInTree", "opacity", "bounds": [x, y, w, h] (world),
//    "frame" (sprites: frame or file name), "text" (labels), "idx" (table cells),
//    "stencil" (clipping nodes), "children": [...]}
#include <string>

namespace engine {

class Node;

std::string dumpNodeTree(const Node* root);
// Writes dumpNodeTree(root) to `path`; false (one log line) on failure.
bool writeNodeTree(const Node* root, const std::string& path);

} // namespace engine
