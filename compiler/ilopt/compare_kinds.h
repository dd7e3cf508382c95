// The IL compare kinds on two values: 1 greater, 2 equal, 3 greater or
// equal, 4 less, 5 not equal (true for unordered floats), 6 less or equal;
// other kinds never hold.
#pragma once

#include <cstdint>

template <typename T>
bool CompareByKind(uint32_t kind, T x, T y) {
    switch (kind) {
        case 1:
            return x > y;
        case 2:
            return x == y;
        case 3:
            return x >= y;
        case 4:
            return x < y;
        case 5:
            return !(x == y);
        case 6:
            return x <= y;
        default:
            return false;
    }
}
