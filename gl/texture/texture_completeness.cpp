#include "gl/texture/texture_completeness.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "OpenGL/source/core/glsl/program_context_records.h"
#include "gl/arb/fixed_function/fixed_function_vertex_program.h"
#include "gl/arb/fixed_function/tex_env_program.h"
#include "gl/core/context_state_word.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/meta/texture_copies.h"
#include "gl/texture/codecs/software_mipmaps.h"
#include "gl/texture/codecs/texel_kernels.h"
#include "gl/texture/storage/compressed_mip_staging.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_object_operations.h"
#include "gl/texture/texture_storage.h"
#include "os/allocation.h"

namespace {

bool IsArrayIndex(int32_t index) {
    return index == 6 || index == 7 || index == 10 || index == 11;
}

int32_t Halved(int32_t value, int times) {
    const int32_t v = times >= 31 ? 0 : value >> times;
    return v > 0 ? v : 1;
}

int32_t FloorLog2(int32_t value) {
    return value < 2 ? 0 : 31 - __builtin_clz(static_cast<uint32_t>(value));
}

int MipKind(const TextureObject* texture, const TextureImage* base) {
    switch (texture->targetIndex) {
        case 6:
            return kMipKind1DArray;
        case 7:
        case 11:
            return kMipKind2DArray;
        default:
            break;
    }
    if (base->layerCount > 1) return kMipKind3D;
    return base->height > 1 ? kMipKind2D : kMipKind1D;
}

// A level's texels (every slice, tight rows), saved around generation with
// the size and format they belong to.
struct SavedLevel {
    uint8_t* bytes;
    size_t rowBytes;
    int32_t rows, slices, width, height, layers;
    const SurfaceFormatDescriptor* format;
};

int32_t SliceCount(const TextureImage* image) {
    return image->layerCount > 1 ? image->layerCount : 1;
}

// Copies the level's texels between its current contents and the saved
// rows, through the level's own mapping. False when it cannot be mapped.
bool CopySavedLevel(GLContext* context, TextureObject* texture, TextureImage* image,
                    SavedLevel* saved, bool restore) {
    const bool mapped = MapTextureLevel(context, texture, image, restore ? 2 : 1);
    const uint32_t pitch = image->currentImage != nullptr ? image->currentImage->rowPitch : 0;
    for (int32_t s = 0; mapped && s < saved->slices; ++s) {
        uint8_t* level = CurrentSliceAddress(image, s);
        if (level == nullptr) break;
        uint8_t* rows = saved->bytes + static_cast<size_t>(s) * saved->rowBytes * saved->rows;
        for (int32_t r = 0; r < saved->rows; ++r) {
            uint8_t* at = level + static_cast<size_t>(r) * pitch;
            uint8_t* copy = rows + static_cast<size_t>(r) * saved->rowBytes;
            std::memcpy(restore ? at : copy, restore ? copy : at, saved->rowBytes);
        }
    }
    UnmapTextureLevel(context, texture, image);
    return mapped;
}

// Saves a level that is not stale from wherever its contents are.
void SaveLevel(GLContext* context, TextureObject* texture, TextureImage* image, SavedLevel* saved) {
    if (image == nullptr || image->currentImage == nullptr || image->format == nullptr) return;
    const size_t rowBytes = size_t{StorageTexelBytes(image->format)} *
                            static_cast<size_t>(std::max(image->blockWidth, 0));
    const size_t bytes = rowBytes * static_cast<size_t>(std::max(image->blockHeight, 0)) *
                         static_cast<size_t>(SliceCount(image));
    if (bytes == 0) return;
    auto* copy = static_cast<uint8_t*>(AllocateArrayNoThrow(bytes, kNoThrow));
    if (copy == nullptr) return;
    *saved = {copy,         rowBytes,      image->blockHeight, SliceCount(image),
              image->width, image->height, image->layerCount,  image->format};
    if (!CopySavedLevel(context, texture, image, saved, false)) {
        FreeArray(copy);
        *saved = SavedLevel{};
    }
}

// Writes a saved level back when the level kept its size and format.
void RestoreLevel(GLContext* context, TextureObject* texture, TextureImage* image,
                  SavedLevel* saved) {
    if (saved->bytes == nullptr) return;
    if (image->width == saved->width && image->height == saved->height &&
        image->layerCount == saved->layers && image->format == saved->format) {
        CopySavedLevel(context, texture, image, saved, true);
    }
    FreeArray(saved->bytes);
    *saved = SavedLevel{};
}

// The record of generated level base + i, from the base: halved sizes,
// the base's format and definition. True when its size or format changed.
bool SetGeneratedLevelRecord(const TextureObject* texture, const TextureImage* baseImage,
                             TextureImage* image, int32_t i) {
    const SurfaceFormatDescriptor* format = baseImage->format;
    const bool resized = image->width != Halved(baseImage->width, i) ||
                         image->height != Halved(baseImage->height, i) || image->format != format;
    image->width = Halved(baseImage->width, i);
    image->height = Halved(baseImage->height, i);
    image->layerCount = IsArrayIndex(texture->targetIndex) ? baseImage->layerCount
                                                           : Halved(baseImage->layerCount, i);
    image->log2Width = FloorLog2(image->width);
    image->log2Height = FloorLog2(image->height);
    image->log2Depth = FloorLog2(image->layerCount);
    image->blockWidth = image->width;
    image->blockHeight = image->height;
    image->format = format;
    image->internalFormat = baseImage->internalFormat;
    image->clientType = baseImage->clientType;
    image->border = baseImage->border;
    image->samples = baseImage->samples;
    image->levelsInChain = baseImage->levelsInChain - i;
    image->content = image;
    return resized;
}

// A base level that lives in the texture's storage has its chain drawn
// there: the storage gets every level of the chain, the level records
// point at their place in it, and the GPU generates them. False leaves
// the face to the CPU generator; levels that are not stale are kept, so
// only a chain whose levels are all stale is drawn.
bool GenerateFaceInStorage(GLContext* context, TextureObject* texture, int face, int base,
                           int32_t count) {
    TextureImage* baseImage = GetTextureImage(texture, face, base);
    TextureFace& f = texture->faces[face];
    const uint32_t chain = ((count >= 31 ? ~0u : (1u << count) - 1u) << base) & ~(1u << base);
    if (count < 2 || baseImage->currentImage != &baseImage->gpuImage ||
        (f.staleLevels & chain) != chain) {
        return false;
    }
    TextureSurface* storage = GetTextureStorage(texture);
    if (storage == nullptr) return false;
    if (texture->storageLevelsPending != 0 ||
        storage->levelCount < static_cast<uint32_t>(base + count)) {
        // A re-laid storage keeps level 0 only.
        if (base != 0) return false;
        const uint8_t pending = texture->storageLevelsPending;
        texture->storageLevelsPending = 0;
        if (!GrowTextureStorage(storage, context, texture, face, base)) {
            texture->storageLevelsPending = pending;
            return false;
        }
        storage = GetTextureStorage(texture);
        if (storage == nullptr || storage->levelCount < static_cast<uint32_t>(base + count))
            return false;
    }
    for (int32_t i = 1; i < count; ++i) {
        TextureImage* image = EnsureTextureImage(texture, face, base + i);
        if (image == nullptr) return false;
        SetGeneratedLevelRecord(texture, baseImage, image, i);
        const uint32_t bit = 1u << (base + i);
        f.consistentLevels |= bit;
        f.gpuLevels |= bit;
        f.systemLevels &= ~bit;
        image->currentImage = &image->gpuImage;
    }
    texture->surfaceStateBuilt = 0;
    return GenerateMipmapsOnGpu(context, texture, face, base, count) != 0;
}

// The chain of one face from its base level, as the generator reads it.
bool GenerateFace(GLContext* context, TextureObject* texture, int face, int base, int32_t count) {
    TextureImage* baseImage = GetTextureImage(texture, face, base);
    const SurfaceFormatDescriptor* format = baseImage->format;
    const uint32_t texel = StorageTexelBytes(format);
    TextureFace& f = texture->faces[face];
    // Levels that are not stale keep what they hold: saved through their
    // own mapping before the chain is laid out in system memory.
    auto* saved = static_cast<SavedLevel*>(
        AllocateArrayNoThrow(sizeof(SavedLevel) * static_cast<size_t>(count), kNoThrow));
    if (saved == nullptr) {
        RecordGLErrorWithMessage(context, GL_OUT_OF_MEMORY,
                                 "GL_OUT_OF_MEMORY - Auto mip generation failed due to client "
                                 "memory allocation error.");
        return false;
    }
    std::memset(static_cast<void*>(saved), 0, sizeof(SavedLevel) * static_cast<size_t>(count));
    const auto release = [&] {
        for (int32_t i = 1; i < count; ++i) FreeArray(saved[i].bytes);
        FreeArray(saved);
    };
    for (int32_t i = 1; i < count; ++i) {
        if ((f.staleLevels >> (base + i) & 1u) != 0) continue;
        SaveLevel(context, texture, GetTextureImage(texture, face, base + i), &saved[i]);
    }
    for (int32_t i = 1; i < count; ++i) {
        const int level = base + i;
        TextureImage* image = EnsureTextureImage(texture, face, level);
        if (image == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            release();
            return false;
        }
        const bool resized = SetGeneratedLevelRecord(texture, baseImage, image, i);
        const uint32_t bit = 1u << level;
        // The record may already describe the chain (the GPU generator set
        // it before its draws were refused) while the level's system copy
        // was laid out for an earlier format or size: it is laid out again.
        if (resized || !SystemCopyFitsRecord(image)) {
            if (AllocateSystemLevel(context, texture, face, image) == nullptr) {
                RecordGLErrorWithMessage(context, GL_OUT_OF_MEMORY,
                                         "GL_OUT_OF_MEMORY - Auto mip generation failed due to "
                                         "client memory allocation error.");
                release();
                return false;
            }
        }
        f.consistentLevels |= bit;
        f.systemLevels |= bit;
        f.gpuLevels &= ~bit;
        image->currentImage = &image->systemImage;
    }
    const MipmapGenerator* generator = MipmapGeneratorForToken(format->formatToken);
    // The generator of tokens 323-325 does nothing: their levels stay.
    const bool generates = generator != nullptr && generator->kind != kMipGeneratorNone &&
                           generator->conversion.unpack != nullptr &&
                           generator->conversion.pack != nullptr;
    const int kind = MipKind(texture, baseImage);
    if (generates && MapTextureLevel(context, texture, baseImage, 0)) {
        const MipConversion& conversion = generator->conversion;
        for (int32_t i = 1; i < count; ++i) {
            const TextureImage* above = GetTextureImage(texture, face, base + i - 1);
            const TextureImage* below = GetTextureImage(texture, face, base + i);
            const uint32_t slicesAbove =
                above->layerCount > 1 ? static_cast<uint32_t>(above->layerCount) : 1;
            const uint32_t slicesBelow =
                below->layerCount > 1 ? static_cast<uint32_t>(below->layerCount) : 1;
            auto* offsets = static_cast<uint64_t*>(
                AllocateArrayNoThrow(sizeof(uint64_t) * (slicesAbove + slicesBelow), kNoThrow));
            if (offsets == nullptr) {
                RecordGLError(context, GL_OUT_OF_MEMORY);
                break;
            }
            for (uint32_t s = 0; s < slicesAbove; ++s) {
                offsets[s] = above->currentImage->slices[s].offset;
            }
            for (uint32_t s = 0; s < slicesBelow; ++s) {
                offsets[slicesAbove + s] = below->currentImage->slices[s].offset;
            }
            const MipLevelView source{reinterpret_cast<uint8_t*>(above->currentImage->address),
                                      above->currentImage->rowPitch, offsets};
            const MipLevelView destination{reinterpret_cast<uint8_t*>(below->currentImage->address),
                                           below->currentImage->rowPitch, offsets + slicesAbove};
            GenerateMipLevelFromAbove(kind, source, above->width, above->height, above->layerCount,
                                      destination, texel, conversion);
            FreeArray(offsets);
        }
    }
    UnmapTextureLevel(context, texture, baseImage);
    for (int32_t i = 1; i < count; ++i)
        RestoreLevel(context, texture, GetTextureImage(texture, face, base + i), &saved[i]);
    release();
    return true;
}

}  // namespace

