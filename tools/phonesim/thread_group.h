#pragma once
// Threads that serve one client or one stream each. A thread that has finished is joined
// (its stack given back) the next time a thread is started, so a server that lives for
// days keeps only the threads that still work. Thread-safe.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace phonesim {

class ThreadGroup {
public:
    ThreadGroup() = default;
    ~ThreadGroup() { join_all(); }
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Joins the threads that have finished, then runs `work` on a new one.
    void start(std::function<void()> work);
    // Waits for every thread (the caller must first make their work end).
    void join_all();
    // Threads started and not joined yet.
    std::size_t size();

private:
    struct Member {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap_locked(std::list<Member>& finished);

    std::mutex mutex_;
    std::list<Member> members_;
};

} // namespace phonesim
