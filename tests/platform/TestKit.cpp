/*
 * Helpers that tie a change of process-wide state to a scope: the constructor makes the change and
 * the destructor undoes it. Log captures and environment changes can be nested if they end in
 * reverse order, since each puts back what it found.
 */
#include "TestKit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testkit {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "flipnook-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

TempDir::~TempDir() {
    // With an error code, remove_all reports a failure without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied before the change, because setenv may invalidate the pointer from getenv.
    if (const char* v = std::getenv(name)) old_ = v;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

LogCapture::LogCapture() {
    previous_ =
        engine::setLogSink([this](engine::LogPriority p, std::string_view tag, std::string_view message) {
            // Lines may be logged from several threads.
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back({p, std::string(tag), std::string(message)});
        });
}

LogCapture::~LogCapture() {
    engine::setLogSink(previous_);
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<LogCapture::Line> LogCapture::problems(const std::string& tag) const {
    std::vector<Line> out;
    // lines() returns a copy, so moving out of it leaves the capture intact.
    for (Line& l : lines())
        if (l.tag == tag && static_cast<int>(l.priority) >= static_cast<int>(engine::LogPriority::Warn))
            out.push_back(std::move(l));
    return out;
}

} // namespace testkit