void GenerateTextureMipmaps(GLContext* context, TextureObject* texture, int base) {
    if (base < 0 || base >= kTextureMaxLevels) return;
    const int faces = TextureFaceCount(texture);
    for (int face = 0; face < faces; ++face) {
        TextureImage* baseImage = GetTextureImage(texture, face, base);
        TextureFace& f = texture->faces[face];
        if (baseImage == nullptr || baseImage->format == nullptr || f.staleLevels == 0) continue;
        int32_t count = baseImage->levelsInChain;
        if (texture->maxLevel - base + 1 < count) count = texture->maxLevel - base + 1;
        if (base + count > kTextureMaxLevels) count = kTextureMaxLevels - base;
        const uint32_t texel = StorageTexelBytes(baseImage->format);
        if (texel != 1 && texel != 2 && texel != 4 && texel != 8 && texel != 16) return;
        // Storage that holds the base level alone takes the whole chain, and
        // a 1D array's storage every level of level 0's chain.
        if (baseImage->currentImage != &baseImage->systemImage) {
            if (!GrowPendingStorage(context, texture)) return;
            TextureSurface* storage = GetTextureStorage(texture);
            const TextureImage* level0 = GetTextureImage(texture, 0, 0);
            if (texture->targetIndex == 6 && storage != nullptr && level0 != nullptr &&
                storage->levelCount >= 1 &&
                storage->levelCount < static_cast<uint32_t>(level0->levelsInChain) &&
                !GrowTextureStorage(storage, context, texture, 0, 0)) {
                return;
            }
        }
        // Rendering still queued into the texture lands before its levels
        // are read.
        FinishTextureRendering(context, texture);
        // Compressed chains are generated through an uncompressed staging
        // chain; formats without a decoder keep their levels.
        const bool compressed = baseImage->format->compressedFormat != 0;
        const int gpu = compressed
                            ? GenerateCompressedMipmapsOnGpu(context, texture, face, base, count)
                            : GenerateFaceInStorage(context, texture, face, base, count);
        if (gpu == 0 && baseImage->currentImage != nullptr && count > 1) {
            if (compressed) {
                if (!StageCompressedMipmaps(context, texture, face, base, count,
                                            MipKind(texture, baseImage))) {
                    return;
                }
            } else if (!GenerateFace(context, texture, face, base, count)) {
                return;
            }
        }
        f.staleLevels = 0;
    }
}

