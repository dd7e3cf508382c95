#include "compiler/backend/back_end_geometry_program.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/program_compile_common.h"
#include "compiler/backend/program_state.h"

void ReleaseCaptureDescription(CaptureDescription** holder) {
    if (holder == nullptr) return;
    if (*holder != nullptr && --(*holder)->referenceCount == 0) delete *holder;
    *holder = nullptr;
}

uint32_t GeometryTopologyCode(uint32_t topology, bool* known) {
    static constexpr uint8_t kCodes[22] = {1,  17, 2,  9,  3, 18, 19, 20, 10, 16, 4,
                                           11, 5,  12, 13, 6, 22, 7,  8,  14, 15, 15};
    *known = topology < 54;
    if (topology < 22) return kCodes[topology];
    return *known ? topology + 10 : 0;
}

CompilerStatus CreateBackEndGeometryProgram(ILOptimizer* parent, int32_t ilLevel,
                                            BackEndGeometryProgram** out) {
    return CreateProgramObject(out, parent, ilLevel);
}

CompilerStatus CloneBackEndGeometryProgram(BackEndGeometryProgram* source,
                                           BackEndGeometryProgram** out) {
    return CreateProgramObject<BackEndGeometryProgram>(out, *source);
}

void ReleaseBackEndGeometryProgram(BackEndGeometryProgram** holder) {
    ReleaseProgramObject(holder);
}

BackEndGeometryProgram::~BackEndGeometryProgram() {
    if (OwnsRegisterFileSet() && stage_ != nullptr) {
        ReleaseCaptureDescription(&stage_->capture);
        delete stage_;
    }
    stage_ = nullptr;
}

void BackEndGeometryProgram::SetCaptureDescription(CaptureDescription* capture) {
    if (stage_ == nullptr) return;
    ReleaseCaptureDescription(&stage_->capture);
    stage_->capture = capture;
}

BackEndProgram* BackEndGeometryProgram::Clone() {
    BackEndGeometryProgram* copy = nullptr;
    const CompilerStatus status = CloneBackEndGeometryProgram(this, &copy);
    return FinishClone(copy, status);
}

BackEndProgram* BackEndGeometryProgram::CloneWithDeclarations(bool copyIL) {
    BackEndGeometryProgram* fresh = nullptr;
    if (!StatusSucceeded(CreateBackEndGeometryProgram(parent_, ilLevel_, &fresh))) return nullptr;
    CompilerStatus status = kStatusFailed;
    if (!fresh->set_->declarationsFinished) {
        CopyInputOutputDeclarations(fresh, this, false);
        fresh->stage_->inputPrimitive = stage_->inputPrimitive;
        fresh->stage_->outputTopology = stage_->outputTopology;
        fresh->stage_->outputVertexLimit = stage_->outputVertexLimit;
        fresh->stage_->invocationCount = stage_->invocationCount;
        fresh->set_->allowsType10 = set_->allowsType10;
        fresh->set_->allowsType27 = set_->allowsType27;
        status = fresh->CopyDeclarationsFrom(this, copyIL);
    }
    if (!StatusSucceeded(status)) {
        ReleaseBackEndGeometryProgram(&fresh);
        return nullptr;
    }
    return fresh;
}

CompilerStatus BackEndGeometryProgram::Initialize() {
    CompilerStatus status = BackEndProgram::Initialize();
    if (!StatusSucceeded(status)) return status;
    if (OwnsRegisterFileSet()) {
        ILRegisterFileSet& s = *set_;
        const uint32_t wide = InputCapacity();
        if (s.inputTable == nullptr) status = CreateInputTable(wide, &s.inputTable);
        // 32 packed registers and the position past them when the user
        // outputs take all 32.
        if (StatusSucceeded(status) && s.outputTable == nullptr)
            status = CreateOutputTable(33, &s.outputTable);
        if (StatusSucceeded(status) && s.secondOutputTable == nullptr)
            status = CreateOutputTable(wide, &s.secondOutputTable);
        if (StatusSucceeded(status) && s.thirdOutputTable == nullptr)
            status = CreateOutputTable(32, &s.thirdOutputTable);
    }
    if (!StatusSucceeded(status) || stage_ != nullptr) return status;
    stage_ = new (std::nothrow) GeometryStageProperties();
    return stage_ != nullptr ? status : kStatusOutOfMemory;
}

