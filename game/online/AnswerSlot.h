#pragma once
// One kind of answer a screen waits for: its list, or the player's rank. A screen asks
// again before an earlier answer has come back (a tab switch, a reload after a login),
// and the engine calls whatever callback a request holds when its answer arrives, so a
// reused request would hand the earlier answer to the newer handler. Each send therefore
// goes out on a request object of its own and carries a generation number; the previous
// request's callback is emptied, and an answer runs its handler only while its
// generation is still the slot's. Two answers never fill one list, and a stale rank
// never replaces a fresh one. Destroying the slot drops whatever is still on its way.
#include "engine/base/RefCounted.h"
#include "engine/platform/Http.h"

#include <functional>
#include <string>

class AnswerSlot {
public:
    using Handler = std::function<void(engine::HttpClient* client, engine::HttpResponse* response)>;

    AnswerSlot();
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;
    ~AnswerSlot() { drop(); }

    // GET `url`; `handler` gets the answer unless the slot asks again or drops first.
    void get(const std::string& url, Handler handler);
    // No answer sent so far will be handled.
    void drop();

    // The request of the latest send (a fresh empty one before the first).
    engine::HttpRequest* request() const { return request_.get(); }
    unsigned generation() const { return generation_; }

private:
    engine::RefPtr<engine::HttpRequest> request_;
    unsigned generation_ = 0;
};
