// The records through which a DRI loader and this driver reach each other:
// the common extension header, the driver's records with their slot orders,
// and the loader records the driver uses. The handles the loader holds are the
// driver's own records, opaque to the loader.
#pragma once

#include <cstdint>

struct ContextWrapper;
struct Drawable;
struct DriImage;
struct ScreenConfig;
struct ScreenRecord;

// Common header of every extension record.
struct DriExtension {
    const char* name;
    int32_t version;
};

// Buffer record exchanged with the loader (getBuffers, allocateBuffer).
struct DriBuffer {
    uint32_t attachment;
    uint32_t name;
    uint32_t pitch;
    uint32_t cpp;
    uint32_t flags;
};

inline constexpr const char* kDriCoreName = "DRI_Core";
inline constexpr const char* kDriDri2Name = "DRI_DRI2";
inline constexpr const char* kDriFlushName = "DRI2_Flush";
inline constexpr const char* kDriThrottleName = "DRI2_Throttle";
inline constexpr const char* kDriImageName = "DRI_IMAGE";
inline constexpr const char* kDriTexBufferName = "DRI_TexBuffer";
inline constexpr const char* kDriConfigQueryName = "DRI_CONFIG_QUERY";
inline constexpr const char* kDriRobustnessName = "DRI_Robustness";
inline constexpr const char* kDriDri2LoaderName = "DRI_DRI2Loader";
inline constexpr const char* kDriImageLookupName = "DRI_IMAGE_LOOKUP";
inline constexpr const char* kDriUseInvalidateName = "DRI_UseInvalidate";

// A slot the driver leaves empty.
using DriEmptySlot = void (*)();

struct DriCoreExtension {
    DriExtension base;
    DriEmptySlot createNewScreen;
    void (*destroyScreen)(ScreenRecord* screen);
    const DriExtension** (*getExtensions)(ScreenRecord* screen);
    int (*getConfigAttrib)(const ScreenConfig* config, unsigned attribute, unsigned* value);
    int (*indexConfigAttrib)(const ScreenConfig* config, int index, unsigned* attribute,
                             unsigned* value);
    DriEmptySlot createNewDrawable;
    void (*destroyDrawable)(Drawable* drawable);
    DriEmptySlot swapBuffers;
    DriEmptySlot createNewContext;
    DriEmptySlot copyContext;
    void (*destroyContext)(ContextWrapper* context);
    int (*bindContext)(ContextWrapper* context, Drawable* draw, Drawable* read);
    int (*unbindContext)(ContextWrapper* context);
};

struct DriDri2Extension {
    DriExtension base;
    ScreenRecord* (*createNewScreen)(int screen, int fd, const DriExtension** loaderExtensions,
                                     const ScreenConfig*** configs, void* loaderData);
    Drawable* (*createNewDrawable)(ScreenRecord* screen, const ScreenConfig* config,
                                   void* loaderData);
    ContextWrapper* (*createNewContext)(ScreenRecord* screen, const ScreenConfig* config,
                                        ContextWrapper* shared, void* loaderData);
    unsigned (*getAPIMask)(ScreenRecord* screen);
    ContextWrapper* (*createNewContextForAPI)(ScreenRecord* screen, int api,
                                              const ScreenConfig* config, ContextWrapper* shared,
                                              void* loaderData);
    DriBuffer* (*allocateBuffer)(ScreenRecord* screen, unsigned attachment, unsigned format,
                                 int width, int height);
    void (*releaseBuffer)(ScreenRecord* screen, DriBuffer* buffer);
    ContextWrapper* (*createContextAttribs)(ScreenRecord* screen, int api,
                                            const ScreenConfig* config, ContextWrapper* shared,
                                            unsigned attributeCount, const uint32_t* attributes,
                                            unsigned* error, void* loaderData);
};

struct DriFlushExtension {
    DriExtension base;
    void (*flush)(Drawable* drawable);
    void (*invalidate)(Drawable* drawable);
    void (*flushWithFlags)(ContextWrapper* context, Drawable* drawable, unsigned flags, int reason);
};

struct DriThrottleExtension {
    DriExtension base;
    void (*throttle)(ContextWrapper* context, Drawable* drawable, int reason);
};

struct DriImageExtension {
    DriExtension base;
    DriImage* (*createImageFromName)(ScreenRecord* screen, int width, int height, int format,
                                     int name, int pitch, void* loaderData);
    DriImage* (*createImageFromRenderbuffer)(ContextWrapper* context, int renderbuffer,
                                             void* loaderData);
    void (*destroyImage)(DriImage* image);
    DriImage* (*createImage)(ScreenRecord* screen, int width, int height, int format, unsigned use,
                             void* loaderData);
    int (*queryImage)(DriImage* image, int attribute, int* value);
    DriImage* (*dupImage)(DriImage* image, void* loaderData);
    int (*validateUsage)(DriImage* image, unsigned use);
    DriImage* (*createImageFromNames)(ScreenRecord* screen, int width, int height, int fourcc,
                                      int* names, int nameCount, int* strides, int* offsets,
                                      void* loaderData);
    DriImage* (*fromPlanar)(DriImage* image, int plane, void* loaderData);
    DriImage* (*createImageFromTexture)(ContextWrapper* context, int target, unsigned texture,
                                        int depth, int level, unsigned* error, void* loaderData);
};

struct DriTexBufferExtension {
    DriExtension base;
    void (*setTexBuffer)(ContextWrapper* context, int target, Drawable* drawable);
    void (*setTexBuffer2)(ContextWrapper* context, int target, int format, Drawable* drawable);
    void (*releaseTexBuffer)(ContextWrapper* context, int target, Drawable* drawable);
};

struct DriConfigQueryExtension {
    DriExtension base;
    int (*configQueryb)(ScreenRecord* screen, const char* name, unsigned char* value);
    int (*configQueryi)(ScreenRecord* screen, const char* name, int* value);
    int (*configQueryf)(ScreenRecord* screen, const char* name, float* value);
};

struct DriRobustnessExtension {
    DriExtension base;
};

// Loader records the driver uses.
struct DriDri2LoaderExtension {
    DriExtension base;
    DriBuffer* (*getBuffers)(Drawable* drawable, int* width, int* height, unsigned* attachments,
                             int count, int* outCount, void* loaderData);
    void (*flushFrontBuffer)(Drawable* drawable, void* loaderData);
};

struct DriImageLookupExtension {
    DriExtension base;
    DriImage* (*lookupEGLImage)(ScreenRecord* screen, void* image, void* loaderData);
};

struct DriUseInvalidateExtension {
    DriExtension base;
};

// Record versions.
inline constexpr int32_t kDriCoreVersion = 1;
inline constexpr int32_t kDriDri2Version = 3;
inline constexpr int32_t kDriFlushVersion = 4;
inline constexpr int32_t kDriThrottleVersion = 1;
inline constexpr int32_t kDriImageVersion = 6;
inline constexpr int32_t kDriTexBufferVersion = 2;
inline constexpr int32_t kDriConfigQueryVersion = 1;
inline constexpr int32_t kDriRobustnessVersion = 1;

// The exported list: "DRI_Core", then "DRI_DRI2", then null.
extern "C" __attribute__((visibility("default"))) const DriExtension* __driDriverExtensions[];
