#pragma once

// A small management-information client: one namespace, one "SELECT * FROM
// <class>" query at a time, result objects handed out one by one. The
// classes of "ROOT\CIMV2" the checker asks for are answered from /proc,
// /sys and the PCI id database in the value forms of the original service
// (for example a BIOS date as "yyyymmddHHMMSS.mmmmmm+UUU"); namespaces this
// system does not have (the security centre) cannot be connected to.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One property value: null, text, 32-bit, 64-bit or boolean.
struct WmiValue {
    enum Kind { kNull, kString, kUint32, kInt64, kBool } kind = kNull;
    std::string text;
    int64_t number = 0;
    bool flag = false;

    static WmiValue String(std::string t) {
        WmiValue v;
        v.kind = kString;
        v.text = std::move(t);
        return v;
    }
    static WmiValue Uint32(uint32_t n) {
        WmiValue v;
        v.kind = kUint32;
        v.number = n;
        return v;
    }
    static WmiValue Int64(int64_t n) {
        WmiValue v;
        v.kind = kInt64;
        v.number = n;
        return v;
    }
    static WmiValue Bool(bool b) {
        WmiValue v;
        v.kind = kBool;
        v.flag = b;
        return v;
    }
};

// A result object; the caller releases each one it was given.
class WmiObject {
public:
    explicit WmiObject(std::string className) : m_className(std::move(className)) {}
    void Set(const std::string& name, WmiValue value);
    // Names match without regard to letter case; null when the class has no
    // such property.
    const WmiValue* Get(const std::string& name) const;
    const std::string& ClassName() const { return m_className; }
    void Release() { delete this; }

private:
    ~WmiObject() = default;
    std::string m_className;
    std::map<std::string, WmiValue> m_properties;  // lower-case names
};

class CWMI {
public:
    CWMI();
    ~CWMI();
    CWMI(const CWMI&) = delete;
    CWMI& operator=(const CWMI&) = delete;

    int ConnectTo(const char* nameSpace);
    int ExecQuery(const char* query);
    // 1 with one object (the caller releases it), 0 at the end or without a
    // query.
    int GetNextObject(WmiObject** object);

    static int GetStringProp(WmiObject* pclsObj, std::string name, std::string* value);
    static int GetDwordProp(WmiObject* pclsObj, std::string name, uint32_t* value);
    static int GetBoolProp(WmiObject* pclsObj, std::string name, int* value);
    static int GetInt64Prop(WmiObject* pclsObj, std::string name, int64_t* value);

    void ReleaseAll();

private:
    struct Namespace;
    struct Enumerator;
    std::unique_ptr<Namespace> m_pSvc;
    std::unique_ptr<Namespace> m_pLoc;
    std::unique_ptr<Enumerator> m_pEnumerator;
};

// The objects of a class of "ROOT\CIMV2"; false for a class it does not have.
bool WmiQueryClass(const std::string& className, std::vector<WmiObject*>* objects);