bool CheckAttachedLevel(const GLContext* context, TextureObject* texture, int level, GLenum target,
                        int cubeFace) {
    if (texture->immutable) return true;
    const int base = texture->baseLevel;
    if (texture->maxLevel < base || base < 0 || base >= kTextureMaxLevels || level < 0 ||
        level >= kTextureMaxLevels) {
        return false;
    }
    const TextureImage* baseImage = GetTextureImage(texture, 0, base);
    if (baseImage == nullptr || baseImage->levelsInChain <= 0) return false;
    const bool faceTarget =
        target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    const int firstFace = faceTarget ? cubeFace : 0;
    const int lastFace = faceTarget ? cubeFace : std::max(TextureFaceCount(texture), 1) - 1;
    if (firstFace < 0 || lastFace >= kTextureMaxFaces) return false;
    const uint32_t bit = 1u << level;
    bool cached = true;
    for (int face = firstFace; face <= lastFace; ++face) {
        cached = cached && (texture->faces[face].consistentLevels & bit) != 0;
    }
    if (cached) return true;
    if (texture->targetIndex != 2) {
        for (int face = firstFace; face <= lastFace; ++face) {
            for (int l = base; l <= level; ++l) {
                if (!LevelMatchesBase(context, texture, baseImage, face, l)) return false;
            }
        }
    }
    for (int face = firstFace; face <= lastFace; ++face)
        texture->faces[face].consistentLevels = bit;
    RecordLevelZeroSummary(texture, baseImage);
    return true;
}

