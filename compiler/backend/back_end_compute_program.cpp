#include "compiler/backend/back_end_compute_program.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/program_compile_common.h"

CompilerStatus CreateBackEndComputeProgram(ILOptimizer* parent, int32_t ilLevel,
                                           BackEndComputeProgram** out) {
    return CreateProgramObject(out, parent, ilLevel);
}

CompilerStatus CloneBackEndComputeProgram(BackEndComputeProgram* source,
                                          BackEndComputeProgram** out) {
    return CreateProgramObject<BackEndComputeProgram>(out, *source);
}

void ReleaseBackEndComputeProgram(BackEndComputeProgram** holder) {
    ReleaseProgramObject(holder);
}

BackEndComputeProgram::~BackEndComputeProgram() {
    if (OwnsRegisterFileSet() && stage_ != nullptr) {
        ReleaseIndexSet(&stage_->type20Table);
        ReleaseIndexSet(&stage_->type21Table);
        ReleaseIndexSet(&stage_->type26Set);
        ReleaseIndexSet(&stage_->auxiliarySet);
        delete stage_;
    }
    stage_ = nullptr;
}

BackEndProgram* BackEndComputeProgram::Clone() {
    BackEndComputeProgram* copy = nullptr;
    const CompilerStatus status = CloneBackEndComputeProgram(this, &copy);
    return FinishClone(copy, status);
}

CompilerStatus BackEndComputeProgram::Initialize() {
    CompilerStatus status = BackEndProgram::Initialize();
    if (!StatusSucceeded(status)) return status;
    if (OwnsRegisterFileSet() && set_->inputTable == nullptr)
        status = CreateInputTable(5, &set_->inputTable);
    if (!StatusSucceeded(status) || stage_ != nullptr) return status;
    stage_ = new (std::nothrow) ComputeStageProperties();
    if (stage_ == nullptr) return kStatusOutOfMemory;
    status = CreateResourceTable(16384, &stage_->type20Table);
    if (StatusSucceeded(status)) status = CreateResourceTable(8192, &stage_->type21Table);
    if (StatusSucceeded(status)) status = CreateIndexRange(&stage_->type26Set);
    if (StatusSucceeded(status)) status = CreateIndexRange(&stage_->auxiliarySet);
    return status;
}

void BackEndComputeProgram::DeclareInput(uint32_t reg, uint32_t usage, uint32_t mask) {
    if (stage_ != nullptr) {
        switch (usage) {
            // The local index and the local id (also read to form the
            // global id) are delivered in the thread payload.
            case 47:
                stage_->usage47Mask |= mask;
                stage_->localIndexWord |= mask;
                break;
            case 43:
                stage_->usage43Mask |= mask;
                stage_->localIdMasks[1] |= mask;
                break;
            case 45:
                stage_->usage45Mask |= mask;
                break;
            case 46:
                stage_->usage46Mask |= mask;
                stage_->localIdMasks[0] |= mask;
                break;
            // The work-group counts: the dispatch word, which takes a
            // pushed register in client mode 2.
            case 44:
                stage_->usage44Mask |= mask;
                stage_->dispatchWord |= mask;
                break;
            default:
                break;
        }
    }
    BackEndProgram::DeclareInput(reg, usage, mask);
}

CompilerStatus BackEndComputeProgram::ScanILInstruction(const ILInstruction& instruction) {
    if (stage_ != nullptr) {
        const uint32_t op = instruction.Opcode();
        const uint32_t subKind = ILTokenSubKind(instruction.Token());
        if (op == 361 || (op == 360 && (subKind & 1) != 0 && subKind < 12)) stage_->flag0 = 1;
        if (op == 322 || op == 323) stage_->flag1 = 1;
        if (op == 356) stage_->flag2 = 1;
    }
    return BackEndProgram::ScanILInstruction(instruction);
}

CompilerStatus BackEndComputeProgram::FinalizeInfoTables() {
    const CompilerStatus status = BackEndProgram::FinalizeInfoTables();
    if (stage_ != nullptr) {
        if (stage_->type20Table != nullptr) stage_->type20Table->Finalize();
        if (stage_->type21Table != nullptr) stage_->type21Table->Finalize();
        if (stage_->type26Set != nullptr) stage_->type26Set->Finalize();
    }
    return status;
}

