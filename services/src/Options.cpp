#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>

namespace flipnook::service {
namespace {

// The whole text must be a number: "80x" stops early and fails, as do an empty text and a leading
// '+' or space. A number outside the range may still be written to out, so callers use it only
// after a true result.
bool toInt(const std::string& text, long long low, long long high, long long& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

std::string trim(const std::string& s) {
    // The carriage return is included so that config files with Windows line ends work; getline
    // leaves it on the line.
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Sets one setting from text; an error message when the value is bad.
std::optional<std::string> apply(Options& o, const std::string& key, const std::string& value) {
    long long n = 0;
    if (key == "bind") {
        if (value.empty()) return "bind needs an address";
        o.bind = value;
    } else if (key == "port") {
        if (!toInt(value, 0, 65535, n)) return "port must be 0 to 65535";
        o.port = int(n);
    } else if (key == "port-file" || key == "port_file") {
        o.portFile = value;
    } else if (key == "data-dir" || key == "data_dir") {
        o.dataDir = value;
    } else if (key == "web") {
        if (value.empty()) return "web needs a folder";
        o.webDir = value;
    } else if (key == "web-host" || key == "web_host") {
        o.webHosts.clear();
        for (std::size_t start = 0; start <= value.size();) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            const std::string name = trim(value.substr(start, comma - start));
            if (!name.empty()) o.webHosts.push_back(name);
            start = comma + 1;
        }
    } else if (key == "database") {
        o.database = value;
    } else if (key == "postgres") {
        o.postgres = value;
    } else if (key == "threads") {
        if (!toInt(value, 1, 1024, n)) return "threads must be 1 to 1024";
        o.threads = int(n);
    } else if (key == "pool") {
        if (!toInt(value, 1, 1024, n)) return "pool must be 1 to 1024";
        o.pool = int(n);
    } else if (key == "max-body" || key == "max_body") {
        if (!toInt(value, 1024, 64LL * 1024 * 1024, n)) return "max-body must be 1024 to 67108864 bytes";
        o.maxBody = std::size_t(n);
    } else if (key == "secret") {
        o.secret = value;
    } else {
        return "unknown setting " + key;
    }
    return std::nullopt;
}

std::optional<std::string> readConfig(Options& o, const std::string& path) {
    std::ifstream in(path);
    if (!in) return "cannot read the config file " + path;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number in a message matches what an
        // editor shows.
        ++number;
        line = trim(line);
        // A '#' starts a comment only at the beginning of a line. In "port = 80 # web" it belongs
        // to the value, which is then refused as a number.
        if (line.empty() || line[0] == '#') continue;
        // Splits at the first '=' only, so a value may contain more of them: "secret = a=b" sets
        // "a=b".
        const auto eq = line.find('=');
        if (eq == std::string::npos) return path + " line " + std::to_string(number) + ": no '='";
        // Messages name the line and the key only: a value may be the secret.
        if (auto err = apply(o, trim(line.substr(0, eq)), trim(line.substr(eq + 1))))
            return path + " line " + std::to_string(number) + ": " + *err;
    }
    return std::nullopt;
}

} // namespace

std::string usage() {
    return R"(Usage: flipnook-service [COMMAND] [FLAGS]
The ranking service and social-network stand-in of Flipnook.

Commands:
  serve                  answer requests (the default)
  add-profile            add or update a stand-in profile (--name, --id, --last-name, ...)
  befriend ID ID         make two stand-in profiles friends
  list                   print profiles, friendships and invitations

Flags:
  --data-dir DIR         keep the SQLite database in DIR/service.sqlite
  --database FILE        the SQLite database file (instead of --data-dir)
  --postgres CONNINFO    use PostgreSQL (libpq connection string) instead of SQLite
  --bind ADDRESS         address to listen on (default 127.0.0.1)
  --port N               port to listen on (default 8089; 0 picks a free one)
  --port-file FILE       write the port to FILE once listening
  --threads N            request threads, one per open connection (default: 4 per core, at least 64)
  --pool N               PostgreSQL connections (default 16)
  --max-body BYTES       largest request body accepted (default 262144)
  --web DIR              serve the game's web page from DIR at / (with /config.js for it)
  --web-host NAMES       more names of this computer the page is opened by (comma-separated)
  --config FILE          read settings from FILE (key = value lines, same names)
  --id N                 add-profile: the profile id (default: a new random one)
  --name TEXT            add-profile: first name
  --last-name TEXT       add-profile: last name
  --email TEXT           add-profile: e-mail address
  --gender TEXT          add-profile: gender
  --locale TEXT          add-profile: locale
  --help                 show this help and exit
  --version              show the version and exit

The shared secret comes from FLIPNOOK_SERVICE_SECRET or "secret =" in the config file,
never from the command line. FLIPNOOK_SERVICE_POSTGRES may hold the connection string.
)";
}

