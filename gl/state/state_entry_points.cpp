#include "gl/state/state_entry_points.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "gl/pixel/pixel_state_entry_points.h"
#include "gl/state/attrib_stack.h"
#include "gl/state/color_tables.h"
#include "gl/state/draw_buffer_state.h"
#include "gl/state/enables.h"
#include "gl/state/evaluators.h"
#include "gl/state/fragment_state.h"
#include "gl/state/lights.h"
#include "gl/state/matrix_entry_points.h"
#include "gl/state/raster_state.h"
#include "gl/state/rectangles.h"
#include "gl/state/texture_env.h"
#include "gl/state/texture_parameters.h"
#include "gl/state/viewports.h"

namespace {

using Entry = void (*)();

struct NamedEntry {
    const char* name;
    Entry entry;
};

template <typename Fn>
constexpr Entry E(Fn* function) {
    return reinterpret_cast<Entry>(function);
}

const NamedEntry kEntries[] = {
    // Fragment operations.
    {"glAlphaFunc", E(&gl::glAlphaFunc)},
    {"glAlphaFuncx", E(&gl::glAlphaFuncx)},
    {"glAlphaFuncxOES", E(&gl::glAlphaFuncx)},
    {"glBlendFunc", E(&gl::glBlendFunc)},
    {"glBlendFunci", E(&gl::glBlendFunci)},
    {"glBlendFunciARB", E(&gl::glBlendFunci)},
    {"glBlendFuncSeparate", E(&gl::glBlendFuncSeparate)},
    {"glBlendFuncSeparateEXT", E(&gl::glBlendFuncSeparate)},
    {"glBlendFuncSeparateOES", E(&gl::glBlendFuncSeparate)},
    {"glBlendFuncSeparatei", E(&gl::glBlendFuncSeparatei)},
    {"glBlendFuncSeparateiARB", E(&gl::glBlendFuncSeparatei)},
    {"glBlendEquation", E(&gl::glBlendEquation)},
    {"glBlendEquationEXT", E(&gl::glBlendEquation)},
    {"glBlendEquationOES", E(&gl::glBlendEquation)},
    {"glBlendEquationi", E(&gl::glBlendEquationi)},
    {"glBlendEquationiARB", E(&gl::glBlendEquationi)},
    {"glBlendEquationSeparate", E(&gl::glBlendEquationSeparate)},
    {"glBlendEquationSeparateEXT", E(&gl::glBlendEquationSeparate)},
    {"glBlendEquationSeparateOES", E(&gl::glBlendEquationSeparate)},
    {"glBlendEquationSeparatei", E(&gl::glBlendEquationSeparatei)},
    {"glBlendEquationSeparateiARB", E(&gl::glBlendEquationSeparatei)},
    {"glBlendColor", E(&gl::glBlendColor)},
    {"glBlendColorEXT", E(&gl::glBlendColor)},
    {"glLogicOp", E(&gl::glLogicOp)},
    {"glColorMask", E(&gl::glColorMask)},
    {"glColorMaski", E(&gl::glColorMaski)},
    {"glColorMaskIndexedEXT", E(&gl::glColorMaski)},
    {"glIndexMask", E(&gl::glIndexMask)},
    {"glDepthFunc", E(&gl::glDepthFunc)},
    {"glDepthMask", E(&gl::glDepthMask)},
    {"glStencilFunc", E(&gl::glStencilFunc)},
    {"glStencilOp", E(&gl::glStencilOp)},
    {"glStencilMask", E(&gl::glStencilMask)},
    {"glStencilFuncSeparate", E(&gl::glStencilFuncSeparate)},
    {"glStencilOpSeparate", E(&gl::glStencilOpSeparate)},
    {"glStencilMaskSeparate", E(&gl::glStencilMaskSeparate)},
    {"glStencilFuncSeparateATI", E(&gl::glStencilFuncSeparateATI)},
    {"glStencilOpSeparateATI", E(&gl::glStencilOpSeparateATI)},
    {"glActiveStencilFaceEXT", E(&gl::glActiveStencilFaceEXT)},
    {"glClampColor", E(&gl::glClampColor)},
    {"glClampColorARB", E(&gl::glClampColor)},
    {"glClearColor", E(&gl::glClearColor)},
    {"glClearColorx", E(&gl::glClearColorx)},
    {"glClearColorxOES", E(&gl::glClearColorx)},
    {"glClearColorIiEXT", E(&gl::glClearColorIiEXT)},
    {"glClearColorIuiEXT", E(&gl::glClearColorIuiEXT)},
    {"glClearDepth", E(&gl::glClearDepth)},
    {"glClearDepthf", E(&gl::glClearDepthf)},
    {"glClearDepthfOES", E(&gl::glClearDepthf)},
    {"glClearDepthx", E(&gl::glClearDepthx)},
    {"glClearDepthxOES", E(&gl::glClearDepthx)},
    {"glClearAccum", E(&gl::glClearAccum)},
    {"glClearIndex", E(&gl::glClearIndex)},
    {"glClearStencil", E(&gl::glClearStencil)},
    // Matrices.
    {"glMatrixMode", E(&gl::glMatrixMode)},
    {"glLoadIdentity", E(&gl::glLoadIdentity)},
    {"glLoadMatrixf", E(&gl::glLoadMatrixf)},
    {"glLoadMatrixd", E(&gl::glLoadMatrixd)},
    {"glLoadMatrixx", E(&gl::glLoadMatrixx)},
    {"glLoadMatrixxOES", E(&gl::glLoadMatrixx)},
    {"glLoadTransposeMatrixf", E(&gl::glLoadTransposeMatrixf)},
    {"glLoadTransposeMatrixfARB", E(&gl::glLoadTransposeMatrixf)},
    {"glLoadTransposeMatrixd", E(&gl::glLoadTransposeMatrixd)},
    {"glLoadTransposeMatrixdARB", E(&gl::glLoadTransposeMatrixd)},
    {"glMultMatrixf", E(&gl::glMultMatrixf)},
    {"glMultMatrixd", E(&gl::glMultMatrixd)},
    {"glMultMatrixx", E(&gl::glMultMatrixx)},
    {"glMultMatrixxOES", E(&gl::glMultMatrixx)},
    {"glMultTransposeMatrixf", E(&gl::glMultTransposeMatrixf)},
    {"glMultTransposeMatrixfARB", E(&gl::glMultTransposeMatrixf)},
    {"glMultTransposeMatrixd", E(&gl::glMultTransposeMatrixd)},
    {"glMultTransposeMatrixdARB", E(&gl::glMultTransposeMatrixd)},
    {"glRotatef", E(&gl::glRotatef)},
    {"glRotated", E(&gl::glRotated)},
    {"glRotatex", E(&gl::glRotatex)},
    {"glRotatexOES", E(&gl::glRotatex)},
    {"glScalef", E(&gl::glScalef)},
    {"glScaled", E(&gl::glScaled)},
    {"glScalex", E(&gl::glScalex)},
    {"glScalexOES", E(&gl::glScalex)},
    {"glTranslatef", E(&gl::glTranslatef)},
    {"glTranslated", E(&gl::glTranslated)},
    {"glTranslatex", E(&gl::glTranslatex)},
    {"glTranslatexOES", E(&gl::glTranslatex)},
    {"glFrustum", E(&gl::glFrustum)},
    {"glFrustumf", E(&gl::glFrustumf)},
    {"glFrustumfOES", E(&gl::glFrustumf)},
    {"glFrustumx", E(&gl::glFrustumx)},
    {"glFrustumxOES", E(&gl::glFrustumx)},
    {"glOrtho", E(&gl::glOrtho)},
    {"glOrthof", E(&gl::glOrthof)},
    {"glOrthofOES", E(&gl::glOrthof)},
    {"glOrthox", E(&gl::glOrthox)},
    {"glOrthoxOES", E(&gl::glOrthox)},
    {"glPushMatrix", E(&gl::glPushMatrix)},
    {"glPopMatrix", E(&gl::glPopMatrix)},
    // Rasterisation.
    {"glPointSize", E(&gl::glPointSize)},
    {"glPointSizex", E(&gl::glPointSizex)},
    {"glPointSizexOES", E(&gl::glPointSizex)},
    {"glLineWidth", E(&gl::glLineWidth)},
    {"glLineWidthx", E(&gl::glLineWidthx)},
    {"glLineWidthxOES", E(&gl::glLineWidthx)},
    {"glLineStipple", E(&gl::glLineStipple)},
    {"glPolygonMode", E(&gl::glPolygonMode)},
    {"glPolygonOffset", E(&gl::glPolygonOffset)},
    {"glPolygonOffsetx", E(&gl::glPolygonOffsetx)},
    {"glPolygonOffsetxOES", E(&gl::glPolygonOffsetx)},
    {"glPolygonStipple", E(&gl::glPolygonStipple)},
    {"glShadeModel", E(&gl::glShadeModel)},
    {"glCullFace", E(&gl::glCullFace)},
    {"glFrontFace", E(&gl::glFrontFace)},
    {"glHint", E(&gl::glHint)},
    {"glSampleCoverage", E(&gl::glSampleCoverage)},
    {"glSampleCoverageARB", E(&gl::glSampleCoverage)},
    {"glSampleCoveragex", E(&gl::glSampleCoveragex)},
    {"glSampleCoveragexOES", E(&gl::glSampleCoveragex)},
    {"glMinSampleShading", E(&gl::glMinSampleShading)},
    {"glMinSampleShadingARB", E(&gl::glMinSampleShading)},
    {"glSampleMaski", E(&gl::glSampleMaski)},
    {"glPointParameterfv", E(&gl::glPointParameterfv)},
    {"glPointParameterfvARB", E(&gl::glPointParameterfv)},
    {"glPointParameteriv", E(&gl::glPointParameteriv)},
    {"glPointParameterivARB", E(&gl::glPointParameteriv)},
    {"glPointParameterxv", E(&gl::glPointParameterxv)},
    {"glPointParameterxvOES", E(&gl::glPointParameterxv)},
    {"glPointParameterf", E(&gl::glPointParameterf)},
    {"glPointParameterfARB", E(&gl::glPointParameterf)},
    {"glPointParameteri", E(&gl::glPointParameteri)},
    {"glPointParameteriARB", E(&gl::glPointParameteri)},
    {"glPointParameterx", E(&gl::glPointParameterx)},
    {"glPointParameterxOES", E(&gl::glPointParameterx)},
    {"glFogfv", E(&gl::glFogfv)},
    {"glFogiv", E(&gl::glFogiv)},
    {"glFogxv", E(&gl::glFogxv)},
    {"glFogxvOES", E(&gl::glFogxv)},
    {"glFogf", E(&gl::glFogf)},
    {"glFogi", E(&gl::glFogi)},
    {"glFogx", E(&gl::glFogx)},
    {"glFogxOES", E(&gl::glFogx)},
    // Draw and read buffers.
    {"glDrawBuffer", E(&gl::glDrawBuffer)},
    {"glDrawBuffers", E(&gl::glDrawBuffers)},
    {"glDrawBuffersARB", E(&gl::glDrawBuffers)},
    {"glReadBuffer", E(&gl::glReadBuffer)},
    // Attribute stack.
    {"glPushAttrib", E(&gl::glPushAttrib)},
    {"glPopAttrib", E(&gl::glPopAttrib)},
    {"glPushClientAttrib", E(&gl::glPushClientAttrib)},
    {"glPopClientAttrib", E(&gl::glPopClientAttrib)},
    // Enables.
    {"glEnable", E(&gl::glEnable)},
    {"glDisable", E(&gl::glDisable)},
    {"glEnablei", E(&gl::glEnablei)},
    {"glDisablei", E(&gl::glDisablei)},
    {"glEnableIndexedEXT", E(&gl::glEnablei)},
    {"glDisableIndexedEXT", E(&gl::glDisablei)},
    // Viewports, depth ranges, scissors and clip planes.
    {"glViewport", E(&gl::glViewport)},
    {"glViewportIndexedf", E(&gl::glViewportIndexedf)},
    {"glViewportIndexedfv", E(&gl::glViewportIndexedfv)},
    {"glViewportArrayv", E(&gl::glViewportArrayv)},
    {"glDepthRange", E(&gl::glDepthRange)},
    {"glDepthRangef", E(&gl::glDepthRangef)},
    {"glDepthRangefOES", E(&gl::glDepthRangef)},
    {"glDepthRangex", E(&gl::glDepthRangex)},
    {"glDepthRangexOES", E(&gl::glDepthRangex)},
    {"glDepthRangeIndexed", E(&gl::glDepthRangeIndexed)},
    {"glDepthRangeArrayv", E(&gl::glDepthRangeArrayv)},
    {"glScissor", E(&gl::glScissor)},
    {"glScissorIndexed", E(&gl::glScissorIndexed)},
    {"glScissorIndexedv", E(&gl::glScissorIndexedv)},
    {"glScissorArrayv", E(&gl::glScissorArrayv)},
    {"glClipPlane", E(&gl::glClipPlane)},
    {"glClipPlanef", E(&gl::glClipPlanef)},
    {"glClipPlanefOES", E(&gl::glClipPlanef)},
    {"glClipPlanex", E(&gl::glClipPlanex)},
    {"glClipPlanexOES", E(&gl::glClipPlanex)},
    {"glClipControlEXT", E(&gl::glClipControlEXT)},
    // Lights.
    {"glLightfv", E(&gl::glLightfv)},
    {"glLightiv", E(&gl::glLightiv)},
    {"glLightxv", E(&gl::glLightxv)},
    {"glLightxvOES", E(&gl::glLightxv)},
    {"glLightf", E(&gl::glLightf)},
    {"glLighti", E(&gl::glLighti)},
    {"glLightx", E(&gl::glLightx)},
    {"glLightxOES", E(&gl::glLightx)},
    {"glLightModelfv", E(&gl::glLightModelfv)},
    {"glLightModeliv", E(&gl::glLightModeliv)},
    {"glLightModelxv", E(&gl::glLightModelxv)},
    {"glLightModelxvOES", E(&gl::glLightModelxv)},
    {"glLightModelf", E(&gl::glLightModelf)},
    {"glLightModeli", E(&gl::glLightModeli)},
    {"glLightModelx", E(&gl::glLightModelx)},
    {"glLightModelxOES", E(&gl::glLightModelx)},
    {"glColorMaterial", E(&gl::glColorMaterial)},
    // Evaluators.
    {"glMap1f", E(&gl::glMap1f)},
    {"glMap1d", E(&gl::glMap1d)},
    {"glMap2f", E(&gl::glMap2f)},
    {"glMap2d", E(&gl::glMap2d)},
    {"glMapGrid1f", E(&gl::glMapGrid1f)},
    {"glMapGrid1d", E(&gl::glMapGrid1d)},
    {"glMapGrid2f", E(&gl::glMapGrid2f)},
    {"glMapGrid2d", E(&gl::glMapGrid2d)},
    // Texture units, environment and coordinate generation.
    {"glActiveTexture", E(&gl::glActiveTexture)},
    {"glActiveTextureARB", E(&gl::glActiveTexture)},
    {"glTexEnvfv", E(&gl::glTexEnvfv)},
    {"glTexEnvf", E(&gl::glTexEnvf)},
    {"glTexEnviv", E(&gl::glTexEnviv)},
    {"glTexEnvi", E(&gl::glTexEnvi)},
    {"glTexEnvxv", E(&gl::glTexEnvxv)},
    {"glTexEnvxvOES", E(&gl::glTexEnvxv)},
    {"glTexEnvx", E(&gl::glTexEnvx)},
    {"glTexEnvxOES", E(&gl::glTexEnvx)},
    {"glTexGenfv", E(&gl::glTexGenfv)},
    {"glTexGenfvOES", E(&gl::glTexGenfv)},
    {"glTexGendv", E(&gl::glTexGendv)},
    {"glTexGeniv", E(&gl::glTexGeniv)},
    {"glTexGenivOES", E(&gl::glTexGeniv)},
    {"glTexGenxvOES", E(&gl::glTexGenxv)},
    {"glTexGenf", E(&gl::glTexGenf)},
    {"glTexGenfOES", E(&gl::glTexGenf)},
    {"glTexGend", E(&gl::glTexGend)},
    {"glTexGeni", E(&gl::glTexGeni)},
    {"glTexGeniOES", E(&gl::glTexGeni)},
    {"glTexGenxOES", E(&gl::glTexGenx)},
    // Colour tables.
    {"glColorTableEXT", E(&gl::glColorTableEXT)},
    {"glColorSubTableEXT", E(&gl::glColorSubTableEXT)},
    {"glGetColorTableEXT", E(&gl::glGetColorTableEXT)},
    {"glGetnColorTableARB", E(&gl::glGetnColorTableARB)},
    // Rectangles.
    {"glRectd", E(&gl::glRectd)},
    {"glRectdv", E(&gl::glRectdv)},
    {"glRectf", E(&gl::glRectf)},
    {"glRectfv", E(&gl::glRectfv)},
    {"glRecti", E(&gl::glRecti)},
    {"glRectiv", E(&gl::glRectiv)},
    {"glRects", E(&gl::glRects)},
    {"glRectsv", E(&gl::glRectsv)},
    // Texture and sampler parameters.
    {"glTexParameterfv", E(&gl::glTexParameterfv)},
    {"glTexParameterf", E(&gl::glTexParameterf)},
    {"glTexParameteriv", E(&gl::glTexParameteriv)},
    {"glTexParameteri", E(&gl::glTexParameteri)},
    {"glTexParameterIiv", E(&gl::glTexParameterIiv)},
    {"glTexParameterIivEXT", E(&gl::glTexParameterIiv)},
    {"glTexParameterIuiv", E(&gl::glTexParameterIuiv)},
    {"glTexParameterIuivEXT", E(&gl::glTexParameterIuiv)},
    {"glTexParameterxv", E(&gl::glTexParameterxv)},
    {"glTexParameterxvOES", E(&gl::glTexParameterxv)},
    {"glTexParameterx", E(&gl::glTexParameterx)},
    {"glTexParameterxOES", E(&gl::glTexParameterx)},
    {"glTextureParameteriEXT", E(&gl::glTextureParameteriEXT)},
    {"glSamplerParameterfv", E(&gl::glSamplerParameterfv)},
    {"glSamplerParameterf", E(&gl::glSamplerParameterf)},
    {"glSamplerParameteriv", E(&gl::glSamplerParameteriv)},
    {"glSamplerParameteri", E(&gl::glSamplerParameteri)},
    {"glSamplerParameterIiv", E(&gl::glSamplerParameterIiv)},
    {"glSamplerParameterIuiv", E(&gl::glSamplerParameterIuiv)},
};

struct SortedEntries {
    NamedEntry rows[std::size(kEntries)];
    SortedEntries() {
        std::copy(std::begin(kEntries), std::end(kEntries), rows);
        std::sort(std::begin(rows), std::end(rows), [](const NamedEntry& a, const NamedEntry& b) {
            return std::strcmp(a.name, b.name) < 0;
        });
    }
};

}  // namespace

void (*FindStateEntryPoint(const char* name))() {
    static const SortedEntries sorted;
    const auto less = [](const NamedEntry& entry, const char* key) {
        return std::strcmp(entry.name, key) < 0;
    };
    const NamedEntry* end = std::end(sorted.rows);
    const NamedEntry* found = std::lower_bound(std::begin(sorted.rows), end, name, less);
    if (found == end || std::strcmp(found->name, name) != 0) return FindPixelStateEntryPoint(name);
    return found->entry;
}