CompilerStatus BackEndGeometryProgram::ScanILInstruction(const ILInstruction& instruction) {
    if (stage_ != nullptr && !stage_->indexedInputFlag && ReadsInputThroughSecondIndex(instruction))
        stage_->indexedInputFlag = 1;
    return BackEndProgram::ScanILInstruction(instruction);
}

namespace {

uint32_t LowestComponent(uint32_t mask) {
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) return c;
    return 0;
}

CompilerStatus AppendOpcode(ILInstructionList* list, uint32_t opcode) {
    ILInstruction in;
    in.Init();
    in.Reset();
    in.MutableToken() = (in.Token() & ~0x1FFu) | opcode;
    const CompilerStatus status = list->Append(in);
    in.Destroy();
    return status;
}

}  // namespace

CompilerStatus BackEndGeometryProgram::BuildMinimalBody() {
    ILRegisterFileSet& s = *set_;
    ILInstructionList* fresh = nullptr;
    CompilerStatus status = ILInstructionList::Create(&fresh);
    if (!StatusSucceeded(status)) return status;
    status = s.mainList->EnsureDecoded();
    for (uint32_t i = 0; StatusSucceeded(status) && i < s.mainList->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (s.mainList->At(i, &in) && in->Opcode() != 450) status = fresh->Append(*in);
    }
    if (!StatusSucceeded(status)) {
        ILInstructionList::Release(&fresh);
        return status;
    }
    s.ReleaseMainILList();
    s.mainList = fresh;
    ILInputTable* inputs = s.inputTable;
    if (inputs->count == 0) DeclareInput(0, 1, 0xF);
    for (uint32_t r = 0; inputs->count != 0 && r <= inputs->highest; ++r) {
        if (!inputs->Contains(r)) continue;
        const uint32_t mask = inputs->GetComponentMask(r);
        const uint32_t low = LowestComponent(mask);
        DeclareOutput(r, inputs->GetComponentUsage(r, low), inputs->GetComponentUsageIndex(r, low),
                      mask);
    }
    for (uint32_t r = 0; StatusSucceeded(status) && r <= inputs->highest; ++r) {
        if (!inputs->Contains(r)) continue;
        ILInstruction move;
        move.Init();
        move.Reset();
        move.MutableToken() = (move.Token() & ~0x1FFu) | 1;
        move.SetDestination(
            0, ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, r), kILRegOutput),
                               inputs->GetComponentMask(r)));
        move.SetSource(0, ILWithType(ILWithIndex(kILDefaultSource, 1), kILRegImmediate));
        for (uint32_t c = 0; c < 4; ++c) move.SetSourceLiteral(0, c, 0);
        status = fresh->Append(move);
        move.Destroy();
    }
    for (uint32_t opcode : {303u, 301u, 450u})
        if (StatusSucceeded(status)) status = AppendOpcode(fresh, opcode);
    return status;
}

CompilerStatus BackEndGeometryProgram::ScanAndValidateIL() {
    if (set_ == nullptr || set_->mainList == nullptr || set_->inputTable == nullptr ||
        set_->outputTable == nullptr)
        return kStatusFailed;
    CompilerStatus status = set_->mainList->EnsureDecoded();
    if (!StatusSucceeded(status)) return status;
    bool emits = false;
    for (uint32_t i = 0; i < set_->mainList->Count() && !emits; ++i) {
        ILInstruction* in = nullptr;
        if (set_->mainList->At(i, &in)) emits = in->Opcode() >= 303 && in->Opcode() <= 306;
    }
    if (set_->outputTable->count == 0 && !emits) {
        status = BuildMinimalBody();
        if (!StatusSucceeded(status)) return (status & ~1u) | kStatusFailed;
    }
    if (set_->inputTable->count != 0 && set_->inputTable->highest >= InputCapacity())
        return kStatusFailed;
    return BackEndProgram::ScanAndValidateIL();
}

