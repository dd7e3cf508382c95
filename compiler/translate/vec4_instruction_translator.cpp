// Vec4 translator: construction, the owner's answers, the dispatch of IL
// opcodes to their lowerings, and the helpers every lowering builds with.
#include "compiler/translate/vec4_instruction_translator.h"

#include <cmath>
#include <cstring>
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_support.h"

// ---- Block records ----

CompilerStatus CreateBlockRecord(BlockRecord** out) {
    *out = new (std::nothrow) BlockRecord();
    return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

void ReleaseBlockRecord(BlockRecord** holder) {
    if (holder == nullptr) return;
    BlockRecord* record = *holder;
    *holder = nullptr;
    if (record != nullptr && --record->referenceCount == 0) delete record;
}

bool IsOpcodeIn344To353(uint32_t opcode) {
    return opcode >= 344 && opcode <= 353;
}

// ---- Construction ----

Vec4InstructionTranslator::Vec4InstructionTranslator(BackendContext* context,
                                                     uint32_t dispatchWidth, ILTranslator* owner,
                                                     RegisterLayout* layout,
                                                     CompilerPlatformRecord platform)
    : ILTranslator(context, dispatchWidth, layout, platform), owner(owner), registerLayout(layout) {
    // The device options the compile driver gave the program translator.
    if (owner != nullptr) options = owner->options;
}

Vec4InstructionTranslatorCommon::~Vec4InstructionTranslatorCommon() {
    ReleaseBlocks();
}

void Vec4InstructionTranslatorCommon::ReleaseBlocks() {
    while (!blockStack.Empty()) {
        BlockRecord* record = reinterpret_cast<BlockRecord*>(blockStack.Pop());
        ReleaseBlockRecord(&record);
    }
}

Vec4InstructionTranslator9::Vec4InstructionTranslator9(BackendContext* context,
                                                       uint32_t dispatchWidth, ILTranslator* owner,
                                                       RegisterLayout* layout,
                                                       CompilerPlatformRecord platform)
    : Vec4InstructionTranslatorCommon(context, dispatchWidth, owner, layout, platform),
      registerLayout9(layout) {}

Vec4InstructionTranslator10::Vec4InstructionTranslator10(BackendContext* context,
                                                         uint32_t dispatchWidth,
                                                         uint32_t programType, ILTranslator* owner,
                                                         RegisterLayout* layout,
                                                         CompilerPlatformRecord platform)
    : Vec4InstructionTranslator9(context, dispatchWidth, owner, layout, platform),
      registerLayout10(layout),
      programType(programType) {}

CompilerStatus CreateVec4InstructionTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               uint32_t programType, ILTranslator* owner,
                                               RegisterLayout* layout,
                                               Vec4InstructionTranslator** out,
                                               CompilerPlatformRecord platform) {
    *out = nullptr;
    Vec4InstructionTranslator* t;
    switch (platform.CoreFamily()) {
        case 9:
            t = new (std::nothrow)
                Vec4InstructionTranslator9(context, dispatchWidth, owner, layout, platform);
            break;
        case 10:
            t = new (std::nothrow) Vec4InstructionTranslator10(context, dispatchWidth, programType,
                                                               owner, layout, platform);
            break;
        case 11:
        case kNextCoreFamily:
            t = new (std::nothrow) Vec4InstructionTranslator11(context, dispatchWidth, programType,
                                                               owner, layout, platform);
            break;
        case 12:
            t = new (std::nothrow) Vec4InstructionTranslator12(context, dispatchWidth, programType,
                                                               owner, layout, platform);
            break;
        default:
            return kStatusFailed;
    }
    return FinishTranslatorFactory(t, out, ReleaseVec4TranslatorRef);
}

void ReleaseVec4TranslatorRef(Vec4InstructionTranslator** holder) {
    if (holder == nullptr) return;
    ILTranslator* t = *holder;
    *holder = nullptr;
    ILTranslator::Release(&t);
}

// ---- The owner's answers ----

#define V4_FORWARD(type, name, params, args, none)         \
    type Vec4InstructionTranslator::name params {          \
        return owner != nullptr ? owner->name args : none; \
    }

