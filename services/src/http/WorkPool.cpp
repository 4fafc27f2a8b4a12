/*
 * Runs posted jobs on a fixed set of threads; one mutex guards the queue, the idle list and the
 * stop state. tryPost queues a job and calls one idle worker. A worker takes from the front,
 * unlocks to run the job, and parks itself when nothing is left. stop sets the flag, and each
 * worker leaves its loop once its current job is done.
 */
#include "WorkPool.h"

namespace flipnook::service {

WorkPool::WorkPool(int threads, std::size_t queueLimit) : queueLimit_(queueLimit) {
    alive_ = std::size_t(threads);
    for (int i = 0; i < threads; ++i)
        workers_.push_back(std::make_unique<Worker>());
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this, w = workers_[std::size_t(i)].get()] { work(*w); });
}

WorkPool::~WorkPool() {
    stop(std::chrono::steady_clock::time_point::max());
}

bool WorkPool::tryPost(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= queueLimit_) return false;
    queue_.push_back(std::move(job));
    if (!idle_.empty()) {
        Worker* w = idle_.back();
        idle_.pop_back();
        w->called = true;
        w->wake.notify_one();
    }
    return true;
}

void WorkPool::work(Worker& self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) break;
        if (queue_.empty()) {
            self.called = false;
            idle_.push_back(&self);
            self.wake.wait(lock, [&] { return self.called || stopping_; });
            // A called worker may find its job already taken by one that was busy, so the queue is
            // checked afresh.
            continue;
        }
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job();
        job = nullptr; // what the job held goes before the pool may end
        lock.lock();
    }
    --alive_;
    ended_.notify_all();
}

bool WorkPool::stop(std::chrono::steady_clock::time_point deadline) {
    // Outlives the lock below, so the dropped jobs are destroyed without the mutex held.
    std::deque<std::function<void()>> dropped;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        for (auto& w : workers_)
            w->wake.notify_all();
        if (!ended_.wait_until(lock, deadline, [this] { return alive_ == 0; })) return false;
    }
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    return true;
}

} // namespace flipnook::service
