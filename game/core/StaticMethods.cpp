/*
 * Forwards each request to the host bridge and turns its optional answers into what callers can
 * use directly. The four operations that return a bare pointer each keep their own static buffer,
 * so a call to one leaves the others' results intact while a second call to the same one replaces
 * its text. The remaining answers are returned by value and need no such care.
 */
#include "game/core/StaticMethods.h"

#include "game/host/HostBridge.h"

namespace {

// Room for every ordinary answer, so that a pointer handed out keeps pointing at the
// latest answer; only a longer answer moves the text.
constexpr std::size_t kResultCapacity = 1024;

} // namespace

HostResultText::HostResultText() {
    text_.reserve(kResultCapacity);
}

void HostResultText::assign(const std::string& text) {
    text_.assign(text);
}

// An empty string counts as a real answer and clears the text; only nullopt keeps the old one.
const char* HostResultText::keep(const std::optional<std::string>& answer) {
    if (answer) text_.assign(*answer);
    return text_.c_str();
}

const char* StaticMethods::appVersion() {
    static HostResultText result;
    return result.keep(hostbridge::appVersion());
}

const char* StaticMethods::appBuild() {
    static HostResultText result;
    return result.keep(hostbridge::appBuild());
}

const char* StaticMethods::localizedString(const char* key, const char* second, const char* third) {
    static HostResultText result;
    return result.keep(hostbridge::localizedString(key, second, third));
}

const char* StaticMethods::encodeString(const char* text) {
    static HostResultText result;
    return result.keep(hostbridge::encodeString(text));
}

void StaticMethods::showAdInterstitial() {
    hostbridge::showAdInterstitial();
}

bool StaticMethods::choosePictures(int max) {
    return hostbridge::choosePictures(max);
}

bool StaticMethods::keepPictures(const std::string& writableFolder) {
    return hostbridge::keepPictures(writableFolder.c_str());
}

std::optional<std::string> StaticMethods::keptPictures() {
    return hostbridge::keptPictures();
}

std::optional<std::vector<std::string>> StaticMethods::chosenPictures() {
    const hostbridge::Text answer = hostbridge::chosenPictures();
    // Nullopt goes through as "still open", while an empty answer skips the loop and returns an
    // empty list, meaning cancelled. Callers must keep the two apart.
    if (!answer) return std::nullopt;
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < answer->size()) {
        std::size_t end = answer->find('\n', start);
        if (end == std::string::npos) end = answer->size();
        std::string line = answer->substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) paths.push_back(std::move(line));
        // Steps over the newline. With "a\r\n\nb", the first line loses its '\r' and gives "a",
        // the empty line at 3 is dropped, and "b" ends at size 5, so start becomes 6 and the loop
        // stops.
        start = end + 1;
    }
    return paths;
}

std::string StaticMethods::language() {
    const hostbridge::Text answer = hostbridge::language();
    return answer && !answer->empty() ? *answer : std::string("en");
}

void StaticMethods::setLanguage(const char* code) {
    hostbridge::setLanguage(code);
}

void StaticMethods::useSavedLanguage(const char* code) {
    hostbridge::useSavedLanguage(code);
}
