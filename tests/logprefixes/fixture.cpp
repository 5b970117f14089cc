// Sources the prefix finder reads in its test: each text says on its own line
// what the finder must make of it ("ok" or "BAD"). Never compiled.

#include "app/core/Log.h"

#define TRACE(x) LogInfo("lumo - Macro::Body() " x)

namespace ns {

class CWorker : public Base<int>, private Other {
public:
    CWorker() : m_a(1), m_b{2}, m_c([this] { LogInfo("lumo - CWorker::Lambda() in an initialiser"); }) {  // BAD
        LogInfo("lumo > CWorker::CWorker()");  // ok
    }
    ~CWorker() { LogInfo("lumo < CWorker::~CWorker()"); }  // ok
    void Inline() const { LogInfo("lumo - CWorker::Inline() x=%d", 1); }  // ok

private:
    int m_a;
    int m_b;
    std::function<void()> m_c;
};

}  // namespace ns

namespace {

int Helper(int value) {
    const int kTenThousand = 10'000;  // a digit separator is no quote
    LogInfo("lumo - Helper() value=%d", value);                       // ok
    LogInfo("lumo - CWorker::Start() value=%d", value);               // BAD
    static const char* const kTable[] = {"lumo - Helper() table"};  // ok
    return value;
}

}  // namespace

template <typename T>
T ns::CWorker::Get(T value) const {
    auto later = [value] {
        LogInfo("lumo - CWorker::Get() in a lambda");  // ok
        LogInfo("lumo - CWorker::Later() in a lambda");  // BAD
    };
    if (value) {
        LogWarn("lumo - CWorker::Get without parentheses");  // ok
        LogWarn("lumo - ns::CWorker::Get() with its namespace");  // ok
        LogWarn("lumo - Other::Get() another class");  // BAD
    }
    /* LogInfo("lumo - Comment::Out() never read"); */
    // LogInfo("lumo - Comment::Line() never read");
    LogInfo("lumo - %s() from the function itself", LOG_FN);
    LogInfo("lumo - CWorker::Get() split " "over " PRId64 " two literals");  // ok
    LogInfo("lumo - Part::Given() kept as it stands %" PRId64, value);  // kept
    LogInfo(R"(lumo - Raw::String() in a raw literal)");  // BAD
    LogInfo("lumo - a plain sentence, no name");
    return value;
}

void ns::CWorker::Run() {
    struct Local {
        int x = 0;
    };
    Local local{};
    if (local.x == 0) {
        for (int i = 0; i < 2; ++i) LogInfo("lumo - CWorker::Run() i=%d", i);  // ok
    }
    LogInfo("lumo - CWorker::Stop() the wrong one");  // BAD
    TRACE("macro");
}

extern "C" void FreeCallback(void*) {
    TrcLogInfo("tessel - FreeCallback() called");  // ok
    TrcLogInfo("tessel - FreeCallbackOld() called");  // BAD
}

void CNoParentheses::Start() { LogInfo("lumo - CNoParentheses::Start: started"); }  // ok