namespace {

constexpr int32_t kEnvModeCombine = 5;
constexpr int32_t kCombineReplace = 1;
constexpr int32_t kCombineInterpolate = 4;
constexpr int32_t kSourceOwnTexture = 0;
constexpr int32_t kSourceTexture0 = 4;

GLenum MinFilterEnum(int32_t code) {
    return static_cast<GLenum>(code < 2 ? GL_NEAREST + code : 0x26FE + code);
}

int CombineArguments(int32_t function) {
    return function == kCombineReplace ? 1 : function == kCombineInterpolate ? 3 : 2;
}

// The texture units the arguments of a combine function name.
uint32_t CombineSourceUnits(const int32_t* sources, int32_t function, int unit) {
    uint32_t units = 0;
    for (int k = 0; k < CombineArguments(function); ++k) {
        if (sources[k] == kSourceOwnTexture) units |= 1u << unit;
        if (sources[k] >= kSourceTexture0) units |= 1u << (sources[k] - kSourceTexture0);
    }
    return units;
}

}  // namespace

bool ValidateTextureUnitsForDraw(GLContext* context) {
    RecursiveLockGuard guard(context->textures != nullptr ? context->textures->lock : nullptr);
    TextureBindings& b = context->textureBindings;
    const auto* programs = static_cast<const CurrentProgramState*>(context->currentProgramState);
    uint32_t complete = 0;
    uint32_t used = 0;
    const auto clearUnit = [&](int unit) { b.drawTextures[unit] = {}; };
    // A program's own fragment stage samples through its samplers; without
    // one (a vertex shader alone) the fixed-function units are sampled.
    if (programs == nullptr || programs->program == nullptr ||
        !ProgramStageInUse(context, kProgramFragmentStage)) {
        const EnableState& enables = context->glState.enables;
        if (enables.anyTextureEnabled == 0) {
            for (int unit = 0; unit < static_cast<int>(b.drawTextureExtent); ++unit)
                clearUnit(unit);
            b.drawTextureExtent = 0;
        } else {
            for (int unit = 0; unit < kMaxFixedTextureUnits; ++unit) {
                clearUnit(unit);
                const int32_t index = enables.unitSelectedTarget[unit];
                if (index < 0) continue;
                TextureBindingSlot* slot = TextureBinding(context, unit, index);
                TextureObject* texture = slot != nullptr ? slot->texture : nullptr;
                if (texture == nullptr) continue;
                if (texture->usageState != 1) {
                    texture->usageState = 1;
                    slot->levelMask = 0;
                }
                const SamplerState* sampler = UnitSamplerState(context, unit, texture);
                // Views that rendered into the texture through surfaces of their own
                // (the separate depth buffer of a 32-bit float depth-stencil texture)
                // hold content newer than its levels: it lands before they are sampled.
                FinishTextureRendering(context, texture);
                uint32_t mask = 0;
                if (CheckTextureCompleteness(context, texture, {MinFilterEnum(sampler->minFilter)},
                                             &mask)) {
                    slot->levelMask = mask;
                    b.drawTextures[unit] = {texture, mask};
                    b.drawTextureExtent = std::max<uint32_t>(b.drawTextureExtent, unit + 1);
                    complete |= 1u << unit;
                }
            }
            for (int unit = 0; unit < kMaxFixedTextureUnits; ++unit) {
                if ((complete & (1u << unit)) == 0) continue;
                const TextureEnvUnit& env = context->glState.textures.env[unit];
                if (env.mode != kEnvModeCombine) {
                    used |= 1u << unit;
                    continue;
                }
                const uint32_t named = CombineSourceUnits(env.sourceRgb, env.combineRgb, unit) |
                                       CombineSourceUnits(env.sourceAlpha, env.combineAlpha, unit);
                for (int n = 0; n < kMaxFixedTextureUnits; ++n) {
                    if ((named & (1u << n)) == 0) continue;
                    if ((complete & (1u << n)) == 0) {
                        complete &= ~(1u << unit);
                        break;
                    }
                    used |= 1u << n;
                }
            }
        }
    }
    b.enabledUnits = used;
    b.completeUnits = complete;
    return ValidateFixedFunctionTextureUnits(context);
}

