#pragma once
// The player's key-value settings in one SQLite file in the writable directory (with
// its write-ahead log beside it while open). Reads give a default for an absent key and
// come from memory; flush() makes every earlier write durable.
//
// Writes collect in one open transaction that flush() commits with synchronous writes,
// so a process killed at any moment leaves each key with its last flushed value or a
// later one, never a broken file. Closing the store flushes too.
//
// Values keep the type they were written with (bool is stored as the integer 0 or 1).
// Reading a value as another type:
//   - as int:    a float is truncated toward zero; a text gives its leading decimal
//                integer (after spaces, with an optional sign), else the default; out of
//                range values are clamped to the int range.
//   - as float:  an int converts; a text gives its leading decimal number, else the default.
//   - as bool:   a number is true when not zero; a text is true for "true", false for
//                "false", else read as an int as above (not zero is true), else the default.
//   - as string: an int gives its decimal text, a float the shortest text that reads back
//                to the same float.
// A damaged or unreadable file is logged once, moved aside as "<file>.damaged-<time>"
// and replaced by a fresh one holding every row its table still gives (a damaged index
// loses nothing, a damaged table page only its own rows; the log counts both); when even
// that fails it keeps those values in memory only.
#include <memory>
#include <string>

namespace engine {

class SettingsStore {
public:
    static SettingsStore& instance(); // opens <writable>/settings.sqlite on first use
    static void resetInstance();      // closes it (tests, exit)
    explicit SettingsStore(const std::string& dbPath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    bool getBool(const std::string& key, bool defaultValue = false);
    int getInt(const std::string& key, int defaultValue = 0);
    float getFloat(const std::string& key, float defaultValue = 0);
    std::string getString(const std::string& key, const std::string& defaultValue = "");
    void setBool(const std::string& key, bool value);
    void setInt(const std::string& key, int value);
    void setFloat(const std::string& key, float value);
    void setString(const std::string& key, const std::string& value);
    bool hasKey(const std::string& key);
    void remove(const std::string& key);
    // False when the writes could not be made durable (logged).
    bool flush();
    const std::string& path() const;
    // False when the store fell back to memory (the file could not be used at all).
    bool isPersistent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace engine
