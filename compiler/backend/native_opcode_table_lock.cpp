#include "compiler/backend/native_opcode_table_lock.h"

namespace {
constinit std::atomic<uint32_t> g_lock{0};
}  // namespace

std::atomic<uint32_t>& NativeOpcodeTableLock() {
    return g_lock;
}

void ResetNativeOpcodeTableLock() {
    g_lock.store(0, std::memory_order_release);
}
