#include "gl/pixel/draw_texture.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/enables.h"
#include "gl/state/matrix_entry_points.h"
#include "gl/state/state_queries.h"
#include "gl/state/texture_env.h"
#include "gl/state/viewports.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"

namespace {

constexpr int kDrawTexUnits = 8;
// Texture target indices of the units' highest-priority enabled target.
constexpr int32_t kTarget2D = 1;
constexpr int32_t kTargetExternal = 5;

bool IsIdentity(const MatrixStack& stack) {
    return stack.top == nullptr || stack.top->typeFlags == 0;
}

// Saves a matrix that is not identity and loads the identity in its place.
bool SaveAndReset(const MatrixStack& stack, GLenum mode, GLenum query, float* saved) {
    if (IsIdentity(stack)) return false;
    gl::glMatrixMode(mode);
    gl::glGetFloatv(query, saved);
    gl::glLoadIdentity();
    return true;
}

// The level-0 size of the unit's texture of a target, 0 x 0 when it has none.
void LevelZeroSize(GLContext* context, int unit, int32_t target, float* width, float* height) {
    *width = *height = 0.0f;
    const TextureObject* texture = BoundTexture(context, unit, target);
    if (texture == nullptr || texture->images[0][0] == nullptr) return;
    *width = static_cast<float>(texture->images[0][0]->width);
    *height = static_cast<float>(texture->images[0][0]->height);
}

template <typename T>
void DrawTex(T x, T y, T z, T width, T height, float scale) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    DrawTexRectangle(context, static_cast<float>(x) * scale, static_cast<float>(y) * scale,
                     static_cast<float>(z) * scale, static_cast<float>(width) * scale,
                     static_cast<float>(height) * scale);
}

constexpr float kFixedScale = 1.0f / 65536.0f;

void DrawTexs(GLshort x, GLshort y, GLshort z, GLshort w, GLshort h) {
    DrawTex(x, y, z, w, h, 1.0f);
}
void DrawTexi(GLint x, GLint y, GLint z, GLint w, GLint h) {
    DrawTex(x, y, z, w, h, 1.0f);
}
void DrawTexf(GLfloat x, GLfloat y, GLfloat z, GLfloat w, GLfloat h) {
    DrawTex(x, y, z, w, h, 1.0f);
}
void DrawTexx(GLfixed x, GLfixed y, GLfixed z, GLfixed w, GLfixed h) {
    DrawTex(x, y, z, w, h, kFixedScale);
}
template <typename T>
void DrawTexv(const T* v, float scale) {
    if (v == nullptr) return;
    DrawTex(v[0], v[1], v[2], v[3], v[4], scale);
}
void DrawTexsv(const GLshort* v) {
    DrawTexv(v, 1.0f);
}
void DrawTexiv(const GLint* v) {
    DrawTexv(v, 1.0f);
}
void DrawTexfv(const GLfloat* v) {
    DrawTexv(v, 1.0f);
}
void DrawTexxv(const GLfixed* v) {
    DrawTexv(v, kFixedScale);
}

}  // namespace

