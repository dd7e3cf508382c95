// The compute translator's memory messages: atomics through images, shared
// memory and pointers, the buffer and pointer tests, the motion-estimation
// query, and the system values built by integer sequences.
#include "compiler/backend/back_end_compute_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_motion_estimation.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/integer_sequence_instruction.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

// The operand layer's moves without per-instruction control.
constexpr uint8_t kNoControl = 0;

using namespace compute_register_type;

void Src(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kIdentitySwizzle, o.registerCount != 0 ? o.registerCount : 1);
}
void Dst(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kFullWriteMask, o.registerCount != 0 ? o.registerCount : 1);
}

// The atomic operation of IL 436-445.
uint32_t AtomicOpcode(const ILInstruction* i) {
    static constexpr uint32_t kOpcodes[10] = {821, 831, 832, 825, 827, 824, 826, 828, 829, 830};
    const uint32_t op = i->Opcode();
    if (op == 436 && ILBit(i->GetSource(2), kILSrcNegate)) return 823;
    return op >= 436 && op <= 445 ? kOpcodes[op - 436] : 0;
}

}  // namespace

uint32_t DeclaredCount(const ILIndexSet* t) {
    return t != nullptr ? t->GetCount() : 0;
}

uint32_t FirstDeclared(const ILIndexSet* t) {
    for (uint32_t r = 0; t != nullptr && r <= t->highest; ++r)
        if (t->Contains(r)) return r;
    return 0;
}

// ---- System values of the integer sequences ----

CompilerStatus ComputeProgramTranslator::EmitSystemValue(IRInstructionStream* s, uint32_t opcode,
                                                         uint32_t reg, uint32_t component,
                                                         const SystemValueFill& fill) {
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* x = nullptr;
        if (opcode == 18 || opcode == 28) {
            x = MakeKind0(s, opcode, h, &status);
            if (x == nullptr) break;
        } else {
            Kind40Instruction* k = nullptr;
            status = CreateKind40Instruction(s->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                                             RegistersPerValue(), &k, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            x = k;
            x->channelGroup = HalfGroup(h);
        }
        Dst(x->Destination(0), InputLocation(reg, component, h));
        fill(x, h);
        status = AppendTo(s, x);
    }
    return status;
}

uint32_t ComputeProgramTranslator::LocalInvocationIdRegister(uint32_t component,
                                                             uint32_t half) const {
    const uint32_t row = PayloadRow(half);
    if (component > 2 || row > 1) return 0;
    return layout->Checked(layout->names.compute.localInvocationId[4 * component + 2 * row]);
}

CompilerStatus ComputeProgramTranslator::LoadLocalInvocationId(IRInstructionStream* s, uint32_t reg,
                                                               uint32_t component) {
    return EmitSystemValue(s, ClientMode() == 3 ? 810 : 18, reg, component,
                           [&](IRInstruction* x, uint32_t h) {
                               Src(x->Source(0), LocalInvocationIdRegister(component, h));
                           });
}

CompilerStatus ComputeProgramTranslator9::LoadLocalInvocationIndex(IRInstructionStream* s,
                                                                   uint32_t reg,
                                                                   uint32_t component) {
    return EmitSystemValue(
        s, ClientMode() == 3 ? 810 : 18, reg, component, [&](IRInstruction* x, uint32_t h) {
            const uint32_t row = PayloadRow(h);
            Src(x->Source(0),
                row > 1 ? 0 : layout->Checked(layout->names.compute.localInvocationIndex[2 * row]));
        });
}

