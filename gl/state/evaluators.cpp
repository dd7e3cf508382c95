#include "gl/state/evaluators.h"

#include <cstring>
#include <mutex>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/state/state_entry.h"
#include "os/allocation.h"

namespace {

constexpr int kDimensions[9] = {4, 1, 3, 1, 2, 3, 4, 3, 4};
constexpr float kDefaultPoints[9][4] = {{1, 1, 1, 1}, {1, 0, 0, 0}, {0, 0, 1, 0},
                                        {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                                        {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}};

double gBinomial[kMaxEvaluatorOrder + 1][kMaxEvaluatorOrder + 1];
std::once_flag gBinomialOnce;

float* AllocatePoints(size_t count) {
    return static_cast<float*>(AllocateArray(count * sizeof(float)));
}

template <typename T>
void StoreMap1(GLContext* context, GLenum target, T u1, T u2, GLint stride, GLint order,
               const T* points) {
    if (BeginShortStateEntry() == nullptr) return;
    const uint32_t index = target - GL_MAP1_COLOR_4;
    if (index > 8) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const int k = kDimensions[index];
    if (u1 == u2 || order < 1 || stride < k || order > kMaxEvaluatorOrder) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (context->glState.textures.activeTextureUnit != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    Map1Record& map = context->glState.evaluators.map1[index];
    map.order = order;
    map.u1 = static_cast<float>(u1);
    map.u2 = static_cast<float>(u2);
    map.inverseRange = 1.0f / (map.u2 - map.u1);
    FreeArray(map.points);
    map.points = AllocatePoints(static_cast<size_t>(order) * static_cast<size_t>(k));
    if (map.points == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    if constexpr (sizeof(T) == sizeof(float)) {
        if (stride == k) {
            std::memcpy(map.points, points, sizeof(float) * static_cast<size_t>(order * k));
            return;
        }
    }
    for (int i = 0; i < order; ++i) {
        for (int c = 0; c < k; ++c) {
            map.points[i * k + c] = static_cast<float>(points[static_cast<size_t>(i) * stride + c]);
        }
    }
}

template <typename T>
void StoreMap2(GLContext* context, GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1,
               T v2, GLint vstride, GLint vorder, const T* points) {
    if (BeginShortStateEntry() == nullptr) return;
    const uint32_t index = target - GL_MAP2_COLOR_4;
    if (index > 8) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const int k = kDimensions[index];
    if (u1 == u2 || uorder < 1 || ustride < k || uorder > kMaxEvaluatorOrder || v1 == v2 ||
        vorder < 1 || vstride < k || vorder > kMaxEvaluatorOrder) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (context->glState.textures.activeTextureUnit != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    Map2Record& map = context->glState.evaluators.map2[index];
    map.uorder = uorder;
    map.vorder = vorder;
    map.u1 = static_cast<float>(u1);
    map.u2 = static_cast<float>(u2);
    map.inverseURange = 1.0f / (map.u2 - map.u1);
    map.v1 = static_cast<float>(v1);
    map.v2 = static_cast<float>(v2);
    map.inverseVRange = 1.0f / (map.v2 - map.v1);
    FreeArray(map.points);
    const size_t count = static_cast<size_t>(uorder) * static_cast<size_t>(vorder) * k;
    map.points = AllocatePoints(count);
    if (map.points == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    if constexpr (sizeof(T) == sizeof(float)) {
        if (ustride == k && vstride == uorder * k) {
            std::memcpy(map.points, points, sizeof(float) * count);
            return;
        }
    }
    for (int j = 0; j < vorder; ++j) {
        for (int i = 0; i < uorder; ++i) {
            const size_t source = static_cast<size_t>(j) * vstride + static_cast<size_t>(i) * ustride;
            for (int c = 0; c < k; ++c) {
                map.points[(static_cast<size_t>(j) * uorder + i) * k + c] =
                    static_cast<float>(points[source + c]);
            }
        }
    }
}

template <typename T>
float GridStep(T a, T b, GLint n) {
    return a == b ? 0.0f : static_cast<float>((b - a) / static_cast<T>(n));
}

}  // namespace

int MapDimension(int index) {
    return index >= 0 && index < 9 ? kDimensions[index] : 0;
}

void BuildBinomialTable() {
    std::call_once(gBinomialOnce, [] {
        for (int n = 0; n <= kMaxEvaluatorOrder; ++n) {
            gBinomial[n][0] = gBinomial[n][n] = 1.0;
            for (int k = 1; k < n; ++k) gBinomial[n][k] = gBinomial[n - 1][k - 1] + gBinomial[n - 1][k];
        }
    });
}

double BinomialCoefficient(int n, int k) {
    if (n < 0 || n > kMaxEvaluatorOrder || k < 0 || k > n) return 0.0;
    return gBinomial[n][k];
}

void InitEvaluatorState(GLContext* context) {
    EvaluatorState& state = context->glState.evaluators;
    for (int i = 0; i < 9; ++i) {
        const int k = kDimensions[i];
        Map1Record& map1 = state.map1[i];
        map1 = {k, 1, 0.0f, 1.0f, 1.0f, nullptr};
        Map2Record& map2 = state.map2[i];
        map2 = {k, 1, 1, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, nullptr};
        map1.points = AllocatePoints(static_cast<size_t>(k));
        map2.points = AllocatePoints(static_cast<size_t>(k));
        if (map1.points == nullptr || map2.points == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return;
        }
        std::memcpy(map1.points, kDefaultPoints[i], sizeof(float) * k);
        std::memcpy(map2.points, kDefaultPoints[i], sizeof(float) * k);
    }
    state.grid1[0] = 0.0f;
    state.grid1[1] = 1.0f;
    state.grid1[2] = 0.0f;
    state.grid1Count = 1;
    state.grid2U[0] = 0.0f;
    state.grid2U[1] = 1.0f;
    state.grid2U[2] = 0.0f;
    state.grid2UCount = 1;
    state.grid2V[0] = 0.0f;
    state.grid2V[1] = 1.0f;
    state.grid2V[2] = 0.0f;
    state.grid2VCount = 1;
    for (EvaluatorCache& cache : state.cache) cache = {{0.0f, 0.0f}, 0, 1.0f};
    BuildBinomialTable();
}

void FreeEvaluatorState(GLContext* context) {
    EvaluatorState& state = context->glState.evaluators;
    for (int i = 0; i < 9; ++i) {
        FreeArray(state.map1[i].points);
        state.map1[i].points = nullptr;
        FreeArray(state.map2[i].points);
        state.map2[i].points = nullptr;
    }
}

namespace gl {

void glMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points) {
    if (GLContext* context = GetCurrentContext()) StoreMap1(context, target, u1, u2, stride, order, points);
}

void glMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order,
             const GLdouble* points) {
    if (GLContext* context = GetCurrentContext()) StoreMap1(context, target, u1, u2, stride, order, points);
}

void glMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1,
             GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points) {
    if (GLContext* context = GetCurrentContext()) {
        StoreMap2(context, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
    }
}

void glMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1,
             GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points) {
    if (GLContext* context = GetCurrentContext()) {
        StoreMap2(context, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
    }
}

template <typename T>
void StoreGrid1(GLint un, T u1, T u2) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    if (un < 1) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    EvaluatorState& state = context->glState.evaluators;
    state.grid1Count = un;
    state.grid1[0] = static_cast<float>(u1);
    state.grid1[1] = static_cast<float>(u2);
    state.grid1[2] = GridStep(u1, u2, un);
}

template <typename T>
void StoreGrid2(GLint un, T u1, T u2, GLint vn, T v1, T v2) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    if (un < 1 || vn < 1) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    EvaluatorState& state = context->glState.evaluators;
    state.grid2UCount = un;
    state.grid2U[0] = static_cast<float>(u1);
    state.grid2U[1] = static_cast<float>(u2);
    state.grid2U[2] = GridStep(u1, u2, un);
    state.grid2VCount = vn;
    state.grid2V[0] = static_cast<float>(v1);
    state.grid2V[1] = static_cast<float>(v2);
    state.grid2V[2] = GridStep(v1, v2, vn);
}

void glMapGrid1f(GLint un, GLfloat u1, GLfloat u2) {
    StoreGrid1(un, u1, u2);
}
void glMapGrid1d(GLint un, GLdouble u1, GLdouble u2) {
    StoreGrid1(un, u1, u2);
}
void glMapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2) {
    StoreGrid2(un, u1, u2, vn, v1, v2);
}
void glMapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
    StoreGrid2(un, u1, u2, vn, v1, v2);
}

}  // namespace gl
