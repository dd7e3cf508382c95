// Operations on texture objects that the entry points share: the level-0
// summary derived from an image of any level, and the buffer of a buffer
// texture.
#pragma once

#include <cstdint>

struct GLContext;
struct TextureImage;
struct TextureObject;

// The level-0 width, height and depth an image of `level` implies for the
// target index, in 64 bits (sizes below 0 count as 0).
struct LevelZeroSize {
    uint64_t width, height, depth;
};
LevelZeroSize ImpliedLevelZeroSize(int32_t targetIndex, int32_t level, int32_t width,
                                   int32_t height, int32_t depth);
// Sets the texture's level-0 summary from an image of any level.
void RecordLevelZeroSummary(TextureObject* texture, const TextureImage* image);

// Attaches a buffer (name 0 detaches) to the buffer texture of the active
// unit: offset and size in bytes (size 0: the whole buffer). Errors are
// recorded on the context.
void BindTextureBuffer(GLContext* context, uint32_t internalFormat, uint32_t bufferName,
                       int64_t offset, int64_t size);
// A buffer texture whose buffer's data moved, left GPU memory or changed
// size since the texture last looked has its surface state rebuilt (and the
// context's texture state marked dirty).
void CheckBufferTextureStore(GLContext* context, TextureObject* texture);
// Detaches the buffer of a buffer texture, dropping its reference.
void ReleaseBufferTextureBinding(GLContext* context, TextureObject* texture);
