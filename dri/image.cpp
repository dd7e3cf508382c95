#include "dri/image.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "dri/context.h"
#include "dri/driver_global_state.h"
#include "dri/screen.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_namespace.h"
#include "gl/core/render_surface.h"
#include "gl/core/renderbuffer.h"
#include "gl/core/screen_helper.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_format_records.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "os/surface_layout.h"

namespace {

struct ImageFormat {
    uint32_t driFormat;
    uint32_t glFormat;
    int32_t bitsPerPixel;
    TextureFormatId textureFormat;
};

constexpr ImageFormat kImageFormats[] = {
    {kDriImageRgb565, GL_RGB565, 16, kFormatRgb565}, {kDriImageXrgb8888, GL_BGR, 32, kFormatBgr8},
    {kDriImageArgb8888, GL_BGRA, 32, kFormatBgra8},  {kDriImageAbgr8888, GL_RGBA, 32, kFormatRgba8},
    {kDriImageXbgr8888, GL_RGB, 32, kFormatRgb8},    {kDriImageR8, GL_RED, 8, kFormatR8},
    {kDriImageGr88, GL_RG, 16, kFormatRg8},          {kDriImagePlanar, GL_LUMINANCE, 8, kFormatL8},
};

#define PLANAR_FORMAT(fourcc, components, count, ...) {fourcc, components, count, {__VA_ARGS__}},
constexpr DriPlanarFormat kPlanarFormats[] = {
#include "dri/image_planar_formats.inc"
};
#undef PLANAR_FORMAT

constexpr int kCursorSize = 64;
constexpr uint32_t kCursorBufferFlags = 0;
constexpr uint32_t kImageBufferFlags = 8;

OsDevice* ScreenDevice(const ScreenRecord* screen) {
    if (screen == nullptr || screen->helper == nullptr) return nullptr;
    return screen->helper->device;
}

// The zeroed record of an image of `format`; null for a format outside the
// table or without memory.
DriImage* MakeImage(uint32_t format, void* loaderData) {
    const ImageFormat* row = nullptr;
    for (const ImageFormat& candidate : kImageFormats) {
        if (candidate.driFormat == format) row = &candidate;
    }
    if (row == nullptr) return nullptr;
    auto* image = static_cast<DriImage*>(std::calloc(1, sizeof(DriImage)));
    if (image == nullptr) return nullptr;
    image->driFormat = format;
    image->loaderData = loaderData;
    image->description.glFormat = row->glFormat;
    image->bitsPerPixel = row->bitsPerPixel;
    image->description.textureFormat = GetTextureFormatRecord(row->textureFormat);
    return image;
}

void FreeImageRecord(DriImage* image) {
    if (image == nullptr) return;
    FreeImageLayoutRecord(image->description.layout);
    std::free(image);
}

// The surface format of the plain colour layout of a pixel size, as the
// drawable buffers of that size are made.
int32_t SurfaceFormatForBits(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 8:
            return 107;
        case 16:
            return 21;
        case 32:
            return 23;
        case 64:
            return 172;
        case 128:
            return 212;
        default:
            return 0;
    }
}

// Opens the storage of a global name as a shared buffer of the given size
// and bits per pixel.
OsBuffer* OpenByName(OsDevice* device, uint32_t name, int32_t width, int32_t height,
                     int32_t bitsPerPixel) {
    if (device == nullptr || width < 0 || height < 0) return nullptr;
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    const uint32_t code = static_cast<uint32_t>(bitsPerPixel);
    return OsDevice::OpenSharedBuffer(device, name, &w, &h, &code,
                                      SurfaceFormatForBits(bitsPerPixel));
}

// A new reference to the storage behind `buffer`, laid out as it is.
OsBuffer* ReopenBuffer(OsBuffer* buffer, uint32_t name) {
    if (buffer == nullptr || buffer->layout == nullptr) return nullptr;
    const SurfaceLayout* layout = buffer->layout;
    const uint32_t w = layout->desc.width;
    const uint32_t h = layout->desc.height;
    const uint32_t code = layout->desc.bitsPerElement;
    return OsDevice::OpenSharedBuffer(buffer->device, name, &w, &h, &code, layout->desc.format);
}

