// The entry points of the performance-query extension: enumeration and
// description read the context's counter-set table and take no lock; the
// handle entries hold the namespace lock.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace gl {
void glGetFirstPerfQueryIdQUELT(GLuint* queryId);
void glGetNextPerfQueryIdQUELT(GLuint queryId, GLuint* nextQueryId);
void glGetPerfQueryIdByNameQUELT(GLchar* queryName, GLuint* queryId);
void glGetPerfQueryInfoQUELT(GLuint queryId, GLuint queryNameLength, GLchar* queryName,
                             GLuint* dataSize, GLuint* noCounters, GLuint* noInstances,
                             GLuint* capsMask);
void glGetPerfCounterInfoQUELT(GLuint queryId, GLuint counterId, GLuint counterNameLength,
                               GLchar* counterName, GLuint counterDescLength, GLchar* counterDesc,
                               GLuint* counterOffset, GLuint* counterDataSize,
                               GLuint* counterTypeEnum, GLuint* counterDataTypeEnum,
                               GLuint64* rawCounterMaxValue);
void glCreatePerfQueryQUELT(GLuint queryId, GLuint* queryHandle);
void glDeletePerfQueryQUELT(GLuint queryHandle);
void glBeginPerfQueryQUELT(GLuint queryHandle);
void glEndPerfQueryQUELT(GLuint queryHandle);
void glGetPerfQueryDataQUELT(GLuint queryHandle, GLuint flags, GLsizei dataSize, GLvoid* data,
                             GLuint* bytesWritten);
void glSetPerfQueryConfigQUELT(GLint count, const GLuint* registers, const GLuint* values);
}  // namespace gl