V4_FORWARD(uint32_t, GetTextureDimension, (uint32_t unit), (unit), 0)
V4_FORWARD(uint32_t, IsOutputIndexed, (uint32_t r), (r), 0)
V4_FORWARD(uint32_t, QueryInputTable, (uint32_t r, uint32_t c), (r, c), 0)
V4_FORWARD(uint32_t, QueryOutputTable, (uint32_t r, uint32_t c), (r, c), 0)
V4_FORWARD(uint32_t, QueryOutputTableSlot1, (uint32_t r), (r), 0)
V4_FORWARD(bool, IsMainFunction, (), (), true)
V4_FORWARD(uint32_t, GetCurrentFunctionId, (), (), 0)
V4_FORWARD(CompilerStatus, PushLoopLabels, (), (), kStatusFailed)
V4_FORWARD(CompilerStatus, PopLoopLabels, (), (), kStatusFailed)
V4_FORWARD(CompilerStatus, GetSubroutineLabel, (uint32_t f, uint32_t* label), (f, label),
           kStatusFailed)
V4_FORWARD(uint32_t, GetLoopHeadLabel, (), (), 0)
V4_FORWARD(uint32_t, GetContinueLabel, (), (), 0)
V4_FORWARD(uint32_t, GetBreakLabel, (), (), 0)
V4_FORWARD(BackEndProgram*, GetProgram, (), (), nullptr)
V4_FORWARD(uint32_t, GetCounterA, (), (), 0)
V4_FORWARD(uint32_t, GetCounterB, (), (), 0)
V4_FORWARD(uint32_t, GetCounterC, (), (), 0)
V4_FORWARD(uint32_t, GetCounterD, (), (), 0)
V4_FORWARD(uint32_t, GetCounterE, (), (), 0)
V4_FORWARD(uint32_t, GetInputUsageValue, (), (), 0)
V4_FORWARD(uint32_t, GetOutputTableValue, (), (), 0)
V4_FORWARD(CompilerStatus, AllocateLabel, (uint32_t * label), (label), kStatusFailed)
#undef V4_FORWARD

void Vec4InstructionTranslator::IncrementCounterA() {
    if (owner != nullptr) owner->IncrementCounterA();
}
void Vec4InstructionTranslator::IncrementCounterB() {
    if (owner != nullptr) owner->IncrementCounterB();
}
void Vec4InstructionTranslator::IncrementCounterC() {
    if (owner != nullptr) owner->IncrementCounterC();
}
void Vec4InstructionTranslator::HookA(uint32_t depth) {
    if (owner != nullptr) owner->HookA(depth);
}
void Vec4InstructionTranslator::HookB(uint32_t depth) {
    if (owner != nullptr) owner->HookB(depth);
}

CompilerStatus Vec4InstructionTranslatorCommon::PushIfLabel() {
    return owner != nullptr ? owner->PushIfLabel() : kStatusFailed;
}
CompilerStatus Vec4InstructionTranslatorCommon::PopIfLabel() {
    return owner != nullptr ? owner->PopIfLabel() : kStatusFailed;
}
CompilerStatus Vec4InstructionTranslatorCommon::PushBreakLabel() {
    return owner != nullptr ? owner->PushBreakLabel() : kStatusFailed;
}
CompilerStatus Vec4InstructionTranslatorCommon::PopBreakLabel() {
    return owner != nullptr ? owner->PopBreakLabel() : kStatusFailed;
}
uint32_t Vec4InstructionTranslatorCommon::GetIfLabel() {
    return owner != nullptr ? owner->GetIfLabel() : 0;
}
bool Vec4InstructionTranslatorCommon::IsIfStackEmpty() {
    return owner != nullptr ? owner->IsIfStackEmpty() : false;
}
uint32_t Vec4InstructionTranslatorCommon::GetTextureEntryWord1(uint32_t unit, uint32_t kind) {
    return owner != nullptr ? owner->GetTextureEntryWord1(unit, kind) : 0;
}

