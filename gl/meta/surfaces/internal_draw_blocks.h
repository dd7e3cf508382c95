// State blocks of a driver-internal rectangle draw: each writes one group
// of GPU commands or indirect state into the context's batch from a fixed
// image, patched with its arguments. The callers reserve the room first.
#pragma once

#include <cstdint>

#include "gl/meta/internal_operations.h"

struct GLContext;
struct OsBuffer;

// Bytes of a rectangle draw's vertex data: three vertices of 24 bytes.
inline constexpr uint32_t kRectVertexBytes = 72;

// One surface bound by an internal draw: its storage, its auxiliary
// surface (or null) and its 32-byte surface state.
struct InternalSurfaceBinding {
    OsBuffer* buffer;
    OsBuffer* auxiliary;
    const uint32_t* state;
};

// The vertex-elements command of the 180-byte raster-rectangle vertex: a
// zero header, three four-float attributes, one float, eight more
// four-float attributes.
void EmitRasterVertexElements(GLContext* context);
// The 8-byte scissor rectangle and its pointer command. `rectangle` is
// (x, y, width, height) in destination pixels; null is the full range. The
// maxima are inclusive and every field is clamped to [0, 16383]; a
// rectangle with no pixel inside that range stays empty.
void EmitInternalScissor(GLContext* context, const int32_t* rectangle);
// The draw's one sampler state (GL_LINEAR filters linearly, anything else
// is nearest) and the sampler pointers of the five stages.
void EmitInternalSamplerState(GLContext* context, uint32_t filter);
// Blend state with the four colour write disables, depth-stencil state (a
// depth kernel tests ALWAYS and writes depth), colour-calculation state,
// their pointers and the sample mask.
void EmitInternalBlendAndDepthState(GLContext* context, bool alphaOff, bool redOff, bool greenOff,
                                    bool blueOff, bool depthKernel);
// Hull, tessellator and domain stages off, with a topology filter that
// passes every topology.
void EmitTessellationOffState(GLContext* context);
// The unit clip/setup viewport (64-byte aligned) and its pointer.
void EmitClipViewport(GLContext* context);
// Clip, setup and setup-backend commands of a rectangle draw.
void EmitInternalRasterSetup(GLContext* context);
// Copies the three rectangle vertices (six floats each) into the internal
// vertex area and points vertex buffer 0 at them. Vertices that do not fit
// drop the batch.
void EmitRectVertexBuffer(GLContext* context, const InternalRectVertices vertices);
// The same for `bytes` of vertices `pitch` bytes apart (the raster
// rectangles' four 180-byte vertices).
void EmitRasterVertexBuffer(GLContext* context, const float* vertices, uint32_t bytes,
                            uint32_t pitch);
// Copies a surface state into the surface-state area with its address (and,
// when the state enables one, its auxiliary address) relocated; `offset`
// receives its untagged offset, 0 when the area is full.
void WriteSurfaceStateToHeap(GLContext* context, uint32_t usage, bool write,
                             const InternalSurfaceBinding& surface, uint32_t* offset);
// The two-source binding table: sources at entries 16 and 17, the
// destination at 32, then the fragment binding-table pointer and, on
// devices that need it, the render-target class register.
void EmitInternalBindingTable(GLContext* context, const InternalSurfaceBinding& first,
                              const InternalSurfaceBinding& second,
                              const InternalSurfaceBinding& destination);
// The one-source binding table: the source at entry 16 and, when
// `bindDestination` (a depth destination is no render target), the
// destination at 32.
void EmitInternalSourceBindingTable(GLContext* context, const InternalSurfaceBinding& source,
                                    const InternalSurfaceBinding& destination,
                                    bool bindDestination);

struct FragmentVariantRecord;
struct FragmentVariantResult;
struct RenderImageRecord;

// The vertex, hull, domain and geometry entry-buffer allocations of an
// internal draw from the state shadow's layout (the vertex entry size left
// 0), after the stall the device may ask for.
void EmitInternalUrbConfiguration(GLContext* context);
// The same allocations for a raster rectangle, whose vertex command also
// carries the shadow's vertex entry size minus one.
void EmitRasterUrbConfiguration(GLContext* context);
// The fragment-shader, windower and fragment-constant commands running an
// internal kernel's compiled variant into `destination`: the thread limit
// (with a stall when it changes), the dispatch widths (8 pixels alone for a
// per-sample kernel on a multisampled target), the kernel slots relocated to
// the variant's code and scratch buffers, and the constants the kernel
// reads: the 320-byte `uberConstants` block when given, else the fixed
// 32-byte constant.
void EmitInternalFragmentStage(GLContext* context, const uint32_t* destination,
                               const FragmentVariantResult* compiled,
                               const FragmentVariantRecord* variant, uint32_t sampleCode,
                               const uint32_t* uberConstants);
// The depth, stencil and hierarchical-depth buffer commands of an internal
// draw: for a depth kernel the image's depth-buffer command relocated to
// `destination` (with its hierarchical-depth buffer when the image has one),
// otherwise the null commands.
void EmitInternalDepthTargetState(GLContext* context, const RenderImageRecord* image,
                                  OsBuffer* destination, bool depthKernel);
// A 2D surface state over a buffer's whole layout in hardware format
// `format`; false (state untouched) without a buffer or layout.
bool BuildPlainSurfaceState(const OsBuffer* buffer, uint32_t format, uint32_t state[8]);

struct TextureObject;

// Points a 2D surface state at one subresource of a level: base offset
// `base`, `xBytes` into the row and `yRows` down, for texels of
// `bytesPerTexel`. The tile-aligned part goes into the X (units of 4
// texels) and Y (units of 2 rows) offset fields; the rest is added to the
// three rectangle vertices (when given) and to the state's width and height.
void RetargetSurfaceToSubresource(uint32_t state[8], uint32_t base, uint32_t xBytes, uint32_t yRows,
                                  uint32_t bytesPerTexel, float* vertices);
// The same for (level, face of a cube map or else layer `index`) of the
// texture's storage; false when the storage cannot say where it lies.
bool RetargetSurfaceToTextureLevel(const TextureObject* texture, int level, int index,
                                   uint32_t state[8], float* vertices);
