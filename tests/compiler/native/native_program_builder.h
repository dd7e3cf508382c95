// Builds small kernels through the emitter the way the encoders do (labels in
// jump fields), runs them on the EU interpreter before and after the passes,
// and checks the jump graph.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/native/control_flow_encoding.h"
#include "compiler/native/native_code_emitter.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/native/native_test_support.h"

// The fields of a data-port message descriptor.
struct DataPortDescriptor {
    uint32_t bits;
    uint32_t Binding() const { return bits & 0xFF; }
    uint32_t Control() const { return (bits >> 8) & 0x3F; }
    uint32_t Type() const { return (bits >> 14) & 0xF; }
    uint32_t Header() const { return (bits >> 19) & 1; }
    uint32_t Response() const { return (bits >> 20) & 0x1F; }
    uint32_t Length() const { return (bits >> 25) & 0xF; }
};

class ProgramBuilder {
  public:
    explicit ProgramBuilder(int32_t family, uint32_t width = 16)
        : family(family), width(width), platform(PlatformOfFamily(family)) {
        EXPECT_EQ(
            CreateNativeCodeEmitter(&options, DefaultThreadPayload(family), &emitter, platform),
            1u);
        ChunkedBuffer* buffer = nullptr;
        CreateChunkedBuffer(nullptr, 0, &buffer);
        emitter->SetCodeBuffer(buffer);
        ReleaseChunkedBufferRef(&buffer);
    }
    ~ProgramBuilder() { ReleaseNativeCodeEmitterRef(&emitter); }
    ProgramBuilder(const ProgramBuilder&) = delete;
    ProgramBuilder& operator=(const ProgramBuilder&) = delete;

    // Label numbers as the translators give them: below 0x8000.
    uint32_t Label() { return ++translatorLabels; }
    void Place(uint32_t label) { ASSERT_EQ(emitter->PlaceLabel(label), 1u); }

    NativeInstructionWriter* Begin(uint32_t opcode, uint32_t execWidth = 0) {
        NativeInstructionWriter* w = emitter->RegionWriter();
        w->ResetToNop();
        w->SetOpcode(opcode);
        w->SetExecutionSize(ExecutionSizeCode(execWidth ? execWidth : width));
        return w;
    }
    void Append(NativeWriterBase* w) { EXPECT_EQ(emitter->AppendInstruction(w->instruction), 1u); }

    // dst = src0 op src1 (registers of type D spanning the width).
    void Alu(uint32_t opcode, uint32_t dst, uint32_t src0, uint32_t src1) {
        NativeInstructionWriter* w = Begin(opcode);
        w->SetDestinationRegister(kFileGeneral, dst, 0, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, src0, 0, kTypeD);
        w->SetSourceRegister(1, kFileGeneral, src1, 0, kTypeD);
        Append(w);
    }
    // dst = src0 op immediate.
    void AluImm(uint32_t opcode, uint32_t dst, uint32_t src0, int32_t imm) {
        NativeInstructionWriter* w = Begin(opcode);
        w->SetDestinationRegister(kFileGeneral, dst, 0, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, src0, 0, kTypeD);
        w->SetSourceImmediate(1, imm, kTypeD);
        Append(w);
    }
    void MovImm(uint32_t dst, int32_t imm) {
        NativeInstructionWriter* w = Begin(kOpMove);
        w->SetDestinationRegister(kFileGeneral, dst, 0, kTypeD);
        w->SetSourceImmediate(0, imm, kTypeD);
        Append(w);
    }
    // cmp.<condition>.f<flag> null src imm
    void CmpImm(uint32_t condition, uint32_t flag, uint32_t src, int32_t imm) {
        NativeInstructionWriter* w = Begin(kOpCompare);
        w->SetConditionOrFunction(condition);
        w->SetFlagRegister(flag);
        w->SetDestinationArchitectureRegister(0, 0);
        w->SetDestinationType(kTypeD);
        w->SetSourceRegister(0, kFileGeneral, src, 0, kTypeD);
        w->SetSourceImmediate(1, imm, kTypeD);
        Append(w);
    }
    void Cmp(uint32_t condition, uint32_t flag, uint32_t src0, uint32_t src1) {
        NativeInstructionWriter* w = Begin(kOpCompare);
        w->SetConditionOrFunction(condition);
        w->SetFlagRegister(flag);
        w->SetDestinationArchitectureRegister(0, 0);
        w->SetDestinationType(kTypeD);
        w->SetSourceRegister(0, kFileGeneral, src0, 0, kTypeD);
        w->SetSourceRegister(1, kFileGeneral, src1, 0, kTypeD);
        Append(w);
    }
    void Flow(uint32_t irOpcode, uint32_t label0, uint32_t label1 = 0, uint32_t flag = 0) {
        ControlFlowRecord r;
        r.irOpcode = irOpcode;
        r.simdWidth = width;
        r.labels[0] = label0;
        r.labels[1] = label1;
        r.condition = flag;
        r.nesting = nesting;
        EXPECT_EQ(EncodeControlFlow(emitter, r), 1u);
    }
    void EndOfThread() {
        NativeInstructionWriter* w = emitter->RegionWriter();
        w->ResetToSend();
        w->SetExecutionSize(3);
        w->SetConditionOrFunction(7);
        w->SetDestinationRegister(kFileGeneral, 0, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, 120, 0, kTypeUD);
        w->SetSourceImmediate(1, (1u << 31) | (1u << 25), kTypeUD);
        Append(w);
    }

