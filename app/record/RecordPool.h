#pragma once

// The pool of picture or sound records an encoder thread lends to its
// producer. The record given back last is lent first: its pages and cache
// lines are the warm ones. Idle records beyond what the recent use needed
// (the peak of records lent at once over the last kWindowMs to 2 * kWindowMs,
// plus kSpare) are freed, so a burst does not leave its peak allocated. Any
// thread.
//
// Rec has pData (its buffer) and iBufSize; Traits gives
// static uint8_t* Alloc(int bytes) and static void Free(uint8_t*).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <new>

#include "common/Guarded.h"

template <typename Rec, typename Traits>
class RecordPool {
public:
    // Long enough to span the gaps between the bursts of one recording (a key
    // picture, a busy second), short enough to give a burst's memory back soon.
    static constexpr int64_t kWindowMs = 1500;
    static constexpr int kSpare = 2;
    using NowMs = int64_t (*)();

    explicit RecordPool(NowMs now = &SteadyMs) : m_now(now) {}
    ~RecordPool() { Clear(); }
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    // A record whose data holds at least bytes (its other fields cleared); null
    // when memory runs out.
    Rec* Lend(int bytes) {
        if (bytes < 0) return nullptr;
        auto s = m_state.Lock();
        Rec* p = nullptr;
        if (!s->idle.empty()) {
            p = s->idle.front();
            s->idle.pop_front();
            if (p->iBufSize < bytes) {
                Traits::Free(p->pData);
                p->pData = Traits::Alloc(bytes);
                p->iBufSize = p->pData ? bytes : 0;
                if (!p->pData) {
                    delete p;
                    p = nullptr;
                }
            }
        }
        if (!p) {
            p = new (std::nothrow) Rec();
            if (!p) return nullptr;
            p->pData = Traits::Alloc(bytes);
            if (!p->pData) {
                delete p;
                return nullptr;
            }
            p->iBufSize = bytes;
        }
        uint8_t* data = p->pData;
        const int size = p->iBufSize;
        *p = Rec();
        p->pData = data;
        p->iBufSize = size;
        ++s->lent;
        Note(*s);
        return p;
    }

    // Kept for the next Lend unless bFree, or maxIdle are idle already, or
    // the recent use does not need it.
    void GiveBack(Rec* p, bool bFree, int maxIdle) {
        if (!p) return;
        auto s = m_state.Lock();
        if (s->lent > 0) --s->lent;
        Note(*s);
        if (bFree || static_cast<int>(s->idle.size()) >= maxIdle)
            FreeRecord(p);
        else
            s->idle.push_front(p);
        const int keep = std::max(0, std::max(s->peak, s->lastPeak) + kSpare - s->lent);
        while (static_cast<int>(s->idle.size()) > keep) {
            FreeRecord(s->idle.back());
            s->idle.pop_back();
        }
    }

    int IdleCount() {
        auto s = m_state.Lock();
        return static_cast<int>(s->idle.size());
    }
    // Frees the idle records; lent ones are freed when they come back.
    void Clear() {
        auto s = m_state.Lock();
        for (Rec* p : s->idle) FreeRecord(p);
        s->idle.clear();
    }

    static void FreeRecord(Rec* p) {
        Traits::Free(p->pData);
        delete p;
    }

private:
    struct State {
        std::deque<Rec*> idle;
        int lent = 0;
        int peak = 0;      // most lent at once in the current window
        int lastPeak = 0;  // in the one before
        int64_t windowStart = 0;
        bool started = false;
    };

    void Note(State& s) {
        const int64_t now = m_now();
        if (!s.started) {
            s.started = true;
            s.windowStart = now;
        }
        if (now - s.windowStart >= kWindowMs) {
            // A window without calls had the current level all along.
            s.lastPeak = now - s.windowStart >= 2 * kWindowMs ? s.lent : s.peak;
            s.peak = s.lent;
            s.windowStart = now;
        }
        if (s.lent > s.peak) s.peak = s.lent;
    }

    static int64_t SteadyMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    const NowMs m_now;
    Guarded<State> m_state;
};
