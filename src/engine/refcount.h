#pragma once

// Shared values with copy on write. Copies of a holder share one object; a
// holder that wants to change it asks for Get(), which first gives it a
// private copy whenever another holder still shares the object. The share
// count is atomic, so holders of one object may live on different threads;
// one holder itself is used by one thread at a time.

#include <atomic>
#include <memory>

namespace ks_detail {

// True when `ptr` is the only holder of its object. The acquire fence pairs
// with the release of the last other holder, which may have read the object
// on another thread just before letting go of it.
template<typename T>
bool IsSoleOwner(const std::shared_ptr<T>& ptr)
{
    if (ptr.use_count() != 1) {
        return false;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

}  // namespace ks_detail

// Always holds an object; a new holder holds a new default T.
template<typename T>
class CRefcountObject
{
public:
    CRefcountObject()
        : m_ptr(std::make_shared<T>())
    {
    }

    explicit CRefcountObject(const T& value)
        : m_ptr(std::make_shared<T>(value))
    {
    }

    // Takes the value over: one allocation, nothing of the value copied.
    explicit CRefcountObject(T&& value)
        : m_ptr(std::make_shared<T>(std::move(value)))
    {
    }

    const T& operator*() const { return *m_ptr; }
    const T* operator->() const { return m_ptr.get(); }

    // Writable access: unshares first.
    T& Get()
    {
        if (!ks_detail::IsSoleOwner(m_ptr)) {
            m_ptr = std::make_shared<T>(*m_ptr);
        }
        return *m_ptr;
    }

    // Both holders share one object (a cheap test before comparing values).
    bool SameObject(const CRefcountObject& other) const { return m_ptr == other.m_ptr; }

private:
    std::shared_ptr<T> m_ptr;
};

// May hold nothing: starts empty and creates a default T on its first
// writable access. Read access is only allowed while an object is held.
template<typename T>
class CRefcountObjectUninitialized
{
public:
    CRefcountObjectUninitialized() = default;

    bool empty() const { return !m_ptr; }
    void clear() { m_ptr.reset(); }

    const T& operator*() const { return *m_ptr; }
    const T* operator->() const { return m_ptr.get(); }

    // Writable access: creates the object when there is none, unshares it
    // when another holder shares it.
    T& Get()
    {
        if (!m_ptr) {
            m_ptr = std::make_shared<T>();
        }
        else if (!ks_detail::IsSoleOwner(m_ptr)) {
            m_ptr = std::make_shared<T>(*m_ptr);
        }
        return *m_ptr;
    }

    bool SameObject(const CRefcountObjectUninitialized& other) const { return m_ptr == other.m_ptr; }

private:
    std::shared_ptr<T> m_ptr;
};
