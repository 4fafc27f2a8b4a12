#include "engine/action/ActionRunner.h"

#include "engine/action/Action.h"
#include "engine/scene/Node.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace engine {

struct ActionRunner::Impl {
    struct Entry {
        Node* target;
        std::vector<Action*> actions; // retained
        bool paused = false;
        bool dead = false; // emptied during an update; freed after it
    };
    // Targets in order of their first action, so frames are reproducible.
    std::vector<Entry*> entries;
    std::unordered_map<const Node*, Entry*> byTarget;
    std::vector<std::pair<Entry*, Action*>> snapshot; // reused every update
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
        std::vector<Action*> actions;
        actions.swap(e->actions);
        retire(e);
        for (Action* a : actions)
            a->release();
    }
    // Takes one action off its target; true when it was there.
    bool detach(Entry* e, Action* a) {
        auto it = std::find(e->actions.begin(), e->actions.end(), a);
        if (it == e->actions.end()) return false;
        e->actions.erase(it);
        if (e->actions.empty()) retire(e);
        a->release();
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
    for (Impl::Entry* e : entries) {
        for (Action* a : e->actions)
            a->release();
        delete e;
    }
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
    if (std::find(e->actions.begin(), e->actions.end(), action) != e->actions.end()) return;
    action->retain();
    e->actions.push_back(action);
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
    for (Action* a : e->actions)
        if (a->getTag() == tag) {
            impl_->detach(e, a);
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
    for (Action* a : e->actions)
        if (a->getTag() == tag) return a;
    return nullptr;
}

void ActionRunner::update(float dt) {
    // Work on a retained snapshot: a step may run game code that adds, stops or
    // destroys anything, including its own target. Entries stay allocated until the
    // walk ends; actions added meanwhile start stepping on the next update.
    std::vector<std::pair<Impl::Entry*, Action*>> work;
    work.swap(impl_->snapshot); // a nested update (from a callback) gets its own buffer
    work.clear();
    for (Impl::Entry* e : impl_->entries) {
        if (e->paused) continue;
        for (Action* a : e->actions) {
            a->retain();
            work.emplace_back(e, a);
        }
    }
    ++impl_->updating;
    for (auto& [e, action] : work) {
        auto has = [e = e, action = action] {
            return !e->dead && std::find(e->actions.begin(), e->actions.end(), action) != e->actions.end();
        };
        if (!e->paused && has()) {
            Node* target = e->target;
            target->retain();
            action->step(dt);
            // It may have been stopped, or its target cleaned, from inside its own step.
            if (action->isDone() && has()) {
                action->stop();
                impl_->detach(e, action);
            }
            target->release();
        }
        action->release();
    }
    --impl_->updating;
    impl_->purgeDead();
    work.clear();
    if (impl_->snapshot.capacity() < work.capacity()) impl_->snapshot.swap(work);
}

} // namespace engine
