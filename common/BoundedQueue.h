#pragma once

// A FIFO queue with a bound, for one or more producers and consumers. A push
// never blocks: it fails when the queue is full or closed, and the producer
// decides what to drop and counts it. A pop waits for an item, a timeout, a
// Wake (kept for the next wait when none is waiting) or a Close. Close wakes
// every waiter; items still queued can be popped after it. Any thread.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : m_capacity(capacity) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // False when full or closed; v is then left as it was.
    bool TryPush(T&& v) { return TryPushWithin(std::move(v), m_capacity); }
    // As TryPush, full already at limit items (never above the capacity).
    bool TryPushWithin(T&& v, size_t limit) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed || m_items.size() >= std::min(limit, m_capacity)) return false;
            m_items.push_back(std::move(v));
        }
        m_cond.notify_one();
        return true;
    }

    std::optional<T> TryPop() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return PopLocked();
    }
    // Nullopt on timeout, on Wake, or once closed and empty.
    std::optional<T> PopFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        WaitLocked(lock, timeout);
        return PopLocked();
    }
    // Waits without a bound: nullopt on Wake, or once closed and empty.
    std::optional<T> Pop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        WaitLocked(lock);
        return PopLocked();
    }
    // Waits as PopFor without taking an item; true when one is queued.
    bool WaitForItems(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        WaitLocked(lock, timeout);
        return !m_items.empty();
    }
    // Waits as Pop without taking an item.
    bool WaitForItems() {
        std::unique_lock<std::mutex> lock(m_mutex);
        WaitLocked(lock);
        return !m_items.empty();
    }

    // Ends the current wait, or the next one, item or not: for a consumer
    // with other work.
    void Wake() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_woken = true;
        }
        m_cond.notify_all();
    }
    void Close() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_cond.notify_all();
    }
    void Reopen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = false;
    }
    // Every queued item, oldest first; the queue is left empty.
    std::deque<T> TakeAll() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_items, {});
    }

    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }
    size_t Capacity() const { return m_capacity; }

private:
    void WaitLocked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout) {
        m_cond.wait_for(lock, timeout, [&] { return Ready(); });
        m_woken = false;
    }
    void WaitLocked(std::unique_lock<std::mutex>& lock) {
        m_cond.wait(lock, [&] { return Ready(); });
        m_woken = false;
    }
    bool Ready() const { return m_closed || !m_items.empty() || m_woken; }  // m_mutex held
    std::optional<T> PopLocked() {
        if (m_items.empty()) return std::nullopt;
        std::optional<T> v(std::move(m_items.front()));
        m_items.pop_front();
        return v;
    }

    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<T> m_items;
    bool m_woken = false;
    bool m_closed = false;
};
