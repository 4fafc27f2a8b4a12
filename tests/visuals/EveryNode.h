#pragma once
// A scene with every kind of node the game draws: sprites (one turning edge-on), a
// nine-slice panel, a bitmap-font label with shadow, a TrueType label, a round-clipped
// picture, particles and a table view. Its pictures are made by `writeEveryNodeAssets`.
#include "engine/base/Geometry.h"
#include "engine/ui/TableView.h"

#include <memory>

namespace engine {
class Scene;
} // namespace engine

namespace fixtures {

class ResourceDir;

// False when a picture or font could not be made (no system TrueType font).
bool writeEveryNodeAssets(const ResourceDir& dir);

struct EveryNode {
    engine::Scene* scene = nullptr;
    // Where the round-clipped picture is, in design units: a 200 x 200 red square
    // clipped to the circle it encloses.
    engine::Point clipCentre;
    float clipRadius = 100;
    std::unique_ptr<engine::TableViewDataSource> rows; // keep alive with the scene
};

// Design 640 x 1136. Loads the sheet and builds the scene (not yet running).
EveryNode buildEveryNodeScene();

} // namespace fixtures
