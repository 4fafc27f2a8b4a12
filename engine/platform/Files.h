#pragma once
// Where assets and the player's files are. Assets resolve as root/searchPath/name;
// the writable directory is per user and always ends in "/".
// Main thread only (the loop, loaders and audio all resolve names there).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Files {
public:
    static Files& instance();

    // Resource root: $<APP>_RESOURCES (<APP>: the upper-case name of AppInfo), else set here (the desktop
    // loop's --resources), else "resources" next to the running library or executable, else the installed
    // layout's data folder found from the library's place (<datadir>/<app>/resources
    // from <libdir>/<app>, <app>: appFolderName()), else, for a binary of the build tree only, the source
    // tree's out/resources. Returned without a trailing "/".
    void setResourceRoot(const std::string& dir);
    const std::string& getResourceRoot() const;
    // Relative entries are taken from the root, absolute ones as they are.
    void setSearchPaths(const std::vector<std::string>& paths);
    const std::vector<std::string>& getSearchPaths() const { return searchPaths_; }
    // Candidates in order: root/searchPath/name for each search path, then root/name.
    // First existing regular file, or "" when none exists. Absolute paths are checked as is.
    std::string fullPathForFilename(const std::string& name) const;
    // A relative path is resolved as by fullPathForFilename.
    bool isFileExist(const std::string& path) const;
    // The whole file (an empty file gives an empty vector); nullopt when missing or unreadable.
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const;
    std::optional<std::string> readText(const std::string& path) const;

    // $<APP>_WRITABLE_DIR, else set here (the desktop loop's --writable-dir), else
    // $XDG_DATA_HOME/<app>/ (~/.local/share/<app>/, <app> the lower-case name); created on
    // first use.
    std::string getWritablePath() const;
    void setWritablePath(const std::string& dir);

private:
    std::string root_;                 // set by setResourceRoot
    mutable std::string resolvedRoot_; // what getResourceRoot last answered
    std::vector<std::string> searchPaths_;
    std::string writable_;                // set by setWritablePath
    mutable std::string createdWritable_; // last directory made sure of
};

} // namespace engine
