// The ranking service and social-network stand-in on any request bytes: the first byte
// picks the method, the text up to the first newline is the target, the rest the body
// (and a signature after a second newline for the social paths). The service runs on
// an SQLite store in the scratch folder, seeded with players whose passes are right, so
// the fuzzer can reach the code behind the pass checks.
#include "Service.h"
#include "Storage.h"
#include "fuzz/FuzzKit.h"

#include <memory>
#include <string>

using namespace flipnook::service;

namespace {

constexpr const char* kSecret = "Fz-secret_0123456789ABCDE";

// A fixed clock, so that the signed requests of the corpus stay in their window.
constexpr std::int64_t kNow = 1767225600;

Service& service() {
    static std::unique_ptr<Storage> storage = openSqlite(fuzzkit::scratch() + "service.sqlite");
    static Service s(*storage, kSecret, [] { return kNow; });
    // Two players who know each other, with scores, through the service's own door.
    static const bool seeded = [] {
        for (const char* id : {"100000000000017", "100004217512345"}) {
            const std::string pass = sha1Hex(std::string(id) + "Android" + kSecret + "a@b.c");
            s.handle({"POST", "/api/user",
                      std::string("{\"idGame\":2,\"id\":\"") + id +
                          "\",\"name\":\"A\",\"mail\":\"a@b.c\",\"lastName\":\"B\",\"gender\":\"f\","
                          "\"locale\":\"es\",\"platform\":\"Android\",\"pass\":\"" +
                          pass + "\",\"friends\":[100000000000017,100004217512345]}",
                      ""});
        }
        return true;
    }();
    (void)seeded;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* kMethods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", ""};
    Request request;
    request.method = kMethods[data[0] % 6];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t line = rest.find('\n');
    request.target = rest.substr(0, line);
    if (line != std::string::npos) {
        request.body = rest.substr(line + 1);
        const std::size_t sig = request.body.rfind("\nsig:");
        if (sig != std::string::npos) {
            request.signature = request.body.substr(sig + 5);
            request.body.resize(sig);
        }
    }
    const Reply reply = service().handle(request);
    if (reply.status < 100 || reply.status > 599)
        fuzzkit::fail("status out of range", std::to_string(reply.status));
    if (reply.body.find(kSecret) != std::string::npos) fuzzkit::fail("the secret is in an answer");
    return 0;
}