CompilerStatus BackEndGeometryProgram::AnalyseEmits() {
    ILRegisterFileSet& s = *set_;
    CompilerStatus status = s.mainList->EnsureDecoded();
    if (!StatusSucceeded(status)) return status;
    stage_->staticEmit = 1;
    stage_->conditionalEmitCount = 0;
    s.carriedByteC = 0;
    int32_t ifDepth = 0, elseDepth = 0, loopDepth = 0, blockDepth = 0;
    bool inCall = false, inSubroutine = false;
    auto visit = [&](const ILInstruction& in) {
        const uint32_t op = in.Opcode();
        if (in.IsControlFlow()) {
            if (op >= 224 && op <= 227) ++ifDepth;
            if (op == 229 || op == 248) {
                if (op == 248) --blockDepth;
                --ifDepth;
                if (elseDepth != 0) --elseDepth;
            }
            if (op == 228) ++elseDepth;
            if (op == 233 || op == 249 || op == 251 || op == 253) ++loopDepth;
            if (op == 234 || op == 250 || op == 252 || op == 254) --loopDepth;
            if (op == 245) {
                ++blockDepth;
                ++ifDepth;
            }
            if (op == 240) inCall = true;
            if (op == 241) {
                inCall = true;
                stage_->conditionalCall = 1;
            }
            if (op == 242) inSubroutine = true;
            if (op == 243 || op == 244) {
                inCall = inSubroutine = false;
                if (op == 244) stage_->conditionalCall = 1;
            }
        }
        if (op < 301 || op > 306) return;
        const bool emit = op >= 303;
        const bool nested =
            elseDepth != 0 || loopDepth != 0 || blockDepth != 0 || inCall || inSubroutine;
        if (ifDepth != 0 || nested) {
            s.carriedByteC = 1;
            if (!nested && emit) ++stage_->conditionalEmitCount;
            if (nested || emit) stage_->staticEmit = 0;
        }
        if (emit && (loopDepth != 0 || blockDepth != 0)) stage_->loopedEmit = 1;
    };
    bool walked = false;
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t u = 0; u < GetCodeUnitCount(t); ++u) {
            ILCodeUnit* unit = GetCodeUnit(t, u);
            if (unit == nullptr || unit->flagB ||
                (unit->kind == ILCodeUnit::kFunctionBody && !unit->visited))
                continue;
            ILInstructionList* list = unit->Instructions();
            for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
                ILInstruction* in = nullptr;
                if (list->At(i, &in)) visit(*in);
            }
            walked = true;
        }
    }
    // Before the IL is split into code units the main list is the main body.
    if (!walked) {
        for (uint32_t i = 0; i < s.mainList->Count(); ++i) {
            ILInstruction* in = nullptr;
            if (s.mainList->At(i, &in)) visit(*in);
        }
    }
    return kStatusOk;
}

CompilerStatus BackEndGeometryProgram::FinishDeclarations() {
    if (set_ == nullptr || stage_ == nullptr) return kStatusFailed;
    stage_->usage24Flag = 0;
    stage_->positionWritten = 0;
    const ILOutputTable* outputs = set_->outputTable;
    for (uint32_t r = 0; outputs != nullptr && outputs->count != 0 && r <= outputs->highest; ++r) {
        if (!outputs->Contains(r)) continue;
        const uint32_t mask = outputs->GetComponentMask12(r);
        for (uint32_t c = 0; c < 4; ++c) {
            if (!((mask >> c) & 1)) continue;
            const uint32_t usage = outputs->GetComponentUsage12(r, c);
            if (usage == 1) stage_->positionWritten = 1;
            if (usage == 24 && (stage_->outputTopology == 12 || stage_->outputTopology == 14))
                stage_->usage24Flag = 1;
        }
    }
    const CompilerStatus status = AnalyseEmits();
    if (!StatusSucceeded(status)) return status;
    return BackEndProgram::FinishDeclarations();
}

