// The family-9 compute translator's declaration answers and the family-10
// synchronisation.
#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint32_t kRegisterTypeTexture = 5;
constexpr uint32_t kRegisterTypeImage = 19;
constexpr uint32_t kRegisterTypeShared = 20;
constexpr uint32_t kNoEntryWord = 0x7FFFFFFF;
// The operand layer's loads without per-instruction control.
constexpr uint8_t kNoControl = 0;

}  // namespace

uint32_t ComputeProgramTranslator9::GetResourceDeclarationWord(uint32_t r, uint32_t type,
                                                               uint32_t what) {
    ILResourceTable* table = type == kRegisterTypeImage     ? ImageTable()
                             : type == kRegisterTypeShared  ? SharedTable()
                             : type == kRegisterTypeTexture ? TextureTable()
                                                            : nullptr;
    if (table == nullptr || !table->Contains(r)) return 0;
    if (what == 1) return table->GetEntryWord1(r);
    if (what == 2) return table->GetEntryWord3(r);
    if (what == 3) return table->GetEntryKind(r);
    return 0;
}

uint32_t ComputeProgramTranslator9::GetTextureEntryWord1(uint32_t r, uint32_t type) {
    if (type != kRegisterTypeTexture && type != kRegisterTypeImage && type != kRegisterTypeShared)
        return kNoEntryWord;
    return GetResourceDeclarationWord(r, type, 1);
}

uint32_t ComputeProgramTranslator9::GetComputeTableAEntryField2(uint32_t r) {
    return GetResourceDeclarationWord(r, kRegisterTypeShared, 2);
}

// IL 360: the fence header, then IR 75 that fences the data cache for image
// and group-storage access and waits at the barrier when the group spans
// more than one thread. IL 361 is not translated.
CompilerStatus ComputeProgramTranslator10::TranslateBarrier(const ILInstruction* i,
                                                            IRInstructionStream* s) {
    const uint32_t field = (i->Token() >> 17) & 0xF;
    const bool execution = (field & 1) != 0 && field <= 11;
    bool multiThreadGroup = false;
    uint32_t threads = 0;
    if (execution && !CountGroupThreads(&threads, &multiThreadGroup)) return kStatusFailed;
    if (i->Opcode() == 361) return kStatusFailed;
    CompilerStatus status = simd != nullptr ? simd->BuildMessageHeader(i, s, 0) : kStatusFailed;
    if (!StatusSucceeded(status)) return status & ~1u;
    Kind6Instruction* fence = nullptr;
    status = CreateKind6Instruction(s->arena, kIROpcodeBarrierFence, 8, RegistersPerValue(), 0,
                                    &fence, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    fence->channelGroup = 0;
    if (fence->sourceCount != 0)
        SetRegisterOperand(fence->Source(0),
                           layout->Checked(layout->names.messageHeaderRegisters[0]));
    ILResourceTable* images = ImageTable();
    if (images != nullptr && images->GetCount() != 0 && field >= 4 && field <= 11)
        fence->SetDataCacheFence(1);
    ILResourceTable* shared = SharedTable();
    if (shared != nullptr && shared->GetCount() != 0 &&
        (field == 6 || field == 7 || field == 10 || field == 11))
        fence->SetDataCacheFence(1);
    if (execution && (multiThreadGroup || threads > 1)) fence->SetBarrier(1);
    return AppendTo(s, fence);
}

// ---- Resource loads and stores ----

namespace {

using namespace compute_register_type;

// Element size code of IL 368/370/372 and 374/376/378; 0 for the odd
// opcodes, which family 9 does not translate.
uint32_t ResourceSizeCode(uint32_t opcode, uint32_t first) {
    static constexpr uint32_t kSizes[3] = {1, 2, 4};
    const uint32_t k = opcode - first;
    return k < 6 && k % 2 == 0 ? kSizes[k / 2] : 0;
}

void Src(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kIdentitySwizzle, o.registerCount != 0 ? o.registerCount : 1);
}
void Dst(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kFullWriteMask, o.registerCount != 0 ? o.registerCount : 1);
}

}  // namespace

