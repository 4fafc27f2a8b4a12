// The settings store in the browser. The page loads every value before the game starts
// (web/shell/page.js: the IndexedDB database, then any journal records newer than it), so
// reads come from memory as on the desktop.
//
// What flush() can promise without blocking: a page cannot wait for IndexedDB. So each
// flush writes its changes first as one journal record in the origin's localStorage,
// which is synchronous: once setItem has returned, the browser holds the record outside
// the page, and a reload or a killed tab finds it. Only then does flush() report the
// writes durable. The same changes go to IndexedDB in a transaction of their own
// (durability "strict"); when it has committed, the page drops the journal record. A
// record that is there at start was not yet known committed and is applied again over
// the database, in order, so either way every flushed write survives.
// When the journal cannot be written (storage refused or full) flush() reports false and
// keeps the changes for the next flush, as the desktop store does.
#include "engine/platform/SettingsStore.h"

#include "engine/base/Log.h"
#include "protocol/JsonWriter.h"

#include <emscripten.h>
#include <rapidjson/document.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_map>

EM_JS(char*, flipnook_js_settings_initial, (), {
    const text = Module["flipnookSettingsText"] || "{}";
    const n = lengthBytesUTF8(text) + 1;
    const p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
});
EM_JS(int, flipnook_js_settings_persistent, (),
      { return Module["flipnookSettings"] && Module["flipnookSettings"].persistent ? 1 : 0; });
EM_JS(int, flipnook_js_settings_write, (const char* changes), {
    return Module["flipnookSettings"] && Module["flipnookSettings"].write(UTF8ToString(changes)) ? 1 : 0;
});

