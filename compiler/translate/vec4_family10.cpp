// The family-10 Vec4 level: IL memory opcodes on images, texture buffers and
// counters become data-port messages (kinds 51 and 52) around the staging
// registers; the memory fence of IL 360 a kind-6 message.
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/data_port_instructions.h"
#include "compiler/native/sampler_message_instruction.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/translator_registers.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

constexpr uint32_t kImageRegister = 19;
constexpr uint32_t kMissingForm = 1039;
constexpr uint8_t kFullMask = 0xF;
constexpr uint8_t kSwizzleX = 0x00;

// IR opcodes of the image atomics, by IL opcode from the first of their
// range: entry kind 6, entry kind 7, class 1, class 2, class 3.
constexpr uint32_t kAtomicForms[9][5] = {
    {992, 993, 994, 995, 996}, {997, 998, 999, 1000, 1001}, {1002, 1003, 1004, 1005, 1006},
    {987, 988, 989, 990, 991}, {962, 963, 964, 965, 966},   {967, 968, 969, 970, 971},
    {972, 973, 974, 975, 976}, {977, 978, 979, 980, 981},   {982, 983, 984, 985, 986},
};
constexpr uint32_t kAtomicWithResultForms[11][5] = {
    {906, 907, 908, 909, 910}, {911, 1039, 1039, 1039, 1039}, {937, 938, 939, 940, 941},
    {942, 943, 944, 945, 946}, {947, 948, 949, 950, 951},     {932, 933, 934, 935, 936},
    {952, 953, 954, 955, 956}, {912, 913, 914, 915, 916},     {917, 918, 919, 920, 921},
    {922, 923, 924, 925, 926}, {927, 928, 929, 930, 931},
};
// IL 344-353: the layered atomics, class 3 only.
constexpr uint32_t kLayeredAtomicForms[10] = {941, 946, 951, 1039, 910, 916, 921, 926, 931, 936};

// The column of an entry kind (6 and 7 have their own) or of an image class.
uint32_t FormColumn(uint32_t entryKind, uint32_t imageClass) {
    if (entryKind == 6) return 0;
    if (entryKind == 7) return 1;
    return imageClass + 1;
}

bool DestinationRelative(ILOperand w) {
    return ILBit(w, kILDstRelative);
}

// Sets the message's surface index; false, with the message released, when
// the message cannot encode it (rather than bind surface 0).
template <typename Message>
bool KeepsSurface(Message* m, uint32_t surface) {
    m->SetSurfaceIndex(surface);
    if (m->surfaceIndex == surface) return true;
    IRInstruction* i = m;
    ReleaseInstructionReference(&i);
    return false;
}

}  // namespace

// ---- The owner's answers ----

uint32_t Vec4InstructionTranslator10::GetImageKind(uint32_t unit) {
    return owner != nullptr ? owner->GetImageKind(unit) : 0;
}

uint32_t Vec4InstructionTranslator10::GetImageEntryKind(uint32_t unit) {
    return owner != nullptr ? owner->GetImageEntryKind(unit) : 8;
}

// ---- Shared steps ----

Vec4InstructionTranslator10::ImageForm Vec4InstructionTranslator10::ClassifyImage(
    uint32_t imageKind) {
    ImageForm f;
    switch (imageKind) {
        case 1:
        case 2:
            f.imageClass = 1;
            f.coordinateMask = 1;
            break;
        case 3:
            f.adjust = HasOption(TranslatorOption::kImageMessageAdjust);
            f.imageClass = f.adjust ? 3 : 2;
            f.coordinateMask = 3;
            break;
        case 4:
            f.imageClass = 2;
            f.coordinateMask = 3;
            break;
        case 5:
        case 6:
            f.imageClass = 3;
            f.coordinateMask = 7;
            break;
        default:
            break;
    }
    return f;
}

uint8_t Vec4InstructionTranslator10::AdjustedSwizzle(uint8_t swizzle, bool adjust) {
    if (!adjust) return swizzle;
    return static_cast<uint8_t>((swizzle & ~0x30u) | ((swizzle & 0x0Cu) << 2));
}

uint32_t Vec4InstructionTranslator10::SurfaceIndex(ILOperand resource) {
    BackEndProgram* program = GetProgram();
    ILResourceTable* table = nullptr;
    if (program != nullptr)
        table = ILOperandType(resource) == kILRegTextureResource ? program->GetTextureTable()
                                                                 : program->GetImageTable();
    if (table == nullptr || table->GetCount() == 0) return 0;
    const uint32_t index = ILOperandIndex(resource);
    return index > table->highest ? table->highest : index;
}

