#include "gl/state/state_queries.h"

#include <GL/glext.h>

#include "dri/version_tables.h"
#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"

namespace {

constexpr GLint kMaxLabelLength = 256;

const GLubyte* AsGLubyte(const char* text) {
    return reinterpret_cast<const GLubyte*>(text);
}

// GL_EXTENSIONS: built once per context; the empty text when it cannot be
// built.
const char* ExtensionString(GLContext* context) {
    if (context->extensionString == nullptr) {
        context->extensionString = GetExtensionString(context->extensionEnables);
    }
    return context->extensionString != nullptr ? context->extensionString : "";
}

GLint ContextFlags(const ContextRequest& request) {
    GLint flags = 0;
    if (request.forwardCompatible) flags |= GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT;
    if (request.debug) flags |= GL_CONTEXT_FLAG_DEBUG_BIT;
    if (request.robustAccess) flags |= GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT;
    return flags;
}

// GL_CONTEXT_PROFILE_MASK exists only in desktop contexts of version 3.2 and
// later; false elsewhere.
bool ProfileMask(const ContextRequest& request, GLint* data) {
    if (request.core32OrLater) {
        *data = GL_CONTEXT_CORE_PROFILE_BIT;
    } else if (request.compatibility32OrLater) {
        *data = GL_CONTEXT_COMPATIBILITY_PROFILE_BIT;
    } else {
        return false;
    }
    return true;
}

// Writes the answer for pname; false when the pname is not held here.
bool QueryIntegers(const GLContext* context, GLenum pname, GLint* data) {
    const ContextLimits& limits = context->limits;
    const DebugOutputState& debug = context->debugOutput;
    switch (pname) {
        case GL_MAJOR_VERSION:
            *data = GetContextMajorVersion(context);
            return true;
        case GL_MINOR_VERSION:
            *data = GetContextMinorVersion(context);
            return true;
        case GL_NUM_EXTENSIONS:
            *data = context->enabledExtensionCount + GetExtraExtensionCount(context);
            return true;
        case GL_CONTEXT_FLAGS:
            *data = ContextFlags(context->request);
            return true;
        case GL_CONTEXT_PROFILE_MASK:
            return ProfileMask(context->request, data);
        case GL_MAX_DEBUG_MESSAGE_LENGTH:
            *data = kMaxDebugMessageLength;
            return true;
        case GL_MAX_DEBUG_LOGGED_MESSAGES:
            *data = kMaxDebugLoggedMessages;
            return true;
        case GL_MAX_DEBUG_GROUP_STACK_DEPTH:
            *data = kMaxDebugGroupStackDepth;
            return true;
        case GL_MAX_LABEL_LENGTH:
            *data = kMaxLabelLength;
            return true;
        case GL_DEBUG_LOGGED_MESSAGES:
            *data = static_cast<GLint>(DebugLoggedMessageCount(debug));
            return true;
        case GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH:
            *data = DebugNextLoggedMessageLength(debug);
            return true;
        case GL_DEBUG_GROUP_STACK_DEPTH:
            *data = static_cast<GLint>(debug.top + 1);
            return true;
        case GL_DEBUG_OUTPUT:
            *data = debug.enabled;
            return true;
        case GL_DEBUG_OUTPUT_SYNCHRONOUS:
            *data = debug.synchronous;
            return true;
        case GL_MAX_TEXTURE_SIZE:
        case GL_MAX_RECTANGLE_TEXTURE_SIZE:
            *data = limits.maxTextureSize;
            return true;
        case GL_MAX_3D_TEXTURE_SIZE:
            *data = limits.max3DTextureSize;
            return true;
        case GL_MAX_CUBE_MAP_TEXTURE_SIZE:
            *data = limits.maxCubeMapTextureSize;
            return true;
        case GL_MAX_RENDERBUFFER_SIZE:
            *data = limits.maxRenderbufferSize;
            return true;
        case GL_MAX_ARRAY_TEXTURE_LAYERS:
            *data = limits.maxArrayTextureLayers;
            return true;
        case GL_VIEWPORT: {
            const ViewportEntry& viewport = context->glState.viewports.entries[0];
            data[0] = static_cast<GLint>(viewport.x);
            data[1] = static_cast<GLint>(viewport.y);
            data[2] = static_cast<GLint>(viewport.width);
            data[3] = static_cast<GLint>(viewport.height);
        }
            return true;
        case GL_SCISSOR_BOX:
            for (int i = 0; i < 4; ++i) data[i] = context->glState.scissors[0][i];
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace gl {

const GLubyte* glGetString(GLenum name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return nullptr;
    switch (name) {
        case GL_VENDOR:
            return AsGLubyte(context->vendorString);
        case GL_RENDERER:
            return AsGLubyte(context->rendererString);
        case GL_VERSION:
            return AsGLubyte(GetVersionString(context->request, context->versionOverride));
        case GL_SHADING_LANGUAGE_VERSION:
            // OpenGL ES 1 has no shading language.
            if (context->request.es1) break;
            return AsGLubyte(GetShadingLanguageVersionString(context->request));
        case GL_EXTENSIONS:
            // Contexts without deprecated features list extensions with glGetStringi.
            if (context->request.deprecatedRemoved) break;
            return AsGLubyte(ExtensionString(context));
        default:
            break;
    }
    RecordGLError(context, GL_INVALID_ENUM);
    return nullptr;
}

const GLubyte* glGetStringi(GLenum name, GLuint index) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return nullptr;
    if (name != GL_EXTENSIONS) {
        RecordGLError(context, GL_INVALID_ENUM);
        return nullptr;
    }
    const char* extension = GetEnabledExtensionName(context, index);
    if (extension == nullptr) RecordGLError(context, GL_INVALID_VALUE);
    return AsGLubyte(extension);
}

void glGetIntegerv(GLenum pname, GLint* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || data == nullptr) return;
    if (!QueryIntegers(context, pname, data)) RecordGLError(context, GL_INVALID_ENUM);
}

void glGetPointerv(GLenum pname, void** params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || params == nullptr) return;
    switch (pname) {
        case GL_DEBUG_CALLBACK_FUNCTION:
            *params = reinterpret_cast<void*>(context->debugOutput.callback);
            return;
        case GL_DEBUG_CALLBACK_USER_PARAM:
            *params = const_cast<void*>(context->debugOutput.userParam);
            return;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
    }
}

}  // namespace gl
