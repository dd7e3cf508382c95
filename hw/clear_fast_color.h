// Fast colour clears and their resolves: a colour image with an auxiliary
// surface is cleared by recording a 0-or-1 colour in its surface state and
// drawing over the auxiliary surface's block grid with clear kernel 2; the
// resolve later writes that colour into the pixels.
#pragma once

#include <cstdint>

struct ClearColorList;
struct FramebufferAttachment;
struct GLContext;

// The block-grid rectangle {x1, x2, y1, y2} of a fast clear or a resolve of
// the attachment (zeros for sample counts and tilings without one); also
// sets the multisample formats of the fast-clear surface state and stores
// the record's clear colour in the image's three surface states.
void ComputeFastClearRect(FramebufferAttachment* attachment, uint32_t rect[4], bool resolve);
// Fast-clears (resolve false) or resolves every listed attachment, in one
// batch.
void FastClearOrResolveColor(GLContext* context, const ClearColorList& list, bool resolve);
// Resolves the attachment when its image has an auxiliary buffer; nothing
// otherwise.
void ResolveFastClearedColor(GLContext* context, FramebufferAttachment* attachment);