uint32_t Vec4InstructionTranslator10::WriteHeader() const {
    return registerLayout != nullptr ? Checked(Names().headerRegister) : 0;
}

CompilerStatus Vec4InstructionTranslator10::EmitOp8(IRInstructionStream* s, uint32_t op,
                                                    uint32_t dst, uint8_t mask,
                                                    std::initializer_list<Operand8> sources) {
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(s, op, 1, false, &x));
    v4::Dst(x->Destination(0), dst, mask);
    uint32_t k = 0;
    for (const Operand8& o : sources) {
        if (k >= x->sourceCount) break;
        if (o.immediate)
            v4::Imm(x->Source(k), o.value);
        else
            v4::Src(x->Source(k), o.value, o.swizzle);
        ++k;
    }
    return AppendTo(s, x);
}

CompilerStatus Vec4InstructionTranslator10::JoinRows(const uint32_t* rows, IRInstructionStream* s) {
    const uint32_t n = Rows();
    return n > 1 ? EmitGather(s, rows[0], rows, n, 0, 46) : kStatusOk;
}

CompilerStatus Vec4InstructionTranslator10::SplitRows(const uint32_t* rows,
                                                      IRInstructionStream* s) {
    const uint32_t n = Rows();
    return n > 1 ? EmitSplit(s, 50, rows[0], rows, n, 0) : kStatusOk;
}

CompilerStatus Vec4InstructionTranslator10::EmitLayerStep(const ILInstruction* il, ILOperand image,
                                                          uint32_t imageKind, uint32_t layer,
                                                          IRInstructionStream* s) {
    if (imageKind == 5) return EmitLayerCoordinate(il, image, layer, s);
    // The layer is read as the IL source names it.
    return EmitOp8(s, 131, Stg(0), 4, {{Stg(layer), v4::Swizzle(il->GetSource(layer))}});
}

CompilerStatus Vec4InstructionTranslator10::EmitLayerCoordinate(const ILInstruction* il,
                                                                ILOperand image, uint32_t layer,
                                                                IRInstructionStream* s) {
    // The size query of the image itself (not of the coordinates): its z is
    // the number of layers of one element of the cube array.
    SamplerMessageInstruction* q = nullptr;
    CompilerStatus status =
        CreateSamplerMessageInstruction(s->arena, 203, Width(), 0, 0, Rows(), platform, 0, 0, &q);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Dst(q->Destination(0), ScratchA());
    if (q->sourceCount != 0) v4::Src(q->Source(0), WriteHeader());
    if (!KeepsSurface(q, SurfaceIndex(image))) return kStatusFailed;
    q->SetUsesLayoutBaseB(1);
    V4_TRY(Put(s, q, v4::ControlBits(il)));
    const uint8_t layerX = v4::Broadcast(v4::Selector(v4::Swizzle(il->GetSource(layer)), 0));
    return EmitOp8(s, 181, Stg(0), 4, {{ScratchA(), 0xAA}, {Stg(0), 0xAA}, {Stg(layer), layerX}});
}

CompilerStatus Vec4InstructionTranslator10::EmitDataPortMessage(
    uint32_t op, bool adjust, uint32_t entryKind, uint32_t bank, Vec4MessageOperand source0,
    Vec4MessageOperand source1, Vec4MessageOperand source2, uint32_t surface, uint32_t resourceType,
    bool relative, Vec4MessageOperand relativeOperand, IRInstructionStream* s) {
    uint32_t rows[8];
    ResultRows(bank, rows);
    V4_TRY(JoinRows(rows, s));
    Kind51Instruction* m = nullptr;
    const CompilerStatus status = CreateKind51Instruction(s->arena, op, Width(), Rows(), 0,
                                                          relative ? 1 : 0, programType, &m);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (m->destinationCount != 0) v4::Dst(m->Destination(0), rows[0]);
    uint32_t k = 0;
    auto add = [&](uint32_t reg, uint8_t swizzle) {
        if (k < m->sourceCount) v4::Src(m->Source(k), reg, swizzle);
        ++k;
    };
    add(source0.reg, AdjustedSwizzle(source0.swizzle, adjust));
    for (const Vec4MessageOperand& o : {source1, source2})
        if (o.type != 0) add(o.reg, o.swizzle);
    m->SetResourceClass(resourceType);
    if (!KeepsSurface(m, relative && resourceType != kImageRegister ? 0 : surface))
        return kStatusFailed;
    if (relative) {
        // The message reads the run-time index from its last source, which
        // follows the operands given (the image reads keep a source per
        // coordinate).
        if (m->sourceCount > k) k = m->sourceCount - 1u;
        add(relativeOperand.reg, relativeOperand.swizzle);
    }
    m->SetDataFormat(entryKind);
    V4_TRY(AppendTo(s, m));
    return SplitRows(rows, s);
}

