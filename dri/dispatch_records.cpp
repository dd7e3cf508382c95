#include "dri/dispatch_records.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "gl/arb/arb_entry_points.h"
#include "gl/arb/arb_parameters.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/clear_entry_points.h"
#include "gl/core/compute_dispatch.h"
#include "gl/core/debug_output.h"
#include "gl/core/framebuffer_entry_points.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_labels.h"
#include "gl/core/renderbuffer_entry_points.h"
#include "gl/core/stub_entries.h"
#include "gl/core/sync_objects.h"
#include "gl/dlist/display_list_entries.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/vertex_input_entries.h"
#include "gl/feedback/raster_position.h"
#include "gl/feedback/render_mode.h"
#include "gl/query/conditional_render.h"
#include "gl/query/perf/perf_query_entry_points.h"
#include "gl/query/query_entry_points.h"
#include "gl/state/state_entry_points.h"
#include "gl/texture/compressed_image_entry_points.h"
#include "gl/texture/image_units.h"
#include "gl/texture/memory_barrier.h"
#include "gl/texture/named_buffer_texture.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_storage_entry_points.h"
#include "gl/texture/texture_sub_image_entry_points.h"
#if __has_include("gl/state/state_queries.h")
#include "gl/state/arb_program_queries.h"
#include "gl/state/fixed_function_queries.h"
#include "gl/state/indexed_state_queries.h"
#include "gl/state/internalformat_queries.h"
#include "gl/state/state_queries.h"
#include "gl/state/stipple_pixel_map_queries.h"
#include "gl/state/texgen_map_queries.h"
#include "gl/state/texture_level_queries.h"
#include "gl/state/texture_parameter_queries.h"
#include "gl/state/vertex_buffer_queries.h"
#define PELO7_HAVE_STATE_QUERIES 1
#endif

