#pragma once
// The phone's waits. A coroutine (task.h) that waits for the phone's clock or for a
// condition (a peer's bytes, the automation server's end) suspends here and is resumed by
// whoever drives the scheduler: the running program's loop (loop.h), which serves its
// sockets meanwhile, or run() in-process, which sleeps the clock through the waits (a test
// clock advances at once and records the pause). Single-threaded: everything here runs on
// the phone's one thread.
#include "task.h"

#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace phonesim {

class Scheduler {
public:
    using Time = tolvane::Clock::SteadyTime;

    explicit Scheduler(tolvane::Clock& clock)
        : clock_(clock)
    {
    }
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    tolvane::Clock& clock() { return clock_; }
    Time now() const { return clock_.steady_now(); }
    Time after(double seconds) const { return now() + tolvane::Clock::from_seconds(seconds); }

    // Awaited: goes on once `ready()` holds (checked after every event) or once the clock
    // reaches `deadline`, whichever comes first; at once when either holds already.
    struct Wait {
        Scheduler& scheduler;
        std::function<bool()> ready;
        std::optional<Time> deadline;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const { }
    };
    Wait until(std::function<bool()> ready, std::optional<Time> deadline = std::nullopt);
    Wait sleep_until(Time t) { return until(nullptr, t); }
    Wait sleep(double seconds) { return sleep_until(after(seconds)); }

    // Starts a task that goes on by itself (a stream's service); kept until it ends, or
    // until cancel() ends it where it waits (not from inside the task itself).
    using TaskId = std::uint64_t;
    TaskId spawn(Task<> task);
    void cancel(TaskId id);
    std::size_t tasks() const { return tasks_.size(); }
    // Resumes every coroutine that may go on, until none may; true when any did. A spawned
    // task that ended with an exception throws it from here: a bug, not a device's answer.
    bool resume_ready();
    std::optional<Time> next_deadline() const;

    // Runs a task to its end on this thread, sleeping the clock through its waits. Throws
    // std::logic_error when it waits for something only a peer could bring.
    template <typename T> T run(Task<T> task)
    {
        task.start();
        while (!task.done())
            advance();
        return task.result();
    }

private:
    void advance();

    struct Waiter {
        std::function<bool()> ready;
        std::optional<Time> deadline;
        std::coroutine_handle<> handle;
        TaskId task; // the spawned task it is part of; 0: one run() drives
    };
    tolvane::Clock& clock_;
    std::vector<Waiter> waiters_;
    std::map<TaskId, Task<>> tasks_;
    TaskId next_task_ = 1;
    TaskId current_ = 0;
};

} // namespace phonesim
