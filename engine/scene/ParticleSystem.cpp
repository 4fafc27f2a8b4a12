/*
 * Loads a particle emitter from a property list, then simulates it on the CPU and draws one quad
 * per living particle. Initialisation parses the file into a Config, finds the texture and
 * schedules the per-frame update. From then on, update adds particles, ages and moves them, and
 * draw reads the same vector without changing it. Particle positions are relative to the node, so
 * moving the node carries living particles along. Stopping ends births only, and a finite system
 * marked for auto-removal leaves its parent once the last particle is gone.
 */
#include "engine/scene/ParticleSystem.h"

#include "engine/app/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/Files.h"
#include "engine/render/AssetPath.h"
#include "engine/render/PropertyList.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace engine {

namespace {

// A value drawn evenly between base - variance and base + variance: base 90 with variance 10 gives
// 80 to 100.
struct Range {
    float base = 0, variance = 0;
};

// Filled once by readConfig and only read afterwards. Numbers keep the units of the plist:
// seconds, degrees, and colour channels from 0 to 1.
struct Config {
    float duration = 0;
    int maxParticles = 0;
    float emissionRate = 0;
    Range life, angle, speed, radialAccel, tangentialAccel, startSize, endSize, startSpin, endSpin;
    Point gravity, sourceVariance;
    Range startColor[4], endColor[4];
    bool additive = false;
    bool keepSize = false; // finishParticleSize -1
};

// The delta fields are rates per second, fixed at birth, so update only has to multiply them by
// dt. life is the time left, not the age.
struct Particle {
    Point pos, dir;
    float radialAccel = 0, tangentialAccel = 0;
    float color[4] = {1, 1, 1, 1}, deltaColor[4] = {0, 0, 0, 0};
    float size = 0, deltaSize = 0;
    float rotation = 0, deltaRotation = 0;
    float life = 0;
};

constexpr float kPi = 3.14159265358979f;

} // namespace

struct ParticleSystem::Impl {
    Config config;
    RefPtr<Texture> texture;
    std::vector<Particle> particles;
    float elapsed = 0;
    float emitCounter = 0;
    bool active = true;
    bool removing = false;
    std::mt19937 random;
    float rand11() { return std::uniform_real_distribution<float>(-1.0f, 1.0f)(random); }
    float pick(const Range& r) { return r.base + r.variance * rand11(); }
    // Rolls every property once at birth. Each pick advances the generator, so reordering these
    // lines changes the sequence a seed produces.
    void emit() {
        const Config& c = config;
        Particle p;
        p.life = std::max(0.0f, pick(c.life));
        p.pos = Point(c.sourceVariance.x * rand11(), c.sourceVariance.y * rand11());
        const float a = pick(c.angle) * kPi / 180.0f;
        const float speed = pick(c.speed);
        p.dir = Point(std::cos(a) * speed, std::sin(a) * speed);
        p.radialAccel = pick(c.radialAccel);
        p.tangentialAccel = pick(c.tangentialAccel);
        // The floor keeps the divisions below finite for a particle born with life 0. Such a
        // particle is still added, and the ageing loop of the same update drops it.
        const float life = std::max(p.life, 1e-6f);
        for (int i = 0; i < 4; ++i) {
            p.color[i] = std::clamp(pick(c.startColor[i]), 0.0f, 1.0f);
            const float end = std::clamp(pick(c.endColor[i]), 0.0f, 1.0f);
            // From 1 to 0 over a life of 2 seconds gives -0.5 per second. Both ends are clamped
            // first, so the fade aims at a reachable value.
            p.deltaColor[i] = (end - p.color[i]) / life;
        }
        p.size = std::max(0.0f, pick(c.startSize));
        p.deltaSize = c.keepSize ? 0 : (std::max(0.0f, pick(c.endSize)) - p.size) / life;
        p.rotation = pick(c.startSpin);
        p.deltaRotation = (pick(c.endSpin) - p.rotation) / life;
        particles.push_back(p);
    }
};