namespace {

constexpr GLSlotInfo kSlots[] = {
#define PELO7_GL_SLOT(name, signature, tables) {#name, signature, tables},
#define PELO7_GL_UNNAMED_SLOT() {nullptr, "", 0},
#include "dri/gl_function_names.inc"
#undef PELO7_GL_SLOT
#undef PELO7_GL_UNNAMED_SLOT
};
static_assert(std::size(kSlots) == kDispatchSlotCount);

constexpr int32_t SlotOffset(int slot) {
    return static_cast<int32_t>(8 * slot);
}

template <uint32_t kTables>
constexpr size_t CountRows() {
    size_t count = 0;
    for (const GLSlotInfo& slot : kSlots) count += (slot.tables & kTables) != 0;
    return count;
}

template <uint32_t kTables>
constexpr auto MakeNameTable() {
    std::array<GLNameRow, CountRows<kTables>() + 1> rows{};
    size_t row = 0;
    for (int slot = 1; slot <= kDispatchSlotCount; ++slot) {
        const GLSlotInfo& info = kSlots[slot - 1];
        if ((info.tables & kTables) == 0) continue;
        rows[row++] = {info.name, nullptr, info.signature, SlotOffset(slot)};
    }
    rows[row] = {nullptr, nullptr, nullptr, 0};
    return rows;
}

constexpr auto kDesktopNames = MakeNameTable<kInDesktop>();
constexpr auto kEs1Names = MakeNameTable<kInEs1>();
constexpr auto kEs2Names = MakeNameTable<kInEs2>();

// The entry points that exist, by GL name. A name absent here keeps the no-op
// entry in every table.
struct KnownEntry {
    const char* name;
    DispatchEntry entry;
};

template <typename Fn>
DispatchEntry Entry(Fn* function) {
    return reinterpret_cast<DispatchEntry>(function);
}

const KnownEntry* KnownEntries(size_t* count) {
    static const KnownEntry kEntries[] = {
        {"glGetError", Entry(&gl::glGetError)},
        {"glFlush", Entry(&gl::glFlush)},
        {"glFinish", Entry(&gl::glFinish)},
        {"glFenceSync", Entry(&gl::glFenceSync)},
        {"glClientWaitSync", Entry(&gl::glClientWaitSync)},
        {"glWaitSync", Entry(&gl::glWaitSync)},
        {"glGetSynciv", Entry(&gl::glGetSynciv)},
        {"glIsSync", Entry(&gl::glIsSync)},
        {"glGenQueries", Entry(&gl::glGenQueries)},
        {"glGenQueriesARB", Entry(&gl::glGenQueries)},
        {"glGenQueriesEXT", Entry(&gl::glGenQueries)},
        {"glDeleteQueries", Entry(&gl::glDeleteQueries)},
        {"glDeleteQueriesEXT", Entry(&gl::glDeleteQueries)},
        {"glDeleteQueriesARB", Entry(&gl::glDeleteQueriesARB)},
        {"glIsQuery", Entry(&gl::glIsQuery)},
        {"glIsQueryARB", Entry(&gl::glIsQuery)},
        {"glIsQueryEXT", Entry(&gl::glIsQuery)},
        {"glBeginQueryIndexed", Entry(&gl::glBeginQueryIndexed)},
        {"glBeginQuery", Entry(&gl::glBeginQuery)},
        {"glBeginQueryARB", Entry(&gl::glBeginQuery)},
        {"glBeginQueryEXT", Entry(&gl::glBeginQuery)},
        {"glEndQueryIndexed", Entry(&gl::glEndQueryIndexed)},
        {"glEndQuery", Entry(&gl::glEndQuery)},
        {"glEndQueryARB", Entry(&gl::glEndQuery)},
        {"glEndQueryEXT", Entry(&gl::glEndQuery)},
        {"glQueryCounter", Entry(&gl::glQueryCounter)},
        {"glQueryCounterARB", Entry(&gl::glQueryCounter)},
        {"glQueryCounterQUELT", Entry(&gl::glQueryCounter)},
        {"glGetQueryIndexediv", Entry(&gl::glGetQueryIndexediv)},
        {"glGetQueryiv", Entry(&gl::glGetQueryiv)},
        {"glGetQueryivARB", Entry(&gl::glGetQueryiv)},
        {"glGetQueryivEXT", Entry(&gl::glGetQueryiv)},
        {"glGetQueryObjectiv", Entry(&gl::glGetQueryObjectiv)},
        {"glGetQueryObjectivARB", Entry(&gl::glGetQueryObjectiv)},
        {"glGetQueryObjectivQUELT", Entry(&gl::glGetQueryObjectiv)},
        {"glGetQueryObjectuiv", Entry(&gl::glGetQueryObjectuiv)},
        {"glGetQueryObjectuivARB", Entry(&gl::glGetQueryObjectuiv)},
        {"glGetQueryObjectuivEXT", Entry(&gl::glGetQueryObjectuiv)},
        {"glGetQueryObjecti64v", Entry(&gl::glGetQueryObjecti64v)},
        {"glGetQueryObjecti64vARB", Entry(&gl::glGetQueryObjecti64v)},
        {"glGetQueryObjecti64vQUELT", Entry(&gl::glGetQueryObjecti64v)},
        {"glGetQueryObjectui64v", Entry(&gl::glGetQueryObjectui64v)},
        {"glGetQueryObjectui64vARB", Entry(&gl::glGetQueryObjectui64v)},
        {"glGetQueryObjectui64vQUELT", Entry(&gl::glGetQueryObjectui64v)},
        {"glBeginConditionalRender", Entry(&gl::glBeginConditionalRender)},
        {"glBeginConditionalRenderNV", Entry(&gl::glBeginConditionalRender)},
        {"glEndConditionalRender", Entry(&gl::glEndConditionalRender)},
        {"glEndConditionalRenderNV", Entry(&gl::glEndConditionalRender)},
        {"glGetFirstPerfQueryIdQUELT", Entry(&gl::glGetFirstPerfQueryIdQUELT)},
        {"glGetNextPerfQueryIdQUELT", Entry(&gl::glGetNextPerfQueryIdQUELT)},
        {"glGetPerfQueryIdByNameQUELT", Entry(&gl::glGetPerfQueryIdByNameQUELT)},
        {"glGetPerfQueryInfoQUELT", Entry(&gl::glGetPerfQueryInfoQUELT)},
        {"glGetPerfCounterInfoQUELT", Entry(&gl::glGetPerfCounterInfoQUELT)},
        {"glCreatePerfQueryQUELT", Entry(&gl::glCreatePerfQueryQUELT)},
        {"glDeletePerfQueryQUELT", Entry(&gl::glDeletePerfQueryQUELT)},
        {"glBeginPerfQueryQUELT", Entry(&gl::glBeginPerfQueryQUELT)},
        {"glEndPerfQueryQUELT", Entry(&gl::glEndPerfQueryQUELT)},
        {"glGetPerfQueryDataQUELT", Entry(&gl::glGetPerfQueryDataQUELT)},
        {"glSetPerfQueryConfigQUELT", Entry(&gl::glSetPerfQueryConfigQUELT)},
        {"glDeleteSync", Entry(&gl::glDeleteSync)},
        {"glDrawArrays", Entry(&gl::glDrawArrays)},
        {"glDebugMessageControl", Entry(&gl::glDebugMessageControl)},
        {"glDebugMessageControlARB", Entry(&gl::glDebugMessageControl)},
        {"glDebugMessageInsert", Entry(&gl::glDebugMessageInsert)},
        {"glDebugMessageInsertARB", Entry(&gl::glDebugMessageInsert)},
        {"glDebugMessageCallback", Entry(&gl::glDebugMessageCallback)},
        {"glDebugMessageCallbackARB", Entry(&gl::glDebugMessageCallback)},
        {"glGetDebugMessageLog", Entry(&gl::glGetDebugMessageLog)},
        {"glGetDebugMessageLogARB", Entry(&gl::glGetDebugMessageLog)},
        {"glPushDebugGroup", Entry(&gl::glPushDebugGroup)},
        {"glPopDebugGroup", Entry(&gl::glPopDebugGroup)},
        {"glInsertEventMarkerEXT", Entry(&gl::glInsertEventMarkerEXT)},
        {"glPushGroupMarkerEXT", Entry(&gl::glPushGroupMarkerEXT)},
        {"glPopGroupMarkerEXT", Entry(&gl::glPopGroupMarkerEXT)},
        {"glObjectLabel", Entry(&gl::glObjectLabel)},
        {"glGetObjectLabel", Entry(&gl::glGetObjectLabel)},
        {"glObjectPtrLabel", Entry(&gl::glObjectPtrLabel)},
        {"glGetObjectPtrLabel", Entry(&gl::glGetObjectPtrLabel)},
        {"glIsBuffer", Entry(&gl::glIsBuffer)},
        {"glIsBufferARB", Entry(&gl::glIsBuffer)},
        {"glBufferData", Entry(&gl::glBufferData)},
        {"glBufferDataARB", Entry(&gl::glBufferData)},
        {"glBufferSubData", Entry(&gl::glBufferSubData)},
        {"glBufferSubDataARB", Entry(&gl::glBufferSubData)},
        {"glGetBufferSubData", Entry(&gl::glGetBufferSubData)},
        {"glGetBufferSubDataARB", Entry(&gl::glGetBufferSubData)},
        {"glMapBuffer", Entry(&gl::glMapBuffer)},
        {"glMapBufferARB", Entry(&gl::glMapBuffer)},
        {"glMapBufferOES", Entry(&gl::glMapBuffer)},
        {"glUnmapBuffer", Entry(&gl::glUnmapBuffer)},
        {"glUnmapBufferARB", Entry(&gl::glUnmapBuffer)},
        {"glUnmapBufferOES", Entry(&gl::glUnmapBuffer)},
        {"glGetBufferPointerv", Entry(&gl::glGetBufferPointerv)},
        {"glGetBufferPointervARB", Entry(&gl::glGetBufferPointerv)},
        {"glGetBufferPointervOES", Entry(&gl::glGetBufferPointerv)},
        {"glMapBufferRange", Entry(&gl::glMapBufferRange)},
        {"glFlushMappedBufferRange", Entry(&gl::glFlushMappedBufferRange)},
        {"glCopyBufferSubData", Entry(&gl::glCopyBufferSubData)},
        {"glBindBufferRange", Entry(&gl::glBindBufferRange)},
        {"glBindBufferRangeEXT", Entry(&gl::glBindBufferRange)},
        {"glBindBufferOffsetEXT", Entry(&gl::glBindBufferOffsetEXT)},
        {"glBindBufferBase", Entry(&gl::glBindBufferBase)},
        {"glBindImageTexture", Entry(&gl::glBindImageTexture)},
        {"glGenTextures", Entry(&gl::glGenTextures)},
        {"glTexImage1D", Entry(&gl::glTexImage1D)},
        {"glTexImage2D", Entry(&gl::glTexImage2D)},
        {"glTexImage3D", Entry(&gl::glTexImage3D)},
        {"glTexImage3DEXT", Entry(&gl::glTexImage3D)},
        {"glTexSubImage1D", Entry(&gl::glTexSubImage1D)},
        {"glTexSubImage1DEXT", Entry(&gl::glTexSubImage1D)},
        {"glTexSubImage2D", Entry(&gl::glTexSubImage2D)},
        {"glTexSubImage2DEXT", Entry(&gl::glTexSubImage2D)},
        {"glTexSubImage3D", Entry(&gl::glTexSubImage3D)},
        {"glTexSubImage3DEXT", Entry(&gl::glTexSubImage3D)},
        {"glTexSubImage3DOES", Entry(&gl::glTexSubImage3D)},
        {"glCopyTexSubImage1D", Entry(&gl::glCopyTexSubImage1D)},
        {"glCopyTexSubImage1DEXT", Entry(&gl::glCopyTexSubImage1D)},
        {"glCopyTexSubImage2D", Entry(&gl::glCopyTexSubImage2D)},
        {"glCopyTexSubImage2DEXT", Entry(&gl::glCopyTexSubImage2D)},
        {"glCopyTexSubImage3D", Entry(&gl::glCopyTexSubImage3D)},
        {"glCopyTexSubImage3DEXT", Entry(&gl::glCopyTexSubImage3D)},
        {"glCopyTexSubImage3DOES", Entry(&gl::glCopyTexSubImage3D)},
        {"glCopyTexImage1D", Entry(&gl::glCopyTexImage1D)},
        {"glCopyTexImage1DEXT", Entry(&gl::glCopyTexImage1D)},
        {"glCopyTexImage2D", Entry(&gl::glCopyTexImage2D)},
        {"glCopyTexImage2DEXT", Entry(&gl::glCopyTexImage2D)},
        {"glTexStorage1D", Entry(&gl::glTexStorage1D)},
        {"glTexStorage1DEXT", Entry(&gl::glTexStorage1D)},
        {"glTexStorage2D", Entry(&gl::glTexStorage2D)},
        {"glTexStorage2DEXT", Entry(&gl::glTexStorage2D)},
        {"glTexStorage3D", Entry(&gl::glTexStorage3D)},
        {"glTexStorage3DEXT", Entry(&gl::glTexStorage3D)},
        {"glTexImage2DMultisample", Entry(&gl::glTexImage2DMultisample)},
        {"glTexImage3DMultisample", Entry(&gl::glTexImage3DMultisample)},
        {"glTexBuffer", Entry(&gl::glTexBuffer)},
        {"glTexBufferARB", Entry(&gl::glTexBuffer)},
        {"glTexBufferRange", Entry(&gl::glTexBufferRange)},
        {"glTextureBufferRangeEXT", Entry(&gl::glTextureBufferRangeEXT)},
        {"glMemoryBarrier", Entry(&gl::glMemoryBarrier)},
        {"glMapTexture2DQUELT", Entry(&gl::glMapTexture2DQUELT)},
        {"glUnmapTexture2DQUELT", Entry(&gl::glUnmapTexture2DQUELT)},
        {"glSyncTextureQUELT", Entry(&gl::glSyncTextureQUELT)},
        {"glEGLImageTargetTexture2DOES", Entry(&gl::glEGLImageTargetTexture2DOES)},
        {"glEGLImageTargetRenderbufferStorageOES",
         Entry(&gl::glEGLImageTargetRenderbufferStorageOES)},
        {"glGetTexImage", Entry(&gl::glGetTexImage)},
        {"glGetnTexImageARB", Entry(&gl::glGetnTexImageARB)},
        {"glGetCompressedTexImage", Entry(&gl::glGetCompressedTexImage)},
        {"glGetCompressedTexImageARB", Entry(&gl::glGetCompressedTexImage)},
        {"glGetnCompressedTexImageARB", Entry(&gl::glGetnCompressedTexImageARB)},
        {"glCompressedTexImage1D", Entry(&gl::glCompressedTexImage1D)},
        {"glCompressedTexImage1DARB", Entry(&gl::glCompressedTexImage1D)},
        {"glCompressedTexImage2D", Entry(&gl::glCompressedTexImage2D)},
        {"glCompressedTexImage2DARB", Entry(&gl::glCompressedTexImage2D)},
        {"glCompressedTexImage3D", Entry(&gl::glCompressedTexImage3D)},
        {"glCompressedTexImage3DARB", Entry(&gl::glCompressedTexImage3D)},
        {"glCompressedTexSubImage1D", Entry(&gl::glCompressedTexSubImage1D)},
        {"glCompressedTexSubImage1DARB", Entry(&gl::glCompressedTexSubImage1D)},
        {"glCompressedTexSubImage2D", Entry(&gl::glCompressedTexSubImage2D)},
        {"glCompressedTexSubImage2DARB", Entry(&gl::glCompressedTexSubImage2D)},
        {"glCompressedTexSubImage3D", Entry(&gl::glCompressedTexSubImage3D)},
        {"glCompressedTexSubImage3DARB", Entry(&gl::glCompressedTexSubImage3D)},
        {"glBindTexture", Entry(&gl::glBindTexture)},
        {"glBindMultiTextureEXT", Entry(&gl::glBindMultiTextureEXT)},
        {"glDeleteTextures", Entry(&gl::glDeleteTextures)},
        {"glIsTexture", Entry(&gl::glIsTexture)},
        {"glPrioritizeTextures", Entry(&gl::glPrioritizeTextures)},
        {"glAreTexturesResident", Entry(&gl::glAreTexturesResident)},
        {"glGenSamplers", Entry(&gl::glGenSamplers)},
        {"glBindSampler", Entry(&gl::glBindSampler)},
        {"glDeleteSamplers", Entry(&gl::glDeleteSamplers)},
        {"glIsSampler", Entry(&gl::glIsSampler)},
        {"glBindBufferBaseEXT", Entry(&gl::glBindBufferBase)},
        {"glGenBuffers", Entry(&gl::glGenBuffers)},
        {"glGenRenderbuffers", Entry(&gl::glGenRenderbuffers)},
        {"glGenRenderbuffersEXT", Entry(&gl::glGenRenderbuffersEXT)},
        {"glGenRenderbuffersOES", Entry(&gl::glGenRenderbuffers)},
        {"glBindRenderbuffer", Entry(&gl::glBindRenderbuffer)},
        {"glBindRenderbufferOES", Entry(&gl::glBindRenderbuffer)},
        {"glBindRenderbufferEXT", Entry(&gl::glBindRenderbufferEXT)},
        {"glDeleteRenderbuffers", Entry(&gl::glDeleteRenderbuffers)},
        {"glDeleteRenderbuffersOES", Entry(&gl::glDeleteRenderbuffers)},
        {"glDeleteRenderbuffersEXT", Entry(&gl::glDeleteRenderbuffersEXT)},
        {"glIsRenderbuffer", Entry(&gl::glIsRenderbuffer)},
        {"glIsRenderbufferOES", Entry(&gl::glIsRenderbuffer)},
        {"glIsRenderbufferEXT", Entry(&gl::glIsRenderbufferEXT)},
        {"glRenderbufferStorage", Entry(&gl::glRenderbufferStorage)},
        {"glRenderbufferStorageOES", Entry(&gl::glRenderbufferStorage)},
        {"glRenderbufferStorageEXT", Entry(&gl::glRenderbufferStorageEXT)},
        {"glRenderbufferStorageMultisample", Entry(&gl::glRenderbufferStorageMultisample)},
        {"glRenderbufferStorageMultisampleEXT", Entry(&gl::glRenderbufferStorageMultisampleEXT)},
        {"glGetRenderbufferParameteriv", Entry(&gl::glGetRenderbufferParameteriv)},
        {"glGetRenderbufferParameterivOES", Entry(&gl::glGetRenderbufferParameteriv)},
        {"glGenFramebuffers", Entry(&gl::glGenFramebuffers)},
        {"glGenFramebuffersOES", Entry(&gl::glGenFramebuffers)},
        {"glGenFramebuffersEXT", Entry(&gl::glGenFramebuffers)},
        {"glBindFramebuffer", Entry(&gl::glBindFramebuffer)},
        {"glBindFramebufferOES", Entry(&gl::glBindFramebuffer)},
        {"glBindFramebufferEXT", Entry(&gl::glBindFramebufferEXT)},
        {"glDeleteFramebuffers", Entry(&gl::glDeleteFramebuffers)},
        {"glDeleteFramebuffersOES", Entry(&gl::glDeleteFramebuffers)},
        {"glDeleteFramebuffersEXT", Entry(&gl::glDeleteFramebuffers)},
        {"glIsFramebuffer", Entry(&gl::glIsFramebuffer)},
        {"glIsFramebufferOES", Entry(&gl::glIsFramebuffer)},
        {"glIsFramebufferEXT", Entry(&gl::glIsFramebuffer)},
        {"glCheckFramebufferStatus", Entry(&gl::glCheckFramebufferStatus)},
        {"glCheckFramebufferStatusOES", Entry(&gl::glCheckFramebufferStatus)},
        {"glCheckFramebufferStatusEXT", Entry(&gl::glCheckFramebufferStatus)},
        {"glGenerateMipmap", Entry(&gl::glGenerateMipmap)},
        {"glGenerateMipmapEXT", Entry(&gl::glGenerateMipmap)},
        {"glGenerateMipmapOES", Entry(&gl::glGenerateMipmap)},
        {"glFramebufferTexture1D", Entry(&gl::glFramebufferTexture1D)},
        {"glFramebufferTexture1DEXT", Entry(&gl::glFramebufferTexture1D)},
        {"glFramebufferTexture2D", Entry(&gl::glFramebufferTexture2D)},
        {"glFramebufferTexture2DEXT", Entry(&gl::glFramebufferTexture2D)},
        {"glFramebufferTexture2DOES", Entry(&gl::glFramebufferTexture2D)},
        {"glFramebufferTexture3D", Entry(&gl::glFramebufferTexture3D)},
        {"glFramebufferTexture3DEXT", Entry(&gl::glFramebufferTexture3D)},
        {"glFramebufferTexture3DOES", Entry(&gl::glFramebufferTexture3D)},
        {"glFramebufferTextureLayer", Entry(&gl::glFramebufferTextureLayer)},
        {"glFramebufferTextureLayerEXT", Entry(&gl::glFramebufferTextureLayer)},
        {"glFramebufferTextureLayerARB", Entry(&gl::glFramebufferTextureLayer)},
        {"glFramebufferTexture", Entry(&gl::glFramebufferTexture)},
        {"glFramebufferTextureARB", Entry(&gl::glFramebufferTexture)},
        {"glFramebufferTextureEXT", Entry(&gl::glFramebufferTexture)},
        {"glFramebufferTextureFaceARB", Entry(&gl::glFramebufferTextureFaceARB)},
        {"glFramebufferTextureFaceEXT", Entry(&gl::glFramebufferTextureFaceARB)},
        {"glFramebufferRenderbuffer", Entry(&gl::glFramebufferRenderbuffer)},
        {"glFramebufferRenderbufferOES", Entry(&gl::glFramebufferRenderbuffer)},
        {"glFramebufferRenderbufferEXT", Entry(&gl::glFramebufferRenderbuffer)},
        {"glGetFramebufferAttachmentParameteriv",
         Entry(&gl::glGetFramebufferAttachmentParameteriv)},
        {"glGetFramebufferAttachmentParameterivOES",
         Entry(&gl::glGetFramebufferAttachmentParameteriv)},
        {"glGetFramebufferAttachmentParameterivEXT",
         Entry(&gl::glGetFramebufferAttachmentParameteriv)},
        {"glFramebufferParameteri", Entry(&gl::glFramebufferParameteri)},
        {"glGetFramebufferParameteriv", Entry(&gl::glGetFramebufferParameteriv)},
        {"glInvalidateFramebuffer", Entry(&gl::glInvalidateFramebuffer)},
        {"glInvalidateSubFramebuffer", Entry(&gl::glInvalidateSubFramebuffer)},
        {"glDiscardFramebufferEXT", Entry(&gl::glDiscardFramebufferEXT)},
        {"glBlitFramebuffer", Entry(&gl::glBlitFramebuffer)},
        {"glBlitFramebufferEXT", Entry(&gl::glBlitFramebuffer)},
        {"glClear", Entry(&gl::glClear)},
        {"glClearBufferiv", Entry(&gl::glClearBufferiv)},
        {"glClearBufferuiv", Entry(&gl::glClearBufferuiv)},
        {"glClearBufferfv", Entry(&gl::glClearBufferfv)},
        {"glClearBufferfi", Entry(&gl::glClearBufferfi)},
        {"glDispatchCompute", Entry(&gl::glDispatchCompute)},
        {"glDispatchComputeIndirect", Entry(&gl::glDispatchComputeIndirect)},
        {"glGetRenderbufferParameterivEXT", Entry(&gl::glGetRenderbufferParameteriv)},
        {"glGenBuffersARB", Entry(&gl::glGenBuffers)},
        {"glBindBuffer", Entry(&gl::glBindBuffer)},
        {"glBindBufferARB", Entry(&gl::glBindBuffer)},
        {"glDeleteBuffers", Entry(&gl::glDeleteBuffers)},
        {"glDeleteBuffersARB", Entry(&gl::glDeleteBuffers)},
#ifdef PELO7_HAVE_STATE_QUERIES
        {"glGetString", Entry(&gl::glGetString)},
        {"glGetStringi", Entry(&gl::glGetStringi)},
        {"glGetIntegerv", Entry(&gl::glGetIntegerv)},
        {"glGetDoublev", Entry(&gl::glGetDoublev)},
        {"glGetFloatv", Entry(&gl::glGetFloatv)},
        {"glGetBooleanv", Entry(&gl::glGetBooleanv)},
        {"glGetInteger64v", Entry(&gl::glGetInteger64v)},
        {"glGetInteger64vARB", Entry(&gl::glGetInteger64v)},
        {"glGetFixedv", Entry(&gl::glGetFixedv)},
        {"glGetFixedvOES", Entry(&gl::glGetFixedv)},
        {"glIsEnabled", Entry(&gl::glIsEnabled)},
        {"glIsEnabledi", Entry(&gl::glIsEnabledi)},
        {"glIsEnabledIndexedEXT", Entry(&gl::glIsEnabledi)},
        {"glGetGraphicsResetStatusARB", Entry(&gl::glGetGraphicsResetStatusARB)},
        {"glGetGraphicsResetStatusEXT", Entry(&gl::glGetGraphicsResetStatusARB)},
        {"glGetPointerv", Entry(&gl::glGetPointerv)},
        {"glGetIntegeri_v", Entry(&gl::glGetIntegeri_v)},
        {"glGetIntegerIndexedvEXT", Entry(&gl::glGetIntegeri_v)},
        {"glGetBooleani_v", Entry(&gl::glGetBooleani_v)},
        {"glGetBooleanIndexedvEXT", Entry(&gl::glGetBooleani_v)},
        {"glGetInteger64i_v", Entry(&gl::glGetInteger64i_v)},
        {"glGetClipPlane", Entry(&gl::glGetClipPlane)},
        {"glGetClipPlanef", Entry(&gl::glGetClipPlanef)},
        {"glGetClipPlanefOES", Entry(&gl::glGetClipPlanef)},
        {"glGetClipPlanex", Entry(&gl::glGetClipPlanex)},
        {"glGetClipPlanexOES", Entry(&gl::glGetClipPlanex)},
        {"glGetTexEnvfv", Entry(&gl::glGetTexEnvfv)},
        {"glGetTexEnviv", Entry(&gl::glGetTexEnviv)},
        {"glGetTexEnvxv", Entry(&gl::glGetTexEnvxv)},
        {"glGetTexEnvxvOES", Entry(&gl::glGetTexEnvxv)},
        {"glGetMaterialfv", Entry(&gl::glGetMaterialfv)},
        {"glGetMaterialiv", Entry(&gl::glGetMaterialiv)},
        {"glGetMaterialxv", Entry(&gl::glGetMaterialxv)},
        {"glGetMaterialxvOES", Entry(&gl::glGetMaterialxv)},
        {"glGetLightfv", Entry(&gl::glGetLightfv)},
        {"glGetLightiv", Entry(&gl::glGetLightiv)},
        {"glGetLightxv", Entry(&gl::glGetLightxv)},
        {"glGetLightxvOES", Entry(&gl::glGetLightxv)},
        {"glGetTexGendv", Entry(&gl::glGetTexGendv)},
        {"glGetTexGenfv", Entry(&gl::glGetTexGenfv)},
        {"glGetTexGenfvOES", Entry(&gl::glGetTexGenfv)},
        {"glGetTexGeniv", Entry(&gl::glGetTexGeniv)},
        {"glGetTexGenivOES", Entry(&gl::glGetTexGeniv)},
        {"glGetTexGenxvOES", Entry(&gl::glGetTexGenxvOES)},
        {"glGetMapdv", Entry(&gl::glGetMapdv)},
        {"glGetMapfv", Entry(&gl::glGetMapfv)},
        {"glGetMapiv", Entry(&gl::glGetMapiv)},
        {"glGetnMapdvARB", Entry(&gl::glGetnMapdvARB)},
        {"glGetnMapfvARB", Entry(&gl::glGetnMapfvARB)},
        {"glGetnMapivARB", Entry(&gl::glGetnMapivARB)},
        {"glGetMultisamplefv", Entry(&gl::glGetMultisamplefv)},
        {"glGetDoublei_v", Entry(&gl::glGetDoublei_v)},
        {"glGetFloati_v", Entry(&gl::glGetFloati_v)},
        {"glGetVertexAttribdv", Entry(&gl::glGetVertexAttribdv)},
        {"glGetVertexAttribdvARB", Entry(&gl::glGetVertexAttribdv)},
        {"glGetVertexAttribfv", Entry(&gl::glGetVertexAttribfv)},
        {"glGetVertexAttribfvARB", Entry(&gl::glGetVertexAttribfv)},
        {"glGetVertexAttribiv", Entry(&gl::glGetVertexAttribiv)},
        {"glGetVertexAttribivARB", Entry(&gl::glGetVertexAttribiv)},
        {"glGetVertexAttribIiv", Entry(&gl::glGetVertexAttribIiv)},
        {"glGetVertexAttribIivEXT", Entry(&gl::glGetVertexAttribIiv)},
        {"glGetVertexAttribIuiv", Entry(&gl::glGetVertexAttribIuiv)},
        {"glGetVertexAttribIuivEXT", Entry(&gl::glGetVertexAttribIuiv)},
        {"glGetVertexAttribLdv", Entry(&gl::glGetVertexAttribLdv)},
        {"glGetVertexAttribPointerv", Entry(&gl::glGetVertexAttribPointerv)},
        {"glGetVertexAttribPointervARB", Entry(&gl::glGetVertexAttribPointerv)},
        {"glGetBufferParameteriv", Entry(&gl::glGetBufferParameteriv)},
        {"glGetBufferParameterivARB", Entry(&gl::glGetBufferParameteriv)},
        {"glGetBufferParameteri64v", Entry(&gl::glGetBufferParameteri64v)},
        {"glGetProgramEnvParameterdvARB", Entry(&gl::glGetProgramEnvParameterdvARB)},
        {"glGetProgramEnvParameterfvARB", Entry(&gl::glGetProgramEnvParameterfvARB)},
        {"glGetProgramLocalParameterdvARB", Entry(&gl::glGetProgramLocalParameterdvARB)},
        {"glGetProgramLocalParameterfvARB", Entry(&gl::glGetProgramLocalParameterfvARB)},
        {"glGetProgramivARB", Entry(&gl::glGetProgramivARB)},
        {"glGetProgramStringARB", Entry(&gl::glGetProgramStringARB)},
        {"glProgramStringARB", Entry(&gl::glProgramStringARB)},
        {"glBindProgramARB", Entry(&gl::glBindProgramARB)},
        {"glGenProgramsARB", Entry(&gl::glGenProgramsARB)},
        {"glDeleteProgramsARB", Entry(&gl::glDeleteProgramsARB)},
        {"glIsProgramARB", Entry(&gl::glIsProgramARB)},
        {"glProgramEnvParameter4fARB", Entry(&gl::glProgramEnvParameter4fARB)},
        {"glProgramEnvParameter4fvARB", Entry(&gl::glProgramEnvParameter4fvARB)},
        {"glProgramEnvParameter4dARB", Entry(&gl::glProgramEnvParameter4dARB)},
        {"glProgramEnvParameter4dvARB", Entry(&gl::glProgramEnvParameter4dvARB)},
        {"glProgramEnvParameters4fvEXT", Entry(&gl::glProgramEnvParameters4fvEXT)},
        {"glProgramLocalParameter4fARB", Entry(&gl::glProgramLocalParameter4fARB)},
        {"glProgramLocalParameter4fvARB", Entry(&gl::glProgramLocalParameter4fvARB)},
        {"glProgramLocalParameter4dARB", Entry(&gl::glProgramLocalParameter4dARB)},
        {"glProgramLocalParameter4dvARB", Entry(&gl::glProgramLocalParameter4dvARB)},
        {"glProgramLocalParameters4fvEXT", Entry(&gl::glProgramLocalParameters4fvEXT)},
        {"glNamedProgramLocalParameter4fvEXT", Entry(&gl::glNamedProgramLocalParameter4fvEXT)},
        {"glNamedProgramLocalParameters4fvEXT", Entry(&gl::glNamedProgramLocalParameters4fvEXT)},
        {"glGetPolygonStipple", Entry(&gl::glGetPolygonStipple)},
        {"glGetnPolygonStippleARB", Entry(&gl::glGetnPolygonStippleARB)},
        {"glGetPixelMapfv", Entry(&gl::glGetPixelMapfv)},
        {"glGetPixelMapuiv", Entry(&gl::glGetPixelMapuiv)},
        {"glGetPixelMapusv", Entry(&gl::glGetPixelMapusv)},
        {"glGetnPixelMapfvARB", Entry(&gl::glGetnPixelMapfvARB)},
        {"glGetnPixelMapuivARB", Entry(&gl::glGetnPixelMapuivARB)},
        {"glGetnPixelMapusvARB", Entry(&gl::glGetnPixelMapusvARB)},
        {"glGetInternalformativ", Entry(&gl::glGetInternalformativ)},
        {"glGetInternalformati64v", Entry(&gl::glGetInternalformati64v)},
        {"glGetTexParameterfv", Entry(&gl::glGetTexParameterfv)},
        {"glGetTexParameteriv", Entry(&gl::glGetTexParameteriv)},
        {"glGetTexParameterIiv", Entry(&gl::glGetTexParameterIiv)},
        {"glGetTexParameterIivEXT", Entry(&gl::glGetTexParameterIiv)},
        {"glGetTexParameterIuiv", Entry(&gl::glGetTexParameterIuiv)},
        {"glGetTexParameterIuivEXT", Entry(&gl::glGetTexParameterIuiv)},
        {"glGetTexParameterxv", Entry(&gl::glGetTexParameterxv)},
        {"glGetTexParameterxvOES", Entry(&gl::glGetTexParameterxv)},
        {"glGetSamplerParameterfv", Entry(&gl::glGetSamplerParameterfv)},
        {"glGetSamplerParameteriv", Entry(&gl::glGetSamplerParameteriv)},
        {"glGetSamplerParameterIiv", Entry(&gl::glGetSamplerParameterIiv)},
        {"glGetSamplerParameterIuiv", Entry(&gl::glGetSamplerParameterIuiv)},
        {"glGetTexLevelParameterfv", Entry(&gl::glGetTexLevelParameterfv)},
        {"glGetTexLevelParameteriv", Entry(&gl::glGetTexLevelParameteriv)},
        {"glGetColorTableParameterfvEXT", Entry(&gl::glGetColorTableParameterfvEXT)},
        {"glGetColorTableParameterivEXT", Entry(&gl::glGetColorTableParameterivEXT)},
#endif
    };
    *count = std::size(kEntries);
    return kEntries;
}

// Rows of (name, value) sorted by name once, the first of equal names first,
// for lookups by name in tables kept in another order: building a record
// looks up every slot's name.
template <typename Value>
class NameIndex {
  public:
    template <typename Fill>
    explicit NameIndex(Fill fill) {
        fill(rows);
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.first < b.first; });
    }
    // The value of the first row named name; null when none is.
    const Value* Find(std::string_view name) const {
        const auto it =
            std::lower_bound(rows.begin(), rows.end(), name,
                             [](const Row& row, std::string_view n) { return row.first < n; });
        return it != rows.end() && it->first == name ? &it->second : nullptr;
    }

  private:
    using Row = std::pair<std::string_view, Value>;
    std::vector<Row> rows;
};

