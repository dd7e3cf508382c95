#define GL_GLEXT_PROTOTYPES 1
#include "gl/dlist/list_client_data.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <iterator>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_command_fields.h"
#include "gl/dlist/list_opcodes.h"

namespace {

// ---- Evaluator maps: order x n floats (u running fastest for glMap2) in
// the client-data chain; the double forms convert to float.

bool BadOrder(GLint order) {
    return order < 1 || order > 32;
}

template <typename T>
void SaveMap1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
    GLContext* context = GetCurrentContext();
    const int n = EvaluatorComponents(target);
    if (n == 0) {
        RecordDeferredError(context, GL_INVALID_ENUM);
        return;
    }
    if (BadOrder(order) || stride < n || u1 == u2) {
        RecordDeferredError(context, GL_INVALID_VALUE);
        return;
    }
    uint8_t* node = AppendListNode(context, 32, kOp_glMap1f);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 28);
    WriteField<uint32_t>(node, 4, target);
    WriteField<float>(node, 8, static_cast<float>(u1));
    WriteField<float>(node, 12, static_cast<float>(u2));
    WriteField<int32_t>(node, 16, n);
    WriteField<int32_t>(node, 20, order);
    auto* out = reinterpret_cast<float*>(ReserveClientData(context, 4 * uint64_t(order) * n));
    if (out == nullptr) return;
    for (int i = 0; i < order; ++i) {
        for (int c = 0; c < n; ++c) out[i * n + c] = static_cast<float>(points[i * stride + c]);
    }
    WriteField<float*>(node, 24, out);
}

void RunMap1(GLContext* context, const uint8_t* node) {
    As<void(GLenum, GLfloat, GLfloat, GLint, GLint, const GLfloat*)>(ListExecEntry(
        context, kOp_glMap1f))(ReadField<uint32_t>(node, 4), ReadField<float>(node, 8),
                               ReadField<float>(node, 12), ReadField<int32_t>(node, 16),
                               ReadField<int32_t>(node, 20), ReadField<float*>(node, 24));
}

template <typename T>
void SaveMap2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride,
              GLint vorder, const T* points) {
    GLContext* context = GetCurrentContext();
    const int n = EvaluatorComponents(target);
    if (n == 0) {
        RecordDeferredError(context, GL_INVALID_ENUM);
        return;
    }
    if (ustride < n || u1 == u2 || BadOrder(uorder) || vstride < n || v1 == v2 ||
        BadOrder(vorder)) {
        RecordDeferredError(context, GL_INVALID_VALUE);
        return;
    }
    uint8_t* node = AppendListNode(context, 48, kOp_glMap2f);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 44);
    WriteField<uint32_t>(node, 4, target);
    WriteField<float>(node, 8, static_cast<float>(u1));
    WriteField<float>(node, 12, static_cast<float>(u2));
    WriteField<int32_t>(node, 16, n);
    WriteField<int32_t>(node, 20, uorder);
    WriteField<float>(node, 24, static_cast<float>(v1));
    WriteField<float>(node, 28, static_cast<float>(v2));
    WriteField<int32_t>(node, 32, uorder * n);
    WriteField<int32_t>(node, 36, vorder);
    auto* out = reinterpret_cast<float*>(
        ReserveClientData(context, 4 * uint64_t(uorder) * uint64_t(vorder) * n));
    if (out == nullptr) return;
    for (int j = 0; j < vorder; ++j) {
        for (int i = 0; i < uorder; ++i) {
            const T* point = points + j * vstride + i * ustride;
            for (int c = 0; c < n; ++c) {
                out[(j * uorder + i) * n + c] = static_cast<float>(point[c]);
            }
        }
    }
    WriteField<float*>(node, 40, out);
}

void RunMap2(GLContext* context, const uint8_t* node) {
    As<void(GLenum, GLfloat, GLfloat, GLint, GLint, GLfloat, GLfloat, GLint, GLint,
            const GLfloat*)>(ListExecEntry(context, kOp_glMap2f))(
        ReadField<uint32_t>(node, 4), ReadField<float>(node, 8), ReadField<float>(node, 12),
        ReadField<int32_t>(node, 16), ReadField<int32_t>(node, 20), ReadField<float>(node, 24),
        ReadField<float>(node, 28), ReadField<int32_t>(node, 32), ReadField<int32_t>(node, 36),
        ReadField<float*>(node, 40));
}

// ---- glPrioritizeTextures: one reservation, the priorities first and the
// names behind them.

void SavePrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
    GLContext* context = GetCurrentContext();
    if (n < 0) {
        RecordDeferredError(context, GL_INVALID_VALUE);
        return;
    }
    uint8_t* node = AppendListNode(context, 24, kOp_glPrioritizeTextures);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 20);
    WriteField<int32_t>(node, 4, n);
    if (n == 0) return;
    uint8_t* data = ReserveClientData(context, 8 * static_cast<uint64_t>(n));
    if (data == nullptr) return;
    std::memcpy(data, priorities, 4 * static_cast<size_t>(n));
    std::memcpy(data + 4 * static_cast<size_t>(n), textures, 4 * static_cast<size_t>(n));
    WriteField<uint8_t*>(node, 8, data + 4 * static_cast<size_t>(n));
    WriteField<uint8_t*>(node, 16, data);
}

void ReplayPrioritizeTextures(GLContext* context, const uint8_t* node) {
    As<void(GLsizei, const GLuint*, const GLclampf*)>(
        ListExecEntry(context, kOp_glPrioritizeTextures))(ReadField<int32_t>(node, 4),
                                                          ReadField<const GLuint*>(node, 8),
                                                          ReadField<const GLclampf*>(node, 16));
}

// ---- The pointer forms of glRect: the two pairs in the node.

template <int Op, typename T>
struct RectCommand {
    static constexpr uint32_t kOffset = sizeof(T) == 8 ? 8 : 4;
    static void Save(const T* v1, const T* v2) {
        uint8_t* node = AppendListNode(GetCurrentContext(), kOffset + 4 * sizeof(T), Op);
        if (node == nullptr) return;
        const T values[4] = {v1[0], v1[1], v2[0], v2[1]};
        std::memset(node + 4, 0, kOffset - 4);
        std::memcpy(node + kOffset, values, sizeof(values));
        const uint32_t end = kOffset + 4 * sizeof(T);
        if (end % 4 != 0) std::memset(node + end, 0, 4 - end % 4);
    }
    static void Run(GLContext* context, const uint8_t* node) {
        T values[4];
        std::memcpy(values, node + kOffset, sizeof(values));
        As<void(const T*, const T*)>(ListExecEntry(context, Op))(values, values + 2);
    }
};

template <int Op, typename T>
ClientDataCommand RectRow() {
    return {Op, Entry(&RectCommand<Op, T>::Save),
            Entry(&PassThrough<Op, void(const T*, const T*)>::CompileExec),
            &RectCommand<Op, T>::Run};
}

const ClientDataCommand kCommands[] = {
    {kOp_glMap1f, Entry(&SaveMap1<GLfloat>),
     Entry(&PassThrough<kOp_glMap1f, decltype(::glMap1f)>::CompileExec), &RunMap1},
    {kOp_glMap1d, Entry(&SaveMap1<GLdouble>),
     Entry(&PassThrough<kOp_glMap1d, decltype(::glMap1d)>::CompileExec), nullptr},
    {kOp_glMap2f, Entry(&SaveMap2<GLfloat>),
     Entry(&PassThrough<kOp_glMap2f, decltype(::glMap2f)>::CompileExec), &RunMap2},
    {kOp_glMap2d, Entry(&SaveMap2<GLdouble>),
     Entry(&PassThrough<kOp_glMap2d, decltype(::glMap2d)>::CompileExec), nullptr},
    {kOp_glPrioritizeTextures, Entry(&SavePrioritizeTextures),
     Entry(&PassThrough<kOp_glPrioritizeTextures, decltype(::glPrioritizeTextures)>::CompileExec),
     &ReplayPrioritizeTextures},
    RectRow<kOp_glRectdv, GLdouble>(),
    RectRow<kOp_glRectfv, GLfloat>(),
    RectRow<kOp_glRectiv, GLint>(),
    RectRow<kOp_glRectsv, GLshort>(),
};

}  // namespace

int EvaluatorComponents(unsigned target) {
    switch (target) {
        case GL_MAP1_COLOR_4:
        case GL_MAP2_COLOR_4:
        case GL_MAP1_TEXTURE_COORD_4:
        case GL_MAP2_TEXTURE_COORD_4:
        case GL_MAP1_VERTEX_4:
        case GL_MAP2_VERTEX_4:
            return 4;
        case GL_MAP1_NORMAL:
        case GL_MAP2_NORMAL:
        case GL_MAP1_TEXTURE_COORD_3:
        case GL_MAP2_TEXTURE_COORD_3:
        case GL_MAP1_VERTEX_3:
        case GL_MAP2_VERTEX_3:
            return 3;
        case GL_MAP1_TEXTURE_COORD_2:
        case GL_MAP2_TEXTURE_COORD_2:
            return 2;
        case GL_MAP1_INDEX:
        case GL_MAP2_INDEX:
        case GL_MAP1_TEXTURE_COORD_1:
        case GL_MAP2_TEXTURE_COORD_1:
            return 1;
        default:
            return 0;
    }
}

const ClientDataCommand* ClientDataCommands(size_t* count) {
    *count = std::size(kCommands);
    return kCommands;
}
