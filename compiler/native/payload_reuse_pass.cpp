#include "compiler/native/payload_reuse_pass.h"

#include <new>

#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint8_t kReuseMark = 0x10;  // bit 4 of byte 3

bool IsMessage(uint32_t opcode) {
    return opcode >= kOpSend && opcode <= kOpSplitSendConditional;
}

bool IsSplit(uint32_t opcode) {
    return opcode == kOpSplitSend || opcode == kOpSplitSendConditional;
}

}  // namespace

CompilerStatus PayloadReuseMarkingPass::Run() {
    ChunkedBuffer* buffer = emitter->GetCodeBuffer();
    code = buffer != nullptr ? buffer->Flatten() : nullptr;
    const uint32_t size = emitter->CodeSize();
    if (code == nullptr || size == 0) return kStatusOutOfMemory;
    for (uint32_t at = 0; at + 16 <= size; at += 16) {
        const uint8_t* b = code + at;
        if (!IsCompactedInstruction(b) && !IsSplit(b[0] & 0x7fu) && (b[7] & 0x80) != 0)
            return kStatusOk;
    }
    registers = emitter->GeneralRegisterCount();
    lastTarget.reset(new (std::nothrow) uint32_t[registers]);
    lastSender.reset(new (std::nothrow) uint8_t*[registers]);
    if (lastTarget == nullptr || lastSender == nullptr) registers = 0;
    return PerBlockPass::Run();
}

void PayloadReuseMarkingPass::Forget(uint8_t* sender) {
    sender[3] = static_cast<uint8_t>(sender[3] & ~kReuseMark);
    for (uint32_t x = 0; x < registers; ++x) {
        if (lastSender[x] != sender) continue;
        lastSender[x] = nullptr;
        lastTarget[x] = 0;
    }
}

CompilerStatus PayloadReuseMarkingPass::RunOnBlock(uint32_t first, uint32_t last) {
    for (uint32_t x = 0; x < registers; ++x) {
        lastTarget[x] = 0;
        lastSender[x] = nullptr;
    }
    for (uint32_t i = first; i <= last; ++i) {
        uint8_t* b = code + 16 * i;
        reader->instruction = b;
        reader->DecodeOpcode();
        const uint32_t opcode = reader->Opcode();
        if (IsMessage(opcode)) {
            const uint32_t f = reader->GetMessageTarget();
            const bool second = IsSplit(opcode) && reader->GetSourceRegisterFile(1) == kFileGeneral;
            for (uint32_t c = second ? 2 : 1; c-- > 0;) {
                const uint32_t r = IsSplit(opcode) && c == 1 ? reader->GetSplitSendSourceRegister()
                                                             : reader->GetSourceRegister(c);
                const uint32_t n = reader->GetSourceRegisterCount(c);
                for (uint32_t x = r; x < r + n && x < registers; ++x) {
                    if (lastSender[x] != nullptr && lastTarget[x] == f)
                        lastSender[x][3] = static_cast<uint8_t>(lastSender[x][3] | kReuseMark);
                    lastTarget[x] = f;
                    lastSender[x] = b;
                }
            }
        }
        if (reader->GetDestinationRegisterFile() != kFileGeneral) continue;
        // A write ends the reuse of every payload that register belonged to.
        const uint32_t d = reader->GetDestinationRegister();
        const uint32_t n = reader->GetDestinationRegisterCount();
        for (uint32_t x = d; x < d + n && x < registers; ++x)
            if (lastSender[x] != nullptr) Forget(lastSender[x]);
    }
    return kStatusOk;
}