// The DRI format of a render surface's storage format; 0 for formats that
// cannot be exported.
uint32_t DriFormatForSurfaceFormat(const SurfaceFormatDescriptor* format) {
    if (format == nullptr) return 0;
    // By format token: RGB565, RGBA8 and RGBX8.
    switch (format->formatToken) {
        case 309:
            return kDriImageRgb565;
        case 317:
            return kDriImageAbgr8888;
        case 314:
            return kDriImageXbgr8888;
        default:
            return 0;
    }
}

bool BoundOnCallingThread(const ContextWrapper* wrapper) {
    const pthread_t self = pthread_self();
    return std::any_of(wrapper->boundThreads.begin(), wrapper->boundThreads.end(),
                       [self](pthread_t thread) { return pthread_equal(thread, self) != 0; });
}

bool IsCurrentContext(const ContextWrapper* wrapper) {
    return wrapper != nullptr && wrapper->context != nullptr &&
           wrapper->context == GetCurrentContext();
}

// The last level of a full mipmap chain from the base image.
int LastLevelOf(const TextureObject* texture, const TextureImage* base) {
    int32_t size = std::max(base->width, base->height);
    int last = texture->baseLevel;
    while (size > 1 && last < kTextureMaxLevels - 1) {
        size >>= 1;
        ++last;
    }
    return std::min(last, texture->maxLevel);
}

// Holds one reference on a texture for the life of a scope.
class TextureReference {
  public:
    TextureReference(GLContext* context, TextureObject* texture)
        : context_(context), texture_(texture) {
        if (texture_ != nullptr) ++texture_->references;
    }
    ~TextureReference() { ReleaseTextureReference(context_, texture_); }
    TextureReference(const TextureReference&) = delete;
    TextureReference& operator=(const TextureReference&) = delete;

  private:
    GLContext* context_;
    TextureObject* texture_;
};

DriImage* ImageFromTexture(ContextWrapper* wrapper, int target, unsigned name, int depth, int level,
                           unsigned* error, void* loaderData) {
    if (!IsCurrentContext(wrapper) || !BoundOnCallingThread(wrapper)) {
        *error = kDriImageErrorBadParameter;
        return nullptr;
    }
    GLContext* context = wrapper->context;
    auto* texture =
        context->textures != nullptr
            ? static_cast<TextureObject*>(ObjectNamespace::Lookup(context->textures, name))
            : nullptr;
    if (texture == nullptr) {
        *error = kDriImageErrorBadParameter;
        return nullptr;
    }
    TextureReference hold(context, texture);
    const TextureSurface* storage = GetTextureStorage(texture);
    if (storage == nullptr || storage->buffer == nullptr) {
        *error = kDriImageErrorBadParameter;
        return nullptr;
    }
    const TextureImage* base = GetTextureImage(texture, 0, texture->baseLevel);
    const uint32_t format = base != nullptr ? DriFormatForSurfaceFormat(base->format) : 0;
    if (format == 0) {
        *error = kDriImageErrorBadMatch;
        return nullptr;
    }
    int face = 0;
    if (target == GL_TEXTURE_CUBE_MAP) {
        face = depth;
    } else if (target != GL_TEXTURE_2D && target != GL_TEXTURE_3D) {
        *error = kDriImageErrorBadParameter;
        return nullptr;
    }
    const TextureImage* image = GetTextureImage(texture, face, level);
    if (image == nullptr || level > LastLevelOf(texture, base) || image->width == 0 ||
        image->height == 0) {
        *error = kDriImageErrorBadMatch;
        return nullptr;
    }
    OsDevice* device = context->device.device;
    uint32_t globalName = 0;
    if (!OsDevice::GetBufferGlobalName(device, storage->buffer, &globalName)) {
        *error = kDriImageErrorBadParameter;
        return nullptr;
    }
    DriImage* made = MakeImage(format, loaderData);
    if (made == nullptr) {
        *error = kDriImageErrorBadAlloc;
        return nullptr;
    }
    const ImageLayoutRecord* layout = storage->layouts[face][level];
    if (layout != nullptr) {
        made->description.layout = CopyImageLayoutRecord(layout);
        if (made->description.layout == nullptr) {
            FreeImageRecord(made);
            *error = kDriImageErrorBadAlloc;
            return nullptr;
        }
    }
    made->buffer = OpenByName(ScreenDevice(wrapper->screen.get()), globalName, storage->width,
                              storage->height, made->bitsPerPixel);
    if (made->buffer == nullptr) {
        FreeImageRecord(made);
        *error = kDriImageErrorBadParameter;
        return nullptr;
    }
    made->screen = wrapper->screen.get();
    made->pitch = static_cast<int32_t>(made->buffer->pitch);
    made->description.width = image->width;
    made->description.height = image->height;
    made->description.globalName = globalName;
    *error = kDriImageErrorSuccess;
    return made;
}

}  // namespace

