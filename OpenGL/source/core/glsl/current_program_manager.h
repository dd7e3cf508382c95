// The current program of a context: the program made current holds one
// reference, and every program made current leaves its name in a per-context
// map until that program is destroyed.
#pragma once

#include <cstdint>

struct CurrentProgramState;
struct GLContext;
class ShaderProgramObject;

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
    // Context destruction: releases the current program and frees the map.
    static void ReleaseAll(CurrentProgramState* state, GLContext* context);

    // The program-binary formats: the one format 1.
    static int32_t GetNumBinaryFormats();
    // The format at `index`, -1 (0xFFFFFFFF) outside the list.
    static uint32_t GetBinaryFormat(int32_t index);
    static bool IsBinaryFormatSupported(uint32_t format);
};
