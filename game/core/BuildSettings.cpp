/*
 * Holds one set of build settings, filled on first access from compiled-in defaults and then
 * overwritten key by key from config text. The accessors all go through values(), which reads the
 * file only while nothing is loaded. reload() empties the set so that the next access reads again,
 * while loadFromText() fills it directly and so keeps the file from being read.
 */
#include "game/core/BuildSettings.h"

#include "engine/base/Log.h"
#include "engine/platform/Files.h"
#include "game/BuildConfig.h"

#include <optional>
#include <string_view>

namespace {

struct Values {
    std::string rankingUrl = FLIPNOOK_CFG_RANKING_URL;
    std::string rankingSecret = FLIPNOOK_CFG_RANKING_SECRET;
    std::string pictureUrl = FLIPNOOK_CFG_PICTURE_URL;
    std::string linkSocial = FLIPNOOK_CFG_LINK_SOCIAL;
    std::string linkMicroblog = FLIPNOOK_CFG_LINK_MICROBLOG;
    std::string linkCommunity = FLIPNOOK_CFG_LINK_COMMUNITY;
    std::string linkStore = FLIPNOOK_CFG_LINK_STORE;
};

// Empty means not read yet. The accessors return references into this object, so a reference must
// not be kept across reload() or loadFromText(), which destroy the strings behind it.
std::optional<Values> loaded;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // The carriage return is dropped only at the end, where a file with Windows line endings
    // leaves one after the split at '\n'.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Keys match exactly, including case; null means the key is unknown.
std::string* field(Values& v, std::string_view key) {
    if (key == "ranking_url") return &v.rankingUrl;
    if (key == "ranking_secret") return &v.rankingSecret;
    if (key == "picture_url") return &v.pictureUrl;
    if (key == "link_social") return &v.linkSocial;
    if (key == "link_microblog") return &v.linkMicroblog;
    if (key == "link_community") return &v.linkCommunity;
    if (key == "link_store") return &v.linkStore;
    return nullptr;
}

// Problems are reported by line number and key only: a value may be the secret.
void applyConfigText(Values& v, std::string_view text) {
    std::string_view rest(text);
    int lineNumber = 0;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = trim(rest.substr(0, end));
        // A last line without a newline gives npos; rest then becomes empty, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Counted before blank lines and comments are skipped, so the number matches what an
        // editor shows.
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        // Only the first '=' splits, so a value may contain more: "link_store = a=b" sets
        // linkStore to "a=b". An empty value replaces the built-in one with an empty string, and
        // of repeated keys the last wins.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            engine::logPrint(engine::LogPriority::Warn, "BuildSettings", "config.ini line %d has no '='",
                             lineNumber);
            continue;
        }
        std::string_view key = trim(line.substr(0, eq));
        std::string* target = field(v, key);
        if (!target) {
            engine::logPrint(engine::LogPriority::Warn, "BuildSettings",
                             "config.ini line %d: unknown key '%.*s'", lineNumber, int(key.size()),
                             key.data());
            continue;
        }
        *target = std::string(trim(line.substr(eq + 1)));
    }
}

void applyConfigFile(Values& v, const std::string& path) {
    auto& files = engine::Files::instance();
    // Having no config file is the normal case and passes without a warning; the built-in values
    // stand.
    if (!files.isFileExist(path)) return;
    auto text = files.readText(path);
    if (!text) {
        engine::logPrint(engine::LogPriority::Warn, "BuildSettings", "config.ini cannot be read");
        return;
    }
    applyConfigText(v, *text);
}

const Values& values() {
    if (!loaded) {
        loaded.emplace();
        // The name is appended directly, so the writable path has to end in a slash.
        applyConfigFile(*loaded, engine::Files::instance().getWritablePath() + "config.ini");
    }
    return *loaded;
}

} // namespace

const std::string& BuildSettings::rankingBaseUrl() {
    return values().rankingUrl;
}
const std::string& BuildSettings::rankingSecret() {
    return values().rankingSecret;
}
const std::string& BuildSettings::pictureServiceUrl() {
    return values().pictureUrl;
}
const std::string& BuildSettings::linkSocial() {
    return values().linkSocial;
}
const std::string& BuildSettings::linkMicroblog() {
    return values().linkMicroblog;
}
const std::string& BuildSettings::linkCommunity() {
    return values().linkCommunity;
}
const std::string& BuildSettings::linkStore() {
    return values().linkStore;
}

void BuildSettings::reload() {
    loaded.reset();
}

void BuildSettings::loadFromText(std::string_view text) {
    // Starts from fresh built-in values, so nothing from an earlier file or text carries over.
    loaded.emplace();
    applyConfigText(*loaded, text);
}