bool ComputeProgramTranslator9::ResourceSurface(uint32_t type, bool store, bool* immediate,
                                                uint32_t* index) {
    *immediate = false;
    *index = 0;
    switch (type) {
        case kShared:
            *immediate = true;
            *index = emitter != nullptr ? emitter->GetLayoutValueF() : 0;
            return true;
        case kPrivate:
            *immediate = true;
            *index = emitter != nullptr ? emitter->GetLayoutValueH() : 0;
            return true;
        case kImage:
        case kTexture: {
            if (store && type == kTexture) return false;
            const uint32_t images = DeclaredCount(ImageTable());
            const uint32_t known = store ? images : images + DeclaredCount(TextureTable());
            if (store ? known == 1 : known <= 1) {
                *immediate = true;
                if (type == kImage) {
                    const uint32_t first = FirstDeclared(ImageTable());
                    *index = emitter != nullptr ? emitter->AddLayoutBaseB(first) : first;
                } else {
                    const uint32_t first = FirstDeclared(TextureTable());
                    *index = emitter != nullptr ? emitter->AddLayoutBaseG(first) : first;
                }
            }
            return true;
        }
        case kConstantBuffer: {
            if (store) return false;
            ILIndexSet* buffers = program != nullptr ? program->GetRegisterType6Table() : nullptr;
            if (DeclaredCount(buffers) <= 1) {
                *immediate = true;
                const uint32_t first = FirstDeclared(buffers);
                *index = emitter != nullptr ? emitter->AddLayoutBaseA(first) : first;
            }
            return true;
        }
        default:
            return false;
    }
}

Kind42Instruction* ComputeProgramTranslator9::MakeSurfaceMessage(IRInstructionStream* s,
                                                                 uint32_t opcode, uint32_t half,
                                                                 uint32_t type, uint32_t size,
                                                                 uint32_t mask,
                                                                 CompilerStatus* status) {
    Kind42Instruction* k = nullptr;
    *status = CreateKind42Instruction(s->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                                      RegistersPerValue(), 1, 0, platform, type, mask, &k);
    if (!StatusSucceeded(*status)) {
        *status &= ~1u;
        return nullptr;
    }
    k->channelGroup = HalfGroup(half);
    k->SetWordB(size);
    if (k->sourceCount != 0) Src(k->Source(0), layout->Checked(layout->names.headerRegister));
    return k;
}

CompilerStatus ComputeProgramTranslator9::TranslateOpcodes368To373(const ILInstruction* i,
                                                                   IRInstructionStream* s) {
    const uint32_t size = ResourceSizeCode(i->Opcode(), 368);
    if (size == 0) return kStatusFailed;
    const ILOperand destination = i->GetDestination(0);
    if (ILOperandType(destination) == kPointer) return TranslateLocalStore(i, s, size);
    bool immediate = false;
    uint32_t surface = 0;
    if (!ResourceSurface(ILOperandType(destination), true, &immediate, &surface))
        return kStatusFailed;
    const uint32_t mask = ILOperandWriteMask(destination) & 0xF;
    // The written data components into their staging registers.
    CompilerStatus status = kStatusOk;
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
        if (((mask >> c) & 1) != 0) status = simd->LoadSourceComponent(&kNoControl, i, 1, c, s);
    if (!StatusSucceeded(status)) return status;
    return EmitResourceMessages(i, s, kIROpcodeSurfaceWriteMessage, ILOperandType(destination),
                                size, mask, immediate, surface, [&](IRInstruction* x, uint32_t h) {
                                    uint32_t next = 3;
                                    for (uint32_t c = 0; c < 4; ++c)
                                        if (((mask >> c) & 1) != 0 && next < x->sourceCount)
                                            Src(x->Source(next++), Argument(1, c, h));
                                });
}

