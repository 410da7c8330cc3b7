#include "scheduler.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace phonesim {

bool Scheduler::Wait::await_ready() const
{
    return (deadline && *deadline <= scheduler.now()) || (ready && ready());
}

void Scheduler::Wait::await_suspend(std::coroutine_handle<> handle)
{
    scheduler.waiters_.push_back({ std::move(ready), deadline, handle, scheduler.current_ });
}

Scheduler::Wait Scheduler::until(std::function<bool()> ready, std::optional<Time> deadline)
{
    return Wait { *this, std::move(ready), deadline };
}

Scheduler::TaskId Scheduler::spawn(Task<> task)
{
    const TaskId id = next_task_++;
    const TaskId outer = std::exchange(current_, id);
    tasks_.emplace(id, std::move(task)).first->second.start();
    current_ = outer;
    return id;
}

void Scheduler::cancel(TaskId id)
{
    std::erase_if(waiters_, [id](const Waiter& w) { return w.task == id; });
    tasks_.erase(id); // its frames, and those of what it awaits
}

bool Scheduler::resume_ready()
{
    bool any = false;
    for (bool again = true; again;) {
        again = false;
        const Time t = now();
        // Resuming may add and remove waiters: look again from the start after each.
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (!(it->deadline && *it->deadline <= t) && !(it->ready && it->ready()))
                continue;
            const auto handle = it->handle;
            const TaskId outer = std::exchange(current_, it->task);
            waiters_.erase(it);
            handle.resume();
            current_ = outer;
            again = any = true;
            break;
        }
    }
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (!it->second.done()) {
            ++it;
            continue;
        }
        Task<> finished = std::move(it->second);
        it = tasks_.erase(it);
        finished.result();
    }
    return any;
}

std::optional<Scheduler::Time> Scheduler::next_deadline() const
{
    std::optional<Time> next;
    for (const Waiter& w : waiters_)
        if (w.deadline && (!next || *w.deadline < *next))
            next = w.deadline;
    return next;
}

void Scheduler::advance()
{
    if (resume_ready())
        return;
    const auto next = next_deadline();
    if (!next)
        throw std::logic_error("phonesim: an in-process call waits for something only a peer could bring");
    clock_.sleep_for(*next - now());
}

} // namespace phonesim
