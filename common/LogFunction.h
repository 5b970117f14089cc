#pragma once

// The name of the function a log line is written in, for the line's prefix,
// taken from the compiler so that it follows the code:
//
//   LogInfo("lumo - %s() path=%s", LOG_FN, path);   // "lumo - CMp4Recorder::StartRecord() path=..."
//
// "Class::Method" in a member function (constructors and destructors too),
// "Function" in a free function, "ns::Function" in one of a named namespace;
// a lambda gives the function it sits in. Enclosing namespaces and classes
// beyond the last two names, template arguments, the return type, parameters
// and qualifiers are left out; names are cut at kMaxChars.
//
// LOG_FN is a const char* that lives as long as the program; each place
// computes its name once. Any thread; no heap use.

#include <cstddef>
#include <cstring>

namespace log_function {

constexpr size_t kMaxChars = 127;

namespace detail {

inline bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool StartsWith(const char* text, size_t size, size_t at, const char* word) {
    const size_t n = std::strlen(word);
    return at + n <= size && std::memcmp(text + at, word, n) == 0;
}

// "operator" as a whole word at `at`.
inline bool IsOperatorAt(const char* text, size_t size, size_t at) {
    return StartsWith(text, size, at, "operator") && (at == 0 || !IsNameChar(text[at - 1])) &&
           (at + 8 == size || !IsNameChar(text[at + 8]));
}

}  // namespace detail

// Writes into out (room for size bytes, terminator included) the short name of
// the function whose signature `pretty` is, as __PRETTY_FUNCTION__ of GCC or
// Clang spells it: "void {anonymous}::Load(int)" -> "Load",
// "auto ns::C::m()::(anonymous class)::operator()() const" -> "C::m".
inline void ShortName(const char* pretty, char* out, size_t size) {
    using detail::IsOperatorAt;
    using detail::StartsWith;
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!pretty) return;
    const size_t length = std::strlen(pretty);
    static const char kClangAnon[] = "(anonymous namespace)";

    // The end of the name: the first parameter list outside template
    // arguments. An operator's symbol (even "()" or "<") belongs to the name.
    size_t end = length;
    size_t operatorAt = length;
    int angles = 0;
    for (size_t i = 0; i < length; ++i) {
        if (IsOperatorAt(pretty, length, i)) {
            operatorAt = i;
            size_t j = i + 8;
            if (StartsWith(pretty, length, j, "()")) j += 2;
            while (j < length && pretty[j] != '(') ++j;
            end = j;
            break;
        }
        const char c = pretty[i];
        if (c == '<') {
            ++angles;
        } else if (c == '>' && angles > 0) {
            --angles;
        } else if (c == '(' && angles == 0) {
            if (StartsWith(pretty, length, i, kClangAnon)) {
                i += sizeof kClangAnon - 2;
                continue;
            }
            end = i;
            break;
        }
    }

    // The start: back from the name (from its "operator" word) to the space or
    // pointer sign that ends the return type, outside brackets.
    size_t start = 0;
    int depth = 0;
    for (size_t i = operatorAt < end ? operatorAt : end; i > 0; --i) {
        const char c = pretty[i - 1];
        if (c == '>' || c == ')') {
            ++depth;
        } else if ((c == '<' || c == '(') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ' ' || c == '*' || c == '&')) {
            start = i;
            break;
        }
    }

    // The name's parts, without anonymous namespaces and template arguments;
    // the last two are kept.
    struct Part { size_t begin, end; };
    Part parts[2] = {};
    int count = 0;
    size_t at = start;
    while (at < end) {
        size_t next = at;
        int brackets = 0;
        const bool isOperator = IsOperatorAt(pretty, length, at);
        while (next < end) {
            if (!isOperator && (pretty[next] == '<' || pretty[next] == '(')) ++brackets;
            if (!isOperator && (pretty[next] == '>' || pretty[next] == ')') && brackets > 0) --brackets;
            if (brackets == 0 && !isOperator && StartsWith(pretty, end, next, "::")) break;
            ++next;
        }
        size_t partEnd = next;
        if (!isOperator) {
            for (size_t k = at; k < next; ++k) {
                if (pretty[k] == '<') {
                    partEnd = k;
                    break;
                }
            }
        }
        const bool anonymous = StartsWith(pretty, next, at, "{anonymous}") ||
                               StartsWith(pretty, next, at, kClangAnon);
        if (!anonymous && partEnd > at) {
            parts[0] = parts[1];
            parts[1] = Part{at, partEnd};
            ++count;
        }
        at = next + 2;
    }

    size_t written = 0;
    auto put = [&](const char* from, size_t count) {
        for (size_t k = 0; k < count && written < size - 1; ++k) out[written++] = from[k];
    };
    if (count >= 2) {
        put(pretty + parts[0].begin, parts[0].end - parts[0].begin);
        put("::", 2);
    }
    if (count >= 1) put(pretty + parts[1].begin, parts[1].end - parts[1].begin);
    out[written] = '\0';
}

// The short name of one signature, computed once.
struct Name {
    char text[kMaxChars + 1];
    explicit Name(const char* pretty) { ShortName(pretty, text, sizeof text); }
};

}  // namespace log_function

// The short name of the enclosing function (see above).
#define LOG_FN                                                        \
    ([](const char* pretty) -> const char* {                         \
        static const ::log_function::Name logFunctionName(pretty);   \
        return logFunctionName.text;                                 \
    }(__PRETTY_FUNCTION__))