CompilerStatus ComputeProgramTranslator9::LoadGlobalInvocationId(IRInstructionStream* s,
                                                                 uint32_t reg, uint32_t component) {
    static constexpr uint8_t kHeaderSub[4] = {1, 6, 7, 0};
    const ComputeStageProperties* stage = Stage();
    const uint32_t sizes[3] = {stage != nullptr ? stage->sizeX : 0,
                               stage != nullptr ? stage->sizeY : 0,
                               stage != nullptr ? stage->sizeZ : 0};
    const uint32_t size = component < 3 ? sizes[component] : 0;
    const bool mode3 = ClientMode() == 3;
    const bool local = stage != nullptr && (stage->localIdMasks[0] | stage->localIdMasks[1]) != 0;
    if (!local && !mode3) return kStatusFailed;
    const uint32_t header = layout->Checked(layout->names.headerRegister);
    const uint32_t data = layout->Checked(layout->names.compute.threadDataRegister);
    const uint8_t sub = kHeaderSub[component & 3];
    return EmitSystemValue(s, mode3 ? 870 : 868, reg, component, [&](IRInstruction* x, uint32_t h) {
        Src(x->Source(0), header);
        x->Source(0).subRegister = sub;
        const uint32_t localRegister = LocalInvocationIdRegister(component, h);
        if (!mode3) {
            // Work-group id x size + local id.
            Src(x->Source(1), localRegister);
            SetImmediate(x->Source(2), size);
            return;
        }
        if (local) {
            SetImmediate(x->Source(1), size);
        } else {
            Src(x->Source(1), data);
            x->Source(1).subRegister = static_cast<uint8_t>(component + 3);
        }
        Src(x->Source(2), localRegister);
        Src(x->Source(3), data);
        x->Source(3).subRegister = static_cast<uint8_t>(component);
    });
}

// ---- Atomics ----

CompilerStatus ComputeProgramTranslator9::TranslateAtomic(const ILInstruction* i,
                                                          IRInstructionStream* s) {
    const uint32_t opcode = AtomicOpcode(i);
    const ILOperand resource = i->GetSource(0);
    const ILOperand address = i->GetSource(1);
    const bool pointer = ILOperandType(address) == kPointer;
    bool immediate = false;
    uint32_t index = 0;
    if (!pointer) {
        switch (ILOperandType(resource)) {
            case kImage: {
                ILResourceTable* images = ImageTable();
                if (DeclaredCount(images) == 1) {
                    immediate = true;
                    index = emitter != nullptr ? emitter->AddLayoutBaseB(FirstDeclared(images))
                                               : FirstDeclared(images);
                }
                break;
            }
            case kShared:
                immediate = true;
                index = emitter != nullptr ? emitter->GetLayoutValueF() : 0;
                break;
            default:
                return kStatusFailed;
        }
    }
    CompilerStatus status = kStatusOk;
    if (!pointer) {
        status = simd->LoadSourceComponent(&kNoControl, i, 1, 0, s);
        if (StatusSucceeded(status)) status = simd->LoadSourceComponent(&kNoControl, i, 1, 1, s);
    }
    if (StatusSucceeded(status)) status = simd->LoadSourceComponent(&kNoControl, i, 2, 0, s);
    if (StatusSucceeded(status) && opcode == 832)
        status = simd->LoadSourceComponent(&kNoControl, i, 3, 0, s);
    const uint32_t p = ILOperandIndex(address);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        Kind42Instruction* k = nullptr;
        status = CreateKind42Instruction(s->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                                         RegistersPerValue(), 1, 0, platform,
                                         ILOperandType(resource), 1, &k);
        if (!StatusSucceeded(status)) return status & ~1u;
        IRInstruction* x = k;
        x->channelGroup = HalfGroup(h);
        if (x->sourceCount > 3) {
            Src(x->Source(0), layout->Checked(layout->names.headerRegister));
            if (pointer) {
                Src(x->Source(1), PointerHigh(p, h));
                Src(x->Source(2), PointerLow(p, h));
            } else {
                if (immediate)
                    SetImmediate(x->Source(1), index);
                else
                    Src(x->Source(1), Argument(1, 1, h));
                Src(x->Source(2), Argument(1, 0, h));
            }
            Src(x->Source(3), Argument(2, 0, h));
            if (opcode == 832 && x->sourceCount > 4) Src(x->Source(4), Argument(3, 0, h));
        }
        if (x->destinationCount != 0) Dst(x->Destination(0), Result(0, 0, h));
        status = AppendTo(s, x);
    }
    if (!StatusSucceeded(status)) return status;
    return StoreWritten(i, s, false);
}

// ---- Buffer and pointer tests ----

