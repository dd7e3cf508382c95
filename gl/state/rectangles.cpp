#include "gl/state/rectangles.h"

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/immediate_vertex_store.h"

namespace {

// Counter-clockwise from (x1, y1) when x1 < x2 and y1 < y2; glBegin does
// its own flushing, so only the glBegin/glEnd test comes first.
void DrawRectangle(float x1, float y1, float x2, float y2) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    gl::glBegin(GL_POLYGON);
    gl::glVertex2f(x1, y1);
    gl::glVertex2f(x2, y1);
    gl::glVertex2f(x2, y2);
    gl::glVertex2f(x1, y2);
    gl::glEnd();
}

template <typename T>
void DrawRectangle(const T* v1, const T* v2) {
    DrawRectangle(static_cast<float>(v1[0]), static_cast<float>(v1[1]), static_cast<float>(v2[0]),
                  static_cast<float>(v2[1]));
}

}  // namespace

namespace gl {

void glRectd(GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2) {
    DrawRectangle(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                  static_cast<float>(y2));
}
void glRectdv(const GLdouble* v1, const GLdouble* v2) {
    DrawRectangle(v1, v2);
}
void glRectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
    DrawRectangle(x1, y1, x2, y2);
}
void glRectfv(const GLfloat* v1, const GLfloat* v2) {
    DrawRectangle(v1, v2);
}
void glRecti(GLint x1, GLint y1, GLint x2, GLint y2) {
    DrawRectangle(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                  static_cast<float>(y2));
}
void glRectiv(const GLint* v1, const GLint* v2) {
    DrawRectangle(v1, v2);
}
void glRects(GLshort x1, GLshort y1, GLshort x2, GLshort y2) {
    DrawRectangle(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                  static_cast<float>(y2));
}
void glRectsv(const GLshort* v1, const GLshort* v2) {
    DrawRectangle(v1, v2);
}

}  // namespace gl
