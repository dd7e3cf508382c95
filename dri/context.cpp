#include "dri/context.h"

#include <algorithm>
#include <new>

#include "dri/context_request.h"
#include "dri/dispatch_records.h"
#include "dri/drawable.h"
#include "dri/driver_global_state.h"
#include "dri/frame_buffer_configs.h"
#include "dri/gl_context.h"
#include "dri/loader_dispatch.h"
#include "dri/screen.h"
#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"

namespace {

constexpr int kExecStubbedKind = 5;

void MakeDefaultContextCurrent() {
    SetCurrentContext(GetDriverGlobalState().defaultContext);
    GetLoaderDispatch().setDispatch(nullptr);
}

std::shared_ptr<Drawable> FindDrawable(ScreenRecord* screen, Drawable* drawable) {
    auto it = screen->drawables.find(drawable);
    return it == screen->drawables.end() ? nullptr : it->second;
}

// The cache cell whose table matches the source copy, else an empty cell of
// the screen to build into, else the wrapper's own cell. A shared table is
// never rebuilt for a different copy.
void** ChooseTableCell(ContextWrapper* wrapper, int kind, const DispatchRecord& source) {
    ScreenRecord* screen = wrapper->screen.get();
    const int candidates[2] = {kind, kind == 0 ? kExecStubbedKind : -1};
    for (int candidate : candidates) {
        void** cell = LoaderTableSlot(screen, candidate);
        if (cell != nullptr && LoaderTableMatches(*cell, source)) return cell;
    }
    for (int candidate : candidates) {
        void** cell = LoaderTableSlot(screen, candidate);
        if (cell != nullptr && *cell == nullptr) return cell;
    }
    void** own = &wrapper->ownTables[kind];
    if (*own != nullptr && !LoaderTableMatches(*own, source)) {
        FreeLoaderTable(*own);
        *own = nullptr;
    }
    return own;
}

// Makes sure the cell holds the loader-order form of the source.
bool FillTableCell(void** cell, const DispatchRecord& source, const GLNameRow* names) {
    if (*cell != nullptr) return true;
    *cell = BuildLoaderTable(source, names);
    return *cell != nullptr;
}

bool BuildSingleTable(ContextWrapper* wrapper, int kind, const GLNameRow* names) {
    const DispatchRecord* source = wrapper->context->currentDispatch;
    void** cell = LoaderTableSlot(wrapper->screen.get(), kind);
    if (source == nullptr || !FillTableCell(cell, *source, names)) return false;
    GetLoaderDispatch().setDispatch(*cell);
    return true;
}

bool CreateContext(ContextWrapper* wrapper, ScreenRecord* screen, int api,
                   const ScreenConfig* config, ContextWrapper* share, unsigned count,
                   const uint32_t* pairs, unsigned* error, void* loaderData) {
    *error = kContextSuccess;
    std::shared_ptr<ScreenRecord> holder = FindScreen(screen);
    if (!holder) return false;
    if (api < 0 || api > 4 || ((getAPIMask(screen) >> api) & 1u) == 0) {
        *error = kContextBadApi;
        return false;
    }
    wrapper->screen = std::move(holder);
    wrapper->loaderData = loaderData;

    FramebufferFormat format{};
    if (config != nullptr) MakeFramebufferFormat(config, &format, kDrawableKindWindow);

    ContextRequest request{};
    if (!ParseContextAttributes(api, count, pairs, error, &request)) return false;

    GLContext* context = CreateGLContext({wrapper, screen->helper}, &format, &request);
    if (context == nullptr) {
        *error = kContextNoMemory;
        return false;
    }
    wrapper->context = context;

    if (share != nullptr && share->context != GetDriverGlobalState().defaultContext &&
        !ContextWrapper::CanShareWith(wrapper, share)) {
        return false;
    }

    context->execDispatch.trailer = LoaderTableSlot(screen, 0);
    context->compileDispatch.trailer = LoaderTableSlot(screen, 1);
    context->compileExecDispatch.trailer = LoaderTableSlot(screen, 2);

    screen->contexts.emplace(wrapper, wrapper->self.lock());
    return true;
}

bool BoundOnlyHereOrNowhere(ContextWrapper* wrapper) {
    const auto& threads = wrapper->boundThreads;
    if (threads.empty()) return true;
    return threads.size() == 1 && pthread_equal(threads[0], pthread_self()) &&
           wrapper->context == GetCurrentContext();
}

}  // namespace

