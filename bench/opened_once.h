// The one device or context of a benchmark: opened at first use with the
// arguments of that first call and kept for the process; a benchmark cannot
// run without it, so a failed open aborts.
#pragma once

#include <cstdlib>

template <typename T, typename... Args>
T& OpenedOnce(Args... args) {
    static T* opened = [&] {
        auto* t = new T;
        if (!t->Open(args...)) std::abort();
        return t;
    }();
    return *opened;
}
