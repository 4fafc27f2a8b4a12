#pragma once
// A gravity emitter described by a particle plist (docs/FORMATS.md). Runs every frame
// while the node is running; a finite system can remove itself when its last particle dies.
#include "engine/scene/Node.h"

#include <memory>
#include <string>

namespace engine {

class ParticleSystem : public Node {
public:
    static ParticleSystem* create(const std::string& plistFile); // null if missing or broken
    bool initWithFile(const std::string& plistFile);
    void setAutoRemoveOnFinish(bool on) { autoRemove_ = on; }
    bool isAutoRemoveOnFinish() const { return autoRemove_; }
    // When on, the particle colour is multiplied by its alpha (premultiplied look).
    void setOpacityModifyRGB(bool on) { opacityModifyRGB_ = on; }
    bool isOpacityModifyRGB() const { return opacityModifyRGB_; }
    void stopSystem();
    void resetSystem();
    bool isActive() const;
    int getParticleCount() const;
    float getDuration() const;
    const std::string& getSourceFile() const { return file_; }

    void update(float dt) override;
    void onEnter() override;
    void draw(Renderer& renderer, const Transform& world) override;
    const char* typeName() const override { return "ParticleSystem"; }

    struct Impl;

protected:
    ParticleSystem();
    ~ParticleSystem() override;
    std::unique_ptr<Impl> impl_;
    bool autoRemove_ = false;
    bool opacityModifyRGB_ = false;
    std::string file_;
};

} // namespace engine
