#pragma once
// The phone's one thread: a poll(2) loop over its sockets (the ADB port, the control port,
// their connections) that resumes the phone's waiting coroutines (scheduler.h) when their
// time has come on the phone's clock: a SystemClock by poll's time-out, at its scale; any
// other clock (a test clock) is slept when nothing else is to do, which advances it.
//
// The loop runs from construction to destruction. Other threads hand it work through
// call(), which waits for the result: that queue's lock is the only lock of the phone.
// Everything else here (watch, Listener, Connection) is for the loop's own thread.
#include "scheduler.h"

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace phonesim {

using LogFn = std::function<void(const std::string&)>;

class Loop {
public:
    explicit Loop(Scheduler& scheduler);
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Runs `fn` on the loop's thread and gives its result (or throws what it threw).
    template <typename Fn> auto call(Fn fn) -> decltype(fn())
    {
        if (std::this_thread::get_id() == thread_.get_id())
            return fn();
        std::packaged_task<decltype(fn())()> task(std::move(fn));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    using Id = std::uint64_t;
    // `ready` is called with poll's revents when the descriptor has something of `events()`
    // (0: leave it alone for now). The handler may unwatch any descriptor, its own too.
    Id watch(int fd, std::function<short()> events, std::function<void(short)> ready);
    void unwatch(Id id);

private:
    struct Watch {
        int fd;
        std::function<short()> events;
        std::function<void(short)> ready;
    };
    void post(std::function<void()> fn);
    void run();
    void turn();
    int timeout() const;

    Scheduler& scheduler_;
    double scale_ = 0; // clock seconds per real second; 0: a clock that advances when slept
    std::map<Id, Watch> watches_;
    Id next_id_ = 1;
    int wake_[2] = { -1, -1 };
    std::mutex mutex_;
    std::vector<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// A listening socket on 127.0.0.1 (port 0: a free one). Throws std::runtime_error when the
// port cannot be bound.
class Listener {
public:
    Listener(Loop& loop, int port, std::function<void(int fd)> accepted);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int port() const { return port_; }

private:
    Loop& loop_;
    int fd_ = -1;
    int port_ = 0;
    Loop::Id id_ = 0;
};

// A connection on the loop: the peer's bytes as they come, ours sent as the peer takes
// them. `changed` is called after new bytes came or the link ended; it may destroy the
// connection.
class Connection {
public:
    Connection(Loop& loop, int fd, std::function<void()> changed);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::string input; // received and not consumed yet
    bool ended() const { return ended_; }
    void send(std::string_view bytes);
    // Ends the link at once: what was not sent yet is lost.
    void shutdown();
    // Closes with a reset instead of an orderly end.
    void reset_on_close() { reset_ = true; }

private:
    void ready(short revents);
    void flush();

    Loop& loop_;
    int fd_;
    Loop::Id id_ = 0;
    std::function<void()> changed_;
    std::string out_;
    bool ended_ = false;
    bool reset_ = false;
};

} // namespace phonesim