CompilerStatus ComputeProgramTranslator9::EmitResourceMessages(
    const ILInstruction* i, IRInstructionStream* s, uint32_t opcode, uint32_t type, uint32_t size,
    uint32_t mask, bool immediate, uint32_t surface,
    const std::function<void(IRInstruction*, uint32_t)>& fill) {
    // The address's x, and its y when it names the surface.
    CompilerStatus status = simd->LoadSourceComponent(&kNoControl, i, 0, 0, s);
    if (StatusSucceeded(status) && !immediate)
        status = simd->LoadSourceComponent(&kNoControl, i, 0, 1, s);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        Kind42Instruction* k = MakeSurfaceMessage(s, opcode, h, type, size, mask, &status);
        if (k == nullptr) break;
        IRInstruction* x = k;
        if (x->sourceCount > 2) {
            if (immediate)
                SetImmediate(x->Source(1), surface);
            else
                Src(x->Source(1), Argument(0, 1, h));
            Src(x->Source(2), Argument(0, 0, h));
        }
        fill(x, h);
        status = AppendTo(s, x);
    }
    return status;
}

CompilerStatus ComputeProgramTranslator9::TranslateOpcodes374To379(const ILInstruction* i,
                                                                   IRInstructionStream* s) {
    const uint32_t size = ResourceSizeCode(i->Opcode(), 374);
    if (size == 0) return kStatusFailed;
    if (ILOperandType(i->GetSource(0)) == kPointer) return TranslateLocalLoad(i, s, size);
    const uint32_t type = ILOperandType(i->GetSource(1));
    bool immediate = false;
    uint32_t surface = 0;
    if (!ResourceSurface(type, false, &immediate, &surface)) return kStatusFailed;
    const CompilerStatus status =
        EmitResourceMessages(i, s, kIROpcodeSurfaceReadMessage, type, size, 0xF, immediate, surface,
                             [&](IRInstruction* x, uint32_t h) {
                                 for (uint32_t c = 0; c < 4 && c < x->destinationCount; ++c)
                                     Dst(x->Destination(c), Result(0, c, h));
                             });
    if (!StatusSucceeded(status)) return status;
    // The loaded components by source 1's swizzle into the written ones.
    return StoreWritten(i, s, true, 1);
}

CompilerStatus ComputeProgramTranslator9::TranslateLocalStore(const ILInstruction* i,
                                                              IRInstructionStream* s,
                                                              uint32_t size) {
    const ILOperand destination = i->GetDestination(0);
    const ILOperand source = i->GetSource(0);
    const uint32_t l = ILOperandIndex(destination);
    const uint32_t mask = ILOperandWriteMask(destination) & 0xF;
    CompilerStatus status = kStatusOk;
    if (ILOperandType(source) != kPointer) {
        for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
            if (((mask >> c) & 1) != 0) status = simd->LoadSourceComponent(&kNoControl, i, 0, c, s);
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            Kind42Instruction* k = MakeSurfaceMessage(s, kIROpcodeSurfaceWriteMessage, h, kPointer,
                                                      size, mask, &status);
            if (k == nullptr) break;
            IRInstruction* x = k;
            if (x->sourceCount > 2) {
                Src(x->Source(1), PointerHigh(l, h));
                Src(x->Source(2), PointerLow(l, h));
            }
            uint32_t next = 3;
            for (uint32_t c = 0; c < 4; ++c)
                if (((mask >> c) & 1) != 0 && next < x->sourceCount)
                    Src(x->Source(next++), Argument(0, c, h));
            status = AppendTo(s, x);
        }
        return status;
    }
    // Local to local: the two words of the source pointer at the
    // destination's address and 4 bytes after it.
    const uint32_t from = ILOperandIndex(source);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h)
        status = EmitLocalWordPair(s, kIROpcodeSurfaceWriteMessage, h, kPointer, size, l,
                                   Argument(2, 0, h), [&](IRInstruction* x, uint32_t w) {
                                       if (x->sourceCount > 3)
                                           Src(x->Source(3),
                                               w == 0 ? PointerLow(from, h) : PointerHigh(from, h));
                                   });
    return status;
}

