#include "WorkPool.h"

namespace flipnook::service {

WorkPool::WorkPool(int threads, std::size_t queueLimit) : queueLimit_(queueLimit) {
    alive_ = std::size_t(threads);
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool() {
    stop(std::chrono::steady_clock::time_point::max());
}

bool WorkPool::tryPost(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= queueLimit_) return false;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void WorkPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        job();
        job = nullptr; // what the job held goes before the count says it is done
        lock.lock();
        --running_;
    }
    --alive_;
    idle_.notify_all();
}

bool WorkPool::stop(std::chrono::steady_clock::time_point deadline) {
    std::deque<std::function<void()>> dropped;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        wake_.notify_all();
        if (!idle_.wait_until(lock, deadline, [this] { return alive_ == 0; })) return false;
    }
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    return true;
}

} // namespace flipnook::service
