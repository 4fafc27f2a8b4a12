#include "engine/action/ActionRunner.h"

#include "engine/action/Action.h"
#include "engine/base/RefCounted.h"
#include "engine/scene/Node.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace engine {

struct ActionRunner::Impl {
    struct Entry {
        Node* target;
        std::vector<RefPtr<Action>> actions;
        bool paused = false;
        bool dead = false; // emptied during an update; freed after it
    };
    // Targets in order of their first action, so frames are reproducible.
    std::vector<Entry*> entries;
    std::unordered_map<const Node*, Entry*> byTarget;
    std::vector<std::pair<Entry*, RefPtr<Action>>> snapshot; // reused every update
    int updating = 0;
    bool hasDead = false;

    Entry* entryFor(const Node* target) const {
        auto it = byTarget.find(target);
        return it == byTarget.end() ? nullptr : it->second;
    }
    // Unlinks an empty entry; while an update walks the entries it only marks it.
    void retire(Entry* e) {
        byTarget.erase(e->target);
        if (updating) {
            e->dead = true;
            hasDead = true;
            return;
        }
        entries.erase(std::find(entries.begin(), entries.end(), e));
        delete e;
    }
    void dropEntry(Entry* e) {
        std::vector<RefPtr<Action>> actions; // released once the entry is gone
        actions.swap(e->actions);
        retire(e);
    }
    // Takes one action off its target; true when it was there.
    bool detach(Entry* e, Action* a) {
        auto it = std::find_if(e->actions.begin(), e->actions.end(), [a](const auto& x) { return x == a; });
        if (it == e->actions.end()) return false;
        const RefPtr<Action> hold = std::move(*it); // released once the entry is settled
        e->actions.erase(it);
        if (e->actions.empty()) retire(e);
        return true;
    }
    void purgeDead() {
        if (!hasDead || updating) return;
        std::erase_if(entries, [](Entry* e) {
            if (!e->dead) return false;
            delete e;
            return true;
        });
        hasDead = false;
    }
};

ActionRunner::ActionRunner() : impl_(std::make_unique<Impl>()) {}

ActionRunner::~ActionRunner() {
    // Releasing an action may release nodes, whose destructors call back in here:
    // empty the tables first.
    std::vector<Impl::Entry*> entries;
    entries.swap(impl_->entries);
    impl_->byTarget.clear();
    for (Impl::Entry* e : entries)
        delete e;  // and with it the entry's references
    impl_.reset(); // calls made while it goes find no runner
}

void ActionRunner::add(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    Impl::Entry* e = impl_->entryFor(target);
    if (!e) {
        e = new Impl::Entry{target, {}, paused};
        impl_->entries.push_back(e);
        impl_->byTarget.emplace(target, e);
    }
    if (std::any_of(e->actions.begin(), e->actions.end(), [action](const auto& a) { return a == action; }))
        return;
    e->actions.push_back(retainRef(action));
    action->startWithTarget(target);
}

void ActionRunner::remove(Action* action) {
    if (!impl_ || !action || !action->getTarget()) return;
    if (Impl::Entry* e = impl_->entryFor(action->getTarget())) impl_->detach(e, action);
}

void ActionRunner::removeByTag(int tag, Node* target) {
    if (!impl_) return;
    Impl::Entry* e = impl_->entryFor(target);
    if (!e) return;
    for (const auto& a : e->actions)
        if (a->getTag() == tag) {
            impl_->detach(e, a.get());
            return;
        }
}

void ActionRunner::removeAllFromTarget(Node* target) {
    if (!impl_) return;
    if (Impl::Entry* e = impl_->entryFor(target)) impl_->dropEntry(e);
}

void ActionRunner::pauseTarget(Node* target) {
    if (Impl::Entry* e = impl_ ? impl_->entryFor(target) : nullptr) e->paused = true;
}

void ActionRunner::resumeTarget(Node* target) {
    if (Impl::Entry* e = impl_ ? impl_->entryFor(target) : nullptr) e->paused = false;
}

std::size_t ActionRunner::countForTarget(const Node* target) const {
    const Impl::Entry* e = impl_ ? impl_->entryFor(target) : nullptr;
    return e ? e->actions.size() : 0;
}

Action* ActionRunner::getByTag(int tag, const Node* target) const {
    const Impl::Entry* e = impl_ ? impl_->entryFor(target) : nullptr;
    if (!e) return nullptr;
    for (const auto& a : e->actions)
        if (a->getTag() == tag) return a.get();
    return nullptr;
}

void ActionRunner::update(float dt) {
    // Work on a retained snapshot: a step may run game code that adds, stops or
    // destroys anything, including its own target. Entries stay allocated until the
    // walk ends; actions added meanwhile start stepping on the next update.
    std::vector<std::pair<Impl::Entry*, RefPtr<Action>>> work;
    work.swap(impl_->snapshot); // a nested update (from a callback) gets its own buffer
    work.clear();
    for (Impl::Entry* e : impl_->entries) {
        if (e->paused) continue;
        for (const auto& a : e->actions)
            work.emplace_back(e, a);
    }
    ++impl_->updating;
    for (auto& [e, held] : work) {
        Action* action = held.get();
        auto has = [e = e, action] {
            return !e->dead && std::any_of(e->actions.begin(), e->actions.end(),
                                           [action](const auto& a) { return a == action; });
        };
        if (!e->paused && has()) {
            const RefPtr<Node> target = retainRef(e->target);
            action->step(dt);
            // It may have been stopped, or its target cleaned, from inside its own step.
            if (action->isDone() && has()) {
                action->stop();
                impl_->detach(e, action);
            }
        }
        held.reset();
    }
    --impl_->updating;
    impl_->purgeDead();
    work.clear();
    if (impl_->snapshot.capacity() < work.capacity()) impl_->snapshot.swap(work);
}

} // namespace engine
