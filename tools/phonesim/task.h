#pragma once
// Task<T>: a coroutine of the phone's one thread. It starts when it is awaited (or when
// the scheduler starts it) and gives its caller the value it returns or the exception it
// threw. Whatever waits on the phone's clock or for a peer's bytes is written as such a
// coroutine (scheduler.h), so a slow dump does not hold up another connection.
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace phonesim {

namespace detail {
template <typename T> struct TaskValue {
    std::optional<T> value;
    void return_value(T v) { value = std::move(v); }
    T take() { return std::move(*value); }
};
template <> struct TaskValue<void> {
    void return_void() { }
    void take() { }
};
} // namespace detail

template <typename T = void> class [[nodiscard]] Task {
public:
    struct promise_type : detail::TaskValue<T> {
        std::coroutine_handle<> caller = std::noop_coroutine();
        std::exception_ptr error;
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept
        {
            struct BackToCaller {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept
                {
                    return h.promise().caller;
                }
                void await_resume() noexcept { }
            };
            return BackToCaller {};
        }
        void unhandled_exception() { error = std::current_exception(); }
    };

    Task(Task&& other) noexcept
        : handle_(std::exchange(other.handle_, {}))
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Task()
    {
        if (handle_)
            handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept
    {
        handle_.promise().caller = caller;
        return handle_;
    }
    T await_resume()
    {
        if (handle_.promise().error)
            std::rethrow_exception(handle_.promise().error);
        return handle_.promise().take();
    }

    // For the scheduler: runs it until it first waits; whether it has ended; its result.
    void start() { handle_.resume(); }
    bool done() const { return handle_.done(); }
    T result() { return await_resume(); }

private:
    explicit Task(std::coroutine_handle<promise_type> handle)
        : handle_(handle)
    {
    }
    std::coroutine_handle<promise_type> handle_;
};

} // namespace phonesim
