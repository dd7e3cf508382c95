#include "gl/state/state_queries.h"

#include <atomic>

#include "dri/version_tables.h"
#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/state_extensions.h"
#include "gl/state/state_query_switch.h"
#include "os/allocation.h"
#include "os/command_buffer.h"
#include "os/os_device.h"

namespace {

constexpr GLenum kPointSizeArrayPointer = 0x898C;

const GLubyte* AsGLubyte(const char* text) {
    return reinterpret_cast<const GLubyte*>(text);
}

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateInsideBeginEnd) != 0;
}

// GL_EXTENSIONS: built once per context, privately, and installed with one
// compare-exchange so two threads' first queries agree on one string; the
// empty text when it cannot be built.
const char* ExtensionString(GLContext* context) {
    std::atomic_ref<char*> cache(context->extensionString);
    if (char* cached = cache.load(std::memory_order_acquire)) return cached;
    char* built = GetExtensionString(context->extensionEnables);
    if (built == nullptr) return "";
    char* expected = nullptr;
    if (!cache.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
        FreeMemory(built);
        return expected;
    }
    return built;
}

}  // namespace

namespace gl {

GLboolean glIsEnabled(GLenum cap) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return GL_FALSE;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return GL_FALSE;
    }
    const int32_t state = GetCapabilityState(context, cap);
    if (state < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return GL_FALSE;
    }
    return state != 0 ? GL_TRUE : GL_FALSE;
}

GLboolean glIsEnabledi(GLenum target, GLuint index) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return GL_FALSE;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return GL_FALSE;
    }
    const EnableState& enables = context->glState.enables;
    switch (target) {
        case GL_BLEND:
            // The same error glEnablei gives for these indices.
            if (index > 7) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return GL_FALSE;
            }
            return (enables.blendEnables >> index & 1u) != 0 ? GL_TRUE : GL_FALSE;
        case GL_SCISSOR_TEST:
            if (index > 15) {
                RecordGLError(context, GL_INVALID_VALUE);
                return GL_FALSE;
            }
            return (enables.scissorEnables >> index & 1u) != 0 ? GL_TRUE : GL_FALSE;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return GL_FALSE;
    }
}

GLenum glGetGraphicsResetStatusARB() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || context->request.loseContextOnReset == 0) return GL_NO_ERROR;
    const CommandBuffer* commands = context->device.commandBuffer;
    return OsDevice::QueryResetStatus(context->device.device, true,
                                      commands != nullptr ? commands->hardwareContext : nullptr);
}

const GLubyte* glGetString(GLenum name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return nullptr;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    switch (name) {
        case GL_VENDOR:
            return AsGLubyte(context->vendorString);
        case GL_RENDERER:
            return AsGLubyte(context->rendererString);
        case GL_VERSION:
            return AsGLubyte(GetVersionString(context->request, context->versionOverride));
        case GL_EXTENSIONS:
            // Contexts without deprecated features list extensions with glGetStringi.
            if (context->request.deprecatedRemoved != 0) break;
            return AsGLubyte(ExtensionString(context));
        case GL_PROGRAM_ERROR_STRING_ARB:
            // The message of the last ARB program string compiled ("" after a
            // compile without error).
            return AsGLubyte(context->arbProgramState.compile.errorString);
        case GL_SHADING_LANGUAGE_VERSION:
            return AsGLubyte(GetShadingLanguageVersionString(context->request));
        default:
            break;
    }
    RecordGLError(context, GL_INVALID_ENUM);
    return nullptr;
}

const GLubyte* glGetStringi(GLenum name, GLuint index) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return nullptr;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    if (name != GL_EXTENSIONS) {
        RecordGLError(context, GL_INVALID_ENUM);
        return nullptr;
    }
    const char* extension = GetEnabledExtensionName(context, index);
    if (extension == nullptr) RecordGLError(context, GL_INVALID_VALUE);
    return AsGLubyte(extension);
}

void glGetPointerv(GLenum pname, void** params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || params == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const bool debugName =
        pname == GL_DEBUG_CALLBACK_FUNCTION || pname == GL_DEBUG_CALLBACK_USER_PARAM;
    if (context->request.es1 != 0) {
        switch (pname) {
            case GL_VERTEX_ARRAY_POINTER:
            case GL_NORMAL_ARRAY_POINTER:
            case GL_COLOR_ARRAY_POINTER:
            case GL_TEXTURE_COORD_ARRAY_POINTER:
            case kPointSizeArrayPointer:
                break;
            default:
                RecordGLError(context, GL_INVALID_ENUM);
                return;
        }
    }
    if (context->request.deprecatedRemoved != 0 &&
        (!debugName || !HasExtension(context, kExtArbDebugOutput))) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const BufferContextState& buffers = context->bufferState;
    const VertexArrayObject& arrays = buffers.currentVertexArray != nullptr
                                          ? *buffers.currentVertexArray
                                          : buffers.defaultVertexArray;
    const auto arrayPointer = [&](uint32_t slot) {
        return reinterpret_cast<void*>(arrays.arrays[slot].pointer);
    };
    switch (pname) {
        case GL_FEEDBACK_BUFFER_POINTER:
            *params = context->glState.renderBuffers.feedbackStart;
            return;
        case GL_SELECTION_BUFFER_POINTER:
            *params = context->glState.renderBuffers.selectStart;
            return;
        case GL_VERTEX_ARRAY_POINTER:
            *params = arrayPointer(kSlotPosition);
            return;
        case GL_NORMAL_ARRAY_POINTER:
            *params = arrayPointer(kSlotNormal);
            return;
        case GL_COLOR_ARRAY_POINTER:
            *params = arrayPointer(kSlotColor);
            return;
        case GL_INDEX_ARRAY_POINTER:
            *params = arrayPointer(kSlotColorIndex);
            return;
        case GL_EDGE_FLAG_ARRAY_POINTER:
            *params = arrayPointer(kSlotEdgeFlag);
            return;
        case GL_FOG_COORD_ARRAY_POINTER:
            *params = arrayPointer(kSlotFogCoord);
            return;
        case GL_SECONDARY_COLOR_ARRAY_POINTER:
            *params = arrayPointer(kSlotSecondaryColor);
            return;
        case GL_TEXTURE_COORD_ARRAY_POINTER:
            *params = arrayPointer(kSlotTexCoord0 + context->draw.clientActiveTexture);
            return;
        case kPointSizeArrayPointer:
            if (!HasExtension(context, kExtOesPointSizeArray)) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
            *params = arrayPointer(kSlotPointSize);
            return;
        case GL_DEBUG_CALLBACK_FUNCTION:
            *params = reinterpret_cast<void*>(context->debugOutput.callback);
            return;
        case GL_DEBUG_CALLBACK_USER_PARAM:
            *params = const_cast<void*>(context->debugOutput.userParam);
            return;
        default:
            RecordGLError(context, GL_INVALID_OPERATION);
    }
}

}  // namespace gl