uint32_t BackEndGeometryProgram::MergeSecondCompile(CompileDriver* first, CompileDriver* second) {
    // Both codes are split the same way. A code without a split (client
    // mode 2 compiles one variant) is all part B behind an empty part A.
    if (first->hasSplit != second->hasSplit) return 0;
    const bool split = first->hasSplit;
    ChunkedBuffer* codeA = first->GetCodeBuffer();
    ChunkedBuffer* codeB = second->GetCodeBuffer();
    const uint32_t size1 = codeA->TotalLength();
    const uint32_t size2 = codeB->TotalLength();
    const uint32_t b1 = split ? first->partOffset[1] : 0;
    const uint32_t b2 = split ? second->partOffset[1] : 0;
    if ((split && (b1 == 0 || b2 == 0)) || b1 >= size1 || b2 >= size2) return 0;
    const uint8_t* bytes1 = codeA->Flatten();
    const uint8_t* bytes2 = codeB->Flatten();
    if (bytes1 == nullptr || bytes2 == nullptr) return 0;
    ChunkedBuffer a1, a2, p1, p2;
    auto fill = [](ChunkedBuffer& buffer, const uint8_t* from, uint32_t n) {
        if (n == 0) return true;
        uint8_t* room = buffer.Reserve(n);
        if (room != nullptr) memcpy(room, from, n);
        return room != nullptr;
    };
    if (!fill(a1, bytes1, b1) || !fill(p1, bytes1 + b1, size1 - b1) || !fill(a2, bytes2, b2) ||
        !fill(p2, bytes2 + b2, size2 - b2))
        return 0;
    if (!StatusSucceeded(first->AppendCode(&p1, &p2)) ||
        (split && !StatusSucceeded(first->AppendCode(&a1, &a2))))
        return 0;
    const uint32_t partA = a1.TotalLength();
    const uint8_t* joinedA = partA != 0 ? a1.Flatten() : nullptr;
    const uint8_t* joinedB = p1.Flatten();
    if ((partA != 0 && joinedA == nullptr) || joinedB == nullptr) return 0;
    codeA->Clear();
    if (!fill(*codeA, joinedA, partA) || !fill(*codeA, joinedB, p1.TotalLength())) return 0;
    first->partOffset[0] = 0;
    first->partOffset[1] = partA;
    return 1;
}