uint32_t Vec4InstructionTranslator9::GetTextureDimension(uint32_t unit) {
    return owner != nullptr ? owner->GetTextureDimension(unit) : 0;
}
uint32_t Vec4InstructionTranslator9::GetTextureReturnType(uint32_t unit) {
    return owner != nullptr ? owner->GetTextureReturnType(unit) : 8;
}
uint32_t Vec4InstructionTranslator9::GetTextureEntryWord1(uint32_t unit, uint32_t kind) {
    return owner != nullptr ? owner->GetTextureEntryWord1(unit, kind) : 0;
}
uint32_t Vec4InstructionTranslator9::QueryProgramInfoFlag() {
    return owner != nullptr ? owner->QueryProgramInfoFlag() : 0;
}
uint32_t Vec4InstructionTranslator9::GetProgramKind() {
    return owner != nullptr ? owner->GetProgramKind() : 3;
}
uint32_t Vec4InstructionTranslator9::GetProgramValueF() {
    return owner != nullptr ? owner->GetProgramValueF() : 0;
}
uint32_t Vec4InstructionTranslator9::GetStageValue() {
    return owner != nullptr ? owner->GetStageValue() : ILTranslator::GetStageValue();
}
CompilerStatus Vec4InstructionTranslator9::LowerInstructionD(uint8_t control,
                                                             const ILInstruction* il, uint32_t s,
                                                             uint8_t mask,
                                                             IRInstructionStream* st) {
    return owner != nullptr ? owner->LowerInstructionD(control, il, s, mask, st) : kStatusFailed;
}

uint32_t Vec4InstructionTranslator9::GetVertexStrideValue() {
    return owner != nullptr ? owner->GetVertexStrideValue() : 0;
}
CompilerStatus Vec4InstructionTranslator9::ReadPerVertexOutput(bool indexed, uint32_t address,
                                                               uint32_t source,
                                                               IRInstructionStream* s) {
    return owner != nullptr ? owner->ReadPerVertexOutput(indexed, address, source, s)
                            : kStatusFailed;
}
CompilerStatus Vec4InstructionTranslator9::ReadRegisterType13(bool relative, uint32_t address,
                                                              uint32_t column, uint32_t source,
                                                              IRInstructionStream* s) {
    return owner != nullptr ? owner->ReadRegisterType13(relative, address, column, source, s)
                            : kStatusFailed;
}
CompilerStatus Vec4InstructionTranslator9::ReadRegisterType14(bool relative, uint32_t address,
                                                              uint32_t column, uint32_t source,
                                                              IRInstructionStream* s) {
    return owner != nullptr ? owner->ReadRegisterType14(relative, address, column, source, s)
                            : kStatusFailed;
}
CompilerStatus Vec4InstructionTranslator9::ReadRegisterType30(bool relative, uint32_t address,
                                                              uint32_t column, uint32_t source,
                                                              IRInstructionStream* s) {
    return owner != nullptr ? owner->ReadRegisterType30(relative, address, column, source, s)
                            : kStatusFailed;
}
CompilerStatus Vec4InstructionTranslator9::StoreRegisterFile(uint32_t type, uint32_t index,
                                                             bool relative, uint32_t zero,
                                                             uint8_t mask, uint32_t destination,
                                                             uint8_t control,
                                                             IRInstructionStream* s) {
    return owner != nullptr ? owner->StoreRegisterFile(type, index, relative, zero, mask,
                                                       destination, control, s)
                            : kStatusFailed;
}

// ---- Layout registers ----

const TranslatorRegisterNames& Vec4InstructionTranslator::Names() const {
    return registerLayout->names;
}

uint32_t Vec4InstructionTranslator::Checked(uint32_t r) const {
    return registerLayout != nullptr ? registerLayout->Checked(r) : 0;
}

uint32_t Vec4InstructionTranslator::Rows() const {
    if (registerLayout == nullptr) return 1;
    const uint32_t n = registerLayout->names.operandSizeClass;
    return n > 2 ? 2 : n;
}

