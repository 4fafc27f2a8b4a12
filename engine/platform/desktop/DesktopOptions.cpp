#include "engine/platform/desktop/DesktopOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace engine::desktop {

namespace {

bool toNumber(const std::string& text, double& out) {
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(out);
}

} // namespace

bool parseOptions(int argc, char** argv, Options& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i] ? argv[i] : "";
        auto value = [&](std::string& v) {
            if (i + 1 >= argc || !argv[i + 1]) {
                error = flag + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string v;
        if (flag == "--width" || flag == "--height") {
            double n;
            if (!value(v)) return false;
            if (!toNumber(v, n) || n < 64 || n > 16384 || n != std::floor(n)) {
                error = flag + " must be a whole number of pixels from 64 to 16384, not \"" + v + "\"";
                return false;
            }
            (flag == "--width" ? out.width : out.height) = int(n);
        } else if (flag == "--resources") {
            if (!value(out.resources)) return false;
        } else if (flag == "--writable-dir") {
            if (!value(out.writableDir)) return false;
        } else if (flag == "--script") {
            if (!value(out.script)) return false;
        } else if (flag == "--shot-at") {
            if (!value(v)) return false;
            const auto colon = v.find(':');
            ShotAt shot;
            if (colon == std::string::npos || !toNumber(v.substr(0, colon), shot.seconds) ||
                shot.seconds < 0 || colon + 1 >= v.size()) {
                error = "--shot-at wants SECONDS:FILE.png, not \"" + v + "\"";
                return false;
            }
            shot.file = v.substr(colon + 1);
            out.shots.push_back(shot);
        } else if (flag == "--quit-after") {
            if (!value(v)) return false;
            if (!toNumber(v, out.quitAfter) || out.quitAfter < 0) {
                error = "--quit-after wants a number of seconds, not \"" + v + "\"";
                return false;
            }
        } else if (flag == "--renderer") {
            if (!value(v)) return false;
            if (v == "auto")
                out.renderer = Options::Renderer::Auto;
            else if (v == "gl")
                out.renderer = Options::Renderer::Gl;
            else if (v == "software")
                out.renderer = Options::Renderer::Software;
            else {
                error = "--renderer wants auto, gl or software, not \"" + v + "\"";
                return false;
            }
        } else if (flag == "--headless") {
            out.headless = true;
        } else if (flag == "--unpaced") {
            out.unpaced = true;
        } else if (flag.rfind("--", 0) == 0 && i + 1 < argc && argv[i + 1] &&
                   std::strncmp(argv[i + 1], "--", 2) != 0) {
            ++i; // another layer's flag with its value
        }
    }
    return true;
}

} // namespace engine::desktop
