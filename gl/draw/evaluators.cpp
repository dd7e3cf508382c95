#include "gl/draw/evaluators.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/query/active_queries.h"
#include "gl/query/conditional_render.h"
#include "gl/state/evaluators.h"

namespace {

// Map enable bits (bit i: target GL_MAP1_COLOR_4 + i).
constexpr uint32_t kMapColour = 0x1;
constexpr uint32_t kMapNormal = 0x4;
constexpr uint32_t kMapTexture1 = 0x8;
constexpr uint32_t kMapTextures = 0x78;
constexpr uint32_t kMapVertex3 = 0x80;
constexpr uint32_t kMapVertex4 = 0x100;
constexpr int kColourMap = 0;
constexpr int kNormalMap = 2;
constexpr int kVertex3Map = 7;
constexpr int kVertex4Map = 8;

// The largest mesh row kept between strips.
constexpr int kMaxRowColumns = 1024;

BasisCache& UCache(GLContext* context) {
    return context->evaluatorBases[0];
}
BasisCache& VCache(GLContext* context) {
    return context->evaluatorBases[1];
}

// The cache holding the basis of order at t, recomputed when it does not.
const BasisCache& Basis(BasisCache& cache, int32_t order, float t, bool derivatives) {
    const bool reusable = cache.parameter == t && cache.order == order &&
                          (!derivatives || cache.derivativesValid != 0);
    if (!reusable) ComputeBernsteinBasis(&cache, order, t, derivatives);
    return cache;
}

// The texture map with the most components among the enabled ones, or -1.
int TextureMap(uint32_t enables) {
    for (int bit = 6; bit >= 3; --bit) {
        if ((enables & (1u << bit)) != 0) return bit;
    }
    return -1;
}

// The 2D point P[j][i] of a map.
const float* Point2(const Map2Record& map, int j, int i) {
    return map.points + (static_cast<size_t>(j) * map.uorder + i) * map.dimension;
}

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateBeginEnd) != 0;
}

// Conditional rendering: false when the draws are to be discarded.
bool ConditionAllowsDrawing(GLContext* context) {
    return ConditionalRenderAllows(context);
}

const EvaluatorState& Maps(const GLContext* context) {
    return context->glState.evaluators;
}

uint32_t Map1Enables(const GLContext* context) {
    return context->glState.enables.map1Enables;
}

uint32_t Map2Enables(const GLContext* context) {
    uint32_t enables = context->glState.enables.map2Enables;
    if ((context->glState.enables.word & kEnableAutoNormal) != 0) enables |= kMapNormal;
    return enables;
}

void EvaluateOne1(GLContext* context, float u) {
    EvalVertexRecord saved;
    SaveEvalCurrentValues(context, Map1Enables(context), &saved);
    EvalVertexRecord evaluated;
    EvaluateMaps1(context, &evaluated, u);
    ReplayEvalVertex(evaluated);
    ReplayEvalVertex(saved);
}

void EvaluateOne2(GLContext* context, float u, float v) {
    EvalVertexRecord saved;
    SaveEvalCurrentValues(context, Map2Enables(context), &saved);
    EvalVertexRecord evaluated;
    EvaluateMaps2(context, &evaluated, u, v);
    ReplayEvalVertex(evaluated);
    ReplayEvalVertex(saved);
}

// Grid parameters: the end of the domain exactly at the last step.
float GridU1(const EvaluatorState& s, GLint i) {
    return i == s.grid1Count ? s.grid1[1] : static_cast<float>(i) * s.grid1[2] + s.grid1[0];
}
float GridU2(const EvaluatorState& s, GLint i) {
    return i == s.grid2UCount ? s.grid2U[1] : static_cast<float>(i) * s.grid2U[2] + s.grid2U[0];
}
float GridV2(const EvaluatorState& s, GLint j) {
    return j == s.grid2VCount ? s.grid2V[1] : static_cast<float>(j) * s.grid2V[2] + s.grid2V[0];
}

void EvaluateAndReplay2(GLContext* context, float u, float v) {
    EvalVertexRecord record;
    EvaluateMaps2(context, &record, u, v);
    ReplayEvalVertex(record);
}

}  // namespace

