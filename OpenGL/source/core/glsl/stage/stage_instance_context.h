// A stage instance in its GL context: the context's stage keys, variant
// selection under the compiler lock, the subroutine table, the binding of
// the compiled kernel into the hardware context and the per-draw
// validation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "OpenGL/source/core/glsl/stage/stage_kernel_environment.h"

struct GLContext;
struct HwImageBinding;
struct StageVariantKeys;
struct SamplerState;
struct TextureObject;
class StageInstance;
class ShaderStageKernel;
class ShaderSetObject;
struct StageKernel;
struct CompiledKernelHeader;
struct CompiledStageProgram;
struct StageProgramInfo;
struct UniformBindContext;
struct UniformPushArea;
struct ConstantUploadRing;
class BuiltinStateSource;

// The context's stage keys, made zeroed on first use; null out of memory.
StageVariantKeys* ContextStageKeys(GLContext* context);
// The context's push-constant area as uniform binding places slots in it
// (each stage's region from the vertex region's start), and as the
// uniform copies write it (with the hardware context's constant-dirty
// mask).
UniformBindContext ContextUniformBinding(GLContext* context);
UniformPushArea ContextUniformPushArea(GLContext* context);
// The context's constant upload ring, made on first use; null when it
// cannot be made.
ConstantUploadRing* ContextConstantUploadRing(GLContext* context);
// Whether the context has a device to compile stage kernels for.
bool ContextCompilesStageKernels(const GLContext* context);

// Writes the shade model's colour mode and the draw framebuffer's y
// direction into the context's fragment key (marking the stage keys
// changed when they differ): every selection of a fragment variant, the
// raster rectangles' too, reads them from there.
void FollowContextInFragmentKey(GLContext* context);

// The context's stage kernel environment with its stage keys; none when
// the context has no device to compile for (its instances then keep the
// compiled container) or the keys cannot be made.
class ContextStageKernels {
  public:
    explicit ContextStageKernels(GLContext* context);
    const StageKernelEnvironment* Get() const {
        return environment_.has_value() ? &environment_->Get() : nullptr;
    }

  private:
    std::optional<ContextStageEnvironment> environment_;
};

// Brings the instance's kernel to its first usable variant (compiled for
// the context's keys when none is ready), then binds its image
// descriptors: 1, or 0 without a compiled variant. Runs under the
// compiler lock.
int32_t SelectStageInstanceVariant(GLContext* context, StageInstance* instance);
// Follows the context's current key (compiling a variant it has not seen
// once), then writes the resolved subroutine table into a new buffer and
// binds it at the stage's binding-table entry 15. Records
// GL_OUT_OF_MEMORY when the buffer cannot be made.
void UpdateStageSubroutineTable(GLContext* context, StageInstance* instance);
// Whether compiled variants of the program stage become hardware kernels
// that draw or dispatch on the core family: the vertex, fragment and
// compute stages on every family, the tessellation and geometry stages on
// the families the back end compiles them for (tessellation control 9 to
// 12, tessellation evaluation and geometry 9 and 10).
bool StageMakesHwKernels(uint32_t stage, int32_t coreFamily);

// Binds the compiled kernel of the instance's current variant into the
// hardware context; a null instance binds the built-in kernel (the stages
// without one are unbound). False, with nothing bound, when a graphics
// instance has no hardware kernel for its current variant.
bool BindStageInstanceKernel(GLContext* context, uint32_t stage, StageInstance* instance);
// The hardware side's kernel of the current variant of a vertex (stage 0),
// fragment (4) or compute (5) stage kernel, kept in `*made` with the
// variant it was made for in `*variant` and made again when the variant
// changed; null where nothing compiled or the binding layout is not the
// hardware side's. `owner` maps vertex inputs (null: input register i is
// slot i).
StageKernel* MakeStageHwKernel(GLContext* context, ShaderStageKernel* kernel, uint32_t stage,
                               const ShaderSetObject* owner, StageKernel** made,
                               const void** variant);
