// The upload manager's task table, driven through a fake worker and a sink
// that records every report.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/files/YunUploadMgr.h"

namespace {

// Belongs to the fixture and not to the worker: the factory gives the worker away as a unique_ptr,
// so the tests read its calls here. sink is whichever was set last, by the worker's constructor or
// by SetSink.
struct WorkerLog {
    std::vector<std::string> calls;  // "start <key>", "stop"
    IYunUploadFileSink* sink = nullptr;
};

class FakeWorker : public IYunUploadFile {
public:
    FakeWorker(IYunUploadFileSink* sink, WorkerLog* log) : m_log(log) { m_log->sink = sink; }
    void SetSink(IYunUploadFileSink* sink) override { m_log->sink = sink; }
    // Notes the object key and returns at once, so a transfer neither advances nor ends by itself.
    // The tests play the worker's later reports by calling the manager's OnFile methods.
    int StartUpload(const std::string&, const std::string& objectKey, int64_t) override {
        m_log->calls.push_back("start " + objectKey);
        return 0;
    }
    int StopUpload() override {
        m_log->calls.push_back("stop");
        return 0;
    }

private:
    WorkerLog* m_log;
};

class RecordingMgrSink : public IYunUploadFileMgrSink {
public:
    std::vector<std::string> reports;
    std::vector<std::string> asked;
    std::vector<std::string> refuse;
    // Called from within each state report, as the list does.
    std::function<void(const std::string&, int)> onState;

    int OnTaskProgress(const std::string& uuid, int percent) override {
        reports.push_back("progress " + uuid + " " + std::to_string(percent));
        return 0;
    }
    int OnTaskState(const std::string& uuid, int state, bool startClicked) override {
        // For x1, state 0 and a click this gives "state x1 0 clicked". The line is stored before
        // onState runs, so whatever onState causes is listed after it.
        reports.push_back("state " + uuid + " " + std::to_string(state) + (startClicked ? " clicked" : ""));
        if (onState) onState(uuid, state);
        return 0;
    }
    int OnTaskComplete(const std::string& localPath, const std::string& objectKey) override {
        reports.push_back("complete " + localPath + " " + objectKey);
        return 0;
    }
    bool CanStartTask(const std::string& uuid) override {
        // Noted before the answer is worked out, so refused tasks are listed too, in the order of
        // the questions.
        asked.push_back(uuid);
        return std::find(refuse.begin(), refuse.end(), uuid) == refuse.end();
    }
};

class UploadMgr : public ::testing::Test {
protected:
    UploadMgr()
        : mgr([this](IYunUploadFileSink* sink) { return std::make_unique<FakeWorker>(sink, &worker); }) {}

    // For x1 the local path is /v/x1.mp4 and the object key dir/x1.mp4; the worker's start lines
    // show the latter.
    void Add(const std::string& uuid) { mgr.AddTask("/v/" + uuid + ".mp4", uuid, "dir/" + uuid + ".mp4", 1000); }
    // Adds uuid as the running task, then the others as waiting ones.
    void AddRunningAndWaiting(const std::string& running, const std::vector<std::string>& waiting) {
        // Starts at once only if nothing is uploading yet, so call this on a fresh manager.
        Add(running);
        for (const std::string& uuid : waiting) Add(uuid);
        // Drops the traces of the setup, so that a test's expectations cover its own steps alone.
        sink.reports.clear();
        worker.calls.clear();
    }