CompilerStatus ComputeProgramTranslator9::TranslateOpcode363(const ILInstruction* i,
                                                             IRInstructionStream* s) {
    const ILOperand resource = i->GetSource(1);
    const uint32_t type = ILOperandType(resource);
    const uint32_t condition = ILTokenCompareKind(i->Token());
    bool known = false;
    uint32_t index = 0;
    switch (type) {
        case kTexture:
        case kImage: {
            // With one image or texture declared in all the index is known;
            // with none declared the dynamic path is taken.
            const uint32_t images = DeclaredCount(ImageTable());
            const uint32_t textures = DeclaredCount(TextureTable());
            if (images + textures == 1) {
                known = true;
                const uint32_t first = FirstDeclared(images == 1 ? ImageTable() : TextureTable());
                if (emitter == nullptr)
                    index = first;
                else
                    index = images == 1 ? emitter->AddLayoutBaseB(first)
                                        : emitter->AddLayoutBaseG(first);
            }
            break;
        }
        case kConstantBuffer: {
            ILIndexSet* buffers = program != nullptr ? program->GetRegisterType6Table() : nullptr;
            if (buffers != nullptr && buffers->GetCount() == 1) {
                known = true;
                index = emitter != nullptr ? emitter->AddLayoutBaseA(FirstDeclared(buffers))
                                           : FirstDeclared(buffers);
            }
            break;
        }
        case kShared:
        case kPrivate: {
            // A shared or private pointer is null when its high part is all
            // ones.
            SimdEmitContext c;
            c.Begin(layout, simd, s, i);
            SimdValue pointerValue, flag, result;
            pointerValue.InitVec4(&c);
            simd->BindSourceValue(0, &pointerValue, false, &kNoControl);
            flag.InitScalarSingle(&c);
            result.InitVec4(&c);
            simd->BindDestinationValue(0, &result, nullptr, false, &kNoControl);
            SimdOperand x, ones, f, fs, d;
            x.InitSource(&pointerValue, ReplicatedSelect(0));
            ones.InitImmediate(0xFFFFFFFFu);
            f.InitDest(&flag);
            fs.InitSource(&flag);
            d.InitDest(&result);
            d.maskOrSwizzle = static_cast<uint8_t>(ILOperandWriteMask(i->GetDestination(0)));
            SimdCompareRecord record;
            record.condition = condition;
            EmitSimdCompare(simd, 324, &f, &record, &x, &ones);
            EmitSimdUnaryOp(simd, 300, &d, nullptr, &fs);
            simd->PlaceMissingComponents(&result, &kNoControl);
            result.ReleaseSlot();
            flag.ReleaseSlot();
            pointerValue.ReleaseSlot();
            c.End();
            return c.status;
        }
        default:
            return kStatusFailed;
    }
    CompilerStatus status = kStatusOk;
    if (!known) status = simd->LoadSourceComponent(&kNoControl, i, 0, 1, s);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        Kind42Instruction* k = nullptr;
        status = CreateKind42Instruction(s->arena, 818, static_cast<uint8_t>(dispatchWidth),
                                         RegistersPerValue(), 0, 0, platform, type, 15, &k);
        if (!StatusSucceeded(status)) return status & ~1u;
        IRInstruction* x = k;
        x->channelGroup = HalfGroup(h);
        if (x->sourceCount > 1) {
            Src(x->Source(0), layout->Checked(layout->names.headerRegister));
            if (known)
                SetImmediate(x->Source(1), index);
            else
                Src(x->Source(1), Argument(0, 1, h));
        }
        if (x->destinationCount != 0) Dst(x->Destination(0), Result(0, 0, h));
        status = AppendTo(s, x);
    }
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* x = MakeKind17(s, condition, h, &status);
        if (x == nullptr) break;
        Src(x->Source(0), Result(0, 0, h));
        SetImmediate(x->Source(1), 0);
        if (x->destinationCount != 0) Dst(x->Destination(0), Result(0, 0, h));
        if (x->extraDestinationCount != 0) Dst(x->ExtraDestination(0), FlagA(h));
        status = AppendTo(s, x);
    }
    if (!StatusSucceeded(status)) return status;
    return StoreWritten(i, s, false);
}

