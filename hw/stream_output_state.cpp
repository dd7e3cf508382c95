#include "hw/stream_output_state.h"

#include "gl/core/gl_context.h"
#include "hw/bit_fields.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"

namespace {

constexpr uint64_t kBufferPacketDirty = 1u << 3;  // buffer packet i: bit 3 + i
// The entry's position register, counted from the entry's start (after
// the vertex header).
constexpr uint32_t kPositionRegister = 1;

struct Shadow {
    HwContext* hw;
    HwStateShadow* s;
    const HardwareFeatureRecord* f;
};

bool Get(GLContext* context, Shadow* out) {
    HwContext* hw = &context->device.hw;
    if (hw->shadow == nullptr) return false;
    *out = Shadow{hw, hw->shadow, &context->device.batch.features};
    return true;
}

// Entry e as written: one later on devices that lead with an entry of their
// own.
uint32_t EntryIndex(const Shadow& u, uint32_t e) {
    return u.f->leadingDeclaration != 0 ? e + 1 : e;
}

// One 16-bit declaration of stream s in entry e.
void WriteDeclaration(const Shadow& u, uint32_t e, uint32_t stream, uint32_t declaration) {
    const uint32_t at = EntryIndex(u, e);
    if (at >= kStreamOutputEntries || stream >= kStreamOutputStreams) return;
    uint32_t& word = u.s->streamOutputDeclarations[3 + 2 * at + stream / 2];
    word = WithBits(word, 16 * static_cast<int>(stream % 2), 16, declaration);
}

void SelectBuffer(const Shadow& u, uint32_t stream, uint32_t buffer) {
    u.s->streamOutputDeclarations[1] |= (1u << (buffer & 3)) << (4 * (stream & 3));
    u.s->streamOutputBuffers[buffer & 3][1] =
        WithBits(u.s->streamOutputBuffers[buffer & 3][1], 29, 2, buffer & 3);
}

void ClearEnablesAndSelects(const Shadow& u) {
    u.s->streamOutput[1] &= ~(0xFu << 8);
    u.s->streamOutputDeclarations[1] &= ~0xFFFFu;
    u.s->streamOutputFromEntryStart = 0;
    u.s->streamOutputFollowsClipDistances = 0;
    u.s->streamOutputRegisterShift = 0;
}

void WriteLength(const Shadow& u, uint32_t total) {
    if (u.f->fullDeclarationList != 0) return;
    u.s->streamOutputDeclarations[0] =
        WithBits(u.s->streamOutputDeclarations[0], 0, 9, 2 * total + 1);
}

uint32_t Declaration(uint32_t buffer, bool hole, uint32_t reg, uint32_t mask) {
    return ((buffer & 3) << 12) | (hole ? 1u << 11 : 0) | ((reg & 0x3F) << 4) | (mask & 0xF);
}

}  // namespace

void SetStreamOutputDeclarationHeader(GLContext* context, const uint32_t entries[4], uint32_t total,
                                      uint32_t bufferCount, const uint32_t* pitches) {
    Shadow u{};
    if (!Get(context, &u)) return;
    ClearEnablesAndSelects(u);
    const uint32_t leading = u.f->leadingDeclaration != 0 ? 1 : 0;
    uint32_t counts = 0;
    for (int s = 0; s < kStreamOutputStreams; ++s) {
        counts |= ((entries[s] + leading) & 0xFF) << (8 * s);
    }
    u.s->streamOutputDeclarations[2] = counts;
    WriteLength(u, total);
    for (uint32_t i = 0; i < bufferCount && i < kStreamOutputBuffers; ++i) {
        u.s->streamOutputBuffers[i][1] =
            WithBits(u.s->streamOutputBuffers[i][1], 0, 12, pitches[i]);
        u.hw->dirtyI |= kBufferPacketDirty << i;
        u.s->streamOutput[1] |= 1u << (8 + i);
    }
    u.hw->dirty |= kHwDirtyStreamOutput;
    u.hw->dirtyI |= kHwDirtyStreamOutputEnable | kHwDirtyStreamOutputDeclarations;
}

void SetStreamOutputDeclarationEntry(GLContext* context, uint32_t entry, uint32_t buffer,
                                     uint32_t reg, uint32_t mask, uint32_t stream, bool hole,
                                     bool registerOffset) {
    Shadow u{};
    if (!Get(context, &u)) return;
    WriteDeclaration(u, entry, stream,
                     Declaration(buffer, hole, registerOffset ? reg + 2 : reg, mask));
    SelectBuffer(u, stream, buffer);
}

void SetHwStreamOutputEnable(GLContext* context, uint32_t enable) {
    Shadow u{};
    if (!Get(context, &u)) return;
    u.s->streamOutput[1] = WithBits(u.s->streamOutput[1], 31, 1, enable & 1);
    u.hw->dirty |= kHwDirtyStreamOutput;
    u.hw->dirtyI |= kHwDirtyStreamOutputEnable;
}

void EnableHwStreamOutput(GLContext* context) {
    SetHwStreamOutputEnable(context, 1);
}

void DisableHwStreamOutput(GLContext* context) {
    SetHwStreamOutputEnable(context, 0);
}

