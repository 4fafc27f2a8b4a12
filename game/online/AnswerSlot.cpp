/*
 * Sends one request at a time for its owner: get() retires the previous send through drop(), then
 * ties the new callback to the generation drop() has just set.
 */
#include "game/online/AnswerSlot.h"

#include "game/online/JsonAnswer.h"

AnswerSlot::AnswerSlot() : request_(engine::retainRef(engine::HttpRequest::create())) {}

void AnswerSlot::drop() {
    ++generation_;
    if (request_) request_->setResponseCallback(nullptr);
}

void AnswerSlot::get(const std::string& url, Handler handler) {
    drop();
    request_ = engine::retainRef(engine::HttpRequest::create());
    request_->setUrl(url);
    request_->setRequestType(engine::HttpRequest::Type::Get);
    request_->setMaxResponseSize(kMaxJsonAnswerBytes);
    const unsigned sent = generation_;
    request_->setResponseCallback([this, sent, handler = std::move(handler)](engine::HttpClient* client,
                                                                             engine::HttpResponse* response) {
        // After two calls of get() the first answer carries 1 against 2 and stops here, before it
        // can clear the newer request's callback.
        if (sent != generation_) return;
        // The engine runs a copy of this closure, so clearing it here is safe.
        request_->setResponseCallback(nullptr);
        // Runs last, as the handler may call get() again.
        handler(client, response);
    });
    engine::HttpClient::getInstance()->send(request_.get());
}
