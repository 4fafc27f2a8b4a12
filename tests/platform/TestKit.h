#pragma once
// Test helpers: a temporary directory removed with its contents, an environment
// variable set (or unset) for one scope, and the log lines written during a scope.
#include "engine/base/Log.h"
#include "tests/kit/TestApp.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // With a trailing "/".
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }
    // Writes `content` to path()/name, creating parent folders.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class LogCapture {
public:
    struct Line {
        engine::LogPriority priority;
        std::string tag;
        std::string message;
    };
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<Line> lines() const;
    // Lines of `tag` at Warn or above.
    std::vector<Line> problems(const std::string& tag) const;

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    engine::LogSink previous_;
};

} // namespace testkit
