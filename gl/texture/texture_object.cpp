#include "gl/texture/texture_object.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gl/core/framebuffer_attachment.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/texture/state_stamp.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_completeness.h"
#include "gl/texture/texture_object_operations.h"
#include "hw/texture_surface_state.h"
#include "os/allocation.h"

namespace {
void FreeImage(GLContext* context, TextureImage* image) {
    if (image == nullptr) return;
    for (int32_t i = 0; i < image->cachedCount; ++i) {
        if (image->cachedLayers[i] != nullptr)
            DestroyTextureAttachment(context, image->cachedLayers[i]);
    }
    FreeArray(image->cachedLayers);
    if (image->layeredAttachment != nullptr) {
        DestroyTextureAttachment(context, image->layeredAttachment);
    }
    FreeArray(image->layerOffsets);
    FreeSystemLevel(image);
    FreeMemory(image);
}

void FreeList(AttachmentListNode* node) {
    while (node != nullptr) {
        AttachmentListNode* next = node->next;
        FreeMemory(node);
        node = next;
    }
}
}  // namespace

TextureObject* CreateTextureObject(uint32_t name, GLenum kind) {
    auto* texture =
        static_cast<TextureObject*>(AllocateMemoryNoThrow(sizeof(TextureObject), kNoThrow));
    if (texture == nullptr) return nullptr;
    std::memset(static_cast<void*>(texture), 0, sizeof(TextureObject));
    texture->name = name;
    texture->kind = kind;
    texture->earlierKind = kind;
    texture->references = 1;
    texture->aliasTargetIndex = -1;
    texture->format = NoFormatDescriptor();
    texture->renderable = 1;
    texture->layerCount = 1;
    texture->samples = 1;
    texture->maxLevel = 1000;
    texture->storageLayoutCurrent = 1;
    texture->stamp = NextStateStamp();
    texture->priority = 1.0f;
    texture->depthTextureMode = GL_LUMINANCE;
    texture->swizzle[0] = GL_RED;
    texture->swizzle[1] = GL_GREEN;
    texture->swizzle[2] = GL_BLUE;
    texture->swizzle[3] = GL_ALPHA;
    InitSamplerState(&texture->samplerState, false);
    ResetTextureCompleteness(texture);
    ResetTextureHwStateKeys(texture);
    return texture;
}

bool TextureAlphaReadsOne(const TextureObject* texture) {
    return texture->format != nullptr &&
           texture->format->formatToken == static_cast<int32_t>(kFormatCodeAlphaAsOne);
}

void ResetTextureCompleteness(TextureObject* texture) {
    texture->completeStamp = -1;
    texture->incompleteStamp = -1;
    texture->completeness = 0;
    texture->completenessError = 0;
}

void ResetTextureHwStateKeys(TextureObject* texture) {
    texture->hwStateKeys[0] = texture->hwStateKeys[1] = -1;
    texture->hwStateWord = 0;
    texture->hwStateFlag = 0;
}

void DeleteTextureObject(GLContext* context, TextureObject* texture) {
    if (texture == nullptr) return;
    ForgetTextureUnitSlots(context, texture, nullptr);
    ReleaseBufferTextureBinding(context, texture);
    ReleaseTextureAuxSurfaces(context, texture);
    ReleaseTextureStorage(context, texture);
    for (auto& face : texture->images) {
        for (TextureImage*& image : face) {
            FreeImage(context, image);
            image = nullptr;
        }
    }
    FreeList(texture->renderingList);
    FreeList(texture->syncList);
    FreeMemory(texture->label);
    FreeMemory(texture->palette);
    std::free(texture->planeStates);
    FreeMemory(texture);
}

void ReleaseTextureReference(GLContext* context, TextureObject* texture) {
    if (texture == nullptr) return;
    if (--texture->references <= 0) DeleteTextureObject(context, texture);
}

TextureImage* EnsureTextureImage(TextureObject* texture, int face, int level) {
    if (face < 0 || face >= kTextureMaxFaces || level < 0 || level >= kTextureMaxLevels) {
        return nullptr;
    }
    TextureImage*& image = texture->images[face][level];
    if (image == nullptr) {
        image = static_cast<TextureImage*>(AllocateMemoryNoThrow(sizeof(TextureImage), kNoThrow));
        if (image != nullptr) {
            std::memset(static_cast<void*>(image), 0, sizeof(TextureImage));
            image->level = level;
            image->clientType = -1;
        }
    }
    return image;
}

TextureImage* GetTextureImage(const TextureObject* texture, int face, int level) {
    if (texture == nullptr || face < 0 || face >= kTextureMaxFaces || level < 0 ||
        level >= kTextureMaxLevels) {
        return nullptr;
    }
    return texture->images[face][level];
}

TextureImage* TextureBaseImage(const TextureObject* texture) {
    return texture->images[0][std::clamp(texture->baseLevel, 0, kTextureMaxLevels - 1)];
}

void GenerateMipmapsIfPending(GLContext* context, TextureObject* texture) {
    if (texture->mipmapsPending == 0) return;
    const uint32_t consistent = texture->faces[0].consistentLevels;
    const TextureImage* first =
        GetTextureImage(texture, 0, consistent != 0 ? __builtin_ctz(consistent) : 0);
    if (first == nullptr || first->format == nullptr || first->format->depthBits > 0) return;
    for (const TextureFace& face : texture->faces) {
        if (face.staleLevels != 0) {
            GenerateTextureMipmaps(context, texture, texture->baseLevel);
            return;
        }
    }
    texture->mipmapsPending = 0;
}

int TextureFaceCount(const TextureObject* texture) {
    if (texture->kind == GL_TEXTURE_BUFFER) return 0;
    return texture->kind == GL_TEXTURE_CUBE_MAP ? kTextureMaxFaces : 1;
}

uint32_t TextureFaceLevelMask(const TextureObject* texture, int face) {
    uint32_t mask = 0;
    for (int level = 0; level < kTextureMaxLevels; ++level) {
        const TextureImage* image = GetTextureImage(texture, face, level);
        if (image != nullptr && image->content != nullptr) mask |= 1u << level;
    }
    return mask;
}

