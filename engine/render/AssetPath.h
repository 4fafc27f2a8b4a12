#pragma once
// Asset names resolved to absolute paths, so that files named inside an asset
// (a sheet's image, a font's page) can be found beside it whatever the root is.
#include <string>

namespace engine {

// Absolute path of `name` through the search paths, or "" when no such file exists.
std::string resolveAssetPath(const std::string& name);
// The folder of a path, with a trailing "/" ("" for a bare name).
std::string folderOfPath(const std::string& path);

} // namespace engine