// ---- Dispatch ----

CompilerStatus Vec4InstructionTranslator10::TranslateInstruction(uint32_t index,
                                                                 ILInstructionList* list,
                                                                 IRInstructionStream* s) {
    ILInstruction* il = nullptr;
    if (list == nullptr || !list->At(index, &il) || il == nullptr) return 0;
    const uint32_t op = v4::Opcode(il);
    if (op == 307 || op == 342) return TranslateImageLoad(il, s);
    if (op == 308 || op == 343) return TranslateImageStore(il, s);
    if (op == 309 || op == 310) return TranslateOpcodes309To310(il, s);
    if (op == 311 || op == 312) return TranslateOpcodes311To312(il, s);
    if (op >= 313 && op <= 321) return TranslateImageAtomic(il, s);
    if (op == 322 || op == 323) return TranslateOpcodes322To323(il, s);
    if ((op >= 324 && op <= 334) || IsOpcodeIn344To353(op))
        return TranslateImageAtomicWithResult(il, s);
    if (op == 360) return TranslateOpcode360(il, s);
    return Vec4InstructionTranslator9::TranslateInstruction(index, list, s);
}

// ---- IL 360: the memory fence ----

CompilerStatus Vec4InstructionTranslator10::TranslateOpcode360(const ILInstruction*,
                                                               IRInstructionStream* s) {
    BackEndProgram* program = GetProgram();
    ILResourceTable* images = program != nullptr ? program->GetImageTable() : nullptr;
    if (images == nullptr || images->GetCount() == 0) return kStatusOk;
    Kind6Instruction* fence = nullptr;
    const CompilerStatus status =
        CreateKind6Instruction(s->arena, kIROpcodeBarrierFence, 8, Rows(), 0, &fence, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    fence->channelGroup = 0;
    if (fence->sourceCount != 0) v4::Src(fence->Source(0), WriteHeader());
    // Image writes must reach memory whatever fence the IL token names.
    fence->SetDataCacheFence(1);
    return AppendTo(s, fence);
}

// ---- IL 309, 310: texture-buffer and image loads through the data port ----

CompilerStatus Vec4InstructionTranslator10::TranslateOpcodes309To310(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    const uint8_t mask = v4::WriteMask(il->GetDestination(0));
    return TranslateResourceRead(
        il, s, 46, true, [&](uint32_t op, ILOperand resource, bool relative, IRInstruction** out) {
            const uint32_t type = ILOperandType(resource);
            const uint32_t ir =
                type == kILRegTextureResource ? (op == 309 ? 895 : 896) : (op == 309 ? 897 : 898);
            Kind51Instruction* m = nullptr;
            const CompilerStatus status = CreateKind51Instruction(
                s->arena, ir, Width(), Rows(), 0, relative ? 1 : 0, programType, &m);
            if (!StatusSucceeded(status)) return status & ~1u;
            m->channelGroup = 0;
            if (mask != kFullMask) m->SetChannelMask(mask);
            m->SetResourceClass(type);
            if (!KeepsSurface(m, SurfaceIndex(resource))) return kStatusFailed;
            *out = m;
            return status;
        });
}

// ---- IL 308, 343: image stores ----

CompilerStatus Vec4InstructionTranslator10::TranslateImageStore(const ILInstruction* il,
                                                                IRInstructionStream* s) {
    const uint32_t op = v4::Opcode(il);
    const ILOperand image = il->GetDestination(0);
    if (ILOperandType(image) != kImageRegister) return kStatusFailed;
    const uint32_t unit = ILOperandIndex(image);
    const uint32_t entryKind = GetImageEntryKind(unit);
    if (entryKind < 1 || entryKind > 5) return kStatusFailed;
    const uint32_t imageKind = GetImageKind(unit);
    const ImageForm form = ClassifyImage(imageKind);
    if (form.imageClass == 0) return kStatusFailed;
    if (op == 343 && imageKind != 4 && imageKind != 5) return kStatusFailed;
    const uint32_t ir = op == 343 ? 961 : 958 + form.imageClass;
    const bool adjust = op == 308 && form.adjust;
    V4_TRY(LoadSourceOperand(0, il, 0, form.coordinateMask, s));
    V4_TRY(LoadSourceOperand(0, il, 1, kFullMask, s));
    if (op == 343) {
        V4_TRY(LoadSourceOperand(0, il, 2, kFullMask, s));
        V4_TRY(EmitLayerStep(il, image, imageKind, 2, s));
    }
    const bool relative = DestinationRelative(image);
    if (relative) V4_TRY(LoadDestinationValue(0, il, 0, s));
    Kind52Instruction* m = nullptr;
    const CompilerStatus status =
        CreateKind52Instruction(s->arena, ir, Width(), Rows(), 0, relative ? 1 : 0, &m);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (m->sourceCount > 1) {
        v4::Src(m->Source(0), Stg(0), AdjustedSwizzle(v4::Swizzle(il->GetSource(0)), adjust));
        v4::Src(m->Source(1), Stg(1), v4::Swizzle(il->GetSource(1)));
    }
    if (!KeepsSurface(m, SurfaceIndex(image))) return kStatusFailed;
    m->SetResourceClass(kImageRegister);
    if (relative && m->sourceCount > 2) v4::Src(m->Source(2), Res(0));
    m->SetDataFormat(entryKind);
    return AppendTo(s, m);
}

// ---- IL 311, 312: image messages without a result ----

CompilerStatus Vec4InstructionTranslator10::TranslateOpcodes311To312(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    const uint32_t op = v4::Opcode(il);
    const ILOperand image = il->GetDestination(0);
    if (ILOperandType(image) != kImageRegister) return kStatusFailed;
    V4_TRY(LoadSourceOperand(0, il, 0, 1, s));
    V4_TRY(LoadSourceOperand(0, il, 1, 1, s));
    if (op == 312) V4_TRY(LoadSourceOperand(0, il, 2, kFullMask, s));
    const bool relative = DestinationRelative(image);
    if (relative) V4_TRY(LoadDestinationValue(0, il, 0, s));
    Kind52Instruction* m = nullptr;
    const CompilerStatus status = CreateKind52Instruction(s->arena, op == 311 ? 957 : 958, Width(),
                                                          Rows(), 0, relative ? 1 : 0, &m);
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t k = 0; k < 2 && k < m->sourceCount; ++k)
        v4::Src(m->Source(k), Stg(k), v4::Swizzle(il->GetSource(k)));
    if (m->sourceCount > 2) {
        if (op == 312)
            v4::Src(m->Source(2), Stg(2), v4::Swizzle(il->GetSource(2)));
        else if (relative)
            v4::Src(m->Source(2), Res(0));
    }
    if (!relative && !KeepsSurface(m, SurfaceIndex(image))) return kStatusFailed;
    m->SetResourceClass(kImageRegister);
    m->SetChannelMask(v4::WriteMask(image));
    return AppendTo(s, m);
}

