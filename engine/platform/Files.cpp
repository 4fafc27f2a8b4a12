/*
 * Turns asset names into paths, reads whole files and chooses the writable directory. Reads and
 * existence checks go through fullPathForFilename, which tries the search paths under the resource
 * root and then the root itself. The root and the writable directory are worked out again on each
 * call, environment first, then the value set by the program, so a change takes effect at once;
 * only the built-in default root is kept after the first look. A missing asset comes back as an
 * empty string or nullopt.
 */
#include "engine/platform/Files.h"

#include "engine/base/AppInfo.h"
#include "engine/base/Log.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace engine {
namespace {

const char* kTag = "Files";

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string withoutTrailingSlash(std::string dir) {
    // The size check keeps "/" itself from becoming an empty string.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string withTrailingSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as one.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The folder of the binary that holds the engine: the game's shared library when a host
// loaded it, the executable otherwise.
std::string binaryDir() {
    // Asks the loader which binary contains this very function. Unlike most calls here, dladdr
    // returns 0 on failure. canonical then resolves links, so resources are sought beside the real
    // file and not beside a link to it.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&binaryDir), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    std::filesystem::path bin = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return {};
    return bin.parent_path().string();
}

#ifdef ENGINE_SOURCE_RESOURCES
bool insideBuildTree(const std::string& dir) {
    std::error_code ec;
    const std::string tree = std::filesystem::canonical(ENGINE_BUILD_TREE, ec).string();
    // The added "/" makes the match stop at a folder boundary: with a tree of /a/build,
    // /a/build/bin is inside but /a/build2 is not.
    return !ec && !dir.empty() && (dir == tree || dir.rfind(tree + "/", 0) == 0);
}
#endif

std::string defaultRoot() {
    // Searched once per process, so a resources folder that appears later is not noticed.
    static const std::string root = [] {
        const std::string dir = binaryDir();
        std::string installed;
        if (!dir.empty()) {
            std::string beside = joinPath(dir, "resources");
            if (isDirectory(beside)) return beside;
#ifdef ENGINE_INSTALLED_RESOURCES
            // Installed: found from the library's own place, whatever the prefix.
            installed = (std::filesystem::path(dir) / ENGINE_INSTALLED_RESOURCES).lexically_normal().string();
            // The normalised path may still end in "/", while roots are kept without one.
            installed = withoutTrailingSlash(installed);
            if (isDirectory(installed)) return installed;
#endif
        }
#ifdef ENGINE_SOURCE_RESOURCES
        // Only a binary of this build tree may read the source tree's resources: an
        // installed game must never depend on the folder it was built in.
        if (insideBuildTree(dir)) return std::string(ENGINE_SOURCE_RESOURCES);
#endif
        // Nothing was found, so this names the place where the resources were expected; plain
        // "resources" is relative to the working directory.
        return installed.empty() ? std::string("resources") : installed;
    }();
    return root;
}

std::string homeDir() {
    std::string home = envOrEmpty("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// Reads until fread returns nothing, without asking for the size first: 150000 bytes arrive as
// 65536, 65536 and 18928. fread also returns 0 on an error, so ferror tells the two apart, and a
// partly read file is discarded.
template <class Container> std::optional<Container> readWhole(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    Container out;
    char buf[64 * 1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return out;
}

} // namespace

Files& Files::instance() {
    static Files files;
    return files;
}

void Files::setResourceRoot(const std::string& dir) {
    root_ = withoutTrailingSlash(dir);
}

// The reference is to a member that the next call overwrites; copy it to keep a value, as
// fullPathForFilename does.
const std::string& Files::getResourceRoot() const {
    std::string fromEnv = appEnv("RESOURCES");
    if (!fromEnv.empty())
        resolvedRoot_ = withoutTrailingSlash(fromEnv);
    else if (!root_.empty())
        resolvedRoot_ = root_;
    else
        resolvedRoot_ = defaultRoot();
    return resolvedRoot_;
}

void Files::setSearchPaths(const std::vector<std::string>& paths) {
    searchPaths_ = paths;
}

std::string Files::fullPathForFilename(const std::string& name) const {
    if (name.empty()) return {};
    if (name.front() == '/') return isRegularFile(name) ? name : std::string();
    const std::string root = getResourceRoot();
    for (const std::string& sp : searchPaths_) {
        // With root /g, search path hd and name a.png, this tries /g/hd/a.png, and after the loop
        // /g/a.png. An empty entry stands for the root itself.
        std::string dir = (!sp.empty() && sp.front() == '/') ? sp : joinPath(root, sp);
        std::string candidate = joinPath(dir, name);
        if (isRegularFile(candidate)) return candidate;
    }
    std::string candidate = joinPath(root, name);
    return isRegularFile(candidate) ? candidate : std::string();
}

bool Files::isFileExist(const std::string& path) const {
    // A folder gives false, since only regular files resolve.
    return !fullPathForFilename(path).empty();
}

std::optional<std::vector<std::uint8_t>> Files::readFile(const std::string& path) const {
    std::string full = fullPathForFilename(path);
    if (full.empty()) return std::nullopt;
    return readWhole<std::vector<std::uint8_t>>(full);
}

std::optional<std::string> Files::readText(const std::string& path) const {
    std::string full = fullPathForFilename(path);
    if (full.empty()) return std::nullopt;
    return readWhole<std::string>(full);
}

void Files::setWritablePath(const std::string& dir) {
    writable_ = dir;
}

std::string Files::getWritablePath() const {
    std::string dir = appEnv("WRITABLE_DIR");
    if (dir.empty()) dir = writable_;
    if (dir.empty()) {
        std::string data = envOrEmpty("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is invalid and must be ignored.
        if (data.empty() || data.front() != '/') data = homeDir() + "/.local/share";
        dir = joinPath(data, appFolderName());
    }
    dir = withTrailingSlash(dir);
    // Creation runs again only when the directory differs from the last one tried. The path is
    // returned even if creation failed, so a caller must still handle a failed write.
    if (dir != createdWritable_) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec || !isDirectory(dir))
            logPrint(LogPriority::Error, kTag, "cannot create the writable directory %s: %s", dir.c_str(),
                     ec ? ec.message().c_str() : "not a directory");
        createdWritable_ = dir; // tried once: one log line, not one per call
    }
    return dir;
}

} // namespace engine
