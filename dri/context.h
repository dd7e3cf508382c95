// The DRI context: the loader's handle of one GL context and the threads it
// is bound on.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "dri/dri_interface.h"
#include "gl/core/current_context.h"

struct Drawable;
struct GLContext;
struct ScreenRecord;

struct ContextWrapper {
    std::weak_ptr<ContextWrapper> self;
    std::shared_ptr<ScreenRecord> screen;
    void* loaderData = nullptr;
    std::shared_ptr<Drawable> draw;
    std::shared_ptr<Drawable> read;
    GLContext* context = nullptr;         // null only at library unload
    std::vector<pthread_t> boundThreads;  // most recent last

    // Drops the calling thread's binding: 1, or 0 when the GL side refuses
    // to let go of its drawables.
    static int Unbind(ContextWrapper* wrapper);
};

// The APIs a context can be created for: 0 OpenGL compatibility, 1 OpenGL
// ES 1, 2 OpenGL ES 2, 3 OpenGL core, 4 OpenGL ES 3.
inline constexpr unsigned kApiMask = 31;

// createContextAttribs error codes.
enum ContextError : unsigned {
    kContextSuccess = 0,
    kContextNoMemory = 1,
    kContextBadApi = 2,
    kContextBadVersion = 3,
    kContextUnknownAttribute = 5,
};

// The wrapper of the calling thread's current context (null for the default
// context).
ContextWrapper* GetCurrentContextWrapper();
// The current context, first making the default context current when the
// slot is empty.
GLContext* GetCurrentContextOrDefault();

// "DRI_DRI2" / "DRI_Core" context entry points.
ContextWrapper* createContextAttribs(ScreenRecord* screen, int api, const ScreenConfig* config,
                                     ContextWrapper* shared, unsigned attributeCount,
                                     const uint32_t* attributes, unsigned* error, void* loaderData);
ContextWrapper* createNewContextForAPI(ScreenRecord* screen, int api, const ScreenConfig* config,
                                       ContextWrapper* shared, void* loaderData);
ContextWrapper* createNewContext(ScreenRecord* screen, const ScreenConfig* config,
                                 ContextWrapper* shared, void* loaderData);
unsigned getAPIMask(ScreenRecord* screen);
void destroyContext(ContextWrapper* context);
int bindContext(ContextWrapper* context, Drawable* draw, Drawable* read);
int unbindContext(ContextWrapper* context);
