// Operations on texture objects that the entry points share: the level-0
// summary derived from an image of any level, and the buffer of a buffer
// texture.
#pragma once

#include <cstdint>

struct GLContext;
struct TextureImage;
struct TextureObject;

// Sets the texture's level-0 summary from an image of any level.
void RecordLevelZeroSummary(TextureObject* texture, const TextureImage* image);

// Attaches a buffer (name 0 detaches) to the buffer texture of the active
// unit: offset and size in bytes (size 0: the whole buffer). Errors are
// recorded on the context.
void BindTextureBuffer(GLContext* context, uint32_t internalFormat, uint32_t bufferName,
                       int64_t offset, int64_t size);
// Detaches the buffer of a buffer texture, dropping its reference.
void ReleaseBufferTextureBinding(GLContext* context, TextureObject* texture);
