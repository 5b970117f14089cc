#pragma once

#include <atomic>
#include <mutex>

// Plain critical section of the library: re-entrant, waits as long as needed.
// Every one alive is counted, for the GetCSNum diagnostic.
class CCritSec {
public:
    CCritSec();
    ~CCritSec();
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

    // Critical sections of the library alive now. Any thread.
    static int LiveCount();

private:
    std::recursive_mutex m_mutex;
};

// Holds a CCritSec for a scope. A null section is never entered.
class CAutoCritSec {
public:
    explicit CAutoCritSec(CCritSec* cs) : m_cs(cs), m_entered(false) {
        if (m_cs) {
            m_cs->Enter();
            m_entered = true;
        }
    }
    ~CAutoCritSec() {
        if (m_entered) m_cs->Leave();
    }
    CAutoCritSec(const CAutoCritSec&) = delete;
    CAutoCritSec& operator=(const CAutoCritSec&) = delete;

private:
    CCritSec* m_cs;
    bool m_entered;
};
