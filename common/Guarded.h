#pragma once

// State behind one lock, reachable only through an accessor:
//   auto s = m_state.Lock(); s->field = 1;      // held while s lives
//   m_state.With([](State& s) { ++s.count; });   // held for the call
// Any thread.

#include <mutex>
#include <utility>

template <typename T>
class Guarded {
public:
    class Access {
    public:
        T* operator->() { return m_value; }
        T& operator*() { return *m_value; }
        // For condition waits on the guarded state.
        std::unique_lock<std::mutex>& Lock() { return m_lock; }

    private:
        friend class Guarded;
        explicit Access(Guarded& g) : m_lock(g.m_mutex), m_value(&g.m_value) {}
        std::unique_lock<std::mutex> m_lock;
        T* m_value;
    };

    template <typename... Args>
    explicit Guarded(Args&&... args) : m_value(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Access Lock() { return Access(*this); }

    template <typename Fn>
    auto With(Fn&& fn) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return fn(m_value);
    }

private:
    std::mutex m_mutex;
    T m_value;
};
