// The auxiliary-surface record of a colour image: the buffer that holds the
// image's compression or fast-clear block grid, the colour of the last fast
// clear and, for a record shared between attachments, the attachments that
// took part in that clear.
#pragma once

#include <cstdint>

struct FramebufferAttachment;
struct OsBuffer;
struct RenderImageRecord;

inline constexpr uint8_t kAuxModeUncleared = 1u << 2;
inline constexpr uint32_t kAuxOwnerShared = 10;
inline constexpr int kAuxMaxClearAttachments = 16;

struct AuxSurfaceRecord {
    uint32_t kind;
    OsBuffer* buffer;    // null until allocated
    uint32_t ownerKind;  // kAuxOwnerShared: shared between attachments
    uint8_t mode;        // kAuxModeUncleared while no fast clear is pending
    uint8_t clearColor;  // bit 3 red, 2 green, 1 blue, 0 alpha
    FramebufferAttachment* clearAttachments[kAuxMaxClearAttachments];
    int32_t clearAttachmentCount;
    int32_t references;

    // A new record (uncleared, one reference) without a buffer; null
    // without memory.
    static AuxSurfaceRecord* Create(uint32_t ownerKind);
    // Releases the buffer and the record; clears the pointer.
    static void Destroy(AuxSurfaceRecord*& record);
    // Enters the cleared state with `color`; false when a shared record
    // already holds another pending colour.
    static bool SetClearColor(AuxSurfaceRecord* record, uint8_t color,
                              FramebufferAttachment* attachment);
    // Back to the uncleared state once the last attachment of the clear is
    // resolved.
    static void MarkResolved(AuxSurfaceRecord* record, FramebufferAttachment* attachment);
};

// Auxiliary fields of a 32-byte render-target surface state: dword 6 bit 0
// enable and bits 3-11 the pitch in 128-byte units minus one, dword 7 bits
// 28-31 the clear colour. Null clears them.
void SetSurfaceStateAuxFields(const AuxSurfaceRecord* record, uint8_t* state);
// Writes the fields into the attachment image's current surface state when
// the record has a buffer and the attachment is a renderbuffer or level 0
// of a texture that is not layered; clears them otherwise.
void SetAttachmentAuxSurfaceState(const AuxSurfaceRecord* record,
                                  const FramebufferAttachment* attachment);
// Copies the current surface state into both published copies and bumps the
// image's change counter.
void PublishImageSurfaceState(RenderImageRecord* image);
// Gives the attachment image's record its buffer (tiling modes 0 and 1
// only), then writes and publishes the surface state; true when the record
// has a buffer afterwards.
bool EnsureAuxSurfaceBuffer(FramebufferAttachment* attachment);
