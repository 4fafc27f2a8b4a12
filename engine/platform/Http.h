#pragma once
// HTTP on a worker thread; completions come back on the main thread through the
// director, one at a time, in completion order. Every request follows redirects, has a
// connect and a total time-out, accepts gzip and names itself "<name>/<version>" of
// AppInfo; it sends no other headers (a POST body goes out without a content type). At most 8
// connections per host are open at once; further requests wait their turn. Only http
// and https addresses are fetched, redirects included. An answer body larger than its
// request's limit (counted as it arrives, after decompression) ends the transfer as
// a failed request.
#include "engine/base/RefCounted.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class HttpClient;
class HttpResponse;

class HttpRequest : public RefCounted {
public:
    enum class Type { Get, Post };
    using Callback = std::function<void(HttpClient* client, HttpResponse* response)>;
    static HttpRequest* create(); // autoreleased
    HttpRequest() = default;

    void setUrl(const std::string& url) { url_ = url; }
    const std::string& getUrl() const { return url_; }
    void setRequestType(Type t) { type_ = t; }
    Type getRequestType() const { return type_; }
    void setRequestData(const char* data, std::size_t size) { data_.assign(data, data + size); }
    const std::vector<char>& getRequestData() const { return data_; }
    // A cleared (empty) callback is never called, even for a request in flight.
    void setResponseCallback(Callback cb) { callback_ = std::move(cb); }
    const Callback& getResponseCallback() const { return callback_; }
    void setTag(const std::string& tag) { tag_ = tag; }
    const std::string& getTag() const { return tag_; }
    // Largest answer body taken, in bytes; 0 means the client's default.
    static constexpr std::size_t kDefaultMaxResponseBytes = 8 * 1024 * 1024;
    void setMaxResponseSize(std::size_t bytes) { maxResponse_ = bytes; }
    std::size_t getMaxResponseSize() const { return maxResponse_ ? maxResponse_ : kDefaultMaxResponseBytes; }

private:
    std::string url_;
    Type type_ = Type::Get;
    std::vector<char> data_;
    Callback callback_;
    std::string tag_;
    std::size_t maxResponse_ = 0;
};

class HttpResponse : public RefCounted {
public:
    // The code when no complete answer arrived (refused, time-out, bad address, cut
    // short); the body is then empty and the error buffer holds the reason.
    static constexpr long kNoConnection = -1;
    HttpRequest* getHttpRequest() const { return request_.get(); }
    long getResponseCode() const { return code_; }
    bool isSucceed() const { return code_ >= 200 && code_ < 300; }
    const std::vector<char>& getResponseData() const { return body_; }
    const std::string& getErrorBuffer() const { return error_; }

    HttpResponse(HttpRequest* request) : request_(retainRef(request)) {}
    long code_ = kNoConnection;
    std::vector<char> body_;
    std::string error_;

private:
    RefPtr<HttpRequest> request_;
};

class HttpClient {
public:
    static HttpClient* getInstance();
    // Waits for the worker; transfers still running are abandoned without a callback.
    static void destroyInstance();
    // Main thread. Queues the request (retained until its completion has been
    // delivered); URL, method and body are taken as they are now, so the request may be
    // changed and sent again while this transfer runs.
    void send(HttpRequest* request);
    // Apply to requests sent afterwards. Defaults: 10 s to connect, 30 s in all.
    void setTimeoutForConnect(int seconds);
    void setTimeoutForRead(int seconds); // total time of a transfer
    int getTimeoutForConnect() const;
    int getTimeoutForRead() const;
    // Sent and not yet delivered.
    std::size_t pendingCount() const;
    ~HttpClient();

private:
    HttpClient();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace engine
