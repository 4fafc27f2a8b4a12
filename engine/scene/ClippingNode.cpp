/*
 * Draws a node and its children through the alpha of a second node, the stencil. The stencil is
 * not one of the children, so entering, leaving and cleanup are passed on to it here. visit draws
 * the stencil between beginClip and beginClipContent, then the node itself until endClip. For a
 * plain clip it first measures the stencil, so that the renderer can limit its work to that area.
 */
#include "engine/scene/ClippingNode.h"

#include "engine/render/Renderer.h"
#include "engine/scene/ParticleSystem.h"

#include <algorithm>

namespace engine {

ClippingNode* ClippingNode::create() {
    return createAutoreleased<ClippingNode>();
}

ClippingNode* ClippingNode::create(Node* stencil) {
    ClippingNode* node = create();
    if (node) node->setStencil(stencil);
    return node;
}

ClippingNode::~ClippingNode() = default;

void ClippingNode::setStencil(Node* stencil) {
    // Setting the same stencil again must not make it leave and re-enter the scene.
    if (stencil_.get() == stencil) return;
    // The old stencil leaves before its reference is dropped, which may destroy it. If this node
    // is not running, the new one enters later through onEnter.
    if (stencil_ && isRunning()) stencil_->onExit();
    stencil_ = retainRef(stencil);
    if (stencil_ && isRunning()) stencil_->onEnter();
}

void ClippingNode::onEnter() {
    Node::onEnter();
    if (stencil_) stencil_->onEnter();
}

void ClippingNode::onExit() {
    if (stencil_) stencil_->onExit();
    Node::onExit();
}

void ClippingNode::cleanup() {
    if (stencil_) stencil_->cleanup();
    Node::cleanup();
}

namespace {

// World bounds of everything the stencil draws; false when they cannot be known
// (particles fly outside their node).
bool stencilBounds(const Node* node, const Transform& parentWorld, bool& any, Rect& bounds) {
    // A hidden node draws nothing, nor do its children, so the bounds remain known.
    if (!node->isVisible()) return true;
    if (dynamic_cast<const ParticleSystem*>(node)) return false;
    const Transform world = parentWorld * node->nodeToParentTransform();
    const Size size = node->getContentSize();
    // A node without size adds nothing itself, but its children are still measured.
    if (size.width > 0 && size.height > 0) {
        const Rect r = world.applyToRect(Rect(Point(), size));
        // The first rectangle is taken as it is; a union with the initial one would pull in its
        // position.
        if (!any) {
            bounds = r;
            any = true;
        } else {
            const float x0 = std::min(bounds.minX(), r.minX()), y0 = std::min(bounds.minY(), r.minY());
            const float x1 = std::max(bounds.maxX(), r.maxX()), y1 = std::max(bounds.maxY(), r.maxY());
            bounds = Rect(x0, y0, x1 - x0, y1 - y0);
        }
    }
    for (const Node* child : node->getChildren())
        if (!stencilBounds(child, world, any, bounds)) return false;
    return true;
}

} // namespace

void ClippingNode::visit(Renderer& renderer, const Transform& parent) {
    if (!isVisible()) return;
    if (!stencil_) {
        // Nothing to clip against: an inverted clip shows everything, a plain one nothing.
        if (inverted_) Node::visit(renderer, parent);
        return;
    }
    // The stencil gets this node's world transform, while Node::visit below gets the parent's.
    const Transform world = parent * nodeToParentTransform();
    bool any = false;
    Rect area;
    if (!inverted_ && stencilBounds(stencil_.get(), world, any, area)) {
        if (!any) area = Rect(); // an empty stencil shows nothing
        renderer.beginClip(threshold_, inverted_, area);
    } else {
        renderer.beginClip(threshold_, inverted_);
    }
    stencil_->visit(renderer, world);
    renderer.beginClipContent();
    Node::visit(renderer, parent);
    renderer.endClip();
}

} // namespace engine