void ComputeBernsteinBasis(BasisCache* cache, int32_t order, float t, bool derivatives) {
    const int n = std::clamp(order, 1, kBasisMaxOrder) - 1;
    const double s = t;
    const double r = 1.0 - s;
    if (n == 0) {
        cache->basis[0] = 1.0f;
        cache->derivatives[0] = 0.0f;
    } else {
        double b[kBasisMaxOrder];
        b[0] = 1.0;
        for (int k = 1; k < n; ++k) b[k] = BinomialCoefficient(n, k) * std::pow(s, k);
        b[n] = std::pow(s, n);
        for (int k = n - 1; k >= 0; --k) b[k] *= std::pow(r, n - k);
        for (int k = 0; k <= n; ++k) cache->basis[k] = static_cast<float>(b[k]);
        if (derivatives) {
            cache->derivatives[0] = static_cast<float>(-n * std::pow(r, n - 1));
            for (int k = 1; k < n; ++k) {
                cache->derivatives[k] =
                    static_cast<float>(BinomialCoefficient(n, k) * std::pow(s, k - 1) *
                                       (k - n * s) * std::pow(r, n - k - 1));
            }
            cache->derivatives[n] = static_cast<float>(n * std::pow(s, n - 1));
        }
    }
    cache->parameter = t;
    cache->order = order;
    cache->derivativesValid = derivatives ? 1 : 0;
}

void EvaluateMap1(GLContext* context, const Map1Record& map, float* values, float u) {
    const float t = (u - map.u1) * map.inverseRange;
    const BasisCache& basis = Basis(UCache(context), map.order, t, false);
    for (int c = 0; c < map.dimension; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < map.order; ++k)
            sum += basis.basis[k] * map.points[k * map.dimension + c];
        values[c] = sum;
    }
}

void EvaluateMap2(GLContext* context, const Map2Record& map, float* values, float u, float v) {
    const float t = (u - map.u1) * map.inverseURange;
    const float s = (v - map.v1) * map.inverseVRange;
    const BasisCache& bu = Basis(UCache(context), map.uorder, t, false);
    const BasisCache& bv = Basis(VCache(context), map.vorder, s, false);
    for (int c = 0; c < map.dimension; ++c) {
        float sum = 0.0f;
        for (int j = 0; j < map.vorder; ++j) {
            float row = 0.0f;
            for (int i = 0; i < map.uorder; ++i) row += bu.basis[i] * Point2(map, j, i)[c];
            sum += bv.basis[j] * row;
        }
        values[c] = sum;
    }
}

void EvaluateMap2WithDerivatives(GLContext* context, const Map2Record& map, float* values,
                                 float* du, float* dv, float u, float v) {
    const float t = (u - map.u1) * map.inverseURange;
    const float s = (v - map.v1) * map.inverseVRange;
    const BasisCache& bu = Basis(UCache(context), map.uorder, t, true);
    const BasisCache& bv = Basis(VCache(context), map.vorder, s, true);
    for (int c = 0; c < map.dimension; ++c) {
        float value = 0.0f;
        float alongU = 0.0f;
        float alongV = 0.0f;
        for (int j = 0; j < map.vorder; ++j) {
            float row = 0.0f;
            float rowDerivative = 0.0f;
            for (int i = 0; i < map.uorder; ++i) {
                const float p = Point2(map, j, i)[c];
                row += bu.basis[i] * p;
                rowDerivative += bu.derivatives[i] * p;
            }
            value += bv.basis[j] * row;
            alongU += bv.basis[j] * rowDerivative;
            alongV += bv.derivatives[j] * row;
        }
        values[c] = value;
        du[c] = alongU;
        dv[c] = alongV;
    }
}

void EvaluateMaps1(GLContext* context, EvalVertexRecord* record, float u) {
    const EvaluatorState& maps = Maps(context);
    record->flags = Map1Enables(context);
    if ((record->flags & kMapVertex4) != 0) {
        EvaluateMap1(context, maps.map1[kVertex4Map], record->position, u);
    } else if ((record->flags & kMapVertex3) != 0) {
        EvaluateMap1(context, maps.map1[kVertex3Map], record->position, u);
        record->position[3] = 1.0f;
    } else {
        record->flags = 0;
        return;
    }
    if ((record->flags & kMapColour) != 0) {
        EvaluateMap1(context, maps.map1[kColourMap], record->colour, u);
    }
    if (const int texture = TextureMap(record->flags); texture >= 0) {
        EvaluateMap1(context, maps.map1[texture], record->texCoord, u);
    }
    if ((record->flags & kMapNormal) != 0) {
        EvaluateMap1(context, maps.map1[kNormalMap], record->normal, u);
    }
}

