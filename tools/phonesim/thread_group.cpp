#include "thread_group.h"

namespace phonesim {

void ThreadGroup::reap_locked(std::list<Member>& finished)
{
    for (auto it = members_.begin(); it != members_.end();) {
        if (it->done->load())
            finished.splice(finished.end(), members_, it++);
        else
            ++it;
    }
}

void ThreadGroup::start(std::function<void()> work)
{
    std::list<Member> finished;
    {
        std::lock_guard lock(mutex_);
        reap_locked(finished);
        auto done = std::make_shared<std::atomic<bool>>(false);
        members_.push_back({ std::thread([work = std::move(work), done] {
                                work();
                                done->store(true);
                            }),
            done });
    }
    // Their work has returned: these joins wait only for the threads to exit.
    for (Member& m : finished)
        m.thread.join();
}

void ThreadGroup::join_all()
{
    std::list<Member> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(members_);
    }
    for (Member& m : all)
        m.thread.join();
}

std::size_t ThreadGroup::size()
{
    std::lock_guard lock(mutex_);
    return members_.size();
}

} // namespace phonesim
