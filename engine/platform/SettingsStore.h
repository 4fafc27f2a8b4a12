#pragma once
// The player's key-value settings in one SQLite file in the writable directory.
// Reads give a default for an absent key; flush() makes every earlier write durable.
#include <memory>
#include <string>

namespace engine {

class SettingsStore {
public:
    static SettingsStore& instance(); // opens <writable>/settings.sqlite on first use
    static void resetInstance();      // closes it (tests, exit)
    explicit SettingsStore(const std::string& dbPath);
    ~SettingsStore();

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
    void flush();
    const std::string& path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace engine
