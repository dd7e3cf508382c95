// Copies of index data that also find the smallest and largest index.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct IndexRange {
    uint32_t minimum;
    uint32_t maximum;
};

// Copies count indices of type (GL_UNSIGNED_SHORT or GL_UNSIGNED_INT) from
// source to destination and returns their unsigned range. With skipRestart
// the restart index takes no part in the range (maximum starts at 0, minimum
// at the type's largest value). Other types copy nothing and give {0, 0}.
IndexRange CopyIndicesWithRange(void* destination, const void* source, uint32_t count, GLenum type,
                                bool skipRestart, uint32_t restartIndex);
