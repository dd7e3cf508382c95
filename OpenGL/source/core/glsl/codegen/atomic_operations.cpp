// Atomic counter and atomic memory built-ins: one instruction with the
// returned value and the memory operand as its two destinations.
#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"
#include "OpenGL/source/core/glsl/codegen/operation_opcode_tables.h"
#include "OpenGL/source/core/glsl/codegen/pending_instruction.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"

int32_t ShaderCodeGenerator::EmitAtomicCounterOperation(int32_t code, CodegenValue* result,
                                                        CodegenValue* counter) {
    if (result == nullptr || counter == nullptr) return 5;
    // Every counter of one key uses the register of the first one met.
    CodegenValue shared = *counter;
    const auto found = atomicCounterRegisters_.find(counter->atomicCounterKey);
    if (found != atomicCounterRegisters_.end())
        shared.registerId = static_cast<uint32_t>(found->second);
    else
        atomicCounterRegisters_.emplace(counter->atomicCounterKey,
                                        static_cast<int32_t>(counter->registerId));
    PendingInstruction p;
    if (int32_t s = resources_->MakeSourceOperand(shared, &p.destinationDescs[1])) return s;
    if (int32_t s = resources_->TranslateRegister(result->registerId, &p.destinationDescs[0]))
        return s;
    uint32_t data = 0;
    switch (code) {
        case 281:
            p.opcode = 324;
            data = 1;
            break;
        case 282:
            p.opcode = 325;
            break;
        case 283:
            p.opcode = 324;
            break;
        default:
            return 5;
    }
    // Byte address: 4 x element + the counter's offset in its buffer.
    RegisterDescriptor shape;
    shape.componentType = kCodegenInt;
    ExpansionTemporary address;
    const bool x[4] = {true, false, false, false};
    if (int32_t s = address.Declare(resources_, shape, x, 1)) return s;
    for (int32_t& s : address.source.selectors) s = 0;
    CodegenValue element = shared.elementIndex != nullptr
                               ? *shared.elementIndex
                               : CodegenValue::Immediate(kCodegenInt, 0, 1);
    shared.elementIndex = nullptr;
    CodegenValue four = CodegenValue::Immediate(kCodegenUnsigned, 4, 1);
    CodegenValue offset = CodegenValue::Immediate(
        kCodegenUnsigned, static_cast<uint32_t>(counter->offsetTriple[0]), 1);
    if (int32_t s = EmitTernaryOperation(67, &address.destination, &four, &element, &offset))
        return s;
    p.destinations.Set(0, *result);
    p.destinations.Set(1, shared);
    p.sources.Set(0, address.source);
    p.sourceDescs.Set(0, address.desc);
    uint32_t sources = 1;
    if (p.opcode == 324) {
        p.sources.Set(1, CodegenValue::Immediate(kCodegenUnsigned, data));
        if (int32_t s = resources_->MakeSourceOperand(p.sources[1], &p.sourceDescs[1])) return s;
        sources = 2;
    }
    return EmitPendingInstructions(&p, sources, 2);
}

int32_t ShaderCodeGenerator::EmitAtomicMemoryOperation(int32_t code, CodegenValue* result,
                                                       CodegenValueList* arguments) {
    const int32_t opcode = OperationOpcode(code);
    if (opcode < 324 || opcode > 334) return 5;
    const uint32_t count = opcode == 330 ? 3 : 2;
    if (result == nullptr || arguments == nullptr || arguments->size() < count) return 5;
    PendingInstruction p;
    p.opcode = opcode;
    if (int32_t s = resources_->TranslateRegister(result->registerId, &p.destinationDescs[0]))
        return s;
    p.destinations.Set(0, *result);
    p.destinations.Set(1, (*arguments)[0]);
    for (uint32_t d = 0; d < 2; ++d)
        for (uint32_t c = 0; c < 4; ++c) p.destinations[d].enables[c] = c == 0;
    if (int32_t s = resources_->MakeSourceOperand((*arguments)[0], &p.destinationDescs[1]))
        return s;
    // Source 0 stands for the address; the emission puts the memory
    // operand's element index there.
    p.sources.Set(0, CodegenValue::Immediate(kCodegenUnsigned, 0));
    if (int32_t s = resources_->MakeSourceOperand(p.sources[0], &p.sourceDescs[0])) return s;
    for (uint32_t i = 1; i < count; ++i) {
        p.sources.Set(i, (*arguments)[i]);
        for (int32_t& s : p.sources[i].selectors) s = (*arguments)[i].selectors[0];
        if (int32_t s = resources_->MakeSourceOperand(p.sources[i], &p.sourceDescs[i])) return s;
    }
    return EmitPendingInstructions(&p, count, 2);
}