void BackEndComputeProgram::SetWorkGroupSize(uint32_t x, uint32_t y, uint32_t z) {
    if (stage_ == nullptr || stage_->sizeDeclared) return;
    stage_->sizeDeclared = 1;
    stage_->sizeX = x;
    stage_->sizeY = y;
    stage_->sizeZ = z;
}

void BackEndComputeProgram::DeclareGroupStorage(uint32_t reg, uint32_t size, uint32_t alignment) {
    ILResourceTable* table = GetRegisterType20Table();
    if (table == nullptr) return;
    table->Add(reg);
    table->SetEntryKind(reg, 6);
    table->SetEntryWord2(reg, size);
    table->SetEntryMaskNibble(reg, 1);
    table->SetEntryWord4(reg, alignment);
}

namespace {

// Lays out the storage items of a table; false on a bad alignment or kind or
// when the total exceeds the limit.
bool LayOutStorage(ILResourceTable* table, uint32_t limit, bool arrays, uint32_t* total) {
    *total = 0;
    if (table == nullptr || table->count == 0) return true;
    uint64_t running = 0;
    for (uint32_t r = 0; r <= table->highest; ++r) {
        if (!table->Contains(r)) continue;
        uint64_t a = table->GetEntryWord4(r);
        if (a < 5) a = 4;
        if ((a & (a - 1)) != 0) return false;
        const uint64_t offset = (running + a - 1) / a * a;
        table->SetEntryWord3(r, static_cast<uint32_t>(offset));
        const uint64_t size = table->GetEntryWord2(r);
        if (!arrays) {
            running = offset + size;
        } else if (table->GetEntryKind(r) == 6) {
            running = offset + size;
        } else if (table->GetEntryKind(r) == 7) {
            running = offset + uint64_t{table->GetEntryWord1(r)} * size;
        } else {
            return false;
        }
        if (running > limit) return false;
        *total = static_cast<uint32_t>(running);
    }
    return true;
}

}  // namespace

CompilerStatus BackEndComputeProgram::PostScanCheck() {
    if (stage_ == nullptr || set_ == nullptr) return kStatusFailed;
    if (!LayOutStorage(stage_->type20Table, 65536, true, &stage_->type20Size)) return kStatusFailed;
    if (!LayOutStorage(stage_->type21Table, 32768, false, &stage_->type21Size))
        return kStatusFailed;
    const ILInputTable* inputs = set_->inputTable;
    if (inputs != nullptr && inputs->count != 0) {
        for (uint32_t r = 0; r <= inputs->highest; ++r) {
            if (!inputs->Contains(r)) continue;
            const uint32_t mask = inputs->GetComponentMask(r);
            for (uint32_t c = 0; c < 4; ++c) {
                if (!((mask >> c) & 1)) continue;
                const uint32_t usage = inputs->GetComponentUsage(r, c);
                if (usage < 43 || usage > 47) return kStatusFailed;
                if (usage != 47 && c == 3) return kStatusFailed;
                if (usage == 47 && c != 0) return kStatusFailed;
            }
        }
    }
    if (ilLevel_ < 2 || ilLevel_ > 4 || !stage_->sizeDeclared) return kStatusFailed;
    const uint32_t x = stage_->sizeX, y = stage_->sizeY, z = stage_->sizeZ;
    for (uint32_t v : {x, y, z})
        if (v < 1 || v > 1024) return kStatusFailed;
    if (x * y * z > 1024) return kStatusFailed;
    return kStatusOk;
}