// ---- IL 313-321: image atomics without a result ----

CompilerStatus Vec4InstructionTranslator10::TranslateImageAtomic(const ILInstruction* il,
                                                                 IRInstructionStream* s) {
    const uint32_t op = v4::Opcode(il);
    const ILOperand image = il->GetDestination(0);
    if (op < 313 || op > 321 || ILOperandType(image) != kImageRegister) return kStatusFailed;
    const uint32_t unit = ILOperandIndex(image);
    const uint32_t entryKind = GetImageEntryKind(unit);
    if (entryKind < 1 || entryKind > 7) return kStatusFailed;
    ImageForm form;
    uint8_t coordinateMask = entryKind == 6 ? 1 : 3;
    if (entryKind <= 5) {
        form = ClassifyImage(GetImageKind(unit));
        if (form.imageClass == 0) return kStatusFailed;
        coordinateMask = form.coordinateMask;
    }
    const uint32_t ir = kAtomicForms[op - 313][FormColumn(entryKind, form.imageClass)];
    V4_TRY(LoadSourceOperand(0, il, 0, coordinateMask, s));
    V4_TRY(LoadSourceOperand(0, il, 1, 1, s));
    if (op == 316) V4_TRY(LoadSourceOperand(0, il, 2, 1, s));
    Kind52Instruction* m = nullptr;
    const CompilerStatus status = CreateKind52Instruction(s->arena, ir, Width(), Rows(), 0, 0, &m);
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint32_t count = op == 316 ? 3 : 2;
    for (uint32_t k = 0; k < count && k < m->sourceCount; ++k) {
        const uint8_t swizzle = v4::Swizzle(il->GetSource(k));
        v4::Src(m->Source(k), Stg(k), k == 0 ? AdjustedSwizzle(swizzle, form.adjust) : swizzle);
    }
    if (!KeepsSurface(m, SurfaceIndex(image))) return kStatusFailed;
    m->SetChannelMask(v4::WriteMask(image));
    m->SetResourceClass(kImageRegister);
    return AppendTo(s, m);
}

// ---- IL 324-334, 344-353: image atomics returning the old value ----

