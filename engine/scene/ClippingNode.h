#pragma once
#include "engine/scene/Node.h"

namespace engine {

// Children show only where the stencil's alpha is above the threshold (or, inverted,
// where it is not). The stencil is drawn in this node's space and not shown itself; it
// enters and leaves the scene with this node. A threshold of 1 (the default) takes
// every pixel the stencil covers; without a stencil nothing shows (inverted: all).
class ClippingNode : public Node {
public:
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);
    void setStencil(Node* stencil);
    Node* getStencil() const { return stencil_.get(); }
    void setAlphaThreshold(float threshold) { threshold_ = threshold; }
    float getAlphaThreshold() const { return threshold_; }
    void setInverted(bool inverted) { inverted_ = inverted; }
    bool isInverted() const { return inverted_; }
    void visit(Renderer& renderer, const Transform& parent) override;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    const char* typeName() const override { return "ClippingNode"; }

protected:
    ~ClippingNode() override;

private:
    RefPtr<Node> stencil_;
    float threshold_ = 1.0f;
    bool inverted_ = false;
};

} // namespace engine
