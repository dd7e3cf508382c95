// Hardware state updaters: they translate the GL state of the context into
// the command images of the state shadow and set dirty bits, only on a
// change where the comparison is part of the updater. They never write into
// a batch.
#pragma once

#include <cstdint>

struct GLContext;

// Hardware codes of the context's codes.
int HwCompareCode(int function);
int HwStencilOpCode(int operation);
int HwBlendFactorCode(int factor);
int HwLogicOpCode(int operation);

void UpdateHwAlphaTestState(GLContext* context);
void UpdateHwAlphaTestEnable(GLContext* context, bool enable);
void UpdateHwDepthClampState(GLContext* context);
void UpdateHwDepthModeState(GLContext* context);
void UpdateHwDepthTestState(GLContext* context);
void UpdateHwDepthStencilWriteState(GLContext* context);
void UpdateHwDepthRangeState(GLContext* context);
void UpdateHwDepthState(GLContext* context);
void UpdateHwStencilState(GLContext* context);
void UpdateHwBlendColor(GLContext* context);
void UpdateHwBlendState(GLContext* context);
void UpdateHwColorMaskState(GLContext* context);
void UpdateHwCullMode(GLContext* context);
void UpdateHwFrontFace(GLContext* context);
void UpdateHwCullState(GLContext* context);
void UpdateHwDitherEnable(GLContext* context);
void UpdateHwLogicOp(GLContext* context);
void UpdateHwLogicOpEnable(GLContext* context, bool enable);
void UpdateHwAlphaToCoverage(GLContext* context, bool enable);
void UpdateHwAlphaToOne(GLContext* context, bool enable);
// The fragment key's sample-shading bit from the GL_SAMPLE_SHADING enable,
// the minimum sample-shading fraction and the draw framebuffer's samples.
void UpdateHwSampleShading(GLContext* context);
// Loads the render-target map and count from the active draw-buffer table:
// each draw buffer's framebuffer slot, or the one multisample colour slot
// while a multisampled window-system configuration is drawn to.
void LoadHwRenderTargetMap(GLContext* context);
// Render-target state of the draw framebuffer: integer targets never blend;
// float, signed-normalised and 32-bit integer targets take no logic op.
void DisableHwBlendForIntegerTargets(GLContext* context);
void DisableHwLogicOpForUnsupportedTargets(GLContext* context);
void UpdateHwColorClampState(GLContext* context);
// Rendering off while vertices are captured for feedback or selection; the
// clip stage rejects everything while rasterisation is discarded.
void SetHwRenderingDisable(GLContext* context, bool on);
// Fixed-function fog: the fragment key's fog bits and the fragment
// auxiliary constants.
void UpdateHwFogColor(GLContext* context);
void UpdateHwFogMode(GLContext* context, int32_t mode);
// 1 when the fixed-function fog state applies (no program computes fog).
int UpdateHwFogEnable(GLContext* context);

// Rasterisation state: the flat or smooth attribute interpolation, the
// stipple enables of the windower, the line stipple pattern, the fill modes
// and the depth-offset factor and units of the setup stage.
void UpdateHwShadeModel(GLContext* context);
void UpdateHwLineStippleEnable(GLContext* context, bool on);
void UpdateHwPolygonStippleEnable(GLContext* context, bool on);
void UpdateHwLineStipple(GLContext* context);
void UpdateHwPolygonMode(GLContext* context);
void UpdateHwPolygonOffset(GLContext* context);
// Whether vertex colours are clamped: GL_CLAMP_VERTEX_COLOR GL_TRUE, or
// GL_FIXED_ONLY while the draw framebuffer has no floating-point target.
bool VertexColorsClamped(const GLContext* context);
// The same for fragment colours and GL_CLAMP_FRAGMENT_COLOR; the colour
// state queries (clear, blend, fog, texture environment and border colours,
// alpha reference) answer clamped values while it holds.
bool FragmentColorsClamped(const GLContext* context);
// Clamps the values to [0, 1] while fragment colours are clamped, in a
// compatibility context.
void ClampQueriedColor(const GLContext* context, float* values, int count);
// Writes that into the control byte of the last vertex-processing stage of
// the current pipeline configuration (no dirty bit: the stage's variant
// reads it).
void UpdateHwVertexColorClamp(GLContext* context);
