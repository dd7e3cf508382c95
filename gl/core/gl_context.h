// The GL context record: the state every GL entry point works on. Each
// subsystem keeps its part of the state in a sub-record of its own, held here
// by value or by pointer.
#pragma once

#include <cstddef>
#include <cstdint>

struct ContextWrapper;
struct DispatchRecord;
struct ScreenHelper;

// Every context record is placed in a block of this size at its first 64-byte
// boundary.
inline constexpr size_t kGLContextBlockSize = 428032;

struct GLContext {
    void* block;  // start of the allocation that holds the record
    ContextWrapper* wrapper;
    ScreenHelper* screenHelper;
    const DispatchRecord* currentDispatch;
    void* drawFramebuffer;
    void* readFramebuffer;
    uint8_t renderbufferBound;
    void* boundRenderbuffer;
};
