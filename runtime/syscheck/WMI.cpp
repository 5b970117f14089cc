/*
 * Answers simple class queries in the style of the Windows management service. A caller connects,
 * runs a query, then fetches objects until 0 comes back; each step needs the one before it.
 * Objects not yet fetched belong to the enumerator, fetched ones to the caller. The static getters
 * turn a property into the wanted type and do not depend on the connection.
 */
#include "runtime/syscheck/WMI.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "platform/text/GbkCodec.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SysSource.h"

namespace {

const char kUnit[] = ".\\SysChecker\\WMI";

// Result codes of the management service.
constexpr int kInvalidNamespace = static_cast<int>(0x8004100Eu);
// The codes are logged with %d, so this one appears as err=-2147217392.
constexpr int kInvalidClass = static_cast<int>(0x80041010u);
constexpr int kInvalidQuery = static_cast<int>(0x80041017u);

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which bytes above 0x7F would be where char is
    // signed; hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The class of "SELECT * FROM <class>"; empty for any other query.
std::string QueriedClass(const std::string& query) {
    // Splits off at most four words. "select * from Win32_BIOS" fills all four and gives
    // "Win32_BIOS"; a WHERE clause leaves text behind the fourth word and is refused by the check
    // after the loop.
    std::string words[4];
    size_t count = 0;
    size_t at = 0;
    while (count < 4) {
        while (at < query.size() && std::isspace(static_cast<unsigned char>(query[at]))) ++at;
        if (at >= query.size()) break;
        const size_t end = std::find_if(query.begin() + at, query.end(),
                                        [](char c) { return std::isspace(static_cast<unsigned char>(c)); }) -
                           query.begin();
        words[count++] = query.substr(at, end - at);
        at = end;
    }
    while (at < query.size() && std::isspace(static_cast<unsigned char>(query[at]))) ++at;
    if (count != 4 || at != query.size()) return std::string();
    if (Lower(words[0]) != "select" || words[1] != "*" || Lower(words[2]) != "from") return std::string();
    // Only letters, digits and '_' may form a class name, so a trailing ';' makes the query
    // invalid.
    for (const char c : words[3])
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return std::string();
    return words[3];
}

}  // namespace

struct CWMI::Namespace {
    std::string name;
};

// Objects from next onward are still owned here and released on destruction; those before it were
// handed out and must not be released a second time.
struct CWMI::Enumerator {
    std::vector<WmiObject*> objects;
    size_t next = 0;
    ~Enumerator() {
        for (size_t i = next; i < objects.size(); ++i) objects[i]->Release();
    }
};

// Keys are stored in lower case, so setting "Name" and then "NAME" replaces the first value.
void WmiObject::Set(const std::string& name, WmiValue value) { m_properties[Lower(name)] = std::move(value); }

const WmiValue* WmiObject::Get(const std::string& name) const {
    const auto it = m_properties.find(Lower(name));
    return it == m_properties.end() ? nullptr : &it->second;
}

CWMI::CWMI() = default;
CWMI::~CWMI() { ReleaseAll(); }

void CWMI::ReleaseAll() {
    m_pEnumerator.reset();
    m_pSvc.reset();
    m_pLoc.reset();
}

// Drops the old connection and its unfetched results first, so a failed call leaves nothing
// connected. Only ROOT\CIMV2 is accepted, in any letter case; a null name is treated as empty and
// fails.
int CWMI::ConnectTo(const char* nameSpace) {
    ReleaseAll();
    const std::string name = nameSpace ? nameSpace : "";
    m_pLoc = std::make_unique<Namespace>();
    if (strcasecmp(name.c_str(), "ROOT\\CIMV2") != 0) {
        TrcLogError("tessel - CWMI::ConnectTo() Could not connect. csInfoText=%s err=%d", name.c_str(),
                    kInvalidNamespace);
        m_pLoc.reset();
        return 0;
    }
    m_pSvc = std::make_unique<Namespace>();
    m_pSvc->name = name;
    return 1;
}