// Seeds count up from one system to the next, so a given sequence depends on the order in which
// systems are created.
ParticleSystem::ParticleSystem() : impl_(std::make_unique<Impl>()) {
    // Each system its own repeatable sequence; the game's own random numbers stay untouched.
    static unsigned seed = 0x5eed;
    impl_->random.seed(seed++);
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
ParticleSystem::~ParticleSystem() = default;

ParticleSystem* ParticleSystem::create(const std::string& plistFile) {
    return makeAutoreleased(new (std::nothrow) ParticleSystem(),
                            [&](ParticleSystem* p) { return p->initWithFile(plistFile); });
}

namespace {

// Fills c and returns false with a reason in error. error must be empty on entry, since text left
// in it counts as a failure at the end.
bool readConfig(const plist::Value& root, Config& c, std::string& error) {
    if (!root.isDict()) {
        error = "top level is not a dictionary";
        return false;
    }
    // Far beyond any real emitter; keeps every particle's numbers finite.
    constexpr double kMaxMagnitude = 1e6;
    // A missing key takes the fallback without complaint, and a boolean counts as 1 or 0. NaN
    // fails the magnitude comparison and so is reported as out of range. Failures are noted in
    // error while reading goes on; the check after the last key turns them into a refusal.
    auto num = [&](const char* key, float fallback = 0) -> float {
        const plist::Value* v = root.find(key);
        if (!v) return fallback;
        if (v->isNumber()) {
            if (std::fabs(v->number) <= kMaxMagnitude) return float(v->number);
            if (error.empty()) error = std::string("\"") + key + "\" is out of range";
            return fallback;
        }
        if (v->type == plist::Value::Type::Bool) return v->boolean ? 1.0f : 0.0f;
        error = std::string("\"") + key + "\" is not a number";
        return fallback;
    };
    auto range = [&](const char* key, const char* var) { return Range{num(key), num(var)}; };
    c.duration = num("duration");
    // A count: whole and in range before it becomes an int.
    const float maxParticles = num("maxParticles");
    if (maxParticles != std::floor(maxParticles) && error.empty())
        error = "\"maxParticles\" is not a whole number";
    // Converting an out-of-range float to int is undefined, so the range is tested first. A count
    // of 150000 becomes 0 here and is refused by the limit check below.
    c.maxParticles = maxParticles >= 1 && maxParticles <= 100000 ? int(maxParticles) : 0;
    c.life = range("particleLifespan", "particleLifespanVariance");
    if (root.find("emissionRate")) {
        c.emissionRate = num("emissionRate");
    } else {
        // Without an explicit rate, births are set to balance deaths at the cap: 200 particles
        // living 4 seconds give 50 per second. A zero lifespan gives rate 0, which emits nothing.
        c.emissionRate = c.life.base > 0 ? float(c.maxParticles) / c.life.base : 0;
    }
    c.angle = range("angle", "angleVariance");
    c.speed = range("speed", "speedVariance");
    c.gravity = Point(num("gravityx"), num("gravityy"));
    c.radialAccel = range("radialAcceleration", "radialAccelVariance");
    c.tangentialAccel = range("tangentialAcceleration", "tangentialAccelVariance");
    c.sourceVariance = Point(num("sourcePositionVariancex"), num("sourcePositionVariancey"));
    c.startSize = range("startParticleSize", "startParticleSizeVariance");
    c.endSize = range("finishParticleSize", "finishParticleSizeVariance");
    // A finish size of exactly -1 is a marker, not a size: the particle keeps its start size for
    // life.
    c.keepSize = c.endSize.base == -1;
    c.startSpin = range("rotationStart", "rotationStartVariance");
    c.endSpin = range("rotationEnd", "rotationEndVariance");
    const char* channels[4] = {"Red", "Green", "Blue", "Alpha"};
    for (int i = 0; i < 4; ++i) {
        c.startColor[i] = range((std::string("startColor") + channels[i]).c_str(),
                                (std::string("startColorVariance") + channels[i]).c_str());
        c.endColor[i] = range((std::string("finishColor") + channels[i]).c_str(),
                              (std::string("finishColorVariance") + channels[i]).c_str());
    }
    // Read directly instead of through num, so a true boolean or a nonzero number turns it on.
    if (const plist::Value* additive = root.find("blendAdditive"))
        c.additive = additive->boolean || additive->number != 0;
    if (!error.empty()) return false;
    if (c.maxParticles <= 0 || c.maxParticles > 100000) {
        error = "\"maxParticles\" must be between 1 and 100000";
        return false;
    }
    // Duration -1 means endless and is the one negative value let through; update tests for it
    // before expiring the system.
    if (c.life.base < 0 || c.emissionRate < 0 || (c.duration < 0 && c.duration != -1)) {
        error = "negative lifespan, emission rate or duration";
        return false;
    }
    return true;
}

} // namespace

// The texture named by the file, looked up in the plist's own folder, is tried first; image data
// embedded in the plist is the fallback. Returns false on the first failure, with the reason
// logged where the file itself is at fault.
bool ParticleSystem::initWithFile(const std::string& plistFile) {
    if (!Node::init()) return false;
    file_ = plistFile;
    const std::string full = resolveAssetPath(plistFile);
    if (full.empty()) {
        logPrint(LogPriority::Error, "engine", "particle file not found: %s", plistFile.c_str());
        return false;
    }
    auto text = Files::instance().readText(full);
    std::string error = text ? "" : "unreadable";
    std::optional<plist::Value> root;
    if (text) root = plist::parse(*text, error);
    if (!root || !readConfig(*root, impl_->config, error)) {
        logPrint(LogPriority::Error, "engine", "particle file %s is broken: %s", full.c_str(), error.c_str());
        return false;
    }
    const plist::Value* name = root->find("textureFileName");
    const plist::Value* data = root->find("textureImageData");
    std::string why;
    if (name && !name->text.empty() && Files::instance().isFileExist(folderOfPath(full) + name->text))
        impl_->texture =
            retainRef(TextureCache::instance().addImageFullPath(folderOfPath(full) + name->text, &why));
    // Also reached when the named file exists but fails to load, so good embedded data can still
    // rescue the emitter.
    if (!impl_->texture && data && !data->text.empty()) {
        auto bytes = plist::decodeBase64(data->text);
        if (bytes)
            impl_->texture = retainRef(
                TextureCache::decode(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), full, &why));
        else
            why = "textureImageData is not base64";
    }
    // Only a texture that was asked for and could not be had is an error. A plist with neither key
    // filled passes, and draw then hands the renderer a null texture.
    if (!impl_->texture && ((name && !name->text.empty()) || (data && !data->text.empty()))) {
        logPrint(LogPriority::Error, "engine", "particle file %s: its texture does not load%s%s",
                 full.c_str(), why.empty() ? "" : ": ", why.c_str());
        return false;
    }
    // update never grows the vector beyond maxParticles, so this one allocation serves for the
    // life of the system.
    impl_->particles.reserve(std::size_t(impl_->config.maxParticles));
    scheduleUpdate();
    return true;
}

