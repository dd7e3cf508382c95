// The DRI context: the loader's handle of one GL context, the threads it is
// bound on, the parsing of context attributes and the installation of the
// loader-order dispatch tables.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "dri/dri_interface.h"
#include "gl/core/current_context.h"

struct ContextRequest;
struct DispatchRecord;
struct Drawable;
struct GLContext;
struct ScreenRecord;

// Loader-table kinds: 0 exec, 1 compile, 2 compile-and-execute, 3 ES1, 4 ES2.
inline constexpr int kDesktopTableKinds = 3;

struct ContextWrapper {
    std::weak_ptr<ContextWrapper> self;
    std::shared_ptr<ScreenRecord> screen;
    void* loaderData = nullptr;
    std::shared_ptr<Drawable> draw;
    std::shared_ptr<Drawable> read;
    GLContext* context = nullptr;         // null only at library unload
    std::vector<pthread_t> boundThreads;  // most recent last
    // Loader-order tables of desktop copies that match no table of the
    // screen's cache; owned by this context.
    void* ownTables[kDesktopTableKinds] = {};

    ContextWrapper() = default;
    ContextWrapper(const ContextWrapper&) = delete;
    ContextWrapper& operator=(const ContextWrapper&) = delete;
    ~ContextWrapper();

    // Binds on the calling thread: 1, or 0 with the binding undone.
    int Bind(Drawable* draw, Drawable* read);
    // Drops the calling thread's binding: 1, or 0 when the GL side refuses
    // to let go of its drawables (the binding then stays as it was).
    static int Unbind(ContextWrapper* wrapper);
    static bool CanShareWith(ContextWrapper* created, ContextWrapper* share);
    bool BuildDesktopLoaderTables();
    bool BuildES1LoaderTable();
    bool BuildES2LoaderTable();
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

// Attribute keys of createContextAttribs.
enum ContextAttribute : uint32_t {
    kAttribMajorVersion = 0,
    kAttribMinorVersion = 1,
    kAttribFlags = 2,
    kAttribResetStrategy = 3,
};
inline constexpr uint32_t kContextFlagDebug = 1u << 0;
inline constexpr uint32_t kContextFlagForwardCompatible = 1u << 1;
inline constexpr uint32_t kContextFlagRobustAccess = 1u << 2;

// Fills the request from the API and the (key, value) pairs; false with the
// error code set on failure.
bool ParseContextAttributes(int api, unsigned count, const uint32_t* pairs, unsigned* error,
                            ContextRequest* request);

// The wrapper of the calling thread's current context (null for the default
// context).
ContextWrapper* GetCurrentContextWrapper();
// The current context, first making the default context current when the
// slot is empty.
GLContext* GetCurrentContextOrDefault();

// Installs a desktop copy's loader-order table (glNewList, glEndList); the
// wrapper is not used.
void InstallDispatchRecord(ContextWrapper* wrapper, const DispatchRecord* record);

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