CompilerStatus ComputeProgramTranslator9::EmitLocalWordPair(
    IRInstructionStream* s, uint32_t opcode, uint32_t half, uint32_t type, uint32_t size,
    uint32_t pointer, uint32_t staging, const std::function<void(IRInstruction*, uint32_t)>& fill) {
    CompilerStatus status = kStatusOk;
    for (uint32_t w = 0; w < 2 && StatusSucceeded(status); ++w) {
        if (w == 1) {
            IRInstruction* add = MakeKind16(s, 344, half, &status);
            if (add == nullptr) break;
            Dst(add->Destination(0), staging);
            Src(add->Source(0), PointerLow(pointer, half));
            SetImmediate(add->Source(1), 4);
            status = AppendTo(s, add);
            if (!StatusSucceeded(status)) break;
        }
        Kind42Instruction* k = MakeSurfaceMessage(s, opcode, half, type, size, 1, &status);
        if (k == nullptr) break;
        IRInstruction* x = k;
        if (x->sourceCount > 2) {
            Src(x->Source(1), PointerHigh(pointer, half));
            Src(x->Source(2), w == 0 ? PointerLow(pointer, half) : staging);
        }
        fill(x, w);
        status = AppendTo(s, x);
    }
    return status;
}

CompilerStatus ComputeProgramTranslator9::TranslateLocalLoad(const ILInstruction* i,
                                                             IRInstructionStream* s,
                                                             uint32_t size) {
    const ILOperand destination = i->GetDestination(0);
    const uint32_t r = ILOperandIndex(i->GetSource(0));
    const uint32_t type = ILOperandType(i->GetSource(1));
    CompilerStatus status = kStatusOk;
    if (ILOperandType(destination) != kPointer) {
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            Kind42Instruction* k =
                MakeSurfaceMessage(s, kIROpcodeSurfaceReadMessage, h, type, size, 0xF, &status);
            if (k == nullptr) break;
            IRInstruction* x = k;
            if (x->sourceCount > 2) {
                Src(x->Source(1), PointerHigh(r, h));
                Src(x->Source(2), PointerLow(r, h));
            }
            for (uint32_t c = 0; c < 4 && c < x->destinationCount; ++c)
                Dst(x->Destination(c), Result(0, c, h));
            status = AppendTo(s, x);
        }
        if (!StatusSucceeded(status)) return status;
        return StoreWritten(i, s, true, 1);
    }
    // Local to local: the two words at the source's address and 4 bytes
    // after it become the destination pointer's low and high words.
    const uint32_t to = ILOperandIndex(destination);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        status = EmitLocalWordPair(s, kIROpcodeSurfaceReadMessage, h, type, size, r,
                                   Argument(1, 0, h), [&](IRInstruction* x, uint32_t w) {
                                       if (x->destinationCount != 0)
                                           Dst(x->Destination(0), Result(w, 0, h));
                                   });
        for (uint32_t w = 0; w < 2 && StatusSucceeded(status); ++w) {
            IRInstruction* move = MakeKind0(s, 18, h, &status);
            if (move == nullptr) break;
            Dst(move->Destination(0), w == 0 ? PointerLow(to, h) : PointerHigh(to, h));
            Src(move->Source(0), Result(w, 0, h));
            status = AppendTo(s, move);
        }
    }
    return status;
}

bool ComputeProgramTranslator9::IsDynamicSurface(uint32_t s) const {
    if (s <= FirstStageFirstSurface(program)) return false;
    const uint32_t shared = emitter != nullptr ? emitter->GetLayoutValueF() : 0;
    const uint32_t priv = emitter != nullptr ? emitter->GetLayoutValueH() : 0;
    if (DeclaredCount(SharedTable()) != 0 && s == shared) return false;
    return DeclaredCount(PrivateTable()) == 0 || s != priv;
}