DispatchEntry KnownEntry(const char* name) {
    if (DispatchEntry entry = FindVertexInputEntry(name)) return entry;
    if (DispatchEntry entry = FindProgramEntryPoint(name)) return entry;
    if (DispatchEntry entry = FindDisplayListEntryPoint(name)) return entry;
    if (DispatchEntry entry = FindRenderModeEntryPoint(name)) return entry;
    if (DispatchEntry entry = FindRasterPositionEntryPoint(name)) return entry;
    static const NameIndex<DispatchEntry> kKnown([](auto& rows) {
        size_t count = 0;
        const struct KnownEntry* entries = KnownEntries(&count);
        for (size_t i = 0; i < count; ++i) rows.emplace_back(entries[i].name, entries[i].entry);
    });
    if (const DispatchEntry* entry = kKnown.Find(name)) return *entry;
    return FindStateEntryPoint(name);
}

// The entries the OpenGL ES tables hold in place of the desktop ones.
DispatchEntry EsEntry(const char* name) {
    if (std::strcmp(name, "glGetError") == 0) return Entry(&gl::EsGetError);
    return nullptr;
}

// A record holding each known entry in the slots the given tables offer and
// the no-op entry everywhere else.
DispatchRecord BuildRecord(uint32_t tables) {
    DispatchRecord record;
    record.header = kClassicSlotCount;
    record.trailer = nullptr;
    const DispatchEntry noop = Entry(&NoopEntry);
    for (int slot = 1; slot <= kDispatchSlotCount; ++slot) {
        const GLSlotInfo& info = kSlots[slot - 1];
        DispatchEntry entry = nullptr;
        if ((info.tables & tables) != 0) {
            if ((tables & kInDesktop) == 0) entry = EsEntry(info.name);
            if (entry == nullptr) entry = KnownEntry(info.name);
        }
        record.slots[slot - 1] = entry != nullptr ? entry : noop;
    }
    return record;
}

