// The current program of a context: the program or pipeline made current
// holds one reference, every program made current leaves its name in a
// per-context set until that program is destroyed, and the workers of
// glUseProgram, glLinkProgram and glProgramBinary decide what the rest of the
// context does when the current program changes or is relinked under it.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct CompileContext;
struct CurrentProgramState;
struct GLContext;
struct StageCompileTables;
class GlslHost;
class ProgramObject;
class ShaderProgramObject;
class UniformManager;
class StageInstance;

// Program-dependent state bits of the context state word.
inline constexpr uint64_t kProgramUniformBlockBits = 0x40100000000000ull;
inline constexpr uint64_t kProgramStorageBlockBits = 0x401000000000000ull;
inline constexpr uint64_t kProgramAtomicCounterBits = 0x200800000000000ull;
inline constexpr uint64_t kProgramSamplerBindingBits = 0x100400000000000ull;
inline constexpr uint64_t kProgramFirstUseBits = 0x4300000ull;
inline constexpr uint64_t kProgramTailBits = 0xB800000ull | 0x10040000000000ull;
inline constexpr uint64_t kProgramDroppedBits = 0x40000ull;
// Program-state dirty words A, B and C of a program change, and word D of a
// dropped program.
inline constexpr uint32_t kProgramTailDirtyA = 0x1FFF9BF;
inline constexpr uint32_t kProgramTailDirtyB = 0x1FE00000;
inline constexpr uint32_t kProgramTailDirtyC = 0x1C1FBFF;
inline constexpr uint32_t kProgramDroppedDirtyD = 8;

// What the context compiles with when a program first runs in it: the
// context as the GLSL front end's host and the context-level tables.
struct ProgramCompileInputs {
    GlslHost* host;
    const StageCompileTables* tables;
};

struct CurrentProgramManager {
    // Makes `object` (a linked program or a validated pipeline) current with
    // every effect on the context: flushes, block rebinding, the pipeline
    // configuration, the tessellation mask, the stage instances, the dirty
    // state and the L3 preset, then the common tail. Null drops a current
    // object (and only sets the default L3 preset and runs the tail when
    // nothing was current). An object already current at its bound link
    // generation changes nothing. False, changing nothing, when memory runs
    // out.
    static bool UseProgram(CurrentProgramState* state, GLContext* context,
                           ShaderProgramObject* object);
    static ShaderProgramObject* Current(const CurrentProgramState* state);
    // The program whose uniforms glUniform* sets: the current program, or the
    // current pipeline's active program; null when none.
    static ProgramObject* ActiveProgram(const CurrentProgramState* state);
    // The primitive modes the current program or pipeline draws: those of
    // its geometry input, all 15 without a geometry stage or a current
    // object.
    static uint32_t AllowedDrawModes(const CurrentProgramState* state);
    // Forgets a program's name when that program is destroyed.
    static void EraseName(CurrentProgramState* state, uint32_t name);
    static bool HasName(const CurrentProgramState* state, uint32_t name);
    // The link generation of the current object when it was made current.
    static uint32_t BoundGeneration(const CurrentProgramState* state);
    // Set whenever the current object is replaced or relinked in place.
    static bool Changed(const CurrentProgramState* state);

    // The workers of glUseProgram, glLinkProgram and glProgramBinary (the
    // entry points checked glBegin/glEnd and the format): GL errors are
    // recorded on the context.
    static void UseProgramName(GLContext* context, uint32_t name);
    static void LinkProgram(GLContext* context, uint32_t name);
    // The same link with a given host and tables (glCreateShaderProgramv).
    static void LinkProgram(GLContext* context, uint32_t name, GlslHost* host,
                            const StageCompileTables& tables);
    static void LoadProgramBinary(GLContext* context, uint32_t name, GLenum format,
                                  const void* binary, GLsizei length);

    // The context's host and tables for compiles, links and first uses;
    // installed once by the entry points: the manager owns the host and
    // frees it with `destroy`. False when none is installed or memory runs
    // out (the host is then freed at once).
    static bool InstallCompileHost(CurrentProgramState* state, GlslHost* host,
                                   void (*destroy)(GlslHost*));
    // The context's host and tables, the tables with the context's built-in
    // uniform manager; false when no host is installed.
    static bool CompileInputs(GLContext* context, ProgramCompileInputs* inputs);

