#pragma once
// The host's platform services: localized texts, version and build, the text encoder
// and interstitial advertisements, through the host seam (game/host/HostBridge.h): the
// Java host's class "com/Pelmarsh/flipnook/StaticMethods" or the page's host module.
//
// Text results point into a text owned by the operation, valid until the next call of
// the same operation (that call overwrites it in place); copy it to keep it. A missing
// host, a missing method or a null answer leaves the previous text (empty at first).
// Call from the engine's main thread only.
#include <optional>
#include <string>
#include <vector>

// The result text of one host operation: created empty, replaced only by a real answer,
// and kept in one buffer so that a pointer handed out shows the latest answer.
class HostResultText {
public:
    HostResultText();
    void assign(const std::string& text);
    // Takes a real answer; no answer (nullopt) leaves the previous text.
    const char* keep(const std::optional<std::string>& answer);
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};

class StaticMethods {
public:
    static const char* appVersion();
    static const char* appBuild();
    // Callers pass a key such as "PAUSE_TEXT" and null for the other two texts; a null
    // native text reaches the host as a null string.
    static const char* localizedString(const char* key, const char* second, const char* third);
    // The host's encoding of a text for the ranking service (percent-encoded UTF-8).
    static const char* encodeString(const char* text);
    // Asks the host for a full-screen advertisement; never waits for it.
    static void showAdInterstitial();
    // The host's picture chooser (HostBridge.h): false when the host has none.
    static bool choosePictures(int max);
    // Nullopt while the chooser is open; empty when cancelled; else the chosen files.
    static std::optional<std::vector<std::string>> chosenPictures();
    // The set of pictures in the writable folder changed (the page keeps a copy): true when
    // keptPictures will answer, nullopt until then, "" when kept, else why not.
    static bool keepPictures(const std::string& writableFolder);
    static std::optional<std::string> keptPictures();
    // The texts' language in force ("en" when the host does not say).
    static std::string language();
    // The player's choice, in force at once for every text asked for after it.
    static void setLanguage(const char* code);
    // The saved choice at start: the host keeps a language chosen for this run (--lang).
    static void useSavedLanguage(const char* code);
};