    std::vector<uint8_t> Code() const {
        const uint8_t* code = emitter->GetCodeBuffer()->Flatten();
        return std::vector<uint8_t>(code, code + emitter->CodeSize());
    }

    // Runs the code with inputs set by setup; with resolveLabels the jump
    // fields are read as label ids.
    bool Run(const std::vector<uint8_t>& code, EuInterpreter* eu, bool resolveLabels,
             uint32_t dispatch) const {
        if (resolveLabels) {
            eu->SetLabelResolver([this](uint32_t id, uint32_t* position) {
                return emitter->LabelPositionById(id, position);
            });
        }
        return eu->Run(code.data(), static_cast<uint32_t>(code.size()), dispatch);
    }

    int32_t family;
    uint32_t width;
    uint32_t nesting = 0;
    uint32_t translatorLabels = 0;
    PlatformRecord platform;
    OptionFlags options;
    NativeCodeEmitter* emitter = nullptr;
};

// Every resolved jump target lies on an instruction of the code and points the
// way its opcode jumps. Far rewrites place copies of whiles, elses and endifs
// in front of the code that reaches them: with farRewrites only the targets
// are checked.
inline std::string CheckJumpGraph(int32_t family, const std::vector<uint8_t>& code,
                                  bool farRewrites = false) {
    NativeKit kit(family);
    std::vector<bool> starts(code.size() + 1, false);
    for (uint32_t p = 0; p < code.size(); p += IsCompactedInstruction(&code[p]) ? 8 : 16)
        starts[p] = true;
    starts[code.size()] = true;
    const bool wide = family >= 11;
    for (uint32_t p = 0; p < code.size(); p += IsCompactedInstruction(&code[p]) ? 8 : 16) {
        if (IsCompactedInstruction(&code[p])) continue;
        NativeInstructionReader* r = kit.Read(&code[p]);
        const uint32_t opcode = r->Opcode();
        auto target = [&](uint32_t field) -> int64_t {
            const int64_t d =
                wide ? static_cast<int32_t>(field) : static_cast<int16_t>(field & 0xffff);
            return int64_t{p} + d * (FamilyJumpsInBytes(family, opcode) ? 1 : 8);
        };
        std::vector<int64_t> targets;
        switch (opcode) {
            case kOpIf:
            case kOpBreak:
            case kOpContinue:
            case kOpHalt:
                targets = {target(r->GetJumpOffset()), target(r->GetUpdateOffset())};
                break;
            case kOpElse:
            case kOpEndIf:
            case kOpWhile:
                targets = {target(r->GetJumpOffset())};
                break;
            case kOpJumpIndirect: {
                const int64_t d = static_cast<int32_t>(r->GetImmediate());
                targets = {int64_t{p} + 16 + d * (FamilyJumpsInBytes(family, opcode) ? 1 : 8)};
                break;
            }
            default:
                break;
        }
        for (int64_t t : targets) {
            if (t < 0 || t > static_cast<int64_t>(code.size()) || !starts[t])
                return "jump at " + std::to_string(p) + " to " + std::to_string(t) +
                       " is not an instruction";
            if (farRewrites) continue;
            if (opcode == kOpWhile && t > p) {
                const uint32_t next = p + 16;
                // A far while jumps forward to its far jump, right after J1.
                if (t != next + 16) return "while at " + std::to_string(p) + " jumps forward";
            }
            if (opcode != kOpWhile && opcode != kOpJumpIndirect && t < p)
                return "jump at " + std::to_string(p) + " goes backwards";
        }
    }
    return "";
}