DispatchRecord BuildDesktopRecord() {
    return BuildRecord(kInDesktop);
}

const DispatchRecord& ExecRecord() {
    static const DispatchRecord kRecord = BuildDesktopRecord();
    return kRecord;
}

// A list-mode record: the exec record with the list entries (compile or
// compile-and-execute) of the commands lists record in their slots. It
// starts from the exec record built once, not from a new build of it: each
// slot's entry is found by its name.
DispatchRecord BuildListModeRecord(DispatchEntry (*listEntry)(const char* name)) {
    DispatchRecord record = ExecRecord();
    for (int slot = 1; slot <= kDispatchSlotCount; ++slot) {
        const GLSlotInfo& info = kSlots[slot - 1];
        if ((info.tables & kInDesktop) == 0) continue;
        if (DispatchEntry entry = listEntry(info.name)) record.slots[slot - 1] = entry;
    }
    return record;
}

}  // namespace

const GLSlotInfo* GLSlots() {
    return kSlots;
}

int FindGLSlot(std::string_view name) {
    // Slots 1 to 336 are in classic order, the rest sorted by name. The
    // classic slots are found through their names sorted once (the first of
    // equal names first), as a lookup per slot of a table of every slot
    // would otherwise walk them all.
    static const NameIndex<int> kClassic([](auto& rows) {
        for (int slot = 1; slot <= kClassicSlotCount; ++slot)
            if (kSlots[slot - 1].name != nullptr) rows.emplace_back(kSlots[slot - 1].name, slot);
    });
    if (const int* slot = kClassic.Find(name)) return *slot;
    const GLSlotInfo* first = kSlots + kClassicSlotCount;
    // The named slots end at the first unnamed one, found once.
    static const GLSlotInfo* const last = std::find_if(
        first, std::end(kSlots), [](const GLSlotInfo& s) { return s.name == nullptr; });
    const GLSlotInfo* it = std::lower_bound(
        first, last, name, [](const GLSlotInfo& s, std::string_view n) { return s.name < n; });
    if (it != last && name == it->name) return static_cast<int>(it - kSlots) + 1;
    return 0;
}