namespace {

struct Counter {
    uint32_t x = 0, y = 0, z = 0;
    void Step(uint32_t dimension, uint32_t sx, uint32_t sy, uint32_t sz) {
        uint32_t* order[3];
        if (dimension == 1) {
            order[0] = &y, order[1] = &x, order[2] = &z;
        } else if (dimension == 2) {
            order[0] = &z, order[1] = &x, order[2] = &y;
        } else {
            order[0] = &x, order[1] = &y, order[2] = &z;
        }
        const uint32_t limit[3] = {order[0] == &x   ? sx
                                   : order[0] == &y ? sy
                                                    : sz,
                                   order[1] == &x   ? sx
                                   : order[1] == &y ? sy
                                                    : sz,
                                   order[2] == &x   ? sx
                                   : order[2] == &y ? sy
                                                    : sz};
        for (int i = 0; i < 3; ++i) {
            if (++*order[i] < limit[i]) return;
            *order[i] = 0;
        }
    }
};

class PayloadWriter {
  public:
    PayloadWriter(uint8_t* buffer, uint32_t size, uint32_t valueSize)
        : buffer_(buffer), size_(size), valueSize_(valueSize) {}
    // Value at position (in values) from a byte base.
    void Put(uint64_t base, uint64_t position, uint32_t value) {
        const uint64_t at = base + position * valueSize_;
        if (at + valueSize_ > size_) return;
        if (valueSize_ == 2) {
            const uint16_t v = static_cast<uint16_t>(value);
            memcpy(buffer_ + at, &v, 2);
        } else {
            memcpy(buffer_ + at, &value, 4);
        }
    }
    void PutWord(uint64_t at, uint32_t value) {
        if (at + 4 <= size_) memcpy(buffer_ + at, &value, 4);
    }

  private:
    uint8_t* buffer_;
    uint32_t size_;
    uint32_t valueSize_;
};

}  // namespace

ComputePayloadShape MakeComputePayloadShape(const BackendContext* context, uint32_t coreFamily,
                                            int32_t clientMode, const ComputeStageProperties& stage,
                                            uint32_t simdMode, uint32_t threads,
                                            uint32_t walkDimension, uint32_t constantBlockSize) {
    ComputePayloadShape shape{};
    shape.coreFamily = coreFamily;
    shape.clientMode = clientMode;
    shape.packed = context != nullptr && context->CapabilityBit(32, 5);
    shape.headerFirst = context != nullptr && context->CapabilityBit(44, 6);
    shape.simdMode = simdMode;
    shape.threads = threads;
    shape.walkDimension = walkDimension;
    shape.sizeX = stage.sizeX;
    shape.sizeY = stage.sizeY;
    shape.sizeZ = stage.sizeZ;
    shape.constantBlockSize = constantBlockSize;
    const uint32_t xyMask = stage.usage46Mask | stage.usage43Mask;
    shape.wantX = (xyMask & 1) != 0;
    shape.wantY = (xyMask & 2) != 0;
    shape.wantZ = (xyMask & 4) != 0;
    shape.wantIndex = stage.usage47Mask != 0;
    return shape;
}

