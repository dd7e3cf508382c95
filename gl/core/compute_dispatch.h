// Compute dispatch: glDispatchCompute, glDispatchComputeIndirect and the
// dispatch core that switches the GPU to its compute pipeline and back.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

struct GLContext;

// Largest group count of one dimension.
inline constexpr uint32_t kMaxComputeGroupCount = 0xFFFF;

// What the hardware layer reads for the dispatch (one per context, held in
// the context's compute-dispatch block).
struct DispatchParameters {
    uint8_t indirect;     // 1 for glDispatchComputeIndirect
    uint8_t programFlag;  // the current program's flag byte, 0 without a program
    uint32_t groupsX;
    uint32_t groupsY;
    uint32_t groupsZ;
    int64_t indirectOffset;  // of the three group counts in the indirect buffer
};

// The context's dispatch parameters, or null when the block is missing.
DispatchParameters* ContextDispatchParameters(GLContext* context);

// 0, or a GL error code for the caller to record.
GLenum DispatchComputeCore(GLContext* context);

namespace gl {
void glDispatchCompute(GLuint numGroupsX, GLuint numGroupsY, GLuint numGroupsZ);
void glDispatchComputeIndirect(GLintptr offset);
}  // namespace gl