    // worker and sink stand before mgr so that they are built first and destroyed last; the
    // factory given to mgr writes to worker.
    WorkerLog worker;
    RecordingMgrSink sink;
    YunUploadMgr mgr;
};

// State 1 is the uploading task and 6 a waiting one. In the tests below 0 is a paused task, 3 a
// failure, and -1 the answer for a key that is not in the table.
TEST_F(UploadMgr, FirstTaskStartsAndLaterOnesWait) {
    mgr.SetSink(&sink);
    Add("x1");
    Add("x2");
    EXPECT_EQ(mgr.TaskState("x1"), 1);
    EXPECT_EQ(mgr.TaskState("x2"), 6);
    EXPECT_EQ(worker.calls, (std::vector<std::string>{"start dir/x1.mp4"}));
    EXPECT_EQ(sink.reports, (std::vector<std::string>{"state x1 1", "state x2 6"}));
    // The worker's sink is the manager.
    EXPECT_EQ(worker.sink, static_cast<IYunUploadFileSink*>(&mgr));
}

TEST_F(UploadMgr, AddingTheRunningKeyRestartsItsTransfer) {
    mgr.SetSink(&sink);
    AddRunningAndWaiting("x1", {"x2"});
    Add("x1");
    EXPECT_EQ(mgr.TaskState("x1"), 1);
    EXPECT_EQ(mgr.TaskState("x2"), 6);
    // A second start with no stop before it: the transfer is begun again in place, and x2 does not
    // move up.
    EXPECT_EQ(worker.calls, (std::vector<std::string>{"start dir/x1.mp4"}));
    EXPECT_EQ(sink.reports, (std::vector<std::string>{"state x1 1"}));
}

TEST_F(UploadMgr, NextTaskGoesByKeyOrderAndTheSinksChoice) {
    mgr.SetSink(&sink);
    AddRunningAndWaiting("r0", {"b1", "a1", "c1"});
    mgr.RemoveTask("r0");
    mgr.StartNextTask();
    // The tasks were added as b1, a1, c1, yet a1 is asked about first. It is accepted, so the
    // search ends there.
    EXPECT_EQ(sink.asked, (std::vector<std::string>{"a1"}));
    EXPECT_EQ(mgr.TaskState("a1"), 1);
    EXPECT_EQ(worker.calls, (std::vector<std::string>{"start dir/a1.mp4"}));
    EXPECT_EQ(sink.reports, (std::vector<std::string>{"state a1 1"}));

    // A refused task is passed over; a paused one is never asked about.
    mgr.RemoveTask("a1");
    mgr.SetTaskState("b1", 0);
    sink.asked.clear();
    sink.refuse = {"c1"};
    Add("d1");
    mgr.StartNextTask();
    // c1 is the only one left to ask about, since b1 is at 0 and d1 is uploading already.
    EXPECT_EQ(sink.asked, (std::vector<std::string>{"c1"}));
    EXPECT_EQ(mgr.TaskState("d1"), 1);  // AddTask started it: nothing else was uploading
    EXPECT_EQ(mgr.TaskState("c1"), 6);
}

TEST_F(UploadMgr, WithoutASinkNothingIsReportedAndNothingIsChosen) {
    Add("x1");
    Add("x2");
    EXPECT_EQ(worker.calls, (std::vector<std::string>{"start dir/x1.mp4"}));
    mgr.RemoveTask("x1");
    // Choosing a task takes the sink's consent, so without a sink x2 goes on waiting although
    // nothing is uploading.
    mgr.StartNextTask();
    EXPECT_EQ(mgr.TaskState("x2"), 6);
    EXPECT_EQ(worker.calls.size(), 1u);
    mgr.OnFileState("x2", 3);
    // A failure takes the task out of the table even when there is nobody to tell.
    EXPECT_EQ(mgr.TaskState("x2"), -1);
    EXPECT_TRUE(sink.reports.empty());
}

TEST_F(UploadMgr, WorkerReportsForRemovedTasks) {
    mgr.SetSink(&sink);
    AddRunningAndWaiting("x1", {});
    mgr.RemoveTask("x1");
    EXPECT_TRUE(worker.calls.empty());  // removing does not stop the transfer
    // The worker hands over no object key, while the sink's completion report carries one. For a
    // removed task that report is left out, but the failure that follows is still passed on.
    mgr.OnFileComplete("/v/x1.mp4", "x1");
    mgr.OnFileState("x1", 3);
    mgr.OnFileState("x1", 2);  // not a worker state: ignored
    EXPECT_EQ(sink.reports, (std::vector<std::string>{"state x1 3"}));
}

TEST_F(UploadMgr, FailureAndCompletionDropTheTask) {
    mgr.SetSink(&sink);
    AddRunningAndWaiting("x1", {"x2", "x3"});
    mgr.OnFileProgress("x1", 40);
    // Completion starts nothing by itself: x2 stays waiting, and the only start in the log at the
    // end is that of x3.
    mgr.OnFileComplete("/v/x1.mp4", "x1");
    EXPECT_EQ(mgr.TaskState("x1"), -1);
    // The sink starts the next task from within its failure report; the
    // manager holds no lock then.
    sink.onState = [this](const std::string&, int state) {
        // Starting x3 reports state 1, which enters this callback again; the check for 3 keeps
        // that inner call from asking for yet another task.
        if (state == 3) mgr.StartNextTask();
    };
    mgr.OnFileState("x2", 3);
    EXPECT_EQ(mgr.TaskState("x2"), -1);
    EXPECT_EQ(mgr.TaskState("x3"), 1);
    EXPECT_EQ(sink.reports, (std::vector<std::string>{"progress x1 40", "complete /v/x1.mp4 dir/x1.mp4",
                                                      "state x2 3", "state x3 1"}));
    EXPECT_EQ(worker.calls, (std::vector<std::string>{"start dir/x3.mp4"}));
}

TEST_F(UploadMgr, SetTaskStateStopsWhateverRuns) {
    mgr.SetSink(&sink);
    AddRunningAndWaiting("x1", {"x2"});
    mgr.SetTaskState("x2", 0);  // a waiting task: the transfer of x1 stops all the same
    EXPECT_EQ(mgr.TaskState("x2"), 0);
    EXPECT_EQ(mgr.TaskState("x1"), 1);
    EXPECT_EQ(worker.calls, (std::vector<std::string>{"stop"}));
    // An unknown key neither stops the worker nor causes a report.
    mgr.SetTaskState("nope", 0);
    EXPECT_EQ(worker.calls.size(), 1u);
    EXPECT_EQ(sink.reports, (std::vector<std::string>{"state x2 0"}));
}

TEST_F(UploadMgr, UploadingTaskGivesWayToAnotherButNotToItself) {
    mgr.SetSink(&sink);
    AddRunningAndWaiting("x1", {"x2"});
    // The first argument names the task that wants to run; the state goes to another task that is
    // uploading. Here both are x1, so nothing happens.
    mgr.SetUploadingTaskState("x1", 0, true);
    EXPECT_EQ(mgr.TaskState("x1"), 1);
    EXPECT_TRUE(worker.calls.empty());
    EXPECT_TRUE(sink.reports.empty());

    // x1 goes from 1 to 0 and the worker is stopped, but this call does not start x2.
    mgr.SetUploadingTaskState("x2", 0, true);
    EXPECT_EQ(mgr.TaskState("x1"), 0);
    EXPECT_EQ(mgr.TaskState("x2"), 6);
    EXPECT_EQ(worker.calls, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(sink.reports, (std::vector<std::string>{"state x1 0 clicked"}));
    // The row then starts its own task: nothing else is uploading now.
    Add("x2");
    EXPECT_EQ(mgr.TaskState("x2"), 1);
}

}  // namespace