CompilerStatus Vec4InstructionTranslator10::TranslateImageAtomicWithResult(const ILInstruction* il,
                                                                           IRInstructionStream* s) {
    const uint32_t op = v4::Opcode(il);
    const bool layered = IsOpcodeIn344To353(op);
    if (!layered && (op < 324 || op > 334)) return kStatusFailed;
    const ILOperand image = il->GetDestination(1);
    if (ILOperandType(image) != kImageRegister) return kStatusFailed;
    const uint32_t unit = ILOperandIndex(image);
    const uint32_t entryKind = GetImageEntryKind(unit);
    if (entryKind < 1 || entryKind > 7) return kStatusFailed;
    const uint32_t imageKind = GetImageKind(unit);
    ImageForm form;
    if (entryKind <= 5) {
        form = ClassifyImage(imageKind);
        if (form.imageClass == 0) return kStatusFailed;
    }
    uint32_t ir = kMissingForm;
    if (layered) {
        if (entryKind <= 5 && (imageKind == 4 || imageKind == 5))
            ir = kLayeredAtomicForms[op - 344];
    } else {
        ir = kAtomicWithResultForms[op - 324][FormColumn(entryKind, form.imageClass)];
    }
    if (ir == kMissingForm) return kStatusFailed;
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    Vec4MessageOperand operands[3];
    const uint32_t count = op == 325 ? 1 : op == 330 ? 3 : 2;
    for (uint32_t k = 0; k < count; ++k) {
        V4_TRY(LoadSourceOperand(0, il, k, kFullMask, s));
        operands[k] = {Stg(k), 1, v4::Swizzle(il->GetSource(k))};
    }
    if (mask != kFullMask) V4_TRY(LoadDestinationValue(0, il, 0, s));
    const bool relative = DestinationRelative(image);
    Vec4MessageOperand relativeOperand;
    if (relative) {
        relativeOperand = {Res(1), 1, v4::Swizzle(il->GetDestinationRelativeIndex(1))};
        V4_TRY(LoadDestinationValue(0, il, 1, s));
    }
    if (layered) {
        V4_TRY(LoadSourceOperand(0, il, 2, kFullMask, s));
        V4_TRY(EmitLayerStep(il, image, imageKind, 2, s));
    }
    V4_TRY(EmitDataPortMessage(ir, form.adjust, entryKind, 1, operands[0], operands[1], operands[2],
                               SurfaceIndex(image), kImageRegister, relative, relativeOperand, s));
    V4_TRY(EmitResultMove(mask == kFullMask, mask, kSwizzleX, s));
    return StoreDestination(0, il, 0, s, kFullMask);
}

// ---- IL 322, 323: counter increment and decrement ----

CompilerStatus Vec4InstructionTranslator10::TranslateOpcodes322To323(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    const uint32_t op = v4::Opcode(il);
    const ILOperand counter = il->GetDestination(1);
    if ((op != 322 && op != 323) || ILOperandType(counter) != kImageRegister) return kStatusFailed;
    uint32_t bank0[8], staging[8];
    ResultRows(0, bank0);
    StagingRows(0, staging);
    V4_TRY(JoinRows(bank0, s));
    V4_TRY(JoinRows(staging, s));
    IRInstruction* zero = nullptr;
    V4_TRY(NewKind8(s, 118, Rows(), false, &zero));
    v4::Dst(zero->Destination(0), Stg(0));
    v4::Imm(zero->Source(0), 0);
    V4_TRY(AppendTo(s, zero));
    const bool choice = HasOption(TranslatorOption::kCounterAtomicOpcodeChoice);
    const uint32_t ir = (op == 322 ? 902 : 903) + (choice ? 2 : 0);
    Kind51Instruction* m = nullptr;
    const CompilerStatus status =
        CreateKind51Instruction(s->arena, ir, Width(), Rows(), 0, 0, programType, &m);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (m->destinationCount != 0) v4::Dst(m->Destination(0), Res(1));
    if (m->sourceCount != 0) v4::Src(m->Source(0), Stg(0));
    m->SetCounterLayout(1);
    if (!KeepsSurface(m, SurfaceIndex(counter))) return kStatusFailed;
    m->SetResourceClass(kImageRegister);
    V4_TRY(AppendTo(s, m));
    const uint8_t mask = v4::WriteMask(il->GetDestination(0));
    V4_TRY(EmitResultMove(mask == 1, mask, kSwizzleX, s));
    V4_TRY(SplitRows(staging, s));
    V4_TRY(SplitRows(bank0, s));
    return StoreDestination(0, il, 0, s, mask);
}