const DriPlanarFormat* DriPlanarFormats() {
    return kPlanarFormats;
}

int DriPlanarFormatCount() {
    return static_cast<int>(std::size(kPlanarFormats));
}

uint32_t DriFormatForTextureFormat(const SurfaceFormatDescriptor* format) {
    if (format == nullptr) return 0;
    switch (TextureFormatIdOf(format)) {
        case kFormatRgb565:
            return kDriImageRgb565;
        case kFormatBgr8:
            return kDriImageXrgb8888;
        case kFormatBgra8:
            return kDriImageArgb8888;
        case kFormatRgba8:
            return kDriImageAbgr8888;
        case kFormatRgb8:
            return kDriImageXbgr8888;
        default:
            return 0;
    }
}

uint32_t LookupEGLImage(void* handle, DriImageDescription* description) {
    DriverLockGuard lock;
    for (const auto& [address, screen] : GetDriverGlobalState().screens) {
        const DriImageLookupExtension* lookup = screen->imageLookup;
        if (lookup == nullptr || lookup->lookupEGLImage == nullptr) continue;
        const DriImage* image = lookup->lookupEGLImage(address, handle, screen->loaderData);
        if (image == nullptr) continue;
        std::memcpy(description, &image->description, sizeof(DriImageDescription));
        return 0;
    }
    return GL_INVALID_OPERATION;
}

DriImage* createImageFromName(ScreenRecord* screen, int width, int height, int format, int name,
                              int pitch, void* loaderData) {
    if (width < 0 || height < 0 || pitch < 0) return nullptr;
    DriImage* image = MakeImage(static_cast<uint32_t>(format), loaderData);
    if (image == nullptr) return nullptr;
    image->pitch = pitch;
    image->screen = screen;
    image->description.width = width;
    image->description.height = height;
    image->description.globalName = static_cast<uint32_t>(name);
    image->buffer = OpenByName(ScreenDevice(screen), static_cast<uint32_t>(name), width, height,
                               image->bitsPerPixel);
    if (image->buffer == nullptr) {
        FreeImageRecord(image);
        return nullptr;
    }
    return image;
}