// Whether a stage's outputs include gl_ViewportIndex: a geometry stage that
// writes it draws each primitive into the viewport it names.
bool WritesViewportIndex(const ShaderSetObject* stage);
// Fills a hardware kernel's push-constant list and unit count from a
// compiled variant's constant-usage list; false, with the variant refused,
// when its components would not fit the stage's staging buffer.
bool SetPushConstants(const CompiledKernelHeader& h, CompiledStageProgram* p,
                      StageProgramInfo* info);
// The interpolated input slots of a fragment stage kernel's current variant
// (an input array indexed at run time counts all its elements); 0 where
// nothing compiled.
uint32_t FragmentInputSlotCount(ShaderStageKernel* kernel);
// The fragment inputs past the attribute setup's entries that do not sit in
// the vertex output slot of their own number (the vertex stage writes
// registers below them that the fragment stage does not read); 0 when the
// earlier stage is not a vertex stage.
uint32_t FragmentInputsOutOfPlace(ShaderStageKernel* fragment, ShaderStageKernel* vertex);
// Brings a stage kernel to its usable variant for the context's keys (kept,
// found or compiled), under the compiler lock: false without one.
bool SelectStageKernelVariant(GLContext* context, ShaderStageKernel* kernel);
// The vertex key's attribute conversions (head bit 1 and its bytes) for the
// enabled arrays that the draw's vertex kernel reads: a GLSL stage's inputs
// through its location map, else the fixed-function and ARB kernels' inputs.
// True when they changed.
bool UpdateVertexAttributeConversions(GLContext* context);
// The parts of a stage's draw validation, each 1 when the stage can be
// used, else 0 (a null instance answers 1). The selection: the fragment
// stage refused while the current program's last texture check failed;
// after a texture state change (bits 40 or 50 of `dirtyBits`) the texture
// pass of the instance's sampler entries (hidden uniforms, storage, swizzle
// keys, binding records and unit hardware state; a failure records
// GL_INVALID_OPERATION); then the variant for the context's key, the
// kernel binding and the subroutine table.
int32_t SelectStageInstanceForDraw(GLContext* context, StageInstance* instance, uint64_t dirtyBits);
// The constants once a stage's constants changed (state bits 43 and 53;
// with the context's constant-buffer slot mode the vertex or fragment
// stage's hardware constant-buffer slot is first reset to none): 0 when
// the upload failed.
int32_t PrepareStageInstanceConstants(GLContext* context, StageInstance* instance);
// The uniform blocks flagged for binding: 0 when one does not fit its
// buffer (it stays flagged).
int32_t RefreshStageInstanceUniformBuffers(GLContext* context, StageInstance* instance);
// The atomic counter and storage buffers flagged for binding: 0 when one
// does not fit its buffer (it stays flagged).
int32_t RefreshStageInstanceStorageBuffers(GLContext* context, StageInstance* instance);
// The three above in order; a failed counter or storage binding does not
// keep the stage from the draw.
int32_t PrepareStageInstanceBuffers(GLContext* context, StageInstance* instance);
// The selection, then the buffers.
int32_t ValidateStageInstanceForDraw(GLContext* context, StageInstance* instance,
                                     uint64_t dirtyBits);