    // Takes the context's instance of every stage of the current program
    // into the six stage slots (compiling those the context has not drawn
    // with yet), each slot holding a reference: with the pipeline
    // configuration 0 the geometry and tessellation slots are released, 1
    // leaves the tessellation slots as they are. The number of slots that
    // changed; 0 without a linked current program.
    static int32_t SelectStageInstances(CurrentProgramState* state, GLContext* context,
                                        const CompileContext& compile,
                                        const StageCompileTables& tables);
    // The compute slot from the current program's compute stage; the
    // instance or null.
    static StageInstance* SelectComputeInstance(CurrentProgramState* state, GLContext* context,
                                                const CompileContext& compile,
                                                const StageCompileTables& tables);
    static StageInstance* StageSlot(const CurrentProgramState* state, int32_t stage);
    // The result of the last preparation step of a stage: 1 ready, 0 failed
    // or no instance.
    static uint8_t StageStatus(const CurrentProgramState* state, int32_t stage);
    // Room for every constant block the six slots upload in this validation
    // is reserved in the context's upload ring at once; then each stage's
    // status is its constants' preparation (0 for an empty slot). False when
    // the reservation failed.
    static bool PrepareStageConstants(CurrentProgramState* state, GLContext* context);
    // The general path: the same reservation, then each stage that has a
    // stage object prepares the context's instance (constants, uniform
    // blocks, counter and storage buffers; its status the result), the
    // image uniforms are bound, and the program state bits 42, 43, 45-47,
    // 52, 53 and 55-57 are cleared. The reservation's result.
    static bool PrepareAllStages(CurrentProgramState* state, GLContext* context);
    // Each stage's status becomes its uniform-block (counter and storage
    // buffer) binding refresh, 0 for an empty slot.
    static void RefreshUniformBufferBindings(CurrentProgramState* state, GLContext* context);
    static void RefreshStorageBufferBindings(CurrentProgramState* state, GLContext* context);
    // With a compute instance in slot 5 its dispatch surfaces follow their
    // resources and status 5 becomes 1; else 0.
    static void RefreshComputeState(CurrentProgramState* state, GLContext* context);
    // Every image uniform of the current program (a pipeline's merged
    // ones): the unit its value names (0-7) is prepared for the uniform's
    // format and bound in every stage that uses the uniform, from the
    // stage's first image slot (after its counter and storage buffers). A
    // unit of 8 or more binds nothing.
    static void BindImageUniforms(CurrentProgramState* state, GLContext* context);
    // The draw's preparation after the selection: a program takes the
    // constants, the two buffer refreshes and its image uniforms, a pipeline
    // the general path. False when a graphics stage is not ready.
    static bool PrepareStagesForDraw(CurrentProgramState* state, GLContext* context);
    // The uniform-block (storage-block) bindings of `program`'s stages are
    // made again at their next draws: every stage instance is flagged and
    // the state word marked; nothing when the program has no active uniform
    // blocks (no storage blocks).
    static void MarkUniformBlockBindingsDirty(GLContext* context, const ProgramObject* program);
    static void MarkStorageBlockBindingsDirty(GLContext* context, const ProgramObject* program);
    // An indexed binding of `kind` (a stage buffer binding kind: uniform,
    // atomic counter or shader storage) changed: the stage instances of the
    // current program bind their buffers of that kind again at the next
    // draw, when the program uses any.
    static void MarkCurrentStageBuffersDirty(GLContext* context, uint32_t kind);
    // glUseProgram and glBindProgramPipeline: the L3 layout of the data port
    // when the current program uses atomic counters, storage blocks or
    // images, else the 3D layout.
    static void UpdateL3Config(const CurrentProgramState* state, GLContext* context);
    // Context destruction: releases the current program and the stage slots,
    // lets every program the context used drop the context's instances, and
    // frees the manager's records.
    static void ReleaseAll(CurrentProgramState* state, GLContext* context);

    // The program-binary formats: the one format 1.
    static int32_t GetNumBinaryFormats();
    // The format at `index`, -1 (0xFFFFFFFF) outside the list.
    static uint32_t GetBinaryFormat(int32_t index);
    static bool IsBinaryFormatSupported(uint32_t format);
};
