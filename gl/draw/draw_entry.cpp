#include "gl/draw/draw_entry.h"

#include "gl/core/context_state_word.h"
#include "gl/core/current_context.h"
#include "gl/core/draw_core.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/state_validation.h"

namespace {
constexpr GLenum kLastPrimitiveMode = 0x000E;  // GL_PATCHES
constexpr uint64_t kPointModeGroups = StateBit(20) | StateBit(28) | StateBit(30);
}  // namespace

void RunDraw(GLContext* context, GLenum mode, int32_t count) {
    uint64_t& word = context->stateWord;
    const GLenum previous = static_cast<GLenum>(word & kStatePrimitiveModeMask);
    if ((previous == GL_POINTS) != (mode == GL_POINTS)) word |= kPointModeGroups;
    word = (word & ~kStatePrimitiveModeMask) | (mode & kStatePrimitiveModeMask);
    context->draw.record.count = count;
    if ((word & context->validation.drawCheckMask) != 0) {
        const bool valid = context->request.es != 0 ? ValidateDerivedStateForDrawES(context)
                                                    : ValidateDerivedStateForDraw(context);
        if (!valid) {
            context->draw.record.indexed = 0;
            return;
        }
    }
    if (context->request.es != 0) {
        DrawArraysCoreES(context, mode, count);
    } else {
        DrawArraysCore(context, mode, count);
    }
}

namespace gl {
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (mode > kLastPrimitiveMode) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (count < 0 || first < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (count == 0) return;
    DrawCallRecord& record = context->draw.record;
    record.indexed = 0;
    record.sourceKind = kIndicesFromClient;
    record.minIndex = static_cast<uint32_t>(first);
    record.maxIndex = static_cast<uint32_t>(first) + static_cast<uint32_t>(count) - 1;
    record.indexRangeKnown = 1;
    record.instanceCount = 1;
    RunDraw(context, mode, count);
}
}  // namespace gl
