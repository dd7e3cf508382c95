#include "compiler/backend/geometry_pass_join.h"

#include <cstring>

#include "compiler/ir/chunked_buffer.h"
#include "compiler/ir/ir_encoder.h"
#include "compiler/native/arch_register_map.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_writer.h"

namespace {

constexpr uint32_t kPrologueInstructions = 7;
constexpr uint32_t kInstructionBytes = 16;
// Every register operand of the prologue is written with this type.
constexpr uint32_t kOperandType = 2;
constexpr uint32_t kScratchRegister = 127;
constexpr uint32_t kTriangleAdjacencyKind = 4;

bool Append(ChunkedBuffer* into, const uint8_t* bytes, uint32_t size) {
    if (size == 0) return true;
    uint8_t* at = into->Reserve(size);
    if (at == nullptr) return false;
    std::memcpy(at, bytes, size);
    return true;
}

// The buffer's code; size 0 and a null result for an empty buffer.
const uint8_t* Code(ChunkedBuffer* buffer, uint32_t* size) {
    *size = buffer->TotalLength();
    return *size != 0 ? buffer->Flatten() : nullptr;
}

void BeginScalar(NativeInstructionWriter* w, uint32_t opcode) {
    w->ResetToNop();
    w->SetOpcode(opcode);
    w->SetExecutionSize(0);
    w->SetMaskControl(1);
}

}  // namespace

CompilerStatus JoinGeometryPasses(NativeCodeEmitter* emitter, const GeometryJoinShape& shape,
                                  ChunkedBuffer* second, ChunkedBuffer* first,
                                  ChunkedBuffer* into) {
    if (emitter == nullptr || second == nullptr || first == nullptr || into == nullptr ||
        emitter->RegionWriter() == nullptr || emitter->VectorWriter() == nullptr ||
        emitter->RegisterMap() == nullptr)
        return kStatusFailed;
    uint32_t secondSize = 0, firstSize = 0;
    const uint8_t* secondCode = Code(second, &secondSize);
    const uint8_t* firstCode = Code(first, &firstSize);
    if ((secondSize != 0 && secondCode == nullptr) || (firstSize != 0 && firstCode == nullptr))
        return kStatusOutOfMemory;

    const bool adjacency = shape.inputKind == kTriangleAdjacencyKind;
    const uint8_t width = ExecutionSizeCodeForWidth(shape.channels);
    const ArchRegisterMap* map = emitter->RegisterMap();
    const uint32_t accumulator = map->Encode(0x20, 0);
    NativeInstructionWriter* r = emitter->RegionWriter();
    NativeVectorInstructionWriter* v = emitter->VectorWriter();
    uint8_t prologue[kPrologueInstructions][kInstructionBytes];
    auto keep = [&](uint32_t i, const uint8_t* bytes) {
        std::memcpy(prologue[i], bytes, kInstructionBytes);
    };

    // The two payload words the pass is chosen from, side by side.
    BeginScalar(r, kOpAnd);
    r->SetDestinationRegister(kFileGeneral, kScratchRegister, 0, kOperandType);
    r->SetSourceRegister(0, kFileGeneral, 1, 0, kOperandType);
    EncodeSourceRegion(r, 0, 0, 1, 0);
    r->SetSourceImmediate(1, 1u, kOperandType);
    keep(0, r->instruction);
    BeginScalar(r, kOpAnd);
    r->SetDestinationRegister(kFileGeneral, kScratchRegister, 1, kOperandType);
    r->SetSourceRegister(0, kFileGeneral, 0, 5, kOperandType);
    EncodeSourceRegion(r, 0, 0, 1, 0);
    r->SetSourceImmediate(1, adjacency ? 12u : 5u, kOperandType);
    keep(1, r->instruction);
    // Combined into the accumulator and compared into flag 0.
    r->ResetToNop();
    r->SetOpcode(adjacency ? kOpOr : kOpAnd);
    r->SetExecutionSize(width);
    r->SetDestinationRegister(kFileArchitecture, accumulator, 0, kOperandType);
    for (uint32_t s = 0; s < 2; ++s) {
        r->SetSourceRegister(s, kFileGeneral, kScratchRegister, s, kOperandType);
        EncodeSourceRegion(r, s, 0, 1, 0);
    }
    keep(2, r->instruction);
    r->ResetToNop();
    r->SetOpcode(kOpCompare);
    r->SetExecutionSize(width);
    r->SetConditionOrFunction(2);
    if (shape.switchThreads) r->SetThreadControl(2);
    r->SetDestinationRegister(kFileArchitecture, map->Encode(0x00, 0), 0, kOperandType);
    r->SetSourceRegister(0, kFileArchitecture, accumulator, 0, kOperandType);
    EncodeSourceRegion(r, 0, 0, 1, 0);
    r->SetSourceImmediate(1, adjacency ? 13u : 1u, kOperandType);
    r->SetFlagRegister(0);
    keep(3, r->instruction);
    // if (flag 0): jump over the second-pass code to the first-pass code.
    v->ResetToNop();
    v->SetOpcode(kOpIf);
    v->SetExecutionSize(ExecutionSizeCodeForWidth(8));
    v->SetPredicate(2, 0);
    v->SetFlagRegister(0);
    v->SetJumpOffset(4);
    v->SetUpdateOffset(4);
    keep(4, v->instruction);
    const uint32_t instructionPointer = map->Encode(0xA0, 0);
    BeginScalar(r, kOpAdd);
    r->SetDestinationRegister(kFileArchitecture, instructionPointer, 0, kOperandType);
    r->SetSourceRegister(0, kFileArchitecture, instructionPointer, 0, kOperandType);
    EncodeSourceRegion(r, 0, 0, 1, 0);
    r->SetSourceImmediate(1, secondSize + 2 * kInstructionBytes, kOperandType);
    keep(5, r->instruction);
    v->ResetToNop();
    v->SetOpcode(kOpEndIf);
    v->SetJumpOffset(2);
    keep(6, v->instruction);

    if (!Append(into, &prologue[0][0], sizeof(prologue)) || !Append(into, secondCode, secondSize) ||
        !Append(into, firstCode, firstSize))
        return kStatusOutOfMemory;
    return kStatusOk;
}