const GLNameRow* DesktopNameTable() {
    return kDesktopNames.data();
}
const GLNameRow* Es1NameTable() {
    return kEs1Names.data();
}
const GLNameRow* Es2NameTable() {
    return kEs2Names.data();
}

size_t NameTableRowCount(const GLNameRow* table) {
    size_t count = 0;
    while (table[count].offset != 0) ++count;
    return count;
}

const DispatchRecord& ExecDispatchRecord() {
    return ExecRecord();
}

// The commands lists record hold their list entries; every other slot holds
// the exec entry.
const DispatchRecord& CompileDispatchRecord() {
    static const DispatchRecord kRecord = BuildListModeRecord(FindListCompileEntry);
    return kRecord;
}

const DispatchRecord& CompileExecDispatchRecord() {
    static const DispatchRecord kRecord = BuildListModeRecord(FindListCompileExecEntry);
    return kRecord;
}

const DispatchRecord& Es1DispatchRecord() {
    static const DispatchRecord kRecord = BuildRecord(kInEs1);
    return kRecord;
}

const DispatchRecord& Es2DispatchRecord() {
    static const DispatchRecord kRecord = BuildRecord(kInEs2);
    return kRecord;
}

namespace {

DispatchRecord& MutableNoopRecord() {
    static DispatchRecord record = BuildRecord(0);
    return record;
}

}  // namespace

const DispatchRecord& NoopDispatchRecord() {
    return MutableNoopRecord();
}

void InstallContextlessObjectDeletion() {
    static const int slot = FindGLSlot("glDeleteObjectARB");
    if (slot != 0) MutableNoopRecord().slots[slot - 1] = Entry(&DeleteObjectWithoutContext);
}

void InstallInvalidOperationStubs(DispatchRecord* execCopy) {
    const DispatchEntry stub = Entry(&InvalidOperationEntry);
    for (int slot = 1; slot <= kDispatchSlotCount; ++slot) {
        if (kSlots[slot - 1].tables & kCoreStub) execCopy->slots[slot - 1] = stub;
    }
}