void BuildComputePayload(const ComputePayloadShape& s, uint8_t* buffer, uint32_t size) {
    const uint32_t w = s.simdMode == 0 ? 8 : s.simdMode == 1 ? 16 : 32;
    const bool mode3 = s.clientMode == 3;
    const bool packed = !mode3 && s.packed;
    PayloadWriter out(buffer, size, mode3 || packed ? 2 : 4);
    const uint32_t valueSize = mode3 || packed ? 2 : 4;
    Counter counter;
    std::vector<Counter> lanes(w);
    auto linear = [&](const Counter& c) { return (s.sizeY * c.z + c.y) * s.sizeX + c.x; };
    const bool want[3] = {s.wantX, s.wantY, s.wantZ};
    const uint32_t wanted = (s.wantX ? 1 : 0) + (s.wantY ? 1 : 0) + (s.wantZ ? 1 : 0);
    uint64_t at = 0;
    const bool headerFirst = mode3 && (s.coreFamily <= 10 || s.headerFirst);
    auto header = [&](uint64_t base) {
        const uint32_t words[8] = {0, 0, 0, s.sizeX, s.sizeY, s.sizeZ, 0, s.threads};
        for (uint32_t i = 0; i < 8; ++i) out.PutWord(base + 4 * i, words[i]);
    };
    if (headerFirst) {
        header(0);
        at = 32;
    }
    // The constant block: before every thread on family 9, before the first
    // elsewhere (never in client mode 3 on later families).
    const bool constantEveryThread = s.coreFamily == 9;
    const bool constantOnce = !constantEveryThread && (!mode3 || s.coreFamily == 10);
    if (constantOnce) at += s.constantBlockSize;
    for (uint32_t t = 0; t < s.threads; ++t) {
        if (constantEveryThread) at += s.constantBlockSize;
        for (uint32_t l = 0; l < w; ++l) {
            lanes[l] = counter;
            counter.Step(s.walkDimension, s.sizeX, s.sizeY, s.sizeZ);
        }
        auto component = [](const Counter& c, int k) { return k == 0 ? c.x : k == 1 ? c.y : c.z; };
        uint64_t length = 0;  // in values
        if (mode3) {
            const uint32_t block = w == 32 ? 32 : 16;
            if (s.wantIndex) {
                for (uint32_t l = 0; l < w; ++l) out.Put(at, l, linear(lanes[l]));
                length += block;
            }
            // Each wanted component takes the next block, so that no thread
            // block runs into the next.
            for (int k = 0; k < 3; ++k) {
                if (!want[k]) continue;
                for (uint32_t l = 0; l < w; ++l) out.Put(at, length + l, component(lanes[l], k));
                length += block;
            }
        } else if (!packed) {
            if (s.wantIndex) {
                for (uint32_t l = 0; l < w; ++l) out.Put(at, l, linear(lanes[l]));
                length += w;
            }
            for (int k = 0; k < 3; ++k) {
                if (!want[k]) continue;
                for (uint32_t l = 0; l < w; ++l) out.Put(at, length + l, component(lanes[l], k));
                length += w;
            }
        } else {
            uint64_t p0 = 0;
            if (s.wantIndex) {
                const uint32_t spacing = w == 8 && wanted != 3 ? 2 : 1;
                for (uint32_t l = 0; l < w; ++l)
                    out.Put(at, uint64_t{l} * spacing, linear(lanes[l]));
                p0 = uint64_t{w} * spacing;
            }
            length = p0;
            if (!(s.wantIndex && wanted < 2)) {
                int ks[3];
                int n = 0;
                for (int k = 0; k < 3; ++k)
                    if (want[k]) ks[n++] = k;
                if (n == 1) {
                    const uint32_t spacing = w == 8 ? 2 : 1;
                    for (uint32_t l = 0; l < w; ++l)
                        out.Put(at, p0 + uint64_t{l} * spacing, component(lanes[l], ks[0]));
                    length = p0 + (w == 8 ? 16 : w);
                } else if (n == 2 || (n == 3 && w != 8)) {
                    for (int i = 0; i < n; ++i)
                        for (uint32_t l = 0; l < w; ++l)
                            out.Put(at, p0 + static_cast<uint64_t>(i) * w + l,
                                    component(lanes[l], ks[i]));
                    length = p0 + static_cast<uint64_t>(n) * w;
                } else if (n == 3) {
                    for (uint32_t l = 0; l < 8; ++l) {
                        out.Put(at, s.wantIndex ? 8 + l : 2 * l, lanes[l].x);
                        out.Put(at, 16 + l, lanes[l].y);
                        out.Put(at, 24 + l, lanes[l].z);
                    }
                    length = 32;
                }
            }
        }
        at += length * valueSize;
    }
    if (mode3 && !headerFirst) header(at);
}