namespace engine {
namespace {

const char* kTag = "SettingsStore";

enum class Kind { Int, Float, Text, Null };

struct Value {
    Kind kind = Kind::Null;
    long long i = 0;
    double d = 0;
    std::string text;
};

int clampToInt(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

std::optional<int> intFromDouble(double d) {
    if (std::isnan(d)) return std::nullopt;
    if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(std::trunc(d));
}

const char* skipSpaces(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')
        ++s;
    return s;
}

std::optional<int> leadingInt(const std::string& text) {
    const char* s = skipSpaces(text.c_str());
    if (*s == '+' && (s[1] == '-' || s[1] == '+')) return std::nullopt;
    if (!(*s == '-' || *s == '+' || (*s >= '0' && *s <= '9'))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s || (end == s + 1 && (*s == '-' || *s == '+'))) return std::nullopt;
    if (errno == ERANGE) return *s == '-' ? INT_MIN : INT_MAX;
    return clampToInt(v);
}

// Decimal only (no hexadecimal, no "inf" words), as the desktop store reads.
std::optional<float> leadingFloat(const std::string& text) {
    const char* s = skipSpaces(text.c_str());
    const char* p = s;
    if (*p == '+' || *p == '-') ++p;
    if (!((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9'))) return std::nullopt;
    if (*p == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0f;
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(*s == '+' ? s + 1 : s, &end);
    if (errno == ERANGE && std::isinf(v)) return std::nullopt;
    return v;
}

std::string floatText(double d) {
    // The shortest text that reads back to the same float.
    const float f = static_cast<float>(d);
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    char buf[64];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, double(f));
        if (std::strtof(buf, nullptr) == f) break;
    }
    return buf;
}

void appendValue(std::string& out, const std::optional<Value>& v) {
    if (!v) {
        out += "null";
        return;
    }
    char buf[64];
    switch (v->kind) {
    case Kind::Int:
        std::snprintf(buf, sizeof buf, "[\"i\",%lld]", v->i);
        out += buf;
        break;
    case Kind::Float:
        // Full double precision; JSON has no infinities, so those go as words.
        if (std::isinf(v->d))
            out += v->d < 0 ? "[\"f\",\"-inf\"]" : "[\"f\",\"inf\"]";
        else
            std::snprintf(buf, sizeof buf, "[\"f\",%.17g]", v->d), out += buf;
        break;
    case Kind::Text:
        out += "[\"s\",\"";
        JsonWriter::appendEscaped(out, v->text);
        out += "\"]";
        break;
    case Kind::Null:
        out += "[\"n\"]";
        break;
    }
}

} // namespace

struct SettingsStore::Impl {
    std::string path;
    bool persistent = false;
    bool loggedFailure = false;
    std::unordered_map<std::string, Value> values;
    // Written since the last durable flush (nullopt: removed).
    std::unordered_map<std::string, std::optional<Value>> pending;

    void load() {
        persistent = flipnook_js_settings_persistent() != 0;
        char* text = flipnook_js_settings_initial();
        rapidjson::Document doc;
        doc.Parse(text);
        std::free(text);
        if (doc.HasParseError() || !doc.IsObject()) {
            logPrint(LogPriority::Error, kTag, "the stored settings are unreadable: starting empty");
            return;
        }
        for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
            const auto& v = it->value;
            if (!v.IsArray() || v.Empty() || !v[0].IsString()) continue;
            const std::string kind = v[0].GetString();
            Value out;
            if (kind == "i" && v.Size() == 2 && v[1].IsInt64()) {
                out.kind = Kind::Int;
                out.i = v[1].GetInt64();
            } else if (kind == "f" && v.Size() == 2 && (v[1].IsNumber() || v[1].IsString())) {
                out.kind = Kind::Float;
                if (v[1].IsNumber())
                    out.d = v[1].GetDouble();
                else
                    out.d = std::string(v[1].GetString()) == "-inf" ? -INFINITY : INFINITY;
            } else if (kind == "s" && v.Size() == 2 && v[1].IsString()) {
                out.kind = Kind::Text;
                out.text.assign(v[1].GetString(), v[1].GetStringLength());
            } else if (kind == "n") {
                out.kind = Kind::Null;
            } else {
                continue; // a record of a later version: read as absent
            }
            values[std::string(it->name.GetString(), it->name.GetStringLength())] = std::move(out);
        }
    }

    const Value* find(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() || it->second.kind == Kind::Null ? nullptr : &it->second;
    }

    void write(const std::string& key, Value v) {
        // NaN has no stored form: kept as a key without a value, as on the desktop.
        if (v.kind == Kind::Float && std::isnan(v.d)) v.kind = Kind::Null;
        pending[key] = v;
        values[key] = std::move(v);
    }

    bool flush() {
        if (pending.empty()) return persistent;
        if (!persistent) return false;
        std::string changes = "{";
        bool first = true;
        for (const auto& [key, value] : pending) {
            if (!first) changes += ',';
            first = false;
            changes += '"';
            JsonWriter::appendEscaped(changes, key);
            changes += "\":";
            appendValue(changes, value);
        }
        changes += '}';
        if (!flipnook_js_settings_write(changes.c_str())) {
            if (!loggedFailure)
                logPrint(LogPriority::Error, kTag,
                         "the browser refused to store the settings; kept for the next flush");
            loggedFailure = true;
            return false;
        }
        pending.clear();
        return true;
    }
};

namespace {
std::unique_ptr<SettingsStore> g_instance;
}

SettingsStore& SettingsStore::instance() {
    if (!g_instance) g_instance = std::make_unique<SettingsStore>("indexeddb:settings");
    return *g_instance;
}

void SettingsStore::resetInstance() {
    g_instance.reset();
}

SettingsStore::SettingsStore(const std::string& dbPath) : impl_(std::make_unique<Impl>()) {
    impl_->path = dbPath;
    impl_->load();
    if (!impl_->persistent)
        logPrint(LogPriority::Error, kTag,
                 "the browser gives this page no storage: settings are kept in memory only");
}

SettingsStore::~SettingsStore() {
    impl_->flush();
}

const std::string& SettingsStore::path() const {
    return impl_->path;
}
bool SettingsStore::isPersistent() const {
    return impl_->persistent;
}

bool SettingsStore::getBool(const std::string& key, bool defaultValue) {
    const Value* v = impl_->find(key);
    if (!v) return defaultValue;
    switch (v->kind) {
    case Kind::Int:
        return v->i != 0;
    case Kind::Float:
        return v->d != 0;
    default: {
        if (v->text == "true") return true;
        if (v->text == "false") return false;
        std::optional<int> n = leadingInt(v->text);
        return n ? *n != 0 : defaultValue;
    }
    }
}

int SettingsStore::getInt(const std::string& key, int defaultValue) {
    const Value* v = impl_->find(key);
    if (!v) return defaultValue;
    switch (v->kind) {
    case Kind::Int:
        return clampToInt(v->i);
    case Kind::Float:
        return intFromDouble(v->d).value_or(defaultValue);
    default:
        return leadingInt(v->text).value_or(defaultValue);
    }
}

float SettingsStore::getFloat(const std::string& key, float defaultValue) {
    const Value* v = impl_->find(key);
    if (!v) return defaultValue;
    switch (v->kind) {
    case Kind::Int:
        return static_cast<float>(v->i);
    case Kind::Float:
        return static_cast<float>(v->d);
    default:
        return leadingFloat(v->text).value_or(defaultValue);
    }
}

std::string SettingsStore::getString(const std::string& key, const std::string& defaultValue) {
    const Value* v = impl_->find(key);
    if (!v) return defaultValue;
    switch (v->kind) {
    case Kind::Int:
        return std::to_string(v->i);
    case Kind::Float:
        return floatText(v->d);
    default:
        return v->text;
    }
}

bool SettingsStore::hasKey(const std::string& key) {
    return impl_->values.count(key) > 0;
}

void SettingsStore::setBool(const std::string& key, bool value) {
    Value v;
    v.kind = Kind::Int;
    v.i = value ? 1 : 0;
    impl_->write(key, std::move(v));
}

void SettingsStore::setInt(const std::string& key, int value) {
    Value v;
    v.kind = Kind::Int;
    v.i = value;
    impl_->write(key, std::move(v));
}

void SettingsStore::setFloat(const std::string& key, float value) {
    Value v;
    v.kind = Kind::Float;
    v.d = static_cast<double>(value);
    impl_->write(key, std::move(v));
}

void SettingsStore::setString(const std::string& key, const std::string& value) {
    Value v;
    v.kind = Kind::Text;
    v.text = value;
    impl_->write(key, std::move(v));
}

void SettingsStore::remove(const std::string& key) {
    impl_->values.erase(key);
    impl_->pending[key] = std::nullopt;
}

bool SettingsStore::flush() {
    return impl_->flush();
}

} // namespace engine
