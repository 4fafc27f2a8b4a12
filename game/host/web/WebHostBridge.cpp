// The seam's implementation for the page: every operation calls the function of the same
// name as the Java host's method on the page's module `globalThis.flipnookHost`
// (web/host/). A missing module or function, a thrown error or a null answer is no answer:
// the caller keeps its previous text. Texts cross as UTF-8: an answer is copied into memory
// from flipnook_host_alloc and freed here after the copy.
//
// The module never calls back on its own: deliverPendingCallbacks hands it the two
// natives (flipnook_host_callback, flipnook_host_int_callback) once per frame.
#include "game/host/HostBridge.h"

#include "engine/base/Log.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdlib>
#include <memory>

extern "C" {

// Memory for an answer's text, freed by the bridge once copied.
EMSCRIPTEN_KEEPALIVE void* flipnook_host_alloc(int size) {
    return size > 0 ? std::malloc(static_cast<std::size_t>(size)) : nullptr;
}

EMSCRIPTEN_KEEPALIVE void flipnook_host_callback(double address);
EMSCRIPTEN_KEEPALIVE void flipnook_host_int_callback(double address, int value);

} // extern "C"

// clang-format off
EM_JS(int, flipnook_host_has, (const char* name), {
    var host = globalThis.flipnookHost;
    var n = UTF8ToString(name);
    if (host && typeof host[n] === 'function') return 1;
    var seen = Module.flipnookHostMissing || (Module.flipnookHostMissing = {});
    if (!seen[n]) {
        seen[n] = true;
        console.warn('[HostBridge] the page has no host function ' + n);
    }
    return 0;
});

// Calls host[name](args) and answers its result as a JS value, or undefined on error.
EM_JS(void, flipnook_host_prepare, (), {
    if (Module.flipnookHostCall) return;
    Module.flipnookHostCall = function(n, args) {
        try {
            return globalThis.flipnookHost[n].apply(globalThis.flipnookHost, args);
        } catch (e) {
            console.error('[HostBridge] ' + n + ' failed: ' + (e && e.stack ? e.stack : e));
            return undefined;
        }
    };
    Module.flipnookHostText = function(value) {
        if (value === null || value === undefined) return 0;
        var s = String(value);
        var size = lengthBytesUTF8(s) + 1;
        var p = _flipnook_host_alloc(size);
        if (p) stringToUTF8(s, p, size);
        return p;
    };
    Module.flipnookHostNatives = {
        call: function(address) { _flipnook_host_callback(address); },
        callWithInt: function(address, value) { _flipnook_host_int_callback(address, value | 0); }
    };
});

EM_JS(char*, flipnook_host_text, (const char* name, const char* a, const char* b, const char* c, int argc), {
    var args = [];
    var texts = [a, b, c];
    for (var i = 0; i < argc; i++) args.push(texts[i] ? UTF8ToString(texts[i]) : null);
    return Module.flipnookHostText(Module.flipnookHostCall(UTF8ToString(name), args));
});

EM_JS(char*, flipnook_host_text_at, (const char* name, int index), {
    return Module.flipnookHostText(Module.flipnookHostCall(UTF8ToString(name), [index]));
});

EM_JS(int, flipnook_host_number, (const char* name), {
    var v = Module.flipnookHostCall(UTF8ToString(name), []);
    return typeof v === 'number' && isFinite(v) ? v | 0 : 0;
});

EM_JS(int, flipnook_host_flag, (const char* name), {
    return Module.flipnookHostCall(UTF8ToString(name), []) === true ? 1 : 0;
});

EM_JS(int, flipnook_host_flag_at, (const char* name, int value), {
    return Module.flipnookHostCall(UTF8ToString(name), [value]) === true ? 1 : 0;
});

EM_JS(int, flipnook_host_flag_text, (const char* name, const char* text), {
    return Module.flipnookHostCall(UTF8ToString(name), [text ? UTF8ToString(text) : null]) === true ? 1 : 0;
});

EM_JS(void, flipnook_host_void, (const char* name, int withText, const char* text, double first, double second,
                                 int argc), {
    var args = [];
    if (withText) args.push(text ? UTF8ToString(text) : null);
    if (argc > 0) args.push(first);
    if (argc > 1) args.push(second);
    Module.flipnookHostCall(UTF8ToString(name), args);
});

EM_JS(void, flipnook_host_deliver, (), {
    var host = globalThis.flipnookHost;
    if (!host || typeof host.deliverPendingCallbacks !== 'function') return;
    Module.flipnookHostCall('deliverPendingCallbacks', [Module.flipnookHostNatives]);
});
// clang-format on

