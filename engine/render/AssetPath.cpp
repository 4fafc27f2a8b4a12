/*
 * Finds an asset through the Files search as an absolute path, and cuts a path down to its folder.
 */
#include "engine/render/AssetPath.h"

#include "engine/platform/Files.h"

#include <filesystem>
#include <system_error>

namespace engine {

std::string resolveAssetPath(const std::string& name) {
    std::string full = Files::instance().fullPathForFilename(name);
    if (full.empty() || full.front() == '/') return full;
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(full, ec).lexically_normal().string();
    // When the path cannot be made absolute, the one Files gave is returned as it is.
    return ec ? full : absolute;
}

std::string folderOfPath(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace engine
