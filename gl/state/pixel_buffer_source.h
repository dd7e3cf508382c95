// Client pixel data that is a byte offset into the bound pixel pack or
// unpack buffer.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct BufferObject;
struct GLContext;

// With a buffer of non-zero name bound to the binding and no display list
// executing, `*data` is an offset into it: the buffer must be unmapped, hold
// CPU data of a non-zero size, take `need` bytes from the offset and, for
// `alignment` > 1, the offset must be a multiple of it. Then `*data` becomes
// the CPU address. 0 (also when the rule does not apply) or
// GL_INVALID_OPERATION.
GLenum ResolvePixelBufferSource(GLContext* context, uint32_t bindingIndex, uint64_t need,
                                uint32_t alignment, const void** data);

// The buffer of non-zero name bound to the pixel pack binding while no
// display list executes (the read-backs then write into it), or null.
BufferObject* PackBufferInEffect(GLContext* context);
