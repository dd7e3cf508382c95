// Entry points handed to the vendor-neutral GL dispatch: one per slot of the
// loader's dispatch table. Each jumps to the function that the calling
// thread's current table (the one the driver installed with
// _glapi_set_dispatch) holds in its slot, with the caller's arguments
// untouched; without a table or a function it returns 0.
#pragma once

extern "C" {
// The first trampoline; slot i's is kGlTrampolineSize * i bytes further.
extern const char pelo7_gl_trampolines[];
// Called by the trampolines: the function of the slot, or null.
void* pelo7_gl_trampoline_target(unsigned slot);
}

inline constexpr unsigned kGlTrampolineSize = 16;
inline constexpr unsigned kGlTrampolineCount = 4096;

inline void* GlTrampoline(unsigned slot) {
    return const_cast<char*>(pelo7_gl_trampolines + kGlTrampolineSize * slot);
}
