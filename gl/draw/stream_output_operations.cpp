#include "gl/draw/stream_output_operations.h"

#include "gl/core/gl_context.h"
#include "hw/stream_output_state.h"

namespace {

void HwDeclarationEntry(GLContext* context, uint32_t index, uint32_t buffer, uint32_t reg,
                        uint32_t mask, uint32_t stream, uint32_t hole, uint32_t registerOffset) {
    SetStreamOutputDeclarationEntry(context, index, buffer, reg, mask, stream, hole != 0,
                                    registerOffset != 0);
}

// The hardware stream-output state of the shadow.
constexpr StreamOutputOperations kHardware = {
    SetStreamOutputDeclarationHeader, HwDeclarationEntry,    MarkStreamOutputBufferDirty,
    EnableHwStreamOutput,             DisableHwStreamOutput, SetHwStreamOutputForQueries,
};
const StreamOutputOperations* g_operations = &kHardware;

}  // namespace

void InstallStreamOutputOperations(const StreamOutputOperations* operations) {
    g_operations = operations != nullptr ? operations : &kHardware;
}

const StreamOutputOperations& CurrentStreamOutputOperations() {
    return *g_operations;
}

void XfbSetDeclarationHeader(GLContext* context, const uint32_t perStream[4], uint32_t total,
                             uint32_t bufferCount, const uint32_t* pitches) {
    if (g_operations->setDeclarationHeader != nullptr) {
        g_operations->setDeclarationHeader(context, perStream, total, bufferCount, pitches);
    }
}

void XfbSetDeclarationEntry(GLContext* context, uint32_t index, uint32_t buffer, uint32_t reg,
                            uint32_t mask, uint32_t stream, uint32_t hole,
                            uint32_t registerOffset) {
    if (g_operations->setDeclarationEntry != nullptr) {
        g_operations->setDeclarationEntry(context, index, buffer, reg, mask, stream, hole,
                                          registerOffset);
    }
}

void XfbMarkStreamOutputBufferDirty(GLContext* context, uint32_t buffer) {
    if (g_operations->markBufferDirty != nullptr) g_operations->markBufferDirty(context, buffer);
}

void XfbEnableStreamOutput(GLContext* context) {
    if (g_operations->enable != nullptr) g_operations->enable(context);
}

void XfbDisableStreamOutput(GLContext* context) {
    if (g_operations->disable != nullptr) g_operations->disable(context);
}

void XfbSetProgramLayout(GLContext* context, bool fromStart) {
    if (g_operations == &kHardware) SetStreamOutputProgramLayout(context, fromStart);
}

void XfbStreamOutputForQueries(GLContext* context) {
    if (g_operations->setForQueries != nullptr) g_operations->setForQueries(context);
    context->streamOutputDeclarationStale = 1;
}
