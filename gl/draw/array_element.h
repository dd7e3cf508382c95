// glArrayElement: one element of every enabled vertex array fed into
// immediate mode through a dispatch table, the position last.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct DispatchRecord;
struct GLContext;

// Element index + base of every enabled array through the table's entries;
// display-list replay passes its own table and base.
void SubmitArrayElement(GLContext* context, const DispatchRecord* table, GLint index, GLint base);
// One slot's element.
void SubmitArrayElementAttribute(GLContext* context, const DispatchRecord* table, int64_t element,
                                 uint32_t slot);

namespace gl {
void glArrayElement(GLint i);
}  // namespace gl
