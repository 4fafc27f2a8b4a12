#pragma once
// A fixed set of threads for storage work with a bounded queue: a job that finds the
// queue full is refused at once (the caller answers 503) rather than waiting. The thread
// that went idle last is woken first, so light load stays on a few warm threads.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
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
    struct Worker {
        std::condition_variable wake;
        bool called = false;
    };
    void work(Worker& self);

    std::mutex mutex_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> queue_;
    std::vector<Worker*> idle_; // the last one is woken first
    std::size_t queueLimit_;
    std::size_t alive_ = 0;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
};

} // namespace flipnook::service
