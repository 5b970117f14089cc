// Log prefixes from the function itself: the short name of GCC's and Clang's
// signatures, and LOG_FN in the places code logs from.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/LogFunction.h"

namespace {

// Runs ShortName on a buffer of the given size with one more byte behind it, set to 'X'. That byte
// must survive, which shows that the function stays within size, terminating zero included. The
// default size has room for kMaxChars characters and the zero. The result is read as a C string,
// so ShortName must terminate it even when there is no name to write.
std::string Short(const char* pretty, size_t size = log_function::kMaxChars + 1) {
    std::vector<char> out(size + 1, 'X');
    log_function::ShortName(pretty, out.data(), size);
    EXPECT_EQ(out[size], 'X') << "wrote past the buffer for " << pretty;
    return out.data();
}

TEST(LogFunctionName, SignaturesOfBothCompilers) {
    struct Case {
        const char* pretty;
        const char* name;
    };
    // What stays is the last two parts of the name; return type, parameters, template arguments
    // and trailing qualifiers go. Spaces and parentheses inside angle brackets, as in
    // std::function<void (int)>, must not be taken for the end of the return type or the start of
    // the parameters. The parentheses of (anonymous namespace) are no parameter list either. For
    // something nested in a function the outer function counts, so Outer::Inner::m()::Local::x()
    // gives Inner::m.
    const Case cases[] = {
        {"void CMp4Recorder::StartRecord(const char*, int)", "CMp4Recorder::StartRecord"},
        {"CRtmpWorkThread::CRtmpWorkThread()", "CRtmpWorkThread::CRtmpWorkThread"},
        {"CRtmpWorkThread::~CRtmpWorkThread()", "CRtmpWorkThread::~CRtmpWorkThread"},
        {"bool UserInfoJson::ReadJson(std::string*) const", "UserInfoJson::ReadJson"},
        {"void Free()", "Free"},
        {"int main()", "main"},
        // Anonymous namespaces, GCC and Clang.
        {"void {anonymous}::LogStep(const char*, const oss::Status&)", "LogStep"},
        {"void (anonymous namespace)::LogStep(const char *, const oss::Status &)", "LogStep"},
        {"void (anonymous namespace)::Helper::Run()", "Helper::Run"},
        // Named namespaces and nested classes: the last two names.
        {"std::vector<syscheck::PciDevice> syscheck::ListPciDevices()", "syscheck::ListPciDevices"},
        {"void tessel_pool::CPoolImpl::Free(void*)", "CPoolImpl::Free"},
        {"void Outer::Inner::m()", "Inner::m"},
        // Return types with templates, spaces, pointers and function types.
        {"static std::map<int, std::__cxx11::basic_string<char> > ns::C::s(const std::function<void(int)>&)", "C::s"},
        {"static std::map<int, std::string> ns::C::s(const std::function<void (int)> &)", "C::s"},
        {"const char *Clang::Pointer()", "Clang::Pointer"},
        {"const QString &Clang::Reference() const", "Clang::Reference"},
        // Templates: arguments left out.
        {"T ns::G<T>::f(U) [with U = double; T = int]", "G::f"},
        {"T ns::G<int>::f(U) [T = int, U = double]", "G::f"},
        {"Guarded<T>::Access::Access(Guarded<T>&) [with T = int]", "Access::Access"},
        // Lambdas: the function they sit in.
        {"CAudioCapture::DummyStart()::<lambda()>", "CAudioCapture::DummyStart"},
        {"ns::C::m() const::<lambda()>::<lambda(int)>", "C::m"},
        {"{anonymous}::Anon(int)::<lambda(int)>", "Anon"},
        {"auto ns::C::m()::(anonymous class)::operator()() const", "C::m"},
        {"auto (anonymous namespace)::Anon(int)::(anonymous class)::operator()(int) const", "Anon"},
        {"void Outer::Inner::m()::Local::x()", "Inner::m"},
        // Operators.
        {"void ns::C::operator()()", "C::operator()"},
        {"bool ns::C::operator<(const ns::C&) const", "C::operator<"},
        {"ns::C& ns::C::operator<<(int)", "C::operator<<"},
        {"ns::C::operator bool() const", "C::operator bool"},
        {"bool ns::C::operator bool() const", "C::operator bool"},
        {"void* Pool::operator new[](size_t)", "Pool::operator new[]"},
        {"Pool& Pool::operator*()", "Pool::operator*"},
        // Names that merely contain the word.
        {"void Cooperator::operatorCount()", "Cooperator::operatorCount"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Short(c.pretty), c.name) << c.pretty;
    // A null signature is allowed and gives an empty name.
    EXPECT_EQ(Short(nullptr), "");
}

TEST(LogFunctionName, LongNamesAreCutInsideTheBuffer) {
    const std::string longName(300, 'a');
    const std::string pretty = "void C::" + longName + "()";
    // The class prefix counts towards the limit and the end is what gets cut, so three of the
    // kMaxChars characters are "C::" and the rest are letters.
    EXPECT_EQ(Short(pretty.c_str()), ("C::" + longName).substr(0, log_function::kMaxChars));
    // Eight bytes hold seven characters and the terminating zero.
    EXPECT_EQ(Short("void CAacEncThread::Stop()", 8), "CAacEnc");
    // One byte has room for the zero alone.
    EXPECT_EQ(Short("void CAacEncThread::Stop()", 1), "");
    // The cut may fall inside the separator: four bytes hold "Ab:" and the zero.
    EXPECT_EQ(Short("void Ab::Stop()", 4), "Ab:");
}

// LOG_FN where this compiler expands it.
struct Recorder {
    // An initializer list belongs to the constructor, so the macro must give the constructor's
    // name here too.
    Recorder() : ctorName(LOG_FN) {}
    // The object is gone once its destructor has run, so the name is written to a string outside
    // it.
    ~Recorder() { *dtorName = LOG_FN; }
    std::string Member() const { return LOG_FN; }
    std::string InLambda() const {
        // The macro sits in the inner of two nested lambdas, yet the member function around both
        // is the expected name. The text is copied into a std::string before the lambda returns.
        auto inner = [] { return [] { return std::string(LOG_FN); }(); };
        return inner();
    }
    // The test calls this with an int and with a string; both must give the same name, without the
    // argument type.
    template <typename T>
    std::string Template(T) const { return LOG_FN; }
    static std::string Static() { return LOG_FN; }
    std::string ctorName;
    // Must be set before the object is destroyed, and the string it points to must outlive the
    // object.
    std::string* dtorName = nullptr;
};

std::string FreeFunction() { return LOG_FN; }

namespace named {
// The named namespace counts as the first of the two parts, while the anonymous one around it is
// left out.
std::string InNamespace() { return LOG_FN; }
}  // namespace named

}  // namespace

TEST(LogFunctionName, LogFnNamesTheEnclosingFunction) {
    std::string dtorName;
    {
        // The block ends the recorder's life early, so that its destructor has filled dtorName by
        // the time it is checked below.
        Recorder recorder;
        recorder.dtorName = &dtorName;
        EXPECT_EQ(recorder.ctorName, "Recorder::Recorder");
        EXPECT_STREQ(recorder.Member().c_str(), "Recorder::Member");
        EXPECT_EQ(recorder.InLambda(), "Recorder::InLambda");
        EXPECT_EQ(recorder.Template(1), "Recorder::Template");
        EXPECT_EQ(recorder.Template(std::string()), "Recorder::Template");
        EXPECT_EQ(Recorder::Static(), "Recorder::Static");
    }
    EXPECT_EQ(dtorName, "Recorder::~Recorder");
    EXPECT_EQ(FreeFunction(), "FreeFunction");
    EXPECT_EQ(named::InNamespace(), "named::InNamespace");
}
