// Stream-output state of the shadow: the control packet, the declaration
// list (which output register components go to which buffer, per stream) and
// the four buffer packets, for transform feedback, primitive queries without
// transform feedback and the feedback render mode.
#pragma once

#include <cstdint>

struct GLContext;

inline constexpr int kStreamOutputStreams = 4;
inline constexpr int kStreamOutputBuffers = 4;
// 128 one-component declarations and the leading entry of the devices that
// have one.
inline constexpr int kStreamOutputEntries = 129;

// Clears the buffer enables and select masks, writes the entry count of each
// stream, the list length (2n + 1) unless the device fixes it, and the pitch
// of buffers 0 .. m - 1, which are enabled; marks the packets dirty.
void SetStreamOutputDeclarationHeader(GLContext* context, const uint32_t entries[4], uint32_t total,
                                      uint32_t bufferCount, const uint32_t* pitches);
// Declaration e of stream s: component mask k of register r (r + 2 with the
// register-offset flag) into buffer b, or a hole. Marks nothing dirty.
void SetStreamOutputDeclarationEntry(GLContext* context, uint32_t entry, uint32_t buffer,
                                     uint32_t reg, uint32_t mask, uint32_t stream, bool hole,
                                     bool registerOffset);
void EnableHwStreamOutput(GLContext* context);
void DisableHwStreamOutput(GLContext* context);
void SetHwStreamOutputEnable(GLContext* context, uint32_t enable);
// The default layout that lets the primitives-generated count run without
// transform feedback: nothing is written to memory.
void SetHwStreamOutputForQueries(GLContext* context);
// The one-buffer layout of the feedback capture: n four-component outputs
// per vertex, and entry e taking output j of the bound vertex kernel.
void SetFeedbackStreamOutputLayout(GLContext* context, uint32_t outputs);
// Outputs 32 and 33 name the vertex header's clip-distance registers
// (distances 0-3 and 4-7) of a kernel that carries them.
inline constexpr uint32_t kCaptureOutputClipDistances = 32;
void SetFeedbackStreamOutputEntry(GLContext* context, uint32_t entry, uint32_t output);
void MarkFeedbackStreamOutputBuffer(GLContext* context);
// The declarations just written are a program's: they count registers
// from the vertex entry's start (header and position included) when
// `fromStart`, and follow the clip distances the vertex header may carry.
// Every declaration header resets both.
void SetStreamOutputProgramLayout(GLContext* context, bool fromStart);
// Shifts a program's declarations past the two clip-distance registers of
// the vertex header while `carried`, and back when not.
void FollowClipDistances(GLContext* context, bool carried);
// Buffer packet b (0-3) and the stream-output state are sent again.
void MarkStreamOutputBufferDirty(GLContext* context, uint32_t buffer);
