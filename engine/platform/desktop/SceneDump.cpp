/*
 * Writes a node and everything below it as JSON by appending to a single string during a recursive
 * walk. dumpNode puts out the common fields, then those of the node's kind, then the stencil and
 * the children, while the small append helpers deal with quoting, numbers and separators.
 * dumpNodeTree starts that walk at the root, and writeNodeTree brings its result to disk through a
 * temporary file.
 */
#include "engine/platform/desktop/SceneDump.h"

#include "engine/base/Log.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/Label.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/TableView.h"
#include "protocol/JsonWriter.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace engine {

namespace {

void appendString(std::string& out, const std::string& s) {
    out += '"';
    JsonWriter::appendEscaped(out, s);
    out += '"';
}

// Six significant digits hide the noise of floats widened to double: 0.1f prints as 0.1. Large
// values turn to exponent form, which JSON accepts: 1234567 becomes 1.23457e+06.
void appendNumber(std::string& out, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    // JSON has no inf/nan.
    if (buf[0] == 'n' || buf[0] == 'i' || (buf[0] == '-' && (buf[1] == 'i' || buf[1] == 'n'))) {
        out += "null";
        return;
    }
    out += buf;
}

void appendArray(std::string& out, std::initializer_list<double> values) {
    out += '[';
    bool first = true;
    for (double v : values) {
        if (!first) out += ',';
        appendNumber(out, v);
        first = false;
    }
    out += ']';
}

// n is dereferenced at once, so it must not be null. depth affects only the indentation, two
// spaces a level; it does not limit the recursion.
void dumpNode(std::string& out, const Node* n, int depth) {
    const std::string pad(std::size_t(depth) * 2, ' ');
    out += pad + "{\"type\":";
    appendString(out, n->typeName());
    out += ",\"tag\":" + std::to_string(n->getTag());
    if (!n->getName().empty()) {
        out += ",\"name\":";
        appendString(out, n->getName());
    }
    out += ",\"z\":" + std::to_string(n->getLocalZOrder());
    out += ",\"position\":";
    appendArray(out, {n->getPosition().x, n->getPosition().y});
    out += ",\"anchor\":";
    appendArray(out, {n->getAnchorPoint().x, n->getAnchorPoint().y});
    out += ",\"size\":";
    appendArray(out, {n->getContentSize().width, n->getContentSize().height});
    out += ",\"scale\":";
    appendArray(out, {n->getScaleX(), n->getScaleY()});
    out += ",\"rotation\":";
    appendNumber(out, n->getRotation());
    // Left out when zero, as the name is when empty, so a reader has to take a missing field as
    // the default.
    if (n->getVerticalRotation() != 0) {
        out += ",\"verticalRotation\":";
        appendNumber(out, n->getVerticalRotation());
    }
    out += std::string(",\"visible\":") + (n->isVisible() ? "true" : "false");
    out += std::string(",\"visibleInTree\":") + (n->isVisibleInTree() ? "true" : "false");
    out += ",\"opacity\":" + std::to_string(unsigned(n->getOpacity()));
    // Only the node's own content rectangle is carried to world space; children reaching outside
    // it do not widen the bounds.
    const Rect b = n->nodeToWorldTransform().applyToRect(Rect(Point(), n->getContentSize()));
    out += ",\"bounds\":";
    appendArray(out, {b.origin.x, b.origin.y, b.size.width, b.size.height});
    // The first cast that succeeds wins, so a node gets at most one of frame, text and idx.
    if (auto* s = dynamic_cast<const Sprite*>(n)) {
        out += ",\"frame\":";
        appendString(out, s->getSourceName());
    } else if (auto* s9 = dynamic_cast<const NineSliceSprite*>(n)) {
        out += ",\"frame\":";
        appendString(out, s9->getSourceName());
    } else if (auto* l = dynamic_cast<const Label*>(n)) {
        out += ",\"text\":";
        appendString(out, l->getString());
    } else if (auto* cell = dynamic_cast<const TableViewCell*>(n)) {
        out += ",\"idx\":" + std::to_string(cell->getIdx());
    }
    // Tested apart from the chain above, so a stencil is written in addition to those fields. It
    // stands under its own key and not among the children.
    if (auto* clip = dynamic_cast<const ClippingNode*>(n); clip && clip->getStencil()) {
        out += ",\"stencil\":\n";
        dumpNode(out, clip->getStencil(), depth + 1);
    }
    out += ",\"children\":[";
    const auto& children = n->getChildren();
    // The comma goes before each child but the first, and a node without children closes as [] on
    // the same line.
    for (std::size_t i = 0; i < children.size(); ++i) {
        out += i ? ",\n" : "\n";
        dumpNode(out, children[i], depth + 1);
    }
    if (!children.empty()) out += "\n" + pad;
    out += "]}";
}

} // namespace

std::string dumpNodeTree(const Node* root) {
    std::string out;
    // Still a complete JSON document, so a reader can parse the answer when no scene is running.
    if (!root) return "null\n";
    dumpNode(out, root, 0);
    out += '\n';
    return out;
}

bool writeNodeTree(const Node* root, const std::string& path) {
    // Written aside and renamed, so a reader never sees half a tree.
    const std::string part = path + ".part" + std::to_string(::getpid());
    {
        // The process id in the name keeps two processes dumping to one path from writing into the
        // same part file. The enclosing block closes the stream before the rename.
        std::ofstream f(part, std::ios::binary | std::ios::trunc);
        if (f) f << dumpNodeTree(root);
        // Pushes buffered text out now, so that a full disk shows in the stream's state before the
        // test below. A failed open ends in the same branch.
        f.flush();
        if (!f) {
            logPrint(LogPriority::Error, "engine", "scene dump %s not written", path.c_str());
            std::remove(part.c_str());
            return false;
        }
    }
    // The part file lies in the same directory as the target, so the rename stays within one
    // directory and replaces an earlier dump in one step.
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        logPrint(LogPriority::Error, "engine", "scene dump %s not written", path.c_str());
        std::remove(part.c_str());
        return false;
    }
    return true;
}

} // namespace engine
