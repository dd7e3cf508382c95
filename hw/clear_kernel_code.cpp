#include "hw/clear_kernel_code.h"

#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_writer.h"

namespace {

// One instruction of a clear kernel: a move of a register region or an
// immediate into a register, or (send) the render-target write that ends the
// thread, with its message descriptor in `immediate`.
struct ClearInstruction {
    bool send;
    uint8_t sizeCode;
    bool noMask;
    uint8_t destination;
    uint8_t sourceFile;
    uint8_t source;
    uint8_t element;
    SourceRegion region;
    uint32_t immediate;
};

constexpr SourceRegion kScalar{0, 1, 0};
constexpr SourceRegion kRow{8, 8, 1};
constexpr uint32_t kRenderCache = 5;

// Colour, variant A: the clear colour's four dwords and the thread header's
// two registers form the header-carrying write.
constexpr ClearInstruction kColorA[] = {
    {false, 2, true, 126, kFileGeneral, 4, 3, {8, 2, 4}, 0},
    {false, 3, true, 125, kFileGeneral, 1, 0, kRow, 0},
    {false, 3, true, 124, kFileGeneral, 0, 0, kRow, 0},
    {true, 4, false, 0, kFileGeneral, 124, 0, {}, 0x860b1100},
};
// Colour, variant B: the replicated-data write of the clear colour alone.
constexpr ClearInstruction kColorB[] = {
    {false, 2, true, 126, kFileGeneral, 4, 3, {8, 2, 4}, 0},
    {true, 4, false, 0, kFileGeneral, 126, 0, {}, 0x82031100},
};
// Masked colour: each channel broadcast over 16 pixels, written with the
// write mask of the blend state.
constexpr ClearInstruction kMasked[] = {
    {false, 4, true, 120, kFileGeneral, 4, 3, kScalar, 0},
    {false, 4, true, 122, kFileGeneral, 4, 7, kScalar, 0},
    {false, 4, true, 124, kFileGeneral, 5, 3, kScalar, 0},
    {false, 4, true, 126, kFileGeneral, 5, 7, kScalar, 0},
    {true, 4, false, 0, kFileGeneral, 120, 0, {}, 0x90031000},
};
// Fast clear and resolve: a replicated write of all-ones data; the
// fragment-shader command selects what the render cache makes of it.
constexpr ClearInstruction kFast[] = {
    {false, 4, false, 124, kFileImmediate, 0, 0, {}, 0xffffffffu},
    {false, 3, true, 126, kFileGeneral, 124, 0, kRow, 0},
    {true, 4, false, 0, kFileGeneral, 126, 0, {}, 0x82031100},
};

void Encode(NativeInstructionWriter* w, const ClearInstruction& c) {
    if (c.send) {
        w->ResetToSend();
        w->SetOpcode(kOpSendConditional);
        w->SetExecutionSize(c.sizeCode);
        w->SetConditionOrFunction(kRenderCache);
        w->SetDestinationRegister(kFileArchitecture, 0, 0, kTypeUW);
        w->SetSourceRegister(0, kFileGeneral, c.source, 0, kTypeUW);
        w->SetSourceImmediate(1, c.immediate, kTypeUD);
        return;
    }
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(c.sizeCode);
    w->SetMaskControl(c.noMask ? 1 : 0);
    w->SetDestinationRegister(kFileGeneral, c.destination, 0, kTypeUD);
    if (c.sourceFile == kFileImmediate) {
        w->SetSourceImmediate(0, c.immediate, kTypeUD);
    } else {
        w->SetSourceRegister(0, kFileGeneral, c.source, c.element, kTypeUD);
        EncodeSourceRegion(w, 0, c.region.verticalStride, c.region.width,
                           c.region.horizontalStride);
    }
}

template <size_t N>
std::vector<uint8_t> EncodeAll(const ClearInstruction (&program)[N],
                               const PlatformRecord& platform) {
    NativeInstructionWriter* w = nullptr;
    if (!StatusSucceeded(CreateInstructionWriter(&w, platform))) return {};
    std::vector<uint8_t> code;
    code.reserve(N * kNativeInstructionSize);
    for (const ClearInstruction& c : program) {
        Encode(w, c);
        code.insert(code.end(), w->instruction, w->instruction + kNativeInstructionSize);
    }
    ReleaseInstructionWriterRef(&w);
    return code;
}

}  // namespace

bool ClearKernelTablesFit(const PlatformRecord& platform) {
    const int32_t family = platform.CoreFamily();
    return family == 9 || family == 10;
}

std::vector<uint8_t> EncodeClearKernel(int kernel, bool variantA, const PlatformRecord& platform) {
    switch (kernel) {
        case 0:
            return variantA ? EncodeAll(kColorA, platform) : EncodeAll(kColorB, platform);
        case 1:
            return EncodeAll(kMasked, platform);
        default:
            return EncodeAll(kFast, platform);
    }
}
