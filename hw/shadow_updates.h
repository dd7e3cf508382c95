// Hardware state updaters: they translate the GL state of the context into
// the command images of the state shadow and set dirty bits, only on a
// change where the comparison is part of the updater. They never write into
// a batch.
#pragma once

struct GLContext;

// Hardware codes of the context's codes.
int HwCompareCode(int function);
int HwStencilOpCode(int operation);
int HwBlendFactorCode(int factor);
int HwLogicOpCode(int operation);

void UpdateHwAlphaTestState(GLContext* context);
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
