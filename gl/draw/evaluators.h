// Evaluators: glEvalCoord, glEvalPoint and glEvalMesh evaluate the enabled
// Bezier maps and feed the results through the immediate-mode entries, so
// that evaluated vertices land in the immediate vertex store.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct Map1Record;
struct Map2Record;

inline constexpr int kBasisMaxOrder = 32;

// One Bernstein basis with its derivatives, kept while parameter and order
// stay the same.
struct BasisCache {
    float parameter;
    int32_t order;
    uint8_t derivativesValid;
    float basis[kBasisMaxOrder];
    float derivatives[kBasisMaxOrder];
};

// What one evaluation produced (flag word: map enable bits of the values
// held; bit 2 also when a normal was generated).
struct EvalVertexRecord {
    uint32_t flags;
    float colour[4];
    float normal[3];
    float texCoord[4];
    float position[4];
};

void ComputeBernsteinBasis(BasisCache* cache, int32_t order, float t, bool derivatives);
void EvaluateMap1(GLContext* context, const Map1Record& map, float* values, float u);
void EvaluateMap2(GLContext* context, const Map2Record& map, float* values, float u, float v);
void EvaluateMap2WithDerivatives(GLContext* context, const Map2Record& map, float* values,
                                 float* du, float* dv, float u, float v);
void EvaluateMaps1(GLContext* context, EvalVertexRecord* record, float u);
void EvaluateMaps2(GLContext* context, EvalVertexRecord* record, float u, float v);
void SaveEvalCurrentValues(GLContext* context, uint32_t enables, EvalVertexRecord* record);
void ReplayEvalVertex(const EvalVertexRecord& record);

// Display-list replay of the glEvalCoord nodes.
void ReplayEvalCoord1f(GLContext* context, const float* u);
void ReplayEvalCoord2f(GLContext* context, const float* uv);

namespace gl {
void glEvalCoord1f(GLfloat u);
void glEvalCoord1fv(const GLfloat* u);
void glEvalCoord1d(GLdouble u);
void glEvalCoord1dv(const GLdouble* u);
void glEvalCoord2f(GLfloat u, GLfloat v);
void glEvalCoord2fv(const GLfloat* u);
void glEvalCoord2d(GLdouble u, GLdouble v);
void glEvalCoord2dv(const GLdouble* u);
void glEvalPoint1(GLint i);
void glEvalPoint2(GLint i, GLint j);
void glEvalMesh1(GLenum mode, GLint i1, GLint i2);
void glEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2);
}  // namespace gl