void ParticleSystem::onEnter() {
    Node::onEnter();
}

// Living particles carry on until they expire. The elapsed time stays as it was; only resetSystem
// rewinds it.
void ParticleSystem::stopSystem() {
    impl_->active = false;
    impl_->emitCounter = 0;
}

// Drops living particles at once and starts emitting again. The random generator is not reseeded,
// so a second run differs from the first.
void ParticleSystem::resetSystem() {
    impl_->active = true;
    impl_->elapsed = 0;
    impl_->emitCounter = 0;
    impl_->particles.clear();
}

bool ParticleSystem::isActive() const {
    return impl_->active;
}
int ParticleSystem::getParticleCount() const {
    return int(impl_->particles.size());
}
float ParticleSystem::getDuration() const {
    return impl_->config.duration;
}

// Births come before movement, so a new particle is already aged and moved by this frame's dt.
void ParticleSystem::update(float dt) {
    Impl& m = *impl_;
    const Config& c = m.config;
    if (dt < 0) dt = 0;
    if (m.active) {
        if (c.emissionRate > 0) {
            const float interval = 1.0f / c.emissionRate;
            // Time is banked only while there is room; otherwise a full system would save it up
            // and release a burst when particles die. At 50 per second the interval is 0.02, so a
            // dt of 0.05 emits two and carries about 0.01 over.
            if (int(m.particles.size()) < c.maxParticles) m.emitCounter += dt;
            while (int(m.particles.size()) < c.maxParticles && m.emitCounter > interval) {
                m.emit();
                m.emitCounter -= interval;
            }
        }
        m.elapsed += dt;
        // Checked after emission, so even a duration of 0 gets one frame of births before it
        // stops.
        if (c.duration != -1 && m.elapsed > c.duration) stopSystem();
    }
    for (std::size_t i = 0; i < m.particles.size();) {
        Particle& p = m.particles[i];
        p.life -= dt;
        if (p.life <= 0) {
            // Fills the hole with the last particle instead of shifting the rest. i stays put
            // because this slot now holds a particle not yet handled. Drawing order among
            // particles is therefore not stable.
            p = m.particles.back();
            m.particles.pop_back();
            continue;
        }
        Point radial;
        const float len = p.pos.length();
        // A particle exactly at the emitter's origin has no direction outwards; radial stays zero,
        // and so does the tangential vector made from it.
        if (len > 0) radial = p.pos * (1.0f / len);
        // The radial direction turned a quarter: (1, 0) becomes (0, 1).
        const Point tangential(-radial.y, radial.x);
        const Point accel = radial * p.radialAccel + tangential * p.tangentialAccel + c.gravity;
        // Velocity is updated before position, so this frame's acceleration already affects this
        // frame's move.
        p.dir += accel * dt;
        p.pos += p.dir * dt;
        for (int k = 0; k < 4; ++k)
            p.color[k] = std::clamp(p.color[k] + p.deltaColor[k] * dt, 0.0f, 1.0f);
        p.size = std::max(0.0f, p.size + p.deltaSize * dt);
        p.rotation += p.deltaRotation * dt;
        ++i;
    }
    // The removing flag keeps later frames from queuing a second removal while the first one
    // waits. A system without a parent has nothing to leave and queues nothing.
    if (!m.active && m.particles.empty() && autoRemove_ && !m.removing && getParent()) {
        // Not from inside this update: the scheduler is still iterating over us.
        m.removing = true;
        // The captured reference keeps the node alive until the callback runs. The parent is
        // tested again there because other code may have detached the node meanwhile.
        Director::instance()->runOnMainThread([keep = retainRef(this)] {
            if (keep->getParent()) keep->removeFromParent(true);
        });
    }
}

