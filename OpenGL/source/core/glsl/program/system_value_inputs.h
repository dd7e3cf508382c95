// The system values the program interface lists as inputs of a first stage
// other than the vertex stage when the stage reads them (the vertex stage's
// gl_VertexID and gl_InstanceID, and the fragment inputs the varying table
// holds, are listed from their own records): each with its stage, its
// listed name (an array by its first element) and its GL type.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>

struct SystemValueInput {
    int32_t stage;     // 1 tessellation control ... 4 fragment
    const char* name;  // the variable's name
    bool array;        // listed as "name[0]", an array of one element
    uint32_t glType;
};

inline constexpr SystemValueInput kSystemValueInputs[] = {
    {1, "gl_PatchVerticesIn", false, GL_INT},
    {1, "gl_PrimitiveID", false, GL_INT},
    {1, "gl_InvocationID", false, GL_INT},
    {2, "gl_TessCoord", false, GL_FLOAT_VEC3},
    {2, "gl_PatchVerticesIn", false, GL_INT},
    {2, "gl_PrimitiveID", false, GL_INT},
    {3, "gl_PrimitiveIDIn", false, GL_INT},
    {3, "gl_InvocationID", false, GL_INT},
    {4, "gl_PrimitiveID", false, GL_INT},
    {4, "gl_SampleID", false, GL_INT},
    {4, "gl_SamplePosition", false, GL_FLOAT_VEC2},
    // One word of coverage bits holds every sample the driver offers.
    {4, "gl_SampleMaskIn", true, GL_INT},
};

inline std::string ListedSystemValueName(const SystemValueInput& input) {
    return std::string(input.name) + (input.array ? "[0]" : "");
}

// The GL type of a listed system-value input of the stage (GL_INT for a
// name of no entry).
inline uint32_t SystemValueInputType(int32_t stage, const std::string& listed) {
    for (const SystemValueInput& input : kSystemValueInputs) {
        if (input.stage == stage && ListedSystemValueName(input) == listed) return input.glType;
    }
    return GL_INT;
}