CompilerStatus ComputeProgramTranslator9::TranslateOpcode364(const ILInstruction* i,
                                                             IRInstructionStream* s) {
    const uint32_t type = ILOperandType(i->GetSource(0));
    const bool resource = type == kTexture || type == kConstantBuffer || type == kImage;
    const bool memory = type == kShared || type == kPrivate;
    if (!resource && !memory) return kStatusOk;
    return EmitOpcode364(i, s, resource, true);
}

CompilerStatus ComputeProgramTranslator9::EmitOpcode364(const ILInstruction* i,
                                                        IRInstructionStream* s, bool resource,
                                                        bool sized) {
    SimdEmitContext c;
    c.Begin(layout, simd, s, i);
    SimdValue result;
    result.InitVec4(&c);
    simd->BindDestinationValue(0, &result, nullptr, false, &kNoControl);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(i->GetDestination(0)));
    SimdOperand d, value;
    d.InitDest(&result);
    if (resource && sized) {
        // A resource reads as (0, table size, 0, table size).
        d.maskOrSwizzle = mask & 0xA;
        value.InitImmediate(emitter != nullptr ? emitter->GetLayoutTableSize() : 0);
        EmitSimdUnaryOp(simd, 250, &d, nullptr, &value);
        d.maskOrSwizzle = mask & 0x5;
        value.InitImmediate(0);
    } else {
        d.maskOrSwizzle = mask;
        value.InitImmediate(resource ? 0 : 0xFFFFFFFFu);
    }
    EmitSimdUnaryOp(simd, 301, &d, nullptr, &value);
    simd->PlaceMissingComponents(&result, &kNoControl);
    result.ReleaseSlot();
    c.End();
    return c.status;
}

// ---- Motion estimation ----

CompilerStatus ComputeProgramTranslator9::EmitOpcode892Message(const uint32_t parameters[3],
                                                               SimdOperand operands[3]) {
    SimdEmitContext* c = simd->GetCurrentEmitContext();
    if (c == nullptr) return kStatusFailed;
    MaterializeIfUnassigned(simd, &operands[0]);
    const uint32_t a = layout->Checked(layout->names.compute.messageRegisterA);
    const uint32_t b = layout->Checked(layout->names.compute.messageRegisterB);
    if (c->Ok()) {
        Kind40Instruction* k = nullptr;
        c->SetStatus(CreateKind40Instruction(c->stream->arena, 871, c->GetExecWidth(),
                                             c->GetRegisterCount(), &k, platform));
        if (c->Ok() && k != nullptr) {
            IRInstruction* x = k;
            x->flags |= 0x20;
            Dst(x->Destination(0), a);
            if (x->extraDestinationCount != 0) Dst(x->ExtraDestination(0), b);
            for (uint32_t s = 0; s < 4 && s < x->sourceCount; ++s)
                x->SetSourceFromILImmediate(s, operands[0], false, s);
            c->SetStatus(AppendTo(c->stream, x));
        }
    }
    if (c->Ok()) {
        IRInstruction* x = nullptr;
        c->SetStatus(CreateKind43Instruction(c->stream->arena, 892, c->GetExecWidth(),
                                             c->GetRegisterCount(), &x, platform));
        if (c->Ok() && x != nullptr) {
            x->flags |= 0x20;
            Dst(x->Destination(0), a);
            if (x->sourceCount > 4) {
                Src(x->Source(0), a);
                x->SetSourceFromILImmediate(1, operands[1], false, 0);
                x->SetSourceFromILImmediate(2, operands[1], false, 1);
                x->SetSourceFromILImmediate(3, operands[2], false, 0);
                x->SetSourceFromILImmediate(4, operands[2], false, 1);
            }
            auto* m = static_cast<Kind43Instruction*>(x);
            m->SetValueA(parameters[0]);
            m->SetValueB(parameters[1]);
            m->SetValueC(parameters[2]);
            c->SetStatus(AppendTo(c->stream, x));
        }
    }
    return c->status;
}