// The ring bytes the instance's constant upload of this validation takes
// (its storage rounded up to a 64-byte block; 0 when it uploads nothing).
uint32_t PendingConstantUploadSize(GLContext* context, const StageInstance* instance);
// Makes room for `bytes` in the context's constant upload ring: false when
// the ring cannot be made or cannot grow.
bool ReserveConstantUploadSpace(GLContext* context, uint32_t bytes);
// The surface of image unit `unit` (0-7) as image uniforms bind it; null
// for another unit or without a device.
HwImageBinding* ContextImageUnitBinding(GLContext* context, uint32_t unit);
// The constants part of the draw validation alone: the changed constants,
// the uniform blocks flagged for binding, then the subroutine table. 1, or
// 0 when the upload failed or a block does not fit its buffer.
int32_t ValidateConstants(GLContext* context, StageInstance* instance);
// The instance's constant storage into the context's upload ring when it
// changed or the ring moved to other storage, then bound as its stage's
// default-block buffer surface (the compute block's for the compute
// stage): 0 when done or without constant storage, 8 when the upload
// failed.
int32_t UploadConstantBuffer(GLContext* context, StageInstance* instance);
// A compute instance's bound values into the push-constant area and its
// constant storage: the compute constant-dirty bit (0x01) when a register
// was written, state bits 43 and 53 when the storage changed. Other stages
// push theirs when their uniforms are bound for the draw.
void PushComputeConstants(GLContext* context, StageInstance* instance);
// The compute stage's buffer surfaces follow their resources' storage: 1.
int32_t RefreshComputeBufferSurface(GLContext* context, StageInstance* instance);
// The stage's buffer bindings from the context's indexed bindings: the
// program's uniform blocks at their stage slots, and the atomic counter
// and shader storage buffers in slots 0-7 (counted on the instance). Each
// answers 1, or 0 when a bound range does not fit its buffer.
int32_t BindUniformBlocks(GLContext* context, StageInstance* instance);
int32_t BindAtomicCounterBuffers(GLContext* context, StageInstance* instance);
int32_t BindShaderStorageBuffers(GLContext* context, StageInstance* instance);
// The atomic counter or shader storage binding pass when the instance has
// one pending: 1 when none was pending or it succeeded (the flag is then
// cleared), else 0 with the flag kept for the next validation.
int32_t RebindAtomicCounterBuffersIfNeeded(GLContext* context, StageInstance* instance);
int32_t RebindShaderStorageBuffersIfNeeded(GLContext* context, StageInstance* instance);
// The instance's constant storage, as last uploaded into the ring, as the
// buffer surface of its stage's default-block binding-table slot (the
// context's built-in uniforms' slot for the stage first, then the
// program's); nothing without an upload into this ring or without a slot.
void BindConstantStorageSurface(GLContext* context, const ConstantUploadRing* ring,
                                StageInstance* instance);
// The context's fixed-function state (matrices with their inverses and
// transposes, lights, materials, fog, planes, point and depth range) as
// the built-in uniforms read it, taken now; null out of memory.
std::unique_ptr<BuiltinStateSource> NewContextBuiltinState(const GLContext* context);
// Core family 9 builds the gathers of integer textures from texel fetches
// that apply the sampler's address modes themselves: for an integer texture
// there, the stage's key takes the modes of the unit, so that a wrap change
// selects another variant.
void RecordTextureAddressModes(GLContext* context, StageVariantKeys* keys, uint32_t stage,
                               uint32_t unit, const TextureObject* texture,
                               const SamplerState& sampler);
// Records a non-identity texture swizzle for binding slot `unit` in the
// key of GLSL stage `stage` (an alpha-as-one format reads GL_ALPHA as
// GL_ONE; the compute stage has no swizzle key). With compareInAlpha the
// unit's float comparison lookups read alpha (DepthComparisonInAlpha), which
// only a GLSL program's comparison lookups returning one float ask for.
void RecordTextureSwizzle(StageVariantKeys* keys, uint32_t stage, uint32_t unit,
                          const TextureObject* texture, bool compareInAlpha = false);
// Makes the storage of the sampled `levels` of a texture when some face
// lacks one of them; false when it cannot be made.
bool EnsureSampledLevels(GLContext* context, TextureObject* texture, uint32_t levels);
// The draw validator of the current program's stages: every graphics
// stage slot of the context's current program or pipeline selected for
// the draw, the uniforms of each program behind them bound to instances
// whose variant changed (their stored values copied in), the built-in
// state they read taken from the context, then the stages' constants and
// buffers prepared by the current-program manager. `textureBits` are texture
// groups the draw's validation already cleared from the state word, which
// the stages' texture pass still needs.
bool ValidateCurrentProgramStagesForDraw(GLContext* context, uint64_t textureBits = 0);
// Before a dispatch, for the compute instance the current program's slot
// holds: the compute program's uniforms bound to it when its variant
// changed, then by the context's dirty state its constants (bits 52-55),
// its storage buffers (52, 58), atomic counter buffers (52, 57) and image
// uniforms (56), and the compute state refreshed.
void ValidateCurrentComputeStageForDispatch(GLContext* context);
