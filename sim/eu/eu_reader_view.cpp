#include "sim/eu/eu_reader_view.h"

#include <cstring>
#include <memory>

#include "compiler/native/instruction_compactor.h"
#include "compiler/native/native_instruction_reader.h"
#include "os/platform_types.h"
#include "sim/eu/thread_cache.h"

namespace simeu {
namespace {

// The platform the EU interpreter reads with.
PlatformRecord Platform(int32_t coreFamily) {
    PlatformRecord platform{};
    platform.words[0] = 13;
    platform.words[2] = platform.words[3] = static_cast<uint32_t>(coreFamily);
    return platform;
}

}  // namespace

NativeInstructionReader* ThreadInstructionReader(int32_t coreFamily) {
    if (coreFamily < 9 || coreFamily > 12) return nullptr;
    struct Readers {
        NativeInstructionReader* byFamily[4] = {};
        ~Readers() {
            for (NativeInstructionReader*& r : byFamily)
                if (r != nullptr) ReleaseInstructionReaderRef(&r);
        }
    };
    NativeInstructionReader** slot = nullptr;
    if (Readers* readers = ThreadCache<Readers>()) {
        slot = &readers->byFamily[coreFamily - 9];
    } else {
        // The thread's own readers are gone (a batch submitted on the way
        // out of the process): these live to the process's end.
        static NativeInstructionReader* late[4] = {};
        slot = &late[coreFamily - 9];
    }
    if (*slot == nullptr) CreateInstructionReader(slot, Platform(coreFamily));
    return *slot;
}

bool ReadAsBackEnd(int32_t coreFamily, const uint8_t* code, BackEndReading* out) {
    if (coreFamily < 9 || coreFamily > 12) return false;
    NativeInstructionReader* r = ThreadInstructionReader(coreFamily);
    if (r == nullptr) return false;
    *out = BackEndReading{};
    if (IsCompactedInstruction(code)) {
        // The expander reads a whole 16-byte slot; the form has 8 bytes.
        uint8_t compacted[16] = {};
        std::memcpy(compacted, code, 8);
        ExpandCompactedInstruction(compacted, out->expanded, Platform(coreFamily));
    } else {
        std::memcpy(out->expanded, code, 16);
    }
    r->instruction = out->expanded;
    out->opcode = r->DecodeOpcode();
    out->threeSource = r->threeSource;
    out->executionSize = r->ExecutionSize();
    out->vectorMode = r->IsVectorMode();
    out->maskControl = r->GetMaskControl();
    out->dependencyControl = r->GetDependencyControl();
    out->channelQuarter = r->GetChannelQuarter();
    out->nibbleControl = r->GetNibbleControl();
    out->conditionModifier = r->GetConditionModifier();
    out->messageTarget = r->GetMessageTarget();
    out->accWriteControl = r->GetAccWriteControl();
    out->branchControl = r->GetBranchControl();
    out->flagRegister = r->GetFlagRegister();
    out->extendedDescriptor = r->GetExtendedDescriptor();
    out->jumpOffset = r->GetJumpOffset();
    out->updateOffset = r->GetUpdateOffset();
    out->jump = r->IsJumpInstruction();
    out->immediate = r->GetImmediate();
    ReaderOperand& d = out->destination;
    d.file = r->GetDestinationRegisterFile();
    d.type = r->GetDestinationType();
    d.indirect = r->IsDestinationIndirect();
    d.reg = r->GetDestinationRegister();
    d.addressSubregister = r->GetDestinationAddressSubregister();
    d.addressImmediate = r->GetDestinationAddressImmediate();
    for (uint32_t s = 0; s < 2; ++s) {
        ReaderOperand& o = out->source[s];
        o.file = r->GetSourceRegisterFile(s);
        o.type = r->GetSourceType(s);
        o.indirect = r->IsSourceIndirect(s);
        o.reg = r->GetSourceRegister(s);
        o.subregister = r->GetSourceSubregister(s);
        o.addressSubregister = r->GetSourceAddressSubregister(s);
        o.addressImmediate = r->GetSourceAddressImmediate(s);
    }
    if (out->threeSource) {
        out->destinationRegister = r->GetThreeSourceDestinationRegister();
        out->destinationSubregister = r->GetThreeSourceDestinationSubregister();
        out->writeMask = r->GetThreeSourceWriteMaskX() | r->GetThreeSourceWriteMaskY() << 1 |
                         r->GetThreeSourceWriteMaskZ() << 2 | r->GetThreeSourceWriteMaskW() << 3;
        for (uint32_t s = 0; s < 3; ++s) {
            ReaderThreeSource& t = out->threeSources[s];
            t.reg = r->GetThreeSourceRegister(s);
            t.subregister = r->GetThreeSourceSubregister(s);
            t.swizzle = r->GetThreeSourceSwizzleX(s) | r->GetThreeSourceSwizzleY(s) << 2 |
                        r->GetThreeSourceSwizzleZ(s) << 4 | r->GetThreeSourceSwizzleW(s) << 6;
            t.replicate = r->GetThreeSourceReplicate(s);
            t.negate = r->GetThreeSourceNegate(s);
            t.absolute = r->GetThreeSourceAbsolute(s);
            t.type = r->GetSourceType(s);
        }
    }
    return true;
}

}  // namespace simeu