uint32_t Vec4InstructionTranslator::StagingColumns() const {
    if (registerLayout == nullptr) return 0;
    const uint32_t n = registerLayout->names.vec4.stagingColumnCount;
    return n > TranslatorRegisterNames::Vec4::kStagingColumns
               ? TranslatorRegisterNames::Vec4::kStagingColumns
               : n;
}

uint32_t Vec4InstructionTranslator::Stg(uint32_t row, uint32_t column) const {
    if (row > 7 || column >= StagingColumns()) return 0;
    return Checked(
        Names().vec4.staging[row * TranslatorRegisterNames::Vec4::kStagingColumns + column]);
}

uint32_t Vec4InstructionTranslator::Res(uint32_t d, uint32_t row) const {
    if (d > 3 || row > 7 || registerLayout == nullptr) return 0;
    return Checked(Names().vec4.results[8 * d + row]);
}

uint32_t Vec4InstructionTranslator::Flag(uint32_t i) const {
    if (i > 2 || registerLayout == nullptr) return 0;
    return Checked(Names().vec4.flags[i]);
}

uint32_t Vec4InstructionTranslator::Addr(uint32_t slot, uint32_t row) const {
    if (slot > 1 || row > 7 || registerLayout == nullptr) return 0;
    return Checked(Names().vec4.address[8 * slot + row]);
}

uint32_t Vec4InstructionTranslator::B0() const {
    return registerLayout != nullptr ? Checked(Names().vec4.indirectBase) : 0;
}

uint32_t Vec4InstructionTranslator::TemporaryRegister(uint32_t i) const {
    if (registerLayout == nullptr || Names().vec4.temporaryRegisters == nullptr ||
        i >= registerLayout->temporaryCount)
        return 0;
    return Checked(Names().vec4.temporaryRegisters[i]);
}

uint32_t Vec4InstructionTranslator::InputRegister(uint32_t i) const {
    if (registerLayout == nullptr || Names().ilInputRegisters == nullptr ||
        i >= Names().ilInputCount)
        return 0;
    return Checked(Names().ilInputRegisters[i]);
}

uint32_t Vec4InstructionTranslator::OutputRegister(uint32_t i) const {
    if (registerLayout == nullptr || Names().ilOutputRegisters == nullptr ||
        i >= Names().ilOutputCount)
        return 0;
    return Checked(Names().ilOutputRegisters[i]);
}

uint32_t Vec4InstructionTranslator::ConstantRegister(uint32_t i) const {
    if (registerLayout == nullptr || i > 95) return 0;
    return Checked(Names().vec4.constantRegisters[i]);
}

uint32_t Vec4InstructionTranslator::ArrayAddressBase(uint32_t a) const {
    if (registerLayout == nullptr || a >= registerLayout->indexedTemporaryCount ||
        registerLayout->indexedTemporaryOffsets == nullptr)
        return 0;
    return registerLayout->indexedTemporaryOffsets[a];
}

uint32_t Vec4InstructionTranslator::ArrayFirstRegister(uint32_t a) const {
    if (registerLayout == nullptr || a >= registerLayout->indexedTemporaryCount ||
        registerLayout->indexedTemporaryRegisters == nullptr)
        return 0;
    return registerLayout->indexedTemporaryRegisters[a];
}

uint32_t Vec4InstructionTranslator::ArrayRegisterCount(uint32_t a) const {
    if (registerLayout == nullptr || a >= registerLayout->indexedTemporaryCount ||
        registerLayout->indexedTemporarySizes == nullptr)
        return 0;
    return registerLayout->indexedTemporarySizes[a];
}

bool Vec4InstructionTranslator::ArrayInRegisters(uint32_t a) {
    BackEndProgram* program = GetProgram();
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    if (set == nullptr || set->indexedTempArrays == nullptr) return false;
    return set->indexedTempArrays->GetTempArrayByte(a, 3) != 0;
}

int32_t Vec4InstructionTranslator::K1() {
    const uint32_t c16 = GetFamilyConstant(0);
    const uint32_t q = (dispatchWidth == 4 ? 16u : 32u) / c16;
    return q == 0 ? -1 : 31 - __builtin_clz(q);
}