ParseResult parseOptions(int argc, char** argv, Options& o) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::map<std::string, std::string> flags;
    std::vector<std::string> order;
    std::vector<std::string> positional;
    std::string config;
    static const char* valued[] = {"data-dir",  "database", "postgres", "bind",   "port", "port-file",
                                   "threads",   "pool",     "max-body", "config", "id",   "name",
                                   "last-name", "email",    "gender",   "locale", "web",  "web-host"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") return {ParseResult::Help, {}};
        if (a == "--version") return {ParseResult::Version, {}};
        if (a.rfind("--", 0) != 0) {
            positional.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        const auto eq = name.find('=');
        bool hasValue = eq != std::string::npos;
        if (hasValue) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        bool known = false;
        for (const char* v : valued)
            known = known || name == v;
        if (!known) return {ParseResult::Error, "unknown flag --" + name};
        if (!hasValue) {
            if (i + 1 >= args.size()) return {ParseResult::Error, "--" + name + " needs a value"};
            value = args[++i];
        }
        if (name == "config")
            config = value;
        else
            flags[name] = value;
    }

    if (!positional.empty()) {
        o.command = positional.front();
        o.arguments.assign(positional.begin() + 1, positional.end());
    }
    if (o.command != "serve" && o.command != "add-profile" && o.command != "befriend" && o.command != "list")
        return {ParseResult::Error, "unknown command " + o.command};
    if (o.command == "befriend" ? o.arguments.size() != 2 : !o.arguments.empty())
        return {ParseResult::Error, o.command == "befriend" ? "befriend needs two profile ids"
                                                            : "unexpected argument " + o.arguments.front()};

    if (!config.empty())
        if (auto err = readConfig(o, config)) return {ParseResult::Error, *err};
    if (const char* s = std::getenv("FLIPNOOK_SERVICE_SECRET"); s && *s) o.secret = s;
    if (const char* s = std::getenv("FLIPNOOK_SERVICE_POSTGRES"); s && *s) o.postgres = s;

    for (const auto& [name, value] : flags) {
        long long n = 0;
        if (name == "id") {
            if (!toInt(value, 1, 0x7fffffffffffffffLL, n))
                return {ParseResult::Error, "--id must be a positive number"};
            o.id = n;
        } else if (name == "name")
            o.name = value;
        else if (name == "last-name")
            o.lastName = value;
        else if (name == "email")
            o.email = value;
        else if (name == "gender")
            o.gender = value;
        else if (name == "locale")
            o.locale = value;
        else if (auto err = apply(o, name, value))
            return {ParseResult::Error, "--" + *err};
    }
    if (o.command == "add-profile" && o.name.empty()) return {ParseResult::Error, "add-profile needs --name"};
    if (o.command == "serve" && o.secret.empty())
        return {ParseResult::Error,
                "no shared secret: set FLIPNOOK_SERVICE_SECRET or \"secret =\" in the --config file"};
    return {ParseResult::Run, {}};
}

// A named database file wins over the directory. With neither set the path is "./service.sqlite";
// a data directory "data" gives "data/service.sqlite", with the slash added only if it is missing.
std::string sqlitePath(const Options& o) {
    if (!o.database.empty()) return o.database;
    std::string dir = o.dataDir.empty() ? "." : o.dataDir;
    if (dir.back() != '/') dir += '/';
    return dir + "service.sqlite";
}

} // namespace flipnook::service
