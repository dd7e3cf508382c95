#include "sim/eu/eu_decoded_kernel.h"

#include <cstring>

#include "compiler/native/native_instruction_reader.h"
#include "os/platform_types.h"
#include "sim/eu/eu_reader_view.h"

namespace {

// The reader's answers for the 16-byte form in d->instruction.
void Read(NativeInstructionReader* r, EuDecodedInstruction* d) {
    r->instruction = d->instruction;
    d->opcode = r->DecodeOpcode();
    d->threeSource = r->threeSource != 0;
    d->vectorMode = r->IsVectorMode();
    d->jump = r->IsJumpInstruction();
    d->destinationIndirect = r->IsDestinationIndirect();
    d->executionSize = r->ExecutionSize();
    d->channelQuarter = r->GetChannelQuarter();
    d->nibbleControl = r->GetNibbleControl();
    d->maskControl = r->GetMaskControl();
    d->flagRegister = r->GetFlagRegister();
    d->conditionModifier = r->GetConditionModifier();
    d->messageTarget = r->GetMessageTarget();
    d->jumpOffset = r->GetJumpOffset();
    d->updateOffset = r->GetUpdateOffset();
    d->immediate = r->GetImmediate();
    d->destinationType = r->GetDestinationType();
    d->destinationRegisterFile = r->GetDestinationRegisterFile();
    d->destinationRegister = r->GetDestinationRegister();
    d->destinationAddressSubregister = r->GetDestinationAddressSubregister();
    d->destinationAddressImmediate = r->GetDestinationAddressImmediate();
    d->threeSourceDestinationRegister = r->GetThreeSourceDestinationRegister();
    d->threeSourceDestinationSubregister = r->GetThreeSourceDestinationSubregister();
    for (uint32_t s = 0; s < 3; ++s) {
        d->sourceType[s] = r->GetSourceType(s);
        d->sourceRegisterFile[s] = r->GetSourceRegisterFile(s);
        d->sourceRegister[s] = r->GetSourceRegister(s);
        d->sourceSubregister[s] = r->GetSourceSubregister(s);
        d->sourceIndirect[s] = r->IsSourceIndirect(s);
        d->sourceAddressSubregister[s] = r->GetSourceAddressSubregister(s);
        d->sourceAddressImmediate[s] = r->GetSourceAddressImmediate(s);
        d->sourceArchitectureClass[s] = r->GetSourceArchitectureRegisterClass(s);
        d->threeSourceRegister[s] = r->GetThreeSourceRegister(s);
        d->threeSourceSubregister[s] = r->GetThreeSourceSubregister(s);
        d->threeSourceSwizzle[s][0] = r->GetThreeSourceSwizzleX(s);
        d->threeSourceSwizzle[s][1] = r->GetThreeSourceSwizzleY(s);
        d->threeSourceSwizzle[s][2] = r->GetThreeSourceSwizzleZ(s);
        d->threeSourceSwizzle[s][3] = r->GetThreeSourceSwizzleW(s);
        d->threeSourceReplicate[s] = r->GetThreeSourceReplicate(s);
        d->threeSourceNegate[s] = r->GetThreeSourceNegate(s);
        d->threeSourceAbsolute[s] = r->GetThreeSourceAbsolute(s);
    }
    r->instruction = nullptr;
}

}  // namespace

EuDecodedKernel::EuDecodedKernel(int32_t coreFamily) : family_(coreFamily) {}

const EuDecodedInstruction* EuDecodedKernel::At(const uint8_t* code, uint32_t size,
                                                uint32_t position, const Expander& expand,
                                                const Check& check, std::string* error) {
    const uint32_t slot = position / 8;
    if (position % 8 == 0 && slot < slots_.size() && slots_[slot] != nullptr) {
        const EuDecodedInstruction* d = slots_[slot].get();
        if (position + d->size > size) {
            *error = d->size == 8 ? "truncated compacted instruction" : "truncated instruction";
            return nullptr;
        }
        return d;
    }
    NativeInstructionReader* reader = simeu::ThreadInstructionReader(family_);
    if (reader == nullptr) {
        *error = "unsupported core family " + std::to_string(family_);
        return nullptr;
    }
    auto d = std::make_unique<EuDecodedInstruction>();
    const uint8_t* at = code + position;
    if (IsCompactedInstruction(at)) {
        if (!expand) {
            *error = "compacted instruction without an expander";
            return nullptr;
        }
        if (position + 8 > size) {
            *error = "truncated compacted instruction";
            return nullptr;
        }
        if (!expand(at, d->instruction)) {
            *error = "compacted instruction the expander refuses";
            return nullptr;
        }
        d->size = 8;
    } else {
        if (position + 16 > size) {
            *error = "truncated instruction";
            return nullptr;
        }
        std::memcpy(d->instruction, at, 16);
        d->size = 16;
    }
    if (check) d->refused = check(at, d->size);
    Read(reader, d.get());
    // Positions off the 8-byte grid are decoded every time (no jump lands
    // there in code the back end writes).
    if (position % 8 != 0) {
        thread_local EuDecodedInstruction offGrid;
        offGrid = *d;
        return &offGrid;
    }
    const uint64_t end = uint64_t{position} + d->size;
    if (bytes_.size() < end) {
        const size_t from = bytes_.size();
        bytes_.resize(end);
        std::memcpy(bytes_.data() + from, code + from, end - from);
    }
    if (slots_.size() <= slot) slots_.resize(slot + 1);
    slots_[slot] = std::move(d);
    ++decoded_;
    return slots_[slot].get();
}

bool EuDecodedKernel::Matches(const uint8_t* code, uint64_t size) const {
    if (bytes_.size() > size) return false;
    return bytes_.empty() || std::memcmp(code, bytes_.data(), bytes_.size()) == 0;
}
