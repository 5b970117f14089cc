#pragma once

// The program's two worker threads on the base kit's message loops. Each
// registers under its id on its own thread before the loop runs and
// unregisters when the loop has ended, so closures posted to the id run there
// in posting order. main creates, starts and finally destroys them.

#include <cstdint>

#include "platform/nbase/FrameworkThread.h"

// The HTTP worker: the platform client's requests and their replies run here.
class CurlThread : public nbase::FrameworkThread {
public:
    CurlThread(int threadId, const char* name) : nbase::FrameworkThread(name), m_threadId(threadId) {}
    ~CurlThread() override;  // ends the loop and joins

private:
    void Init() override;
    void Cleanup() override;

    int32_t m_threadId;
};

// A second worker that nothing posts to.
class MiscThread : public nbase::FrameworkThread {
public:
    MiscThread(int threadId, const char* name) : nbase::FrameworkThread(name), m_threadId(threadId) {}
    ~MiscThread() override;

private:
    void Init() override;
    void Cleanup() override;

    int32_t m_threadId;
};