void SetHwStreamOutputForQueries(GLContext* context) {
    Shadow u{};
    if (!Get(context, &u)) return;
    const uint32_t entries[4] = {1, 1, 1, 1};
    const uint32_t pitches[4] = {4, 4, 4, 4};
    SetStreamOutputDeclarationHeader(context, entries, 1, 4, pitches);
    u.s->streamOutput[1] &= ~(0xFu << 8);
    for (uint32_t s = 0; s < kStreamOutputStreams; ++s) {
        WriteDeclaration(u, 0, s, Declaration(s, false, 0, 1));
        SelectBuffer(u, s, s);
        u.hw->dirty |= kHwDirtyStreamOutput;
        u.hw->dirtyI |= kBufferPacketDirty << s;
    }
    context->streamOutputDeclarationStale = 1;
}

void SetFeedbackStreamOutputLayout(GLContext* context, uint32_t outputs) {
    Shadow u{};
    if (!Get(context, &u)) return;
    ClearEnablesAndSelects(u);
    const uint32_t leading = u.f->leadingDeclaration != 0 ? 1 : 0;
    u.s->streamOutputDeclarations[2] =
        WithBits(u.s->streamOutputDeclarations[2], 0, 8, outputs + leading);
    WriteLength(u, outputs);
    u.s->streamOutputBuffers[0][1] = WithBits(u.s->streamOutputBuffers[0][1], 0, 12, 16 * outputs);
    u.s->streamOutput[1] |= 1u << 8;
    u.hw->dirty |= kHwDirtyStreamOutput;
    u.hw->dirtyI |=
        kBufferPacketDirty | kHwDirtyStreamOutputEnable | kHwDirtyStreamOutputDeclarations;
}

void SetFeedbackStreamOutputEntry(GLContext* context, uint32_t entry, uint32_t output) {
    Shadow u{};
    if (!Get(context, &u)) return;
    // The stage that ends the pipeline writes the captured vertices.
    const StageKernel* kernel =
        u.hw->pipelineConfiguration == 0 ? u.hw->vertexKernel : LastPreRasterKernel(u.hw);
    const int32_t mapped =
        kernel != nullptr && output < 32 ? kernel->outputRegisters[output] : -1;
    // A kernel that keeps its position only in the entry's position slot (a
    // program's gl_Position) is read from the entry's start: the position
    // is register 1 there, and every output two registers further on. The
    // position is the first entry, which decides for the list.
    if (entry == 0) {
        const uint8_t fromStart = kernel != nullptr && output == kCaptureOutputPosition && mapped < 0;
        if (fromStart != u.s->streamOutputFromEntryStart) {
            u.s->streamOutputFromEntryStart = fromStart;
            u.hw->dirty |= kHwDirtyStreamOutput;
        }
    }
    uint32_t reg = 0;
    if (output - kCaptureOutputClipDistances < 2) {
        // The pair right after the header and position.
        reg = output - kCaptureOutputClipDistances;
        if (u.s->streamOutputFromEntryStart != 0) reg += 2;
    } else if (kernel != nullptr) {
        reg = mapped >= 0 ? static_cast<uint32_t>(mapped) : 0;
        if (kernel->twoRegisterHeader != 0) reg += 2;
        if (u.s->streamOutputFromEntryStart != 0) {
            reg = output == kCaptureOutputPosition && mapped < 0 ? kPositionRegister : reg + 2;
        }
    }
    WriteDeclaration(u, entry, 0, Declaration(0, false, reg, 0xF));
    SelectBuffer(u, 0, 0);
}

void SetStreamOutputProgramLayout(GLContext* context, bool fromStart) {
    Shadow u{};
    if (!Get(context, &u)) return;
    u.s->streamOutputFromEntryStart = fromStart ? 1 : 0;
    u.s->streamOutputFollowsClipDistances = 1;
    u.hw->dirty |= kHwDirtyStreamOutput;
}

void FollowClipDistances(GLContext* context, bool carried) {
    Shadow u{};
    if (!Get(context, &u) || u.s->streamOutputFollowsClipDistances == 0) return;
    const uint32_t want = carried ? 2 : 0, shift = u.s->streamOutputRegisterShift;
    if (want == shift) return;
    // Read from the entry's start, the header pair itself stays in place.
    const uint32_t first = u.s->streamOutputFromEntryStart != 0 ? 2 : 0;
    const uint32_t counts = u.s->streamOutputDeclarations[2];
    for (uint32_t stream = 0; stream < kStreamOutputStreams; ++stream) {
        const uint32_t entries = (counts >> (8 * stream)) & 0xFF;
        for (uint32_t e = 0; e < entries && e < kStreamOutputEntries; ++e) {
            uint32_t& word = u.s->streamOutputDeclarations[3 + 2 * e + stream / 2];
            const int at = 16 * static_cast<int>(stream % 2);
            const uint32_t declaration = (word >> at) & 0xFFFF;
            const uint32_t reg = (declaration >> 4) & 0x3F;
            if ((declaration & (1u << 11)) != 0 || (declaration & 0xF) == 0 || reg < first + shift)
                continue;
            word = WithBits(word, at + 4, 6, reg - shift + want);
        }
    }
    u.s->streamOutputRegisterShift = static_cast<uint8_t>(want);
    u.hw->dirty |= kHwDirtyStreamOutput;
    u.hw->dirtyI |= kHwDirtyStreamOutputDeclarations;
}

void MarkStreamOutputBufferDirty(GLContext* context, uint32_t buffer) {
    Shadow u{};
    if (!Get(context, &u) || buffer >= kStreamOutputBuffers) return;
    u.hw->dirty |= kHwDirtyStreamOutput;
    u.hw->dirtyI |= kBufferPacketDirty << buffer;
}

void MarkFeedbackStreamOutputBuffer(GLContext* context) {
    MarkStreamOutputBufferDirty(context, 0);
}