bool ParseContextAttributes(int api, unsigned count, const uint32_t* pairs, unsigned* error,
                            ContextRequest* request) {
    if (api < 0 || api > 4) {
        *error = kContextBadApi;
        return false;
    }
    struct Defaults {
        int32_t major, minor, profile;
    };
    static constexpr Defaults kDefaults[5] = {
        {1, 0, kProfileCompatibility}, {1, 1, kProfileEs1}, {2, 0, kProfileEs2},
        {1, 0, kProfileCore},          {3, 0, kProfileEs2},
    };
    int32_t major = kDefaults[api].major;
    int32_t minor = kDefaults[api].minor;
    const int32_t profile = kDefaults[api].profile;
    bool forwardCompatible = false;
    bool debug = false;
    bool robust = false;
    bool loseContext = false;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t key = pairs[2 * i];
        const uint32_t value = pairs[2 * i + 1];
        switch (key) {
            case kAttribMajorVersion:
                major = static_cast<int32_t>(value);
                break;
            case kAttribMinorVersion:
                minor = static_cast<int32_t>(value);
                break;
            case kAttribFlags:
                debug = (value & kContextFlagDebug) != 0;
                forwardCompatible = (value & kContextFlagForwardCompatible) != 0;
                robust = (value & kContextFlagRobustAccess) != 0;
                break;
            case kAttribResetStrategy:
                if (value & 1u) loseContext = true;
                break;
            default:
                *error = kContextUnknownAttribute;
                return false;
        }
    }
    if (api == 1 && major == 1 && minor == 0) minor = 1;
    InitDefaultContextRequest(request);
    const int check =
        CheckRequestedVersion(request, major, minor, profile, forwardCompatible, debug);
    if (check == kRequestBadProfile) *error = kContextBadApi;
    if (check == kRequestBadVersion) *error = kContextBadVersion;
    SetContextRobustness(request, robust, loseContext);
    return *error == kContextSuccess;
}

ContextWrapper::~ContextWrapper() {
    if (context != nullptr && context == GetCurrentContext()) {
        SetCurrentContext(GetDriverGlobalState().defaultContext);
        draw.reset();
        read.reset();
    }
    if (context != nullptr) DestroyGLContext(context);
    context = nullptr;
    for (void*& table : ownTables) {
        FreeLoaderTable(table);
        table = nullptr;
    }
}

bool ContextWrapper::CanShareWith(ContextWrapper* created, ContextWrapper* share) {
    if (!created->screen || !share->screen) return false;
    if (created->screen->screenNumber != share->screen->screenNumber) return false;
    if (!BoundOnlyHereOrNowhere(created) || !BoundOnlyHereOrNowhere(share)) return false;
    if (created->context->screenHelper != share->context->screenHelper) return false;
    return ShareContextObjects(share->context, created->context);
}

bool ContextWrapper::BuildDesktopLoaderTables() {
    DispatchRecord* copies[kDesktopTableKinds] = {&context->execDispatch, &context->compileDispatch,
                                                  &context->compileExecDispatch};
    void** execCell = nullptr;
    for (int kind = 0; kind < kDesktopTableKinds; ++kind) {
        void** cell = ChooseTableCell(this, kind, *copies[kind]);
        if (!FillTableCell(cell, *copies[kind], DesktopNameTable())) return false;
        copies[kind]->trailer = cell;
        if (kind == 0) execCell = cell;
    }
    GetLoaderDispatch().setDispatch(*execCell);
    return true;
}

bool ContextWrapper::BuildES1LoaderTable() {
    return BuildSingleTable(this, 3, Es1NameTable());
}

bool ContextWrapper::BuildES2LoaderTable() {
    return BuildSingleTable(this, 4, Es2NameTable());
}

int ContextWrapper::Bind(Drawable* drawArg, Drawable* readArg) {
    ScreenRecord* screenRecord = screen.get();
    std::shared_ptr<Drawable> newRead = FindDrawable(screenRecord, readArg);
    std::shared_ptr<Drawable> newDraw;
    if (drawArg != nullptr || readArg != nullptr) {
        newDraw = FindDrawable(screenRecord, drawArg);
    } else {
        newDraw = FindDrawable(screenRecord, FindSurfacelessDrawable(screenRecord));
    }
    if (!newDraw) return 0;
    if (!newRead) newRead = newDraw;

    if ((draw || read) && (draw != newDraw || read != newRead)) {
        if (!ReleaseContextGL(context)) return 0;
    }

    auto& bound = GetDriverGlobalState().boundContexts;
    if (bound.find(this) == bound.end()) bound.emplace(this, self.lock());
    draw = newDraw;
    read = newRead;
    const pthread_t thread = pthread_self();
    auto it = std::find_if(boundThreads.begin(), boundThreads.end(),
                           [&](pthread_t t) { return pthread_equal(t, thread); });
    if (it != boundThreads.end()) boundThreads.erase(it);
    boundThreads.push_back(thread);
    SetCurrentContext(context);

    bool installed = false;
    try {
        const ContextRequest& request = context->request;
        if (request.es1) {
            installed = BuildES1LoaderTable();
        } else if (request.es) {
            installed = BuildES2LoaderTable();
        } else {
            installed = BuildDesktopLoaderTables();
        }
    } catch (const std::bad_alloc&) {
        installed = false;
    }
    if (installed) {
        MakeContextCurrentGL(context, &draw->winsys, &read->winsys, true);
        return 1;
    }

    boundThreads.pop_back();
    draw.reset();
    read.reset();
    MakeDefaultContextCurrent();
    if (boundThreads.empty()) bound.erase(this);  // may release this wrapper
    return 0;
}