namespace hostbridge {
namespace {

using hostcallbacks::Address;

constexpr const char* kLogTag = "HostBridge";

bool ready(const char* name) {
    flipnook_host_prepare();
    return flipnook_host_has(name) != 0;
}

// Takes over a text from flipnook_host_alloc.
Text adopt(char* text) {
    if (!text) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    return std::string(owned.get());
}

Text text(const char* name, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr,
          int argc = 0) {
    if (!ready(name)) return std::nullopt;
    return adopt(flipnook_host_text(name, a, b, c, argc));
}

Text textAt(const char* name, int index) {
    if (!ready(name)) return std::nullopt;
    return adopt(flipnook_host_text_at(name, index));
}

int number(const char* name) {
    return ready(name) ? flipnook_host_number(name) : 0;
}

// Addresses are table indices here (32 bits): a JS number holds them exactly.
void call(const char* name, int argc, Address first = 0, Address second = 0) {
    if (ready(name))
        flipnook_host_void(name, 0, nullptr, static_cast<double>(first), static_cast<double>(second), argc);
}

} // namespace

Text appVersion() {
    return text("appVersion");
}

Text appBuild() {
    return text("appBuild");
}

Text localizedString(const char* key, const char* second, const char* third) {
    return text("getLocalizedString", key, second, third, 3);
}

Text encodeString(const char* value) {
    return text("encodeString", value, nullptr, nullptr, 1);
}

void showAdInterstitial() {
    call("showAdInterstitial", 0);
}

bool choosePictures(int max) {
    return ready("choosePictures") && flipnook_host_flag_at("choosePictures", max) != 0;
}

Text chosenPictures() {
    return text("chosenPictures");
}

bool keepPictures(const char* writableFolder) {
    // Without keptPictures a copy's answer could never come: the game would wait for ever.
    if (!ready("keepPictures") || !ready("keptPictures")) return false;
    return flipnook_host_flag_text("keepPictures", writableFolder) != 0;
}

Text keptPictures() {
    return text("keptPictures");
}

Text language() {
    return text("getLanguage");
}

void setLanguage(const char* code) {
    if (ready("setLanguage")) flipnook_host_void("setLanguage", 1, code, 0, 0, 0);
}

void useSavedLanguage(const char* code) {
    if (ready("useSavedLanguage")) flipnook_host_void("useSavedLanguage", 1, code, 0, 0, 0);
}

void logIn(Address success, Address cancel) {
    call("logIn", 2, success, cancel);
}

void logInShadow(Address success) {
    call("logInShadow", 1, success);
}

void logOut() {
    call("logOut", 0);
}

void logOut(Address done, Address cancel) {
    call("logOut", 2, done, cancel);
}

bool isSessionActive() {
    return ready("isSessionActive") && flipnook_host_flag("isSessionActive") != 0;
}

Text userField(UserField field) {
    switch (field) {
    case UserField::IdString:
        return text("getUserIDString");
    case UserField::Name:
        return text("getUserName");
    case UserField::LastName:
        return text("getUserLastName");
    case UserField::Email:
        return text("getUserEmail");
    case UserField::Gender:
        return text("getUserGender");
    case UserField::Locale:
        return text("getUserLocale");
    }
    return std::nullopt;
}

long long userId() {
    // Ids are 64-bit: the module may answer a number, a BigInt or a decimal text, and
    // all of them cross as text so that no digit is lost.
    Text id = text("getUserID");
    if (!id) return 0;
    char* end = nullptr;
    long long value = std::strtoll(id->c_str(), &end, 10);
    if (end == id->c_str() || *end != '\0') {
        engine::logPrint(engine::LogPriority::Warn, kLogTag, "getUserID answered \"%s\", not a number",
                         id->c_str());
        return 0;
    }
    return value;
}

int friendsCount() {
    return number("getFriendsCount");
}

Text friendIdAt(int index) {
    return textAt("getFriendIdAt", index);
}

void loadInvitableFriends(Address loaded) {
    call("getInvitableFriendsTokens", 1, loaded);
}

int invitableFriendsCount() {
    return number("getInvitableFriendsTokenCount");
}

Text invitableFriendField(InvitableField field, int index) {
    switch (field) {
    case InvitableField::ImageUrl:
        return textAt("getInvitableFriendTokenImageURLAt", index);
    case InvitableField::Token:
        return textAt("getInvitableFriendToken", index);
    case InvitableField::Name:
        return textAt("getInvitableFriendTokenNameAt", index);
    }
    return std::nullopt;
}

void inviteFriends(const char* rows, Address done) {
    // A null text reaches the module as null, as it reaches the Java host.
    if (ready("inviteFriends")) flipnook_host_void("inviteFriends", 1, rows, static_cast<double>(done), 0, 1);
}

void deliverPendingCallbacks() {
    flipnook_host_prepare();
    flipnook_host_deliver();
}

} // namespace hostbridge

namespace {

// A number from the page is an address only if it is a whole number in range.
bool toAddress(double value, hostcallbacks::Address& out) {
    if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) > 9.0e15) {
        engine::logPrint(engine::LogPriority::Warn, "Facebook",
                         "ignored callback address %g: not a whole number", value);
        return false;
    }
    out = static_cast<hostcallbacks::Address>(value);
    return true;
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void flipnook_host_callback(double address) {
    hostcallbacks::Address a = 0;
    if (toAddress(address, a)) hostcallbacks::call(a);
}

EMSCRIPTEN_KEEPALIVE void flipnook_host_int_callback(double address, int value) {
    hostcallbacks::Address a = 0;
    if (toAddress(address, a)) hostcallbacks::callWithInt(a, value);
}

} // extern "C"