DriImage* createImageFromRenderbuffer(ContextWrapper* wrapper, int name, void* loaderData) {
    if (!IsCurrentContext(wrapper)) return nullptr;
    GLContext* context = wrapper->context;
    if (context->renderbuffers == nullptr) return nullptr;
    auto* renderbuffer = static_cast<Renderbuffer*>(
        ObjectNamespace::Lookup(context->renderbuffers, static_cast<uint32_t>(name)));
    if (renderbuffer == nullptr || renderbuffer->attachment == nullptr) return nullptr;
    FramebufferAttachment* attachment = renderbuffer->attachment;
    RenderSurface* surface = attachment->surface;
    if (surface == nullptr || surface->GetOsBuffer() == nullptr) return nullptr;
    uint32_t globalName = 0;
    if (!OsDevice::GetBufferGlobalName(context->device.device, surface->GetOsBuffer(),
                                       &globalName)) {
        return nullptr;
    }
    const SurfaceFormatDescriptor* format = surface->GetFormat();
    DriImage* image = MakeImage(DriFormatForSurfaceFormat(format), loaderData);
    if (image == nullptr) return nullptr;
    image->buffer = OpenByName(ScreenDevice(wrapper->screen.get()), globalName, attachment->width,
                               attachment->height, format->bitsPerTexel);
    if (image->buffer == nullptr) {
        FreeImageRecord(image);
        return nullptr;
    }
    image->screen = wrapper->screen.get();
    image->pitch = attachment->pitch;
    image->description.width = attachment->width;
    image->description.height = attachment->height;
    image->description.globalName = globalName;
    return image;
}

void destroyImage(DriImage* image) {
    if (image == nullptr) return;
    if (image->screen != nullptr) {
        FreeImageLayoutRecord(image->description.layout);
        image->description.layout = nullptr;
        if (image->buffer != nullptr) OsDevice::ReleaseBuffer(image->buffer->device, image->buffer);
    }
    std::free(image);
}

DriImage* createImage(ScreenRecord* screen, int width, int height, int format, unsigned use,
                      void* loaderData) {
    if (width < 0 || height < 0) return nullptr;
    OsDevice* device = ScreenDevice(screen);
    if (device == nullptr) return nullptr;
    DriImage* image = MakeImage(static_cast<uint32_t>(format), loaderData);
    if (image == nullptr) return nullptr;
    uint32_t flags = kImageBufferFlags;
    if ((use & kDriImageUseCursor) != 0) {
        if (width != kCursorSize || height != kCursorSize) {
            FreeImageRecord(image);
            return nullptr;
        }
        flags = kCursorBufferFlags;
    }
    image->description.width = width;
    image->description.height = height;
    image->use = use;
    image->screen = screen;
    image->buffer = OsDevice::CreateDrawableBuffer(
        device, nullptr, flags, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0, 1,
        static_cast<uint32_t>(image->bitsPerPixel), 1);
    if (image->buffer == nullptr) {
        FreeImageRecord(image);
        return nullptr;
    }
    image->pitch = static_cast<int32_t>(image->buffer->pitch);
    if (!OsDevice::GetBufferGlobalName(device, image->buffer, &image->description.globalName)) {
        OsDevice::FreeBuffer(device, nullptr, image->buffer);
        FreeImageRecord(image);
        return nullptr;
    }
    return image;
}

int queryImage(DriImage* image, int attribute, int* value) {
    if (image == nullptr || value == nullptr) return 0;
    switch (attribute) {
        case kDriImageAttribStride:
            *value = image->pitch;
            return 1;
        case kDriImageAttribHandle:
            if (image->buffer == nullptr) return 0;
            *value = static_cast<int>(OsBuffer::GetHandle(image->buffer));
            return 1;
        case kDriImageAttribName:
            *value = static_cast<int>(image->description.globalName);
            return 1;
        case kDriImageAttribFormat:
            *value = static_cast<int>(image->driFormat);
            return 1;
        case kDriImageAttribWidth:
            *value = image->description.width;
            return 1;
        case kDriImageAttribHeight:
            *value = image->description.height;
            return 1;
        case kDriImageAttribComponents:
            if (image->planarFormat != nullptr) {
                *value = static_cast<int>(image->planarFormat->components);
            }
            return 1;
        default:
            return 0;
    }
}

DriImage* dupImage(DriImage* image, void* loaderData) {
    if (image == nullptr) return nullptr;
    auto* copy = static_cast<DriImage*>(std::malloc(sizeof(DriImage)));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, image, sizeof(DriImage));
    copy->loaderData = loaderData;
    copy->description.layout = nullptr;
    if (image->description.layout != nullptr) {
        copy->description.layout = CopyImageLayoutRecord(image->description.layout);
        if (copy->description.layout == nullptr) {
            std::free(copy);
            return nullptr;
        }
    }
    copy->buffer = ReopenBuffer(image->buffer, image->description.globalName);
    if (copy->buffer == nullptr) {
        FreeImageRecord(copy);
        return nullptr;
    }
    return copy;
}

