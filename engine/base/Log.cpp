/*
 * Sends each message to an installed sink or, without one, to stderr as a single line. logPrint
 * formats its arguments and passes the text to logWrite. One mutex guards the sink slot, not the
 * writing itself.
 */
#include "engine/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace engine {

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
LogSink& sinkSlot() {
    static LogSink sink;
    return sink;
}

char letter(LogPriority p) {
    switch (p) {
    case LogPriority::Verbose:
        return 'V';
    case LogPriority::Debug:
        return 'D';
    case LogPriority::Info:
        return 'I';
    case LogPriority::Warn:
        return 'W';
    case LogPriority::Error:
        return 'E';
    }
    return '?';
}
} // namespace

void logWrite(LogPriority priority, std::string_view tag, std::string_view message) {
    LogSink sink;
    {
        // The sink is copied under the lock and called outside it, so a sink may itself log or
        // replace the sink without deadlock.
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        sink(priority, tag, message);
        return;
    }
    std::string line;
    line.reserve(tag.size() + message.size() + 4);
    line += letter(priority);
    line += '/';
    line += tag;
    line += ": ";
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void logPrint(LogPriority priority, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first pass only measures and uses up its argument list, so the second pass needs its
    // own.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        // One extra byte holds the terminator vsnprintf writes; the last resize removes it.
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    logWrite(priority, tag ? tag : "", text);
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(sinkSlot(), std::move(sink));
}

} // namespace engine
