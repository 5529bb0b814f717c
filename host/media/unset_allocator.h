// An allocator whose elements are left unset when a vector grows: room that
// is written before it is read costs no clearing first. Values given
// (resize(n, 0), assign, insert) are still set.
#pragma once

#include <memory>
#include <utility>

namespace host {

template <typename T>
struct Unset : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Unset<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

}  // namespace host