void DrawTexRectangle(GLContext* context, float x, float y, float z, float width, float height) {
    if (width < 0.0f || height < 0.0f) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ContextGLState& g = context->glState;
    MatrixStacks& stacks = g.matrices;
    const int32_t serverUnit = g.textures.activeTextureUnit;
    const uint32_t clientUnit = context->draw.clientActiveTexture;
    const GLenum matrixMode = g.matrixMode;
    float modelview[16], projection[16];
    const bool savedModelview =
        SaveAndReset(stacks.modelview, GL_MODELVIEW, GL_MODELVIEW_MATRIX, modelview);
    const bool savedProjection =
        SaveAndReset(stacks.projection, GL_PROJECTION, GL_PROJECTION_MATRIX, projection);

    const Framebuffer* draw = ContextDrawFramebuffer(context);
    const float wf = draw != nullptr ? static_cast<float>(draw->width) : 0.0f;
    const float hf = draw != nullptr ? static_cast<float>(draw->height) : 0.0f;
    const ViewportEntry viewport = g.viewports.entries[0];
    const bool viewportChanged =
        viewport.x != 0.0f || viewport.y != 0.0f || viewport.width != wf || viewport.height != hf;
    if (viewportChanged) gl::glViewport(0, 0, static_cast<GLsizei>(wf), static_cast<GLsizei>(hf));

    // User clip planes do not clip the rectangle.
    const uint32_t planes = g.clip.enableMask;
    for (int p = 0; p < kMaxClipPlanes; ++p) {
        if ((planes & (1u << p)) != 0) gl::glDisable(GL_CLIP_PLANE0 + p);
    }

    // The private array object with client arrays (no array buffer).
    BufferContextState& buffers = context->bufferState;
    const uint32_t previousName =
        buffers.currentVertexArray != nullptr ? buffers.currentVertexArray->name : 0;
    if (buffers.currentVertexArray != &buffers.defaultVertexArray)
        BindVertexArrayObject(context, 0);
    VertexArrayObject*& arrays = context->pixelStore.drawTexArrays;
    if (arrays == nullptr) arrays = CreateVertexArrayObject(context, 0, GetVertexArrayObjectKind());
    BufferObject* const arrayBuffer = buffers.bindings[kArrayBufferIndex];
    float matrices[kDrawTexUnits][16];
    uint32_t savedMatrices = 0;
    // Without the object nothing is drawn; the state is put back all the same.
    if (arrays != nullptr) {
        VertexArrayObject* previous = buffers.currentVertexArray;
        buffers.currentVertexArray = arrays;
        MarkVertexArrayObjectSwitch(context, previous);
        buffers.arrayBindingMask = arrays->bufferMask;
        buffers.bindings[kArrayBufferIndex] = buffers.nullBuffer;

        float coordinates[kDrawTexUnits][8];
        bool drawn = false;
        for (int j = 0; j < kDrawTexUnits; ++j) {
            gl::glClientActiveTexture(GL_TEXTURE0 + j);
            const int32_t target = g.enables.unitSelectedTarget[j];
            if (target != kTarget2D && target != kTargetExternal) {
                gl::glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                continue;
            }
            gl::glActiveTexture(GL_TEXTURE0 + j);
            if (SaveAndReset(stacks.texture[j], GL_TEXTURE, GL_TEXTURE_MATRIX, matrices[j]))
                savedMatrices |= 1u << j;
            float w, h;
            LevelZeroSize(context, j, target, &w, &h);
            const TextureObject* texture = BoundTexture(context, j, target);
            const int32_t* crop = texture != nullptr ? texture->cropRect : nullptr;
            const float ucr = crop != nullptr ? static_cast<float>(crop[0]) : 0.0f;
            const float vcr = crop != nullptr ? static_cast<float>(crop[1]) : 0.0f;
            const float wcr = crop != nullptr ? static_cast<float>(crop[2]) : 0.0f;
            const float hcr = crop != nullptr ? static_cast<float>(crop[3]) : 0.0f;
            const float s0 = ucr / w, s1 = s0 + wcr / w, t0 = vcr / h, t1 = t0 + hcr / h;
            const float st[8] = {s0, t0, s1, t0, s1, t1, s0, t1};
            std::memcpy(coordinates[j], st, sizeof(st));
            gl::glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            gl::glTexCoordPointer(2, GL_FLOAT, 8, coordinates[j]);
            drawn = true;
        }
        float vertices[12];
        if (drawn) {
            const float zc = std::isnan(z) ? 1.0f : std::fmin(std::fmax(z, 0.0f), 1.0f);
            const float depth = 2.0f * zc - 1.0f;
            const float x0 = x / (wf * 0.5f) - 1.0f, x1 = (x + width) / (wf * 0.5f) - 1.0f;
            const float y0 = y / (hf * 0.5f) - 1.0f, y1 = (y + height) / (hf * 0.5f) - 1.0f;
            const float v[12] = {x0, y0, depth, x1, y0, depth, x1, y1, depth, x0, y1, depth};
            std::memcpy(vertices, v, sizeof(v));
            gl::glEnableClientState(GL_VERTEX_ARRAY);
            gl::glVertexPointer(3, GL_FLOAT, 12, vertices);
            gl::EsDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        }
        // The object's arrays pointed into this call's stack.
        for (VertexAttributeArray& array : arrays->arrays) array.pointer = 0;
    }

    for (int j = 0; j < kDrawTexUnits; ++j) {
        if ((savedMatrices & (1u << j)) == 0) continue;
        gl::glClientActiveTexture(GL_TEXTURE0 + j);
        gl::glActiveTexture(GL_TEXTURE0 + j);
        gl::glMatrixMode(GL_TEXTURE);
        gl::glLoadMatrixf(matrices[j]);
    }
    gl::glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(serverUnit));
    gl::glClientActiveTexture(GL_TEXTURE0 + clientUnit);
    buffers.bindings[kArrayBufferIndex] = arrayBuffer;
    BindVertexArrayObject(context, previousName);

    for (int p = 0; p < kMaxClipPlanes; ++p) {
        if ((planes & (1u << p)) != 0) gl::glEnable(GL_CLIP_PLANE0 + p);
    }
    if (savedModelview) {
        gl::glMatrixMode(GL_MODELVIEW);
        gl::glLoadMatrixf(modelview);
    }
    if (savedProjection) {
        gl::glMatrixMode(GL_PROJECTION);
        gl::glLoadMatrixf(projection);
    }
    if (matrixMode == GL_TEXTURE || matrixMode != g.matrixMode) gl::glMatrixMode(matrixMode);
    if (viewportChanged) {
        gl::glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y),
                       static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
    }
}

void ReleaseDrawTexArrays(GLContext* context) {
    VertexArrayObject*& arrays = context->pixelStore.drawTexArrays;
    if (arrays == nullptr) return;
    DestroyVertexArrayObject(context, arrays);
    arrays = nullptr;
}

void (*FindDrawTexEntryPoint(const char* name))() {
    using Entry = void (*)();
    static const struct {
        const char* name;
        Entry entry;
    } kEntries[] = {
        {"glDrawTexsOES", reinterpret_cast<Entry>(&DrawTexs)},
        {"glDrawTexiOES", reinterpret_cast<Entry>(&DrawTexi)},
        {"glDrawTexfOES", reinterpret_cast<Entry>(&DrawTexf)},
        {"glDrawTexxOES", reinterpret_cast<Entry>(&DrawTexx)},
        {"glDrawTexsvOES", reinterpret_cast<Entry>(&DrawTexsv)},
        {"glDrawTexivOES", reinterpret_cast<Entry>(&DrawTexiv)},
        {"glDrawTexfvOES", reinterpret_cast<Entry>(&DrawTexfv)},
        {"glDrawTexxvOES", reinterpret_cast<Entry>(&DrawTexxv)},
    };
    for (const auto& e : kEntries)
        if (std::strcmp(e.name, name) == 0) return e.entry;
    return nullptr;
}
