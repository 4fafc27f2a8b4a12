#pragma once
// Settings of the build: the ranking service's base URL and shared secret, the
// profile-picture service address and the four studio links. Built-in values come from
// the generated game/BuildConfig.h; a desktop user can override any of them with
// `key=value` lines in <writable>/config.ini:
//
//   ranking_url     ranking service base URL, ending in "/"
//   ranking_secret  shared secret mixed into every pass text (never logged)
//   picture_url     profile-picture service address, ending in "/"
//   link_social, link_microblog, link_community, link_store   studio links
//
// Blank lines and lines starting with '#' are ignored; spaces around keys and values
// are trimmed. Read on first use; main thread only.
#include <string>
#include <string_view>

class BuildSettings {
public:
    static const std::string& rankingBaseUrl();
    static const std::string& rankingSecret();
    static const std::string& pictureServiceUrl();
    static const std::string& linkSocial();
    static const std::string& linkMicroblog();
    static const std::string& linkCommunity();
    static const std::string& linkStore();

    // Forgets what was read: the next access reads the built-in values and the config
    // file of the current writable directory again (a new writable dir in tests).
    static void reload();
    // The built-in values with `text` read as the config file instead of the file.
    static void loadFromText(std::string_view text);
};
