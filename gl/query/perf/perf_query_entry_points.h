// The enumeration and description entry points of the performance-query
// extension: they read the context's counter-set table and take no lock.
#pragma once

#include <GL/gl.h>

namespace gl {
void glGetFirstPerfQueryIdQUELT(GLuint* queryId);
void glGetNextPerfQueryIdQUELT(GLuint queryId, GLuint* nextQueryId);
void glGetPerfQueryIdByNameQUELT(GLchar* queryName, GLuint* queryId);
void glGetPerfQueryInfoQUELT(GLuint queryId, GLuint queryNameLength, GLchar* queryName,
                             GLuint* dataSize, GLuint* noCounters, GLuint* noInstances,
                             GLuint* capsMask);
}  // namespace gl