int ContextWrapper::Unbind(ContextWrapper* wrapper) {
    auto& threads = wrapper->boundThreads;
    const pthread_t thread = pthread_self();
    auto it = std::find_if(threads.begin(), threads.end(),
                           [&](pthread_t t) { return pthread_equal(t, thread); });
    if (it == threads.end()) return 1;
    // The GL side lets go of the drawables before anything changes, so that a
    // refusal leaves the binding, the current context and the bound-context
    // map as they were.
    if (threads.size() == 1 && wrapper->context != nullptr && !ReleaseContextGL(wrapper->context)) {
        return 0;
    }
    threads.erase(it);
    if (wrapper->context != nullptr && wrapper->context == GetCurrentContext()) {
        MakeDefaultContextCurrent();
    }
    if (threads.empty()) {
        std::shared_ptr<ContextWrapper> keep = wrapper->self.lock();
        wrapper->draw.reset();
        wrapper->read.reset();
        GetDriverGlobalState().boundContexts.erase(wrapper);
    }
    return 1;
}

ContextWrapper* GetCurrentContextWrapper() {
    GLContext* current = GetCurrentContext();
    return current == nullptr ? nullptr : current->wrapper;
}

GLContext* GetCurrentContextOrDefault() {
    if (GetCurrentContext() == nullptr) MakeDefaultContextCurrent();
    return GetCurrentContext();
}

void InstallDispatchRecord(ContextWrapper*, const DispatchRecord* record) {
    auto* hook = GetSettingsRecord()->dispatchInstallHook;
    if (hook != nullptr) hook(record, sizeof(DispatchRecord));
    void* table = nullptr;
    if (record != nullptr && record->trailer != nullptr) table = *record->trailer;
    GetLoaderDispatch().setDispatch(table);
}

ContextWrapper* createContextAttribs(ScreenRecord* screen, int api, const ScreenConfig* config,
                                     ContextWrapper* shared, unsigned attributeCount,
                                     const uint32_t* attributes, unsigned* error,
                                     void* loaderData) {
    DriverLockGuard lock;
    unsigned code = kContextSuccess;
    ContextWrapper* result = nullptr;
    try {
        auto wrapper = std::make_shared<ContextWrapper>();
        wrapper->self = wrapper;
        if (CreateContext(wrapper.get(), screen, api, config, shared, attributeCount, attributes,
                          &code, loaderData)) {
            result = wrapper.get();
        }
    } catch (const std::bad_alloc&) {
        code = kContextNoMemory;
        result = nullptr;
    }
    if (error != nullptr) *error = code;
    return result;
}

ContextWrapper* createNewContextForAPI(ScreenRecord* screen, int api, const ScreenConfig* config,
                                       ContextWrapper* shared, void* loaderData) {
    unsigned error = 0;
    return createContextAttribs(screen, api, config, shared, 0, nullptr, &error, loaderData);
}

ContextWrapper* createNewContext(ScreenRecord* screen, const ScreenConfig* config,
                                 ContextWrapper* shared, void* loaderData) {
    return createNewContextForAPI(screen, 0, config, shared, loaderData);
}

unsigned getAPIMask(ScreenRecord*) {
    return kApiMask;
}

void destroyContext(ContextWrapper* context) {
    DriverLockGuard lock;
    if (context == nullptr || !context->screen) return;
    std::shared_ptr<ScreenRecord> screen = context->screen;
    screen->contexts.erase(context);
}

int bindContext(ContextWrapper* context, Drawable* draw, Drawable* read) {
    DriverLockGuard lock;
    if (context == nullptr || !context->screen || context->context == nullptr) return 0;
    try {
        ContextWrapper* current = GetCurrentContextWrapper();
        // A current context that cannot be let go (between glBegin and
        // glEnd) stays current and bound: binding another one over it would
        // leave this thread in its bound threads with nothing left to remove
        // it, and the context could never be destroyed.
        if (current != nullptr && current != context && ContextWrapper::Unbind(current) == 0)
            return 0;
        return context->Bind(draw, read);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int unbindContext(ContextWrapper* context) {
    DriverLockGuard lock;
    if (context == nullptr) return 0;
    return ContextWrapper::Unbind(context);
}
