/*
 * Serves a tree of named containers that a registered builder makes on demand. Create only checks
 * that a builder exists; Initialize runs it and keeps the root, which GetRootContainer then
 * shares. The builder slot is shared by the whole process and guarded by one mutex.
 */
#include "platform/dxdiag/DxDiagProvider.h"

#include <mutex>

namespace plat {

namespace {

std::mutex g_builderLock;
// Built on first use, so a registration made during static initialisation finds it ready. Callers
// hold g_builderLock.
DxDiagTreeBuilder& Builder() {
    static DxDiagTreeBuilder builder;
    return builder;
}

}  // namespace

void DxDiagContainer::SetProp(const std::string& name, DxValue value) {
    for (auto& p : m_props)
        if (p.first == name) {
            // Overwriting in place keeps names unique and the property's position unchanged.
            p.second = std::move(value);
            return;
        }
    m_props.emplace_back(name, std::move(value));
}

std::shared_ptr<DxDiagContainer> DxDiagContainer::AddChild(const std::string& name) {
    for (auto& c : m_children)
        if (c.first == name) return c.second;
    m_children.emplace_back(name, std::make_shared<DxDiagContainer>());
    return m_children.back().second;
}

// On a miss *value is left as it was.
int32_t DxDiagContainer::GetProp(const std::string& name, DxValue* value) const {
    for (const auto& p : m_props)
        if (p.first == name) {
            *value = p.second;
            return kDxOk;
        }
    return kDxInvalidArg;
}

int32_t DxDiagContainer::ChildName(uint32_t index, std::string* name) const {
    if (index >= m_children.size()) return kDxInvalidArg;
    *name = m_children[index].first;
    return kDxOk;
}

int32_t DxDiagContainer::Child(const std::string& name, std::shared_ptr<DxDiagContainer>* child) const {
    // For "A.B.C" this level looks for "A" and hands "B.C" to that child. Without a dot substr
    // takes the whole name.
    const size_t dot = name.find('.');
    const std::string first = name.substr(0, dot);
    for (const auto& c : m_children) {
        if (c.first != first) continue;
        if (dot == std::string::npos) {
            *child = c.second;
            return kDxOk;
        }
        return c.second->Child(name.substr(dot + 1), child);
    }
    return kDxInvalidArg;
}

int32_t DxDiagProvider::Create(std::unique_ptr<DxDiagProvider>* provider) {
    std::lock_guard<std::mutex> guard(g_builderLock);
    if (!Builder()) return kDxFail;
    provider->reset(new DxDiagProvider());
    return kDxOk;
}

int32_t DxDiagProvider::Initialize(uint32_t size, uint32_t headerVersion, bool allowWhqlChecks) {
    if (size != 16 || headerVersion != 111) return kDxInvalidArg;
    // The builder is copied under the lock but run outside it, so it may take its time or register
    // another builder without a deadlock.
    DxDiagTreeBuilder builder;
    {
        std::lock_guard<std::mutex> guard(g_builderLock);
        builder = Builder();
    }
    if (!builder) return kDxFail;
    // A builder that returns null also clears the root of an earlier call.
    m_root = builder(allowWhqlChecks);
    return m_root ? kDxOk : kDxFail;
}

int32_t DxDiagProvider::GetRootContainer(std::shared_ptr<DxDiagContainer>* root) const {
    if (!m_root) return kDxFail;
    *root = m_root;
    return kDxOk;
}

DxDiagTreeBuilder SetDxDiagTreeBuilder(DxDiagTreeBuilder builder) {
    std::lock_guard<std::mutex> guard(g_builderLock);
    DxDiagTreeBuilder previous = std::move(Builder());
    Builder() = std::move(builder);
    return previous;
}

}  // namespace plat
