#pragma once
// Where assets and the player's files are. Assets resolve as root/searchPath/name;
// the writable directory is per user and always ends in "/".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Files {
public:
    static Files& instance();

    // Resource root: FLIPNOOK_RESOURCES, else set by --resources, else "resources" next
    // to the running library or executable.
    void setResourceRoot(const std::string& dir);
    const std::string& getResourceRoot() const;
    void setSearchPaths(const std::vector<std::string>& paths);
    const std::vector<std::string>& getSearchPaths() const { return searchPaths_; }
    // First existing candidate, or "" when none exists. Absolute paths are checked as is.
    std::string fullPathForFilename(const std::string& name) const;
    bool isFileExist(const std::string& path) const;
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const;
    std::optional<std::string> readText(const std::string& path) const;

    // $FLIPNOOK_WRITABLE_DIR, else set by --writable-dir, else $XDG_DATA_HOME/flipnook/
    // (~/.local/share/flipnook/); created on first use.
    std::string getWritablePath() const;
    void setWritablePath(const std::string& dir);

private:
    std::string root_;
    std::vector<std::string> searchPaths_;
    mutable std::string writable_;
};

} // namespace engine
