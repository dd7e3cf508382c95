// The GL context record.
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

// The placeholder context of threads with no bound context: its dispatch is
// the no-op record. Null when it cannot be allocated.
GLContext* CreateDefaultContext();
void DestroyDefaultContext(GLContext* context);

// Clears the framebuffer and renderbuffer bindings.
void ResetContextBindings(GLContext* context);