int32_t Vec4InstructionTranslator::K2() {
    const uint32_t c16 = GetFamilyConstant(0);
    if (c16 == 0) return 5;
    return 4 - (31 - __builtin_clz(c16));
}

// ---- Building instructions ----

CompilerStatus Vec4InstructionTranslator::NewKind0(IRInstructionStream* st, uint32_t op,
                                                   uint32_t regs, IRInstruction** out) {
    const CompilerStatus status =
        CreateKind0Instruction(st->arena, op, Width(), static_cast<uint8_t>(regs), out, platform);
    return StatusSucceeded(status) ? status : status & ~1u;
}

CompilerStatus Vec4InstructionTranslator::NewKind8(IRInstructionStream* st, uint32_t op,
                                                   uint32_t regs, bool predicated,
                                                   IRInstruction** out) {
    const CompilerStatus status = CreateKind8Instruction(
        st->arena, op, Width(), static_cast<uint8_t>(regs), predicated ? 1 : 0, out, platform);
    return StatusSucceeded(status) ? status : status & ~1u;
}

CompilerStatus Vec4InstructionTranslator::NewKind9(IRInstructionStream* st, uint32_t op,
                                                   bool registerResult, uint32_t mode,
                                                   IRInstruction** out) {
    CompilerStatus status =
        CreateKind9Instruction(st->arena, op, Width(), out, registerResult ? 1 : 0, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    static_cast<Kind9Instruction*>(*out)->SetModeIfSet(mode);
    return status;
}

CompilerStatus Vec4InstructionTranslator::NewFlow(IRInstructionStream* st, uint32_t op,
                                                  IRInstruction** out) {
    ControlFlowInstruction* flow = nullptr;
    const CompilerStatus status =
        CreateKind3InstructionSingle(st->arena, op, Width(), &flow, platform);
    *out = flow;
    return StatusSucceeded(status) ? status : status & ~1u;
}

CompilerStatus Vec4InstructionTranslator::Put(IRInstructionStream* st, IRInstruction* i,
                                              uint8_t control) {
    i->flags = control;
    return AppendTo(st, i);
}

CompilerStatus Vec4InstructionTranslator::EmitGather(IRInstructionStream* st, uint32_t dest,
                                                     const uint32_t* sources, uint32_t count,
                                                     uint8_t control, uint32_t op) {
    IRInstruction* i = nullptr;
    CompilerStatus status = CreateKind1Instruction(st->arena, op, Width(), 1, count, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Dst(i->Destination(0), dest);
    for (uint32_t k = 0; k < count && k < i->sourceCount; ++k) v4::Src(i->Source(k), sources[k]);
    return Put(st, i, control);
}

CompilerStatus Vec4InstructionTranslator::EmitSplit(IRInstructionStream* st, uint32_t op,
                                                    uint32_t source, const uint32_t* dests,
                                                    uint32_t count, uint8_t control) {
    IRInstruction* i = nullptr;
    CompilerStatus status = CreateKind2Instruction(st->arena, op, Width(), count, 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Src(i->Source(0), source);
    for (uint32_t k = 0; k < count && k < i->destinationCount; ++k)
        v4::Dst(i->Destination(k), dests[k]);
    return Put(st, i, control);
}

void Vec4InstructionTranslator::ResultRows(uint32_t d, uint32_t* regs) const {
    for (uint32_t r = 0; r < 8; ++r) regs[r] = Res(d, r);
}

void Vec4InstructionTranslator::StagingRows(uint32_t column, uint32_t* regs) const {
    for (uint32_t r = 0; r < 8; ++r) regs[r] = Stg(r, column);
}

void Vec4InstructionTranslator::Predicate(IRInstruction* i, const ILInstruction* il) {
    const ILOperand p = il->GetPredicate();
    i->SetIndirectAddressComponent(ILBit(p, kILSrcNegate) ? 1 : 0);
    v4::Src(i->Source(i->sourceCount), Flag(0), static_cast<uint8_t>(ILOperandSwizzle(p)));
}

CompilerStatus Vec4InstructionTranslator::EmitClosingMove(const ILInstruction* il,
                                                          IRInstructionStream* st, uint32_t work,
                                                          uint32_t opcode) {
    IRInstruction* i = nullptr;
    CompilerStatus status = NewKind8(st, opcode, 1, true, &i);
    if (!StatusSucceeded(status)) return status;
    v4::Dst(i->Destination(0), Res(0), v4::WriteMask(il->GetDestination(0)));
    v4::Src(i->Source(0), work);
    Predicate(i, il);
    return Put(st, i, 0);
}

CompilerStatus Vec4InstructionTranslator::LoadFrame(const ILInstruction* il,
                                                    IRInstructionStream* st, bool predicate) {
    const bool predicated = v4::Predicated(il);
    CompilerStatus status = kStatusOk;
    if (predicated || v4::WriteMask(il->GetDestination(0)) != 0xF)
        status = LoadDestinationValue(0, il, 0, st);
    if (StatusSucceeded(status) && predicated && predicate)
        status = LoadInstructionPredicate(0, il, 0, st);
    return status;
}

// ---- Dispatch ----

namespace {

bool In(uint32_t op, std::initializer_list<uint32_t> set) {
    for (uint32_t v : set)
        if (v == op) return true;
    return false;
}

}  // namespace

CompilerStatus Vec4InstructionTranslator::TranslateInstruction(uint32_t index,
                                                               ILInstructionList* list,
                                                               IRInstructionStream* s) {
    ILInstruction* il = nullptr;
    if (list == nullptr || !list->At(index, &il) || il == nullptr) return 0;
    ILInstruction* mutableIl = il;
    const uint32_t op = mutableIl->MutableToken() & 0x1FF;
    if (op > 453) return kStatusFailed;
    if (In(op, {1, 2, 3, 26, 88, 144, 145, 150, 159, 210})) return TranslateUnaryOp(il, s);
    if (op >= 4 && op <= 6) return TranslateCompareSelect(il, s);
    if (op == 7) return TranslateConditionalSelect(il, s);
    if (op == 8) return TranslateSelectComponents(il, s);
    if (In(op, {12, 38, 82, 209, 211, 212, 213, 214, 215, 216, 217, 220}))
        return TranslateBinaryOp(il, s);
    if (In(op, {13, 14, 15, 17, 19, 24, 25, 28, 29, 42, 43, 48, 50, 51, 52, 53, 54, 83, 91}))
        return TranslateMathFunction(il, s);
    if (op == 16) return TranslateClamp(il, s);
    if (op == 18 || (op >= 20 && op <= 23)) return TranslateVectorProduct(il, s);
    if (op == 27) return TranslateLerp(il, s);
    if (In(op, {35, 84, 92})) return TranslateMultiplyAdd(il, s);
    if (In(op, {36, 37, 85, 86, 93, 94})) return TranslateMinMax(il, s);
    if (op >= 39 && op <= 41) return TranslateNormalize(il, s);
    if (op >= 44 && op <= 47) return TranslateRounding(il, s);
    if (op == 49) return TranslateSign(il, s);
    if (op == 87 || op == 95) return TranslateTwoResultOp(il, s);
    if (op >= 206 && op <= 208) return TranslateOpcodes206To208(il, s);
    switch (op) {
        case 224:
        case 225:
        case 226:
            HookA(static_cast<uint32_t>(++ifDepth));
            return TranslateCompareFlow(il, s);
        case 227:
            HookA(static_cast<uint32_t>(++ifDepth));
            return TranslateConditionalFlow(il, s);
        case 228:
        case 235:
        case 237:
        case 240:
        case 242:
        case 243:
            return TranslateFlowControl(il, s);
        case 229:
            --ifDepth;
            return TranslateFlowControl(il, s);
        case 233:
        case 251:
            HookB(static_cast<uint32_t>(++loopDepth));
            return TranslateFlowControl(il, s);
        case 234:
            --loopDepth;
            return TranslateFlowControl(il, s);
        case 236:
        case 238:
            return TranslateConditionalFlow(il, s);
        case 239:
            return TranslateCompareFlow(il, s);
        case 245:
            return TranslateBlockBegin(il, s);
        case 247:
            return TranslateBlockSecondLabel(il, s);
        case 249:
        case 253: {
            HookB(static_cast<uint32_t>(++loopDepth));
            SmallStack& stack = op == 249 ? headTestedLoopStack : countedLoopStack;
            if (!stack.Push(index)) return kStatusOutOfMemory;
            return op == 249 ? TranslateHeadTestedLoopBegin(il, s)
                             : TranslateCountedLoopBegin(il, s);
        }
        case 250:
        case 254: {
            --loopDepth;
            SmallStack& stack = op == 250 ? headTestedLoopStack : countedLoopStack;
            if (stack.Empty()) return kStatusFailed;
            ILInstruction* begin = nullptr;
            if (!list->At(stack.Pop(), &begin) || begin == nullptr) return 0;
            return op == 250 ? TranslateHeadTestedLoopEnd(il, begin, s)
                             : TranslateCountedLoopEnd(il, begin, s);
        }
        case 252:
            --loopDepth;
            return TranslateConditionalFlow(il, s);
        case 259:
        case 266:
        case 270:
        case 275:
        case 287:
        case 335:
        case 336:
        case 337:
            return TranslateResourceAccess(il, s);
        case 264:
        case 290:
            HookA(static_cast<uint32_t>(ifDepth + 1));
            return TranslateGradientSample(il, s);
        case 272:
        case 277:
        case 285:
            return static_cast<Vec4InstructionTranslatorCommon*>(this)->TranslateResourceAccessB(il,
                                                                                                 s);
        case 279:
        case 280:
        case 281:
        case 289:
            return TranslateResourceQuery(il, s);
        case 282:
        case 283:
            return TranslateOpcodes282To283(il, s);
        case 284:
            return TranslateOpcode284(il, s);
        case 309:
        case 310:
            return TranslateOpcodes309To310(il, s);
        case 450:
            return kStatusOk;
        case 451:
        case 452:
        case 453:
            return TranslateModeOpcodes451To453(0, 0, il, il->GetTrailerWord(), s);
        default:
            return kStatusFailed;
    }
}

CompilerStatus Vec4InstructionTranslator9::TranslateInstruction(uint32_t index,
                                                                ILInstructionList* list,
                                                                IRInstructionStream* s) {
    ILInstruction* il = nullptr;
    if (list == nullptr || !list->At(index, &il) || il == nullptr) return 0;
    const uint32_t op = il->MutableToken() & 0x1FF;
    switch (op) {
        case 9:
            return TranslateComponentwiseOp(il, s, 214, 1);
        case 10:
            return TranslateOpcode10(il, s, 215);
        case 11:
            return TranslateOpcode11(il, s);
        case 59:
        case 60:
            return TranslateComponentwiseOp(il, s, op == 59 ? 216 : 217, 2);
        case 61:
            return TranslateComponentwiseOp(il, s, 218, 3);
        case 62:
        case 63:
            return TranslateOpcodes62To63(il, s, op == 62 ? 219 : 220);
        case 64:
        case 65:
            return TranslateComponentwiseOp(il, s, op == 64 ? 221 : 222, 2);
        case 77: {
            CompilerStatus status = TranslateOpcodes77To80(il, s);
            if (StatusSucceeded(status)) status = TranslateUnaryOp(il, s);
            if (StatusSucceeded(status)) status = EmitOpcode81(il, s);
            return status;
        }
        case 78:  // to half-float bits in the default rounding mode: no bracket
        case 81:
        case 98:
        case 99:
        case 100:
        case 113:
        case 114:
            return TranslateUnaryOp(il, s);
        case 96:
        case 97:
            return TranslateTwoResultOp(il, s);
        case 107:
        case 108:
            return TranslateBinaryOp(il, s);
        case 109:
            return TranslateMultiplyAdd(il, s);
        case 110:
            if (HasOption(TranslatorOption::kExpandOpcode110)) return TranslateOpcode110(il, s);
            return TranslateMultiplyAdd(il, s);
        case 115:
            return TranslateOpcode115(il, s);
        case 192:
        case 193:
        case 194:
            return TranslateWideningOp(il, s, 225 + (op - 192));
        case 197:
        case 198:
        case 199:
            return TranslateComponentwiseOp(il, s, 228 + (op - 197), 1);
        case 223:
            return TranslateOpcode223(il, s, 223);
        case 255:
            return TranslateOpcode255(il, s);
        case 256:
            return TranslateOpcode256(il, s);
        case 257:
            return TranslateOpcode257(il, s);
        case 258:
            return kStatusFailed;
        case 359:
            return TranslateOpcode359(il, s);
        default:
            return Vec4InstructionTranslator::TranslateInstruction(index, list, s);
    }
}

// ---- Small operations ----

CompilerStatus Vec4InstructionTranslatorCommon::TranslateResourceAccessB(const ILInstruction* il,
                                                                         IRInstructionStream* s) {
    return TranslateResourceAccess(il, s);
}

bool Vec4InstructionTranslatorCommon::IsBreakLabel(uint32_t label) {
    return GetBreakLabel() == label;
}

CompilerStatus Vec4InstructionTranslatorCommon::NewKind8Instruction(IRArena* arena, uint32_t op,
                                                                    uint8_t width, uint8_t regs,
                                                                    uint8_t parameter,
                                                                    IRInstruction** out) {
    return CreateKind8Instruction(arena, op, width, regs, parameter, out, platform);
}

CompilerStatus Vec4InstructionTranslatorCommon::NewKind8InstructionPlain(IRArena* arena,
                                                                         uint32_t op, uint8_t width,
                                                                         uint8_t regs,
                                                                         IRInstruction** out) {
    return NewKind8Instruction(arena, op, width, regs, 0, out);
}

CompilerStatus Vec4InstructionTranslatorCommon::NewKind8Instruction180(IRArena* arena,
                                                                       uint8_t width, uint8_t regs,
                                                                       uint8_t parameter,
                                                                       IRInstruction** out) {
    return NewKind8Instruction(arena, 180, width, regs, parameter, out);
}

CompilerStatus Vec4InstructionTranslator9::EmitKind0Op(uint32_t op, IRInstructionStream* s) {
    IRInstruction* i = nullptr;
    const CompilerStatus status = NewKind0(s, op, Rows(), &i);
    if (!StatusSucceeded(status)) return status;
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode256(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    BranchCallInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind4Instruction(s->arena, 88, Width(), Rows(), il->TargetNumber(), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    i->channelGroup = 0;
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslator9::EmitOpcode70IfFlagged(IRInstructionStream* s) {
    if ((QueryProgramInfoFlag() & 0xFF) == 0) return kStatusOk;
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind0InstructionWithParam(s->arena, 70, Width(), 1, 0, 0, 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (i->destinationCount != 0)
        v4::Dst(i->Destination(0), Checked(Names().vec4.opcode70Register));
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslator9::EmitKind31Op1034(IRInstructionStream* s,
                                                            uint32_t value) {
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind31Instruction(s->arena, 1034, 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    i->Destination(0).value = value;
    return AppendTo(s, i);
}

// ---- Packed vector-float immediates ----

namespace {

bool PackOne(float f, uint32_t* out) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    const uint32_t sign = b >> 31;
    if (f == 0.0f) {
        *out = sign << 7;
        return true;
    }
    // The biased exponent minus 124, modulo 256: 0 to 7 are representable.
    const uint32_t t = ((b >> 23) - 124) & 0xFF;
    const uint32_t mantissa = b & 0x7FFFFF;
    if (t > 7 || (mantissa & 0x7FFFF) != 0) return false;
    const uint32_t code = t << 4 | mantissa >> 19;
    // Code 0 is the zero code: 0.125 has no form of its own.
    if (code == 0) return false;
    *out = sign << 7 | code;
    return true;
}

}  // namespace

bool PackVectorFloatImmediate(uint32_t* out, const float values[4]) {
    uint32_t packed = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t byte = 0;
        if (!PackOne(values[c], &byte)) return false;
        packed |= byte << (8 * c);
    }
    *out = packed;
    return true;
}