int CWMI::ExecQuery(const char* query) {
    SYSCHECK_ASSERT_RET(m_pSvc, kUnit, 0);
    // Dropped before the new query is checked, so after a failure no results of the previous query
    // can be fetched.
    m_pEnumerator.reset();
    const std::string text = query ? query : "";
    const std::string className = QueriedClass(text);
    if (className.empty()) {
        TrcLogError("tessel - CWMI::ExecQuery() Query failed. csQueryText=%s err=%d", text.c_str(), kInvalidQuery);
        return 0;
    }
    // Held locally until the class lookup succeeds; on failure its destructor releases whatever
    // objects were already added.
    auto enumerator = std::make_unique<Enumerator>();
    if (!WmiQueryClass(className, &enumerator->objects)) {
        TrcLogError("tessel - CWMI::ExecQuery() Query failed. csQueryText=%s err=%d", text.c_str(), kInvalidClass);
        return 0;
    }
    m_pEnumerator = std::move(enumerator);
    return 1;
}

int CWMI::GetNextObject(WmiObject** object) {
    SYSCHECK_ASSERT_RET(m_pEnumerator, kUnit, 0);
    *object = nullptr;
    // At the end the object pointer is already null and further calls keep giving 0.
    if (m_pEnumerator->next >= m_pEnumerator->objects.size()) return 0;
    *object = m_pEnumerator->objects[m_pEnumerator->next++];
    return 1;
}

// Gives any non-null value as text, with strings converted from UTF-8 to GBK. A missing or null
// property gives 0 and an empty text.
int CWMI::GetStringProp(WmiObject* pclsObj, std::string name, std::string* value) {
    SYSCHECK_ASSERT_RET(pclsObj, kUnit, 0);
    value->clear();
    const WmiValue* v = pclsObj->Get(name);
    if (!v) return 0;
    switch (v->kind) {
    case WmiValue::kString: *value = plat::Utf8ToGbk(v->text); return 1;
    case WmiValue::kUint32:
    case WmiValue::kInt64: *value = std::to_string(v->number); return 1;
    case WmiValue::kBool: *value = v->flag ? "True" : "False"; return 1;
    case WmiValue::kNull: break;
    }
    return 0;
}

// Unlike the string getter, this gives 1 for any property that exists; null and text values read
// as 0. 64-bit numbers keep only their low 32 bits, so 0x100000002 becomes 2.
int CWMI::GetDwordProp(WmiObject* pclsObj, std::string name, uint32_t* value) {
    SYSCHECK_ASSERT_RET(pclsObj, kUnit, 0);
    *value = 0;
    const WmiValue* v = pclsObj->Get(name);
    if (!v) return 0;
    if (v->kind == WmiValue::kUint32 || v->kind == WmiValue::kInt64) *value = static_cast<uint32_t>(v->number);
    // True reads as 0xFFFF here, not 1, so compare with zero.
    if (v->kind == WmiValue::kBool) *value = v->flag ? 0xFFFFu : 0u;
    return 1;
}

// Only a boolean property can give a true value; a number such as 5 reads as 0, though the call
// still returns 1.
int CWMI::GetBoolProp(WmiObject* pclsObj, std::string name, int* value) {
    SYSCHECK_ASSERT_RET(pclsObj, kUnit, 0);
    *value = 0;
    const WmiValue* v = pclsObj->Get(name);
    if (!v) return 0;
    *value = v->kind == WmiValue::kBool && v->flag ? 1 : 0;
    return 1;
}

// Follows the rules of GetDwordProp but keeps the full 64 bits.
int CWMI::GetInt64Prop(WmiObject* pclsObj, std::string name, int64_t* value) {
    SYSCHECK_ASSERT_RET(pclsObj, kUnit, 0);
    *value = 0;
    const WmiValue* v = pclsObj->Get(name);
    if (!v) return 0;
    if (v->kind == WmiValue::kUint32 || v->kind == WmiValue::kInt64) *value = v->number;
    if (v->kind == WmiValue::kBool) *value = v->flag ? 0xFFFF : 0;
    return 1;
}