void EvaluateMaps2(GLContext* context, EvalVertexRecord* record, float u, float v) {
    const EvaluatorState& maps = Maps(context);
    const uint32_t enableWord = context->glState.enables.word;
    record->flags = context->glState.enables.map2Enables;
    const bool four = (record->flags & kMapVertex4) != 0;
    if (!four && (record->flags & kMapVertex3) == 0) {
        record->flags = 0;
        return;
    }
    const Map2Record& vertex = maps.map2[four ? kVertex4Map : kVertex3Map];
    if ((enableWord & kEnableAutoNormal) != 0) {
        record->flags |= kMapNormal;
        float pu[4] = {};
        float pv[4] = {};
        EvaluateMap2WithDerivatives(context, vertex, record->position, pu, pv, u, v);
        if (!four) record->position[3] = 1.0f;
        if (four) {
            // The derivative of the projected position, up to 1 / w^2.
            const float* p = record->position;
            for (int c = 0; c < 3; ++c) {
                pu[c] = pu[c] * p[3] - pu[3] * p[c];
                pv[c] = pv[c] * p[3] - pv[3] * p[c];
            }
        }
        float* n = record->normal;
        n[0] = pu[1] * pv[2] - pu[2] * pv[1];
        n[1] = pu[2] * pv[0] - pu[0] * pv[2];
        n[2] = pu[0] * pv[1] - pu[1] * pv[0];
        if ((enableWord & kEnableNormalize) == 0) {
            const float length = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            if (length < FLT_MIN) {
                n[0] = n[1] = n[2] = 0.0f;
            } else if (length != 1.0f) {
                const float scale = 1.0f / std::sqrt(length);
                for (int c = 0; c < 3; ++c) n[c] *= scale;
            }
        }
    } else {
        EvaluateMap2(context, vertex, record->position, u, v);
        if (!four) record->position[3] = 1.0f;
        if ((record->flags & kMapNormal) != 0) {
            EvaluateMap2(context, maps.map2[kNormalMap], record->normal, u, v);
        }
    }
    if ((record->flags & kMapColour) != 0) {
        EvaluateMap2(context, maps.map2[kColourMap], record->colour, u, v);
    }
    if (const int texture = TextureMap(record->flags); texture >= 0) {
        EvaluateMap2(context, maps.map2[texture], record->texCoord, u, v);
    }
}

void SaveEvalCurrentValues(GLContext* context, uint32_t enables, EvalVertexRecord* record) {
    const BufferContextState& state = context->bufferState;
    const auto copy = [&](uint32_t slot, float* out, uint32_t limit) {
        const uint32_t n = std::min(state.attributeStores[slot].components, limit);
        std::memcpy(out, state.currentValues[slot], sizeof(float) * n);
    };
    uint32_t textureBits = 0;
    if ((enables & kMapColour) != 0) {
        const float initial[4] = {0, 0, 0, 1};
        std::memcpy(record->colour, initial, sizeof(initial));
        copy(kSlotColor, record->colour, 4);
    }
    if ((enables & kMapNormal) != 0) {
        std::fill(std::begin(record->normal), std::end(record->normal), 0.0f);
        copy(kSlotNormal, record->normal, 3);
    }
    if ((enables & kMapTextures) != 0) {
        const float initial[4] = {0, 0, 0, 1};
        std::memcpy(record->texCoord, initial, sizeof(initial));
        const uint32_t m = std::min(state.attributeStores[kSlotTexCoord0].components, 4u);
        copy(kSlotTexCoord0, record->texCoord, 4);
        if (m != 0) textureBits = kMapTexture1 << (m - 1);
    }
    record->flags = (enables & ~(kMapVertex3 | kMapVertex4 | kMapTextures)) | textureBits;
}

void ReplayEvalVertex(const EvalVertexRecord& record) {
    const uint32_t f = record.flags;
    if ((f & kMapColour) != 0) gl::glColor4fv(record.colour);
    if ((f & kMapNormal) != 0) gl::glNormal3fv(record.normal);
    if ((f & 0x40) != 0) {
        gl::glTexCoord4fv(record.texCoord);
    } else if ((f & 0x20) != 0) {
        gl::glTexCoord3fv(record.texCoord);
    } else if ((f & 0x10) != 0) {
        gl::glTexCoord2fv(record.texCoord);
    } else if ((f & 0x8) != 0) {
        gl::glTexCoord1fv(record.texCoord);
    }
    if ((f & kMapVertex4) != 0) {
        gl::glVertex4fv(record.position);
    } else if ((f & kMapVertex3) != 0) {
        gl::glVertex3fv(record.position);
    }
}

void ReplayEvalCoord1f(GLContext* context, const float* u) {
    EvaluateOne1(context, u[0]);
}

void ReplayEvalCoord2f(GLContext* context, const float* uv) {
    EvaluateOne2(context, uv[0], uv[1]);
}

