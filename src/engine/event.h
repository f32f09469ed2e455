#pragma once

// Typed events: a tag type names the kind of event, the arguments travel by
// value. Handlers dispatch on the event's type marker.

#include <cstdint>
#include <tuple>
#include <utility>

class CEventBase
{
public:
    virtual ~CEventBase() = default;
    // A process-wide value that no other event class shares.
    virtual uintptr_t derived_type() const = 0;
};

template<typename Tag, typename... Args>
class CEvent final : public CEventBase
{
public:
    using tuple_type = std::tuple<Args...>;

    template<typename... Values>
    explicit CEvent(Values&&... values)
        : v_(std::forward<Values>(values)...)
    {
    }

    static uintptr_t type()
    {
        static const char marker{};
        return reinterpret_cast<uintptr_t>(&marker);
    }

    uintptr_t derived_type() const override { return type(); }

    // Mutable so a handler can take over an owning argument.
    mutable tuple_type v_;
};

// Calls `(handler->*fn)(args...)` when `ev` is a `T`; true when it matched.
template<typename T, typename H, typename F>
bool dispatch(const CEventBase& ev, H* handler, F&& fn)
{
    if (ev.derived_type() != T::type()) {
        return false;
    }
    std::apply([&](auto&... args) { (handler->*fn)(args...); }, static_cast<const T&>(ev).v_);
    return true;
}

// Tries the event types in the order given; the first match is called.
template<typename T, typename... Ts, typename H, typename F, typename... Fs>
bool dispatch(const CEventBase& ev, H* handler, F&& fn, Fs&&... fns)
{
    if (dispatch<T>(ev, handler, std::forward<F>(fn))) {
        return true;
    }
    return dispatch<Ts...>(ev, handler, std::forward<Fs>(fns)...);
}
