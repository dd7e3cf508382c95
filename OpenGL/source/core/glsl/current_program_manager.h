// The current program of a context: the program made current holds one
// reference, and every program made current leaves its name in a per-context
// map until that program is destroyed.
#pragma once

#include <cstdint>

struct CompileContext;
struct CurrentProgramState;
struct GLContext;
struct StageCompileTables;
class ShaderProgramObject;
class StageInstance;

struct CurrentProgramManager {
    // Makes `program` (null: none) current, taking a reference on it and
    // releasing the previous one. False, changing nothing, when the name
    // cannot be recorded for lack of memory.
    static bool UseProgram(CurrentProgramState* state, GLContext* context,
                           ShaderProgramObject* program);
    static ShaderProgramObject* Current(const CurrentProgramState* state);
    // Forgets a program's name when that program is destroyed.
    static void EraseName(CurrentProgramState* state, uint32_t name);
    static bool HasName(const CurrentProgramState* state, uint32_t name);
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
    // glUseProgram and glBindProgramPipeline: the L3 layout of the data port
    // when the current program uses storage blocks, else the 3D layout.
    static void UpdateL3Config(const CurrentProgramState* state, GLContext* context);
    // Context destruction: releases the current program and the stage slots,
    // lets every program the context used drop the context's instances, and
    // frees the map.
    static void ReleaseAll(CurrentProgramState* state, GLContext* context);

    // The program-binary formats: the one format 1.
    static int32_t GetNumBinaryFormats();
    // The format at `index`, -1 (0xFFFFFFFF) outside the list.
    static uint32_t GetBinaryFormat(int32_t index);
    static bool IsBinaryFormatSupported(uint32_t format);
};