CompilerStatus BackEndGeometryProgram::Compile(int32_t compileFlag, const void* /*unused*/,
                                               const GeometryCompileKey* key,
                                               GeometryCompiledKernel** out) {
    CompileClaim claim(this);
    if (!claim.Claimed()) return kStatusBusy;
    if (parent_ == nullptr || key == nullptr || out == nullptr || stage_ == nullptr) {
        compileFlag_ = compileFlag;
        return kStatusFailed;
    }
    const bool ready = StatusSucceeded(parent_->Run(this));
    compileFlag_ = compileFlag;
    if (!ready) return kStatusFailed;
    bool knownTopology = false;
    const uint32_t topologyCode = GeometryTopologyCode(stage_->outputTopology, &knownTopology);
    if (!knownTopology) return kStatusFailed;
    DriverKeyHolder<GeometryDriverKey> keyHolder;
    GeometryDriverKey* driverKey = keyHolder.key;
    if (driverKey == nullptr) return kStatusFailed;
    driverKey->flags = static_cast<uint8_t>((key->flags & 1) << 2);
    driverKey->overrideMask = key->overrideMask;
    // Distances to the enabled user clip planes go out in the vertex header.
    set_->clipDistancesInHeader = key->overrideMask != 0 ? 1 : 0;
    if (key->overrideMask != 0) set_->outputUsage20Or22 = 1;

    const DeviceView device(parent_);
    const DeviceLimits* limits = device.limits;
    const BackEndPlatformRecord& platform = device.platform;
    const uint32_t* stagePart = device.stagePart;
    auto create = [&](CompileDriver** driver) {
        return CreateGeometryDriver(parent_->GetBackendContext(), stagePart,
                                    IsILEmpty() ? nullptr : this, stage_->capture, platform,
                                    driverKey, driver);
    };
    DriverHolder first;
    if (!StatusSucceeded(create(&first.driver)) || first.driver == nullptr) return kStatusFailed;
    const bool hasCompileMode = HasCompileMode();
    if (hasCompileMode && modeRecord_.secondCopyRequest != 0) {
        SetCompileMode(0);
        DriverHolder second;
        if (!StatusSucceeded(create(&second.driver)) || second.driver == nullptr ||
            MergeSecondCompile(first.driver, second.driver) == 0)
            return kStatusFailed;
    }
    GeometryCompiledKernel* kernel = new (std::nothrow) GeometryCompiledKernel();
    *out = kernel;
    if (kernel == nullptr || limits == nullptr) return kStatusFailed;
    CompileDriver* d = first.driver;
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (!CopyDriverCode(d, &block, &size)) {
        FreeHandedBlock(block);
        return kStatusFailed;
    }
    if (FillKernelHeader(this, d, &kernel->header) == 0) {
        FreeHandedBlock(block);
        return kStatusFailed;
    }
    // Part B is the code the hardware runs: the first variant, behind the
    // second one when the driver compiled both. A driver that reports no
    // split (one variant) has it from offset 0, so the kernel keeps its code
    // with an empty part A.
    const uint32_t partB = d->hasSplit ? d->partOffset[1] : 0;
    if (partB > size) {
        FreeHandedBlock(block);
        return kStatusFailed;
    }
    kernel->codePartA = block;
    kernel->codePartB = block + partB;
    kernel->partASize = partB;
    kernel->partBSize = size - partB;
    kernel->splitPresent = d->hasSplit ? 1 : 0;
    FillDriverBasics(kernel, this, d, limits, platform.coreFamily);
    kernel->registerCountA = d->registerCountA;
    kernel->registerCountB = d->registerCountB;
    kernel->topologyCode = topologyCode;
    kernel->inputReadLength = d->inputReadLength;
    kernel->driverFlagB = d->flagB;
    kernel->payloadStartRegister = d->payloadStartRegister;
    kernel->driverWord = d->kernelWord;
    uint32_t m = (*limits)[DeviceLimits::kGeometryMaxThreads];
    if (kernel->scratchSize != 0) {
        uint32_t r = (*limits)[DeviceLimits::kScratchBudget] / kernel->scratchSize;
        if (platform.platform == 16 || platform.platform == 17) {
            m /= 2;
            r /= 2;
        }
        if (r > m) r = m;
        if (r < (*limits)[DeviceLimits::kGeometryMinThreads])
            r = (*limits)[DeviceLimits::kGeometryMinThreads];
        kernel->maxThreadIndex = r - 1;
    } else {
        kernel->maxThreadIndex = m - 1;
    }
    kernel->modeBit = d->modeBit;
    kernel->driverWordC = d->wordC;
    kernel->invocationCount = stage_->invocationCount;
    kernel->driverWordD = d->modeBit == 0 ? d->wordD : 0;
    kernel->dispatchMode = d->dispatchMode;
    const int32_t clientMode = parent_->GetClientMode();
    // Whether the payload carries the primitive id, as the layout placed it.
    kernel->inputKindFlag = d->byteA;
    kernel->driverByteB = d->byteB;
    kernel->driverByteA = d->byteA;
    kernel->usage20Or22Mode = set_->outputUsage20Or22 && clientMode == 2 ? 2 : 1;
    kernel->outputEntryLength = d->outputEntryLength;
    kernel->outputCount = OutputCount(this);
    bool found = false;
    OutputUsage20Or22Masks(this, &kernel->usage20Mask, &kernel->usage22Mask, &found);
    if (key->overrideMask != 0) kernel->usage20Mask = key->overrideMask;
    kernel->userClipPlaneMask = key->overrideMask;
    kernel->outputVertexLimit = stage_->outputVertexLimit;
    kernel->writesPointSize = WritesPointSize(set_->outputTable) ? 1 : 0;
    kernel->outputUsage24Flag = set_->outputUsage24;
    kernel->outputUsage23Flag = set_->outputUsage23;
    if (!CopyRequestedSections(hasCompileMode, d, &kernel->header)) return kStatusFailed;
    OnCompileFinished();
    return kStatusOk;
}

