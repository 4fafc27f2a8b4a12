#pragma once
// A fixed set of threads for storage work with a bounded queue: a job that finds the
// queue full is refused at once (the caller answers 503) rather than waiting.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace flipnook::service {

class WorkPool {
public:
    WorkPool(int threads, std::size_t queueLimit);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // False (and the job dropped) when the queue is full or the pool is stopping.
    bool tryPost(std::function<void()> job);
    // Refuses new jobs, drops the queued ones and waits for the running ones until
    // `deadline`; true when every thread has ended (joined).
    bool stop(std::chrono::steady_clock::time_point deadline);
    std::size_t threads() const { return threads_.size(); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> queue_;
    std::size_t queueLimit_;
    std::size_t running_ = 0, alive_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace flipnook::service
