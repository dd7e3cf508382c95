// What transform feedback asks of the hardware stream-output state: the
// declaration list header and entries, the buffer packets to re-emit, and
// the enable. The hardware layer's shadow updates are the set in use unless
// another set is installed.
#pragma once

#include <cstdint>

struct GLContext;

struct StreamOutputOperations {
    void (*setDeclarationHeader)(GLContext* context, const uint32_t perStream[4], uint32_t total,
                                 uint32_t bufferCount, const uint32_t* pitches);
    void (*setDeclarationEntry)(GLContext* context, uint32_t index, uint32_t buffer, uint32_t reg,
                                uint32_t mask, uint32_t stream, uint32_t hole,
                                uint32_t registerOffset);
    // Buffer packet i and the stream-output state must be sent again.
    void (*markBufferDirty)(GLContext* context, uint32_t buffer);
    void (*enable)(GLContext* context);
    void (*disable)(GLContext* context);
    // The default layout that lets primitive counting run without capture.
    void (*setForQueries)(GLContext* context);
};

// Null restores the hardware set.
void InstallStreamOutputOperations(const StreamOutputOperations* operations);
const StreamOutputOperations& CurrentStreamOutputOperations();

// The calls transform feedback makes; each does nothing while the operation
// is missing. ForQueries also marks the program's declarations stale.
void XfbSetDeclarationHeader(GLContext* context, const uint32_t perStream[4], uint32_t total,
                             uint32_t bufferCount, const uint32_t* pitches);
void XfbSetDeclarationEntry(GLContext* context, uint32_t index, uint32_t buffer, uint32_t reg,
                            uint32_t mask, uint32_t stream, uint32_t hole, uint32_t registerOffset);
void XfbMarkStreamOutputBufferDirty(GLContext* context, uint32_t buffer);
void XfbEnableStreamOutput(GLContext* context);
void XfbDisableStreamOutput(GLContext* context);
void XfbStreamOutputForQueries(GLContext* context);
// The declarations just written are the program's; they count from the
// vertex entry's start when `fromStart`.
void XfbSetProgramLayout(GLContext* context, bool fromStart);
