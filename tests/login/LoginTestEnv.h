#pragma once

// Test world of the login dialogs: a QApplication on the main thread, the
// HTTP worker thread (id 4), per-test data folders, and the local platform
// (nettest::PlatformServer) with a plain HTTP listener and an HTTPS one under
// a test CA, which the consent check is pointed at.

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace logintest {

// The test's scratch folder (LUMORA_TEST_TMP), created.
std::string TestRoot();

// "http://127.0.0.1:<port>/" plus prefix (each test its own, e.g. "t1/").
std::string HttpBase(const std::string& prefix);
int HttpPort();
int HttpsPort();

// One scripted reply for a path (e.g. "/t1/ws/xfLumora/checkLogin").
struct Reply {
    std::string path;
    int status = 200;
    std::string body;  // UTF-8
    int delayMs = 0;
};
bool AddReply(const Reply& reply);
bool ResetServer();

// The requests the server saw: path, raw query, the problems it found and
// the decoded form fields.
struct Seen {
    std::string path;
    std::string query;
    std::vector<std::string> problems;
    std::vector<std::pair<std::string, std::string>> fields;
};
std::vector<Seen> Requests();

// Spins the event loop until done() or the limit; gives done().
bool WaitUntil(const std::function<bool()>& done, int limitMs = 15000);

// Saves widget->grab() as <name>.png in the tests' screenshot folder; false
// when there is nothing to grab.
bool SaveScreenshot(QWidget* widget, const std::string& name);

// Every trace-log line this process wrote so far.
std::vector<std::string> LoggedLines();

QString U(const char* utf8);
// The GBK bytes of a UTF-8 text, as the stores keep them.
std::string G(const char* utf8);

// The child of dialog with that object name; a failure when there is none.
template <typename T>
T* Find(QWidget* dialog, const char* name) {
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

}  // namespace logintest