namespace gl {

void glEvalCoord1f(GLfloat u) {
    if (GLContext* context = GetCurrentContext()) EvaluateOne1(context, u);
}
void glEvalCoord1fv(const GLfloat* u) {
    glEvalCoord1f(u[0]);
}
void glEvalCoord1d(GLdouble u) {
    glEvalCoord1f(static_cast<float>(u));
}
void glEvalCoord1dv(const GLdouble* u) {
    glEvalCoord1f(static_cast<float>(u[0]));
}
void glEvalCoord2f(GLfloat u, GLfloat v) {
    if (GLContext* context = GetCurrentContext()) EvaluateOne2(context, u, v);
}
void glEvalCoord2fv(const GLfloat* u) {
    glEvalCoord2f(u[0], u[1]);
}
void glEvalCoord2d(GLdouble u, GLdouble v) {
    glEvalCoord2f(static_cast<float>(u), static_cast<float>(v));
}
void glEvalCoord2dv(const GLdouble* u) {
    glEvalCoord2f(static_cast<float>(u[0]), static_cast<float>(u[1]));
}

void glEvalPoint1(GLint i) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    EvaluateOne1(context, GridU1(Maps(context), i));
}

void glEvalPoint2(GLint i, GLint j) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    const EvaluatorState& s = Maps(context);
    EvaluateOne2(context, GridU2(s, i), GridV2(s, j));
}

void glEvalMesh1(GLenum mode, GLint i1, GLint i2) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !ConditionAllowsDrawing(context)) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    GLenum primitive = GL_POINTS;
    if (mode == GL_LINE) {
        primitive = GL_LINE_STRIP;
    } else if (mode != GL_POINT) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (i2 < i1) return;
    EvalVertexRecord saved;
    SaveEvalCurrentValues(context, Map1Enables(context), &saved);
    glBegin(primitive);
    const EvaluatorState& s = Maps(context);
    for (GLint i = i1; i <= i2; ++i) {
        EvalVertexRecord record;
        EvaluateMaps1(context, &record, GridU1(s, i));
        ReplayEvalVertex(record);
    }
    glEnd();
    ReplayEvalVertex(saved);
}

void glEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !ConditionAllowsDrawing(context)) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (mode != GL_POINT && mode != GL_LINE && mode != GL_FILL) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    EvalVertexRecord saved;
    SaveEvalCurrentValues(context, Map2Enables(context), &saved);
    const EvaluatorState& s = Maps(context);
    if (mode == GL_POINT) {
        glBegin(GL_POINTS);
        for (GLint j = j1; j <= j2; ++j) {
            for (GLint i = i1; i <= i2; ++i)
                EvaluateAndReplay2(context, GridU2(s, i), GridV2(s, j));
        }
        glEnd();
    } else if (mode == GL_LINE) {
        for (GLint j = j1; j <= j2; ++j) {
            glBegin(GL_LINE_STRIP);
            for (GLint i = i1; i <= i2; ++i)
                EvaluateAndReplay2(context, GridU2(s, i), GridV2(s, j));
            glEnd();
        }
        for (GLint i = i1; i <= i2; ++i) {
            glBegin(GL_LINE_STRIP);
            for (GLint j = j1; j <= j2; ++j)
                EvaluateAndReplay2(context, GridU2(s, i), GridV2(s, j));
            glEnd();
        }
    } else if (j1 < j2) {
        const int64_t columns = int64_t{i2} - i1 + 1;
        EvalVertexRecord* row = nullptr;
        if (columns > 0 && columns <= kMaxRowColumns) {
            row = new (std::nothrow) EvalVertexRecord[static_cast<size_t>(columns)];
        }
        if (row != nullptr) {
            for (GLint i = i1; i <= i2; ++i) {
                EvaluateMaps2(context, &row[i - i1], GridU2(s, i), GridV2(s, j1));
            }
        }
        for (GLint j = j1 + 1; j <= j2; ++j) {
            glBegin(GL_QUAD_STRIP);
            for (GLint i = i1; i <= i2; ++i) {
                const float u = GridU2(s, i);
                if (row != nullptr) {
                    EvalVertexRecord& slot = row[i - i1];
                    ReplayEvalVertex(slot);
                    EvaluateMaps2(context, &slot, u, GridV2(s, j));
                    ReplayEvalVertex(slot);
                } else {
                    EvaluateAndReplay2(context, u, GridV2(s, j - 1));
                    EvaluateAndReplay2(context, u, GridV2(s, j));
                }
            }
            glEnd();
        }
        delete[] row;
    }
    ReplayEvalVertex(saved);
}

}  // namespace gl