void ParticleSystem::draw(Renderer& renderer, const Transform& world) {
    const Impl& m = *impl_;
    if (m.particles.empty()) return;
    const Texture* texture = m.texture.get();
    const Rect uv(0, 0, 1, 1);
    const float nodeOpacity = float(getDisplayedOpacity()) / 255.0f;
    const Rgb tint = getDisplayedColor();
    const BlendMode blend = m.config.additive ? BlendMode::Additive : BlendMode::Normal;
    for (const Particle& p : m.particles) {
        const float a = p.color[3] * nodeOpacity;
        // Uses the combined alpha of particle and node: at alpha 0.5 and full node opacity the
        // colour channels are halved as well.
        const float rgbScale = opacityModifyRGB_ ? a : 1.0f;
        // v and s are fractions and t is 0 to 255, so 0.5 * 1 * 200 gives 100. Clamping before
        // rounding keeps the result within a byte.
        auto channel = [](float v, std::uint8_t t, float s) {
            return std::uint8_t(std::lround(std::clamp(v * s * float(t), 0.0f, 255.0f)));
        };
        const Rgba color(channel(p.color[0], tint.r, rgbScale), channel(p.color[1], tint.g, rgbScale),
                         channel(p.color[2], tint.b, rgbScale), std::uint8_t(std::lround(a * 255.0f)));
        const float half = p.size * 0.5f;
        // The quad is centred on its own origin, so translating first and rotating second spins
        // the particle about its centre rather than about the emitter.
        Transform t = world * Transform::translation(p.pos.x, p.pos.y);
        if (p.rotation != 0) t = t * Transform::rotationDegrees(p.rotation);
        renderer.drawQuad(texture, Rect(-half, -half, p.size, p.size), uv, false, t, color, blend);
    }
}

} // namespace engine
