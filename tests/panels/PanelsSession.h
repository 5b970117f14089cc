#pragma once

// A logged-in main window for the panel tests and the shell's wait tests: the
// local platform under a prefix of the test's own, a type-1 or ordinary user,
// the pipe-source microphone of the test PulseAudio as the default source, a
// video folder of the test. Recordings still running at the end are ended and
// optimised.

#include <QString>

#include <memory>
#include <string>

#include "tests/support/MainWindowTestAccess.h"

namespace panelstest {

// Once per process: the pipe microphone as the default source, the recording
// manager initialised, replies that come late kept as answers.
void InitOnce();

class Session {
public:
    // userType 1: second-platform account.
    explicit Session(int userType);
    ~Session();

    TestMainWindow& window() { return *m_window; }
    RECMainWindowTestAccess access() { return RECMainWindowTestAccess(m_window.get()); }
    const QString& dir() const { return m_dir; }
    const std::string& prefix() const { return m_prefix; }

    // "/<prefix>ws/xfLumora/<endpoint>".
    std::string Api(const char* endpoint) const;
    // Requests the platform saw for that endpoint.
    int Seen(const char* endpoint) const;
    // A form field of the last such request; empty when none came.
    std::string LastField(const char* endpoint, const char* field) const;
    bool AddReply(const char* endpoint, int delayMs, const char* body);
    // Ends a running recording through the main window and waits for its file.
    void EndRecording();

    static int State();

private:
    std::string m_prefix;
    QString m_dir;
    std::unique_ptr<TestMainWindow> m_window;
};

}  // namespace panelstest
