#include "gl/texture/state_stamp.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_lastStamp{0};
}

uint32_t NextStateStamp() {
    uint32_t stamp = g_lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    // After a wrap, skip 0: it means "no stamp yet".
    while (stamp == 0) stamp = g_lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    return stamp;
}
