#pragma once
#include "engine/scene/Node.h"

namespace engine {

// The root of a running tree; sized to the design window.
class Scene : public Node {
public:
    static Scene* create();
    bool init() override;
    const char* typeName() const override { return "Scene"; }
};

} // namespace engine
