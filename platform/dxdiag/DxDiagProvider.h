#pragma once

// A stand-in for the DirectX diagnostic provider: a tree of named containers,
// each with typed properties and ordered child containers. The tree is built
// by a builder registered by the library (what this system knows of its
// display devices) or by a test.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/PlatformApi.h"

namespace plat {

// Result codes of the provider.
constexpr int32_t kDxOk = 0;
constexpr int32_t kDxInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr int32_t kDxFail = static_cast<int32_t>(0x80004005u);

struct DxValue {
    enum Type { kString, kUint32, kInt32, kBool } type = kString;
    std::string text;  // UTF-8
    uint32_t u32 = 0;
    int32_t i32 = 0;
    bool flag = false;

    static DxValue String(std::string t) {
        DxValue v;
        v.type = kString;
        v.text = std::move(t);
        return v;
    }
    static DxValue Uint32(uint32_t n) {
        DxValue v;
        v.type = kUint32;
        v.u32 = n;
        return v;
    }
    static DxValue Int32(int32_t n) {
        DxValue v;
        v.type = kInt32;
        v.i32 = n;
        return v;
    }
    static DxValue Bool(bool b) {
        DxValue v;
        v.type = kBool;
        v.flag = b;
        return v;
    }
};

class DxDiagContainer {
public:
    void SetProp(const std::string& name, DxValue value);
    // The child of that name, made when missing.
    std::shared_ptr<DxDiagContainer> AddChild(const std::string& name);

    int32_t GetProp(const std::string& name, DxValue* value) const;
    uint32_t ChildCount() const { return static_cast<uint32_t>(m_children.size()); }
    int32_t ChildName(uint32_t index, std::string* name) const;
    // A child by name; a dotted name walks down ("A.B").
    int32_t Child(const std::string& name, std::shared_ptr<DxDiagContainer>* child) const;

private:
    std::vector<std::pair<std::string, DxValue>> m_props;
    std::vector<std::pair<std::string, std::shared_ptr<DxDiagContainer>>> m_children;
};

using DxDiagTreeBuilder = std::function<std::shared_ptr<DxDiagContainer>(bool allowWhqlChecks)>;

class DxDiagProvider {
public:
    // kDxFail when no builder is registered.
    static int32_t Create(std::unique_ptr<DxDiagProvider>* provider);
    // Size 16 and header version 111, as the real provider checks them.
    int32_t Initialize(uint32_t size, uint32_t headerVersion, bool allowWhqlChecks);
    int32_t GetRootContainer(std::shared_ptr<DxDiagContainer>* root) const;

private:
    std::shared_ptr<DxDiagContainer> m_root;
};

// The builder the provider uses; returns the previous one.
DxDiagTreeBuilder SetDxDiagTreeBuilder(DxDiagTreeBuilder builder);

}  // namespace plat
