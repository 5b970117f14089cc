#pragma once

// Weak callbacks: a callable bound to an owner that silently does nothing once
// the owner is gone. The flag is checked when the callback runs, so the owner
// must be destroyed on the thread that runs its callbacks (or outlive them);
// the check does not keep the owner alive while the call is in progress.

#include <memory>
#include <type_traits>
#include <utility>

namespace nbase {

template <typename F>
class WeakCallback {
public:
    WeakCallback(std::weak_ptr<bool> flag, F f) : m_flag(std::move(flag)), m_f(std::move(f)) {}

    // Calls the wrapped callable while the owner lives; else returns a
    // value-initialised result (nothing for void).
    template <typename... Args>
    auto operator()(Args&&... args) const -> decltype(std::declval<const F&>()(std::forward<Args>(args)...)) {
        using Result = decltype(m_f(std::forward<Args>(args)...));
        if (m_flag.expired()) return Result();
        return m_f(std::forward<Args>(args)...);
    }

    bool Expired() const { return m_flag.expired(); }

private:
    std::weak_ptr<bool> m_flag;
    F m_f;
};

// Base of objects that hand out weak callbacks. Copies get a flag of their own.
class SupportWeakCallback {
public:
    SupportWeakCallback() = default;
    SupportWeakCallback(const SupportWeakCallback&) : SupportWeakCallback() {}
    SupportWeakCallback& operator=(const SupportWeakCallback&) { return *this; }
    virtual ~SupportWeakCallback() = default;

    template <typename F>
    WeakCallback<std::decay_t<F>> ToWeakCallback(F&& f) const {
        return WeakCallback<std::decay_t<F>>(GetWeakFlag(), std::forward<F>(f));
    }

    std::weak_ptr<bool> GetWeakFlag() const { return m_flag; }

protected:
    // Expires every callback handed out so far; later ones stay valid.
    void ResetWeakFlag() { m_flag = std::make_shared<bool>(true); }

private:
    std::shared_ptr<bool> m_flag = std::make_shared<bool>(true);
};

// A stand-alone owner: cancelling it expires every callback it handed out, and
// it can hand out new ones afterwards.
class WeakCallbackFlag : public SupportWeakCallback {
public:
    void Cancel() { ResetWeakFlag(); }
};

}  // namespace nbase
