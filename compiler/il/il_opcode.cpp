#include "compiler/il/il_opcode.h"

namespace {
using namespace ILOpcodeBit;
}  // namespace

const ILOpcodeProperties kILOpcodeProperties[kILOpcodeCount] = {
#define IL_OPCODE(op, level, a, b, c, d, src, dst, type, bits, sampler, resource, src19) \
    {src, dst, type, sampler, resource, src19, static_cast<uint16_t>(bits)},
#include "compiler/il/il_opcode_table.inc"
#undef IL_OPCODE
};

const ILOpcodeInfo kILOpcodeInfo[kILOpcodeCount] = {
#define IL_OPCODE(op, level, a, b, c, d, src, dst, type, bits, sampler, resource, src19) \
    {op, level, a, b, c, d},
#include "compiler/il/il_opcode_table.inc"
#undef IL_OPCODE
};

const ILOpcodeInfo* GetILOpcodeInfo(uint32_t opcode) {
    return opcode < kILOpcodeCount ? &kILOpcodeInfo[opcode] : nullptr;
}

uint32_t ILOpcodeSourceDataTypeByPosition(uint32_t opcode, uint32_t source) {
    switch (opcode) {
        case 318:
        case 319:
        case 331:
        case 332:
            return source == 0 ? 3 : source == 1 ? 2 : 0;
        case 349:
        case 350:
            return source == 0 ? 3 : source <= 2 ? 2 : 0;
        case 454:
        case 455:
            return source == 0 ? 3 : source == 1 ? 1 : 0;
        default:
            return 0;
    }
}
