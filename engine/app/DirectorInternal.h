#pragma once
// Engine-internal access from nodes to the director's services. While the director
// tears down, a service that is already gone reads as null.
#include "engine/app/Director.h"

namespace engine {
class Node;
namespace detail {

struct DirectorAccess {
    static Scheduler* scheduler() { return Director::instance()->scheduler_.get(); }
    static ActionRunner* actionRunner() { return Director::instance()->actions_.get(); }
    static TouchDispatcher* touchDispatcher() { return Director::instance()->touches_.get(); }
    // Drops every action, timer and touch listener of a node being destroyed; never
    // creates a director.
    static void forgetNode(Node* node);
};

} // namespace detail
} // namespace engine
