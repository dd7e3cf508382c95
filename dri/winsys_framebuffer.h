// The window-system framebuffer of a drawable: its renderbuffer attachments
// over the loader's buffers, their refresh after the loader's buffers
// changed, and their release with the drawable.
#pragma once

struct Drawable;
struct GLContext;
struct WinsysFramebuffer;

// Storage is acquired in this slot order and released in the reverse one.
inline constexpr int kWinsysAcquireOrder[15] = {14, 0, 3, 11, 1, 4, 7, 8, 9, 10, 12, 13, 2, 5, 6};

// Creates the drawable's window-system framebuffer (name 0) with its draw
// and read buffers, its window-system buffers and their operation sets, and
// the device's drawable record. False, with nothing left behind, on failure.
bool CreateWinsysFramebuffer(Drawable* drawable);

// Re-acquires the attachments' storage at the framebuffer's size when the
// change stamp asks for it, marks the context's framebuffer targets dirty
// and settles the stamp; the allocation check's result (1 or 0).
int RefreshWinsysAttachments(GLContext* context, WinsysFramebuffer* winsys);

// Releases the storage of every attachment, the device's drawable record,
// the window-system buffers and the framebuffer.
void DestroyWinsysFramebuffer(Drawable* drawable);