namespace {

template <typename Put>
void WalkStageBlock(GeometryStageProperties& g, Put put) {
    put.U32(g.inputPrimitive);
    put.U32(g.outputTopology);
    for (uint8_t* b : {&g.indexedInputFlag, &g.usage24Flag, &g.carriedByteA, &g.positionWritten,
                       &g.staticEmit, &g.conditionalCall, &g.loopedEmit, &g.carriedByteB})
        put.U8(*b);
    put.U32(g.outputVertexLimit);
    put.U32(g.invocationCount);
    put.U32(g.carriedWord);
    put.U32(g.conditionalEmitCount);
    put.U32(g.carriedWordB);
}

}  // namespace

CompilerStatus BackEndGeometryProgram::SaveState(uint8_t*& cursor, uint32_t* length) {
    if (stage_ == nullptr) return kStatusFailed;
    return SaveProgramState(this, cursor, length, [&](uint8_t*& c, uint32_t& n) {
        const CompilerStatus status = WriteStageTables(this, c, n, true);
        if (!StatusSucceeded(status)) return status;
        struct Writer {
            uint8_t*& c;
            uint32_t& n;
            void U8(uint8_t v) { PutU8(c, n, v); }
            void U32(uint32_t v) { PutU32(c, n, v); }
        };
        WalkStageBlock(*stage_, Writer{c, n});
        return kStatusOk;
    });
}

CompilerStatus BackEndGeometryProgram::GetSavedStateSize(uint32_t* length) {
    return MeasureProgramState(this, length, [&](uint32_t& n) {
        const CompilerStatus status = SizeStageTables(this, n, true);
        n += kGeometryStageBlockSize;
        return status;
    });
}

CompilerStatus BackEndGeometryProgram::LoadStateUnchecked(StateReader& in) {
    if (stage_ == nullptr) return kStatusFailed;
    return LoadProgramState(this, in, [&](StateReader& r) {
        const CompilerStatus status = ReadStageTables(this, r, true);
        if (!StatusSucceeded(status)) return status;
        if (r.remaining < kGeometryStageBlockSize) return kStatusFailed;
        GeometryStageProperties loaded = *stage_;
        GetU32(r, &loaded.inputPrimitive);
        GetU32(r, &loaded.outputTopology);
        for (uint8_t* b : {&loaded.indexedInputFlag, &loaded.usage24Flag, &loaded.carriedByteA,
                           &loaded.positionWritten, &loaded.staticEmit, &loaded.conditionalCall,
                           &loaded.loopedEmit, &loaded.carriedByteB})
            GetU8(r, b);
        for (uint32_t* w : {&loaded.outputVertexLimit, &loaded.invocationCount, &loaded.carriedWord,
                            &loaded.conditionalEmitCount, &loaded.carriedWordB})
            GetU32(r, w);
        loaded.capture = stage_->capture;
        *stage_ = loaded;
        return kStatusOk;
    });
}

CompilerStatus BackEndGeometryProgram::LoadState(StateReader& in) {
    return LoadStateChecked(this, in, [&](BackEndGeometryProgram** scratch) {
        return CreateBackEndGeometryProgram(parent_, ilLevel_, scratch);
    });
}