CompilerStatus BackEndComputeProgram::Compile(int32_t compileFlag, const void* /*unused*/,
                                              const uint8_t* compileKey,
                                              ComputeCompiledKernel** out) {
    CompileClaim claim(this);
    if (!claim.Claimed()) return kStatusBusy;
    if (parent_ == nullptr || out == nullptr || stage_ == nullptr) {
        compileFlag_ = compileFlag;
        return kStatusFailed;
    }
    const bool ready = StatusSucceeded(parent_->Run(this));
    compileFlag_ = compileFlag;
    if (!ready) return kStatusFailed;

    DriverKeyHolder<ComputeDriverKey> keyHolder;
    ComputeDriverKey* key = keyHolder.key;
    if (key == nullptr) return kStatusFailed;
    key->flags = compileKey != nullptr ? (*compileKey & 1) : 0;
    const DeviceView device(parent_);
    const DeviceLimits* limits = device.limits;
    const BackEndPlatformRecord& platform = device.platform;
    const uint32_t* stagePart = device.stagePart;
    auto create = [&](CompileDriver** driver) {
        return CreateComputeDriver(parent_->GetBackendContext(), stagePart, this, key, driver,
                                   platform);
    };
    DriverHolder first;
    bool hasCompileMode = false;
    if (!RunStageDrivers(this, create, &first, &hasCompileMode)) return kStatusFailed;

    ComputeCompiledKernel* kernel = new (std::nothrow) ComputeCompiledKernel();
    *out = kernel;
    if (kernel == nullptr || limits == nullptr) return kStatusFailed;
    CompileDriver* d = first.driver;
    if (!CopyDriverCode(d, &kernel->code, &kernel->codeSize)) return kStatusFailed;
    const int32_t clientMode = parent_->GetClientMode();
    const uint32_t family = platform.coreFamily;
    const uint32_t registerSize = (*limits)[DeviceLimits::kRegisterSize];
    kernel->samplerGroups = SamplerGroups(this, limits);
    kernel->samplerStateCount = d->GetSamplerStateCount();
    kernel->bindingTableSize = d->GetBindingTableSize();
    kernel->payloadRegisters = d->payloadRegisters;
    kernel->threadsPerGroup = d->threadsPerGroup;
    kernel->barrierFlag = d->barrierFlag;
    kernel->driverWord = d->kernelWord;
    uint32_t pairs = d->constantRegisterPairs;
    if (clientMode == 2) pairs += d->extraConstantCount;
    if (clientMode == 3 && family > 10 && pairs == 0) pairs = 1;
    kernel->constantRegisterPairs = pairs;
    kernel->scratchSize = d->GetScratchSize();
    const uint32_t constants[6] = {1, 0, 0, 1, 0, 0};
    memcpy(kernel->constants, constants, sizeof(constants));
    uint64_t payload = uint64_t{kernel->payloadRegisters} * kernel->threadsPerGroup * registerSize;
    if (family > 9) payload += uint64_t{pairs} * registerSize;
    if (payload > UINT32_MAX) return kStatusFailed;
    kernel->payloadSize = static_cast<uint32_t>(payload);
    switch (d->dispatchWidth) {
        case 8:
            kernel->simdMode = 0;
            break;
        case 16:
            kernel->simdMode = 1;
            break;
        case 32:
            kernel->simdMode = 2;
            break;
        default:
            return kStatusFailed;
    }
    kernel->groupInvocations = stage_->sizeX * stage_->sizeY * stage_->sizeZ;
    kernel->walkDimension = d->walkDimension;
    kernel->driverByte = d->kernelFlagByte;
    // The counts' register lies in the constant block, which family 9
    // repeats in front of every thread's block and later families hold
    // once, ahead of the first.
    if (d->groupCountRegister != CompileDriver::kNoGroupCountRegister) {
        const uint32_t slots = family == 9 ? kernel->threadsPerGroup : 1;
        const uint32_t stride = family == 9 ? kernel->payloadRegisters : 0;
        if ((d->groupCountRegister | slots | stride) > 0xFFFF) return kStatusFailed;
        kernel->groupCountRegister = static_cast<uint16_t>(d->groupCountRegister);
        kernel->groupCountSlots = static_cast<uint16_t>(slots);
        kernel->groupCountSlotStride = static_cast<uint16_t>(stride);
    }
    if (FillKernelHeader(this, d, &kernel->header) == 0) return kStatusFailed;
    const uint32_t granule = (*limits)[DeviceLimits::kSharedGranule];
    uint64_t shared = stage_->type20Size;
    if (granule != 0) shared = (shared + granule - 1) / granule * granule;
    if (shared != 0 && (shared & (shared - 1)) != 0) {
        uint64_t p = 1;
        while (p < shared) p <<= 1;
        shared = p;
    }
    kernel->sharedSize = static_cast<uint32_t>(shared);
    kernel->maxThreadIndex = (*limits)[DeviceLimits::kComputeMaxThreads] - 1;
    if (!CopyRequestedSections(hasCompileMode, d, &kernel->header)) return kStatusFailed;
    if (kernel->payloadSize != 0) {
        kernel->payload = AllocateAlignedBlock(kernel->payloadSize);
        if (kernel->payload != nullptr) {
            memset(kernel->payload, 0, kernel->payloadSize);
            const ComputePayloadShape shape = MakeComputePayloadShape(
                parent_->GetBackendContext(), family, clientMode, *stage_, kernel->simdMode,
                kernel->threadsPerGroup, kernel->walkDimension, pairs * registerSize);
            BuildComputePayload(shape, kernel->payload, kernel->payloadSize);
        }
    }
    OnCompileFinished();
    return kStatusOk;
}