bool CheckCubeBaseImages(const GLContext* context, const TextureObject* texture) {
    const TextureImage* first = GetTextureImage(texture, 0, texture->baseLevel);
    if (first == nullptr || first->width < 0 || first->width != first->height) return false;
    for (int face = 1; face < kTextureMaxFaces; ++face) {
        const TextureImage* image = GetTextureImage(texture, face, texture->baseLevel);
        if (image == nullptr || image->width != first->width || image->height != first->height ||
            image->internalFormat != first->internalFormat || image->border != first->border ||
            (context->request.es != 0 && image->clientType != first->clientType)) {
            return false;
        }
    }
    return true;
}

bool CheckCubeArrayBase(const TextureObject* texture) {
    const TextureImage* image = GetTextureImage(texture, 0, 0);
    return image != nullptr && image->width >= 0;
}

void GenerateMipmapForTarget(GLContext* context, int32_t targetIndex) {
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, targetIndex);
    if (texture == nullptr) return;
    const TextureImage* base = GetTextureImage(texture, 0, texture->baseLevel);
    if (context->request.es != 0 && texture->format != nullptr &&
        texture->format->compressedFormat != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    // Integer and depth-stencil texels cannot be filtered, so no chain is
    // derived from them.
    if (base != nullptr && base->format != nullptr &&
        ((base->format->formatFlags & kFormatFlagInteger) != 0 ||
         (base->format->depthBits > 0 && base->format->stencilBits > 0))) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const int faces = TextureFaceCount(texture);
    for (int face = 0; face < faces; ++face) {
        const TextureImage* image = GetTextureImage(texture, face, texture->baseLevel);
        if (image == nullptr ||
            (image->width <= 1 && image->height <= 1 && image->layerCount <= 1)) {
            continue;
        }
        int last = texture->baseLevel + image->levelsInChain - 1;
        if (texture->maxLevel < last) last = texture->maxLevel;
        for (int level = texture->baseLevel + 1; level <= last && level < kTextureMaxLevels;
             ++level) {
            texture->faces[face].staleLevels |= 1u << level;
            texture->mipmapsPending = 1;
        }
        texture->surfaceStateBuilt = 0;
    }
    if ((targetIndex == 4 && !CheckCubeBaseImages(context, texture)) ||
        (targetIndex == 11 && !CheckCubeArrayBase(texture))) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    GenerateTextureMipmaps(context, texture, texture->baseLevel);
    context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
    ResetTextureCompleteness(texture);
}
