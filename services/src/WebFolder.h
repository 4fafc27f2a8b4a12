#pragma once
// The game's web page, served from one folder (--web DIR) at "/": files with their types,
// a precompressed twin (".br", ".gz", not older than the file) when the client accepts
// it, cache headers (names with a content hash are kept for a year, everything else is
// revalidated by its ETag), no directory listing, and nothing outside the folder (no "..",
// no hidden names, no symbolic link that leads out).
//
// "/config.js" is made per request: the ranking and stand-in addresses of the host the
// page was loaded from, and the shared secret. It is answered only for a Host that names
// this computer (an address, "localhost", the machine's own name, or a name given with
// --web-host): a page of another site that a browser on the home network has been led to
// (its name re-pointed at this computer) gets no secret.
#include "Service.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace flipnook::service {

class WebFolder {
public:
    // Throws std::runtime_error when `root` is not a readable folder.
    // `names`: more host names that reach this computer (--web-host), besides addresses,
    // "localhost" and the machine's own name (with .local, .lan or .home.arpa).
    explicit WebFolder(const std::filesystem::path& root, std::vector<std::string> names = {});

    // The answer for a GET or HEAD of `path` (already split from the query).
    Reply serve(const Request& request, const std::string& path, const std::string& secret) const;

    const std::filesystem::path& root() const { return root_; }

    // The content type of a file name, by its extension.
    static std::string contentType(const std::string& name);
    // Whether `acceptEncoding` (an Accept-Encoding header) takes `coding` ("br", "gzip").
    static bool accepts(const std::string& acceptEncoding, const std::string& coding);
    // A Host header fit to be put into an address: a name, IPv4 or [IPv6], optional port.
    static bool validHost(const std::string& host);
    // Whether a valid Host header names this computer.
    bool ownHost(const std::string& host) const;

private:
    std::optional<std::filesystem::path> resolve(const std::string& path) const;
    Reply config(const Request& request, const std::string& secret) const;

    std::filesystem::path root_;     // canonical
    std::vector<std::string> names_; // lower case
};

} // namespace flipnook::service
