#pragma once
// The command line and config file of flipnook-service. Flags win over the environment,
// the environment over the config file, the config file over the defaults.
#include <optional>
#include <string>
#include <vector>

namespace flipnook::service {

struct Options {
    std::string command = "serve";      // serve, add-profile, befriend, list
    std::vector<std::string> arguments; // of the command (befriend: two ids)

    std::string bind = "127.0.0.1";
    int port = 8089; // 0: any free port
    std::string portFile;
    std::string dataDir;  // SQLite: <dataDir>/service.sqlite
    std::string database; // SQLite file, overrides dataDir
    std::string postgres; // libpq connection string; PostgreSQL instead of SQLite
    int threads = 0;      // 0: 4 per core, at least 64
    int pool = 0;         // PostgreSQL connections; 0: 16 (fewer when fewer threads)
    std::size_t maxBody = 256 * 1024;
    std::string secret;                // never from the command line (it would show in the process list)
    std::string webDir;                // the game's web page, served at "/" when set
    std::vector<std::string> webHosts; // more names of this computer for the page (--web-host)

    // add-profile
    std::optional<long long> id;
    std::string name, lastName, email, gender, locale;
};

struct ParseResult {
    enum Kind { Run, Help, Version, Error } kind = Run;
    std::string message; // of an error
};

ParseResult parseOptions(int argc, char** argv, Options& options);
std::string usage();
// The SQLite file the options name.
std::string sqlitePath(const Options& options);

} // namespace flipnook::service