int validateUsage(DriImage* image, unsigned use) {
    if ((use & kDriImageUseCursor) == 0) return 1;
    return image != nullptr && image->description.width == kCursorSize &&
                   image->description.height == kCursorSize
               ? 1
               : 0;
}

DriImage* createImageFromNames(ScreenRecord* screen, int width, int height, int fourcc, int* names,
                               int nameCount, int* strides, int* offsets, void* loaderData) {
    if (screen == nullptr || names == nullptr || nameCount != 1 || strides == nullptr ||
        offsets == nullptr || width < 0 || height < 0) {
        return nullptr;
    }
    const DriPlanarFormat* row = nullptr;
    for (const DriPlanarFormat& candidate : kPlanarFormats) {
        if (candidate.fourcc == static_cast<uint32_t>(fourcc)) row = &candidate;
    }
    if (row == nullptr) return nullptr;
    for (int plane = 0; plane < row->planeCount; ++plane) {
        const int index = row->planes[plane].bufferIndex;
        if (strides[index] < 0 || offsets[index] < 0) return nullptr;
    }
    DriImage* image = createImageFromName(screen, width, height, kDriImagePlanar, names[0],
                                          strides[0], loaderData);
    if (image == nullptr) return nullptr;
    image->planarFormat = row;
    for (int plane = 0; plane < row->planeCount; ++plane) {
        const int index = row->planes[plane].bufferIndex;
        image->strides[index] = strides[index];
        image->offsets[index] = offsets[index];
    }
    return image;
}

DriImage* fromPlanar(DriImage* parent, int plane, void* loaderData) {
    if (parent == nullptr || parent->planarFormat == nullptr || plane < 0 ||
        plane >= parent->planarFormat->planeCount || parent->buffer == nullptr) {
        return nullptr;
    }
    const DriPlanarPlane& entry = parent->planarFormat->planes[plane];
    const int32_t width = parent->description.width >> entry.widthShift;
    const int32_t height = parent->description.height >> entry.heightShift;
    const int32_t stride = parent->strides[entry.bufferIndex];
    const int32_t offset = parent->offsets[entry.bufferIndex];
    if (width < 0 || height < 0 || stride < 0 || offset < 0) return nullptr;
    const uint64_t end = static_cast<uint64_t>(offset) +
                         static_cast<uint64_t>(height) * static_cast<uint64_t>(stride);
    if (end > OsBuffer::GetSize(parent->buffer)) return nullptr;

    DriImage* image = MakeImage(entry.driFormat, loaderData);
    if (image == nullptr) return nullptr;
    image->description.width = width;
    image->description.height = height;
    image->description.globalName = parent->description.globalName;
    image->buffer = ReopenBuffer(parent->buffer, parent->description.globalName);
    ImageLayoutRecord* layout = CreateImageLayoutRecord();
    image->description.layout = layout;
    if (image->buffer == nullptr || layout == nullptr || !ImageEntryArray::Resize(layout, 1)) {
        if (image->buffer != nullptr) OsDevice::ReleaseBuffer(image->buffer->device, image->buffer);
        FreeImageRecord(image);
        return nullptr;
    }
    layout->entries[0].offset = static_cast<uint64_t>(offset);
    layout->entries[0].pitch = static_cast<uint32_t>(stride);
    image->pitch = stride;
    image->screen = parent->screen;
    image->use = parent->use;
    return image;
}

DriImage* createImageFromTexture(ContextWrapper* context, int target, unsigned texture, int depth,
                                 int level, unsigned* error, void* loaderData) {
    unsigned ignored = 0;
    return ImageFromTexture(context, target, texture, depth, level,
                            error != nullptr ? error : &ignored, loaderData);
}
