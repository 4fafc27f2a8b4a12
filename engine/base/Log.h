#pragma once
// The platform log: a priority, a tag and a message. Desktop writes "D/tag: message"
// lines to stderr; tests can capture lines with a sink.
#include <functional>
#include <string_view>

namespace engine {

enum class LogPriority { Verbose = 2, Debug = 3, Info = 4, Warn = 5, Error = 6 };

void logWrite(LogPriority priority, std::string_view tag, std::string_view message);
// printf-style convenience.
void logPrint(LogPriority priority, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

using LogSink = std::function<void(LogPriority, std::string_view tag, std::string_view message)>;
// Replaces the stderr writer (null restores it). Returns the previous sink.
LogSink setLogSink(LogSink sink);

} // namespace engine
