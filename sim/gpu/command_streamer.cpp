// The batch walk: command lengths, the command-streamer commands, the
// pipeline-synchronisation post-sync writes, state base addresses and the
// state commands kept per context. Layouts are the hardware's:
// - command type in header bits 29-31: 0 the command streamer, 3 the
//   pipelines;
// - command-streamer opcode in bits 23-28; the multi-dword ones carry
//   their length - 2 in bits 0-7;
// - pipeline commands: sub-type 27-28, opcode 24-26, sub-opcode 16-23,
//   length - 2 in bits 0-7, except the one-dword commands of sub-type 1
//   with opcode 0 or 1 (pipeline select, vertex-fetch statistics).
#include <cstdio>
#include <cstring>

#include "sim/gpu/fragment_payload.h"
#include "sim/gpu/stages.h"
#include "sim/gpu/surface_records.h"

namespace simgpu {

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

namespace {

// Command-streamer opcodes.
enum : uint32_t {
    kNoop = 0x00,
    kArbitrationCheck = 0x05,
    kBatchEnd = 0x0A,
    kPredicate = 0x0C,
    kTopologyFilter = 0x0D,
    kStoreImmediate = 0x20,
    kRegisterImmediate = 0x22,
    kRegisterToMemory = 0x24,
    kPerformanceReport = 0x28,
    kRegisterFromMemory = 0x29,
};

// The synthetic performance report: 64 dwords at the 64-byte aligned
// address of dword 1. Dword 0 is the report id of the command's dword 2,
// dword 1 the low half of the timestamp, dword 2 zero, and dwords 3-63 the
// counters, read from the context's registers 0x2C00 + 4 x dword, which
// tests set as they need.
constexpr uint32_t kReportCounterRegisters = 0x2C00;
constexpr uint32_t kReportDwords = 64;

// Pipeline commands by header bits 16-31.
enum : uint32_t {
    kStateBaseAddress = 0x6101,
    kSystemRoutine = 0x6102,
    kVertexFetchStatistics = 0x680B,
    kPipelineSelect = 0x6904,
    kComputeState = 0x7000,
    kComputeConstants = 0x7001,
    kComputeDescriptor = 0x7002,
    kComputeStateFlush = 0x7004,
    kComputeWalker = 0x7105,
    kPipelineSync = 0x7A00,
    kPrimitive = 0x7B00,
};

// The state commands of the 3D pipeline: recorded per context, acted on
// by the primitive that reads them.
constexpr uint16_t kStateCommands[] = {
    0x7804, 0x7805, 0x7806, 0x7807,          // clear params, depth, stencil, HiZ
    0x7808, 0x7809, 0x780A, 0x780C,          // vertex buffers, elements, index, cut
    0x780E, 0x780F,                          // colour-calculator and scissor pointers
    0x7810, 0x7811, 0x7812, 0x7813, 0x7814,  // vertex, geometry, clip, setup, windower
    0x7815, 0x7816, 0x7817, 0x7818, 0x7819,
    0x781A,  // push constants, sample mask
    0x781B, 0x781C, 0x781D, 0x781E, 0x781F,
    0x7820,                                  // tessellation, stream out, attributes, fragment
    0x7821, 0x7823, 0x7824, 0x7825,          // viewport, blend, depth-stencil pointers
    0x7826, 0x7827, 0x7828, 0x7829, 0x782A,  // binding-table pointers
    0x782B, 0x782C, 0x782D, 0x782E, 0x782F,  // sampler-state pointers
    0x7830, 0x7831, 0x7832, 0x7833,          // entry allocation
    0x7839, 0x783A,                          // immediate constants
    0x7900, 0x7906, 0x7907, 0x7908, 0x790A,
    0x790B, 0x790D,  // rectangle, stipple, aa line, multisample
    0x7911, 0x7912, 0x7913, 0x7914, 0x7915,
    0x7916,  // push-constant allocation
    0x7917,  // stream-output declarations
};

constexpr uint32_t kStreamOutputDeclarations = 0x7917;
constexpr uint32_t kStreamOutputBuffer = 0x7918;

bool IsStateCommand(uint32_t key) {
    for (uint16_t k : kStateCommands) {
        if (k == key) return true;
    }
    return false;
}

class Walk {
  public:
    Walk(ContextState& c, const AddressSpace& m, const Batch& b, const Device& device)
        : c_(c), memory_(m), batch_(b), device_(device), clock_(device.clock) {}

    BatchResult Run() {
        while (result_.fault.empty()) {
            if (at_ + 4 > batch_.length) {
                Fault("the batch ends without a batch-end command");
                break;
            }
            const uint32_t header = Dword(0);
            const uint32_t length = Length(header);
            if (length == 0) break;  // Length() faulted
            if (at_ + uint64_t{length} * 4 > batch_.length) {
                Fault("command " + Hex(header) + " runs past the end of the batch");
                break;
            }
            length_ = length;
            if (!Execute(header)) break;
            ++result_.commands;
            at_ += uint64_t{length} * 4;
        }
        result_.faultOffset = result_.fault.empty() ? 0 : at_;
        return result_;
    }

  private:
    uint32_t Dword(uint32_t i) const {
        uint32_t v = 0;
        std::memcpy(&v, batch_.bytes + at_ + uint64_t{i} * 4, 4);
        return v;
    }

    bool Fault(const std::string& what) {
        result_.fault = what;
        return false;
    }

    uint32_t Length(uint32_t header) {
        const uint32_t type = header >> 29;
        if (type == 0) {
            const uint32_t opcode = (header >> 23) & 0x3F;
            return opcode < 0x10 ? 1 : (header & 0xFF) + 2;
        }
        if (type == 3) {
            const uint32_t subtype = (header >> 27) & 3;
            const uint32_t opcode = (header >> 24) & 7;
            if (subtype == 1 && opcode <= 1) return 1;
            // The declaration list's length field is nine bits wide.
            if ((header >> 16) == kStreamOutputDeclarations) return (header & 0x1FF) + 2;
            return (header & 0xFF) + 2;
        }
        Fault("unknown command " + Hex(header));
        return 0;
    }

    bool Execute(uint32_t header) {
        if ((header >> 29) == 0) return CommandStreamer(header);
        const uint32_t key = header >> 16;
        switch (key) {
            case kStateBaseAddress:
                return StateBaseAddress();
            case kSystemRoutine:
            case kVertexFetchStatistics:
                return true;
            case kPipelineSelect:
                c_.pipeline = header & 3;
                if (c_.pipeline != 0 && c_.pipeline != 2) {
                    return Fault("pipeline select of unknown pipeline " + Hex(c_.pipeline));
                }
                return true;
            case kPipelineSync:
                return PipelineSync();
            case kPrimitive:
                return Primitive(header);
            case kComputeWalker:
                return Walker(header);
            case kComputeConstants:
            case kComputeDescriptor:
                return ComputeLoad(key) && Record(key);
            case kComputeState:
            case kComputeStateFlush:
                return Record(key);
            case kStreamOutputBuffer:
                return StreamOutputBuffer();
            default:
                if (IsStateCommand(key)) return Record(key);
                return Fault("unknown command " + Hex(header));
        }
    }

    bool Record(uint32_t key) {
        std::vector<uint32_t>& image = c_.commands[key];
        image.resize(length_);
        std::memcpy(image.data(), batch_.bytes + at_, length_ * 4);
        return true;
    }

    // Each buffer's command is kept apart, by its index in dword 1 bits
    // 29-30.
    bool StreamOutputBuffer() {
        if (length_ != 4) return Fault("stream-output buffer command of unknown length");
        ContextState::StreamOutputBuffer& b = c_.streamOutputBuffers[(Dword(1) >> 29) & 3];
        b.present = true;
        for (uint32_t i = 0; i < 4; ++i) b.command[i] = Dword(i);
        return true;
    }

    bool CommandStreamer(uint32_t header) {
        const uint32_t opcode = (header >> 23) & 0x3F;
        switch (opcode) {
            case kNoop:
                return (header & 0x7FFFFF) == 0 || Fault("no-op with bits " + Hex(header));
            case kArbitrationCheck:
                return true;
            case kBatchEnd:
                result_.ended = true;
                return false;
            case kPredicate:
                return Predicate(header & 0xFF);
            case kTopologyFilter:
                return (header & 0x3F) == 0 ||
                       Fault("topology filter " + Hex(header & 0x3F) + " not modelled");
            case kStoreImmediate:
                return StoreImmediate();
            case kRegisterImmediate:
                for (uint32_t i = 1; i + 1 < length_; i += 2) {
                    const uint32_t reg = Dword(i) & 0x7FFFFC;
                    if (reg == kTimestampRegister || reg == kTimestampRegister + 4) {
                        return Fault("register-immediate write of the timestamp");
                    }
                    c_.registers.Set(reg, Dword(i + 1));
                }
                return true;
            case kRegisterToMemory: {
                const uint32_t reg = Dword(1) & 0x3FFFFFC;
                uint32_t value = c_.registers.Get(reg);
                if (reg == kTimestampRegister) value = static_cast<uint32_t>(clock_());
                if (reg == kTimestampRegister + 4) value = static_cast<uint32_t>(clock_() >> 32);
                return Store(Dword(2), &value, 4, "register-to-memory");
            }
            case kPerformanceReport:
                return PerformanceReport();
            case kRegisterFromMemory: {
                if (length_ == 4 && Dword(3) != 0) {
                    return Fault("register-from-memory with an address above 4 GiB");
                }
                uint32_t value = 0;
                if (!Load(Dword(2), &value, 4, "register-from-memory")) return false;
                c_.registers.Set(Dword(1) & 0x3FFFFFC, value);
                return true;
            }
            default:
                return Fault("unknown command " + Hex(header));
        }
    }

    bool Store(uint64_t address, const void* data, uint64_t size, const char* what) {
        if (memory_.Write(address, data, size)) return true;
        return Fault(std::string(what) + " to " + Hex(address) + ", outside the batch's objects");
    }

    bool Load(uint64_t address, void* data, uint64_t size, const char* what) {
        if (memory_.Read(address, data, size)) return true;
        return Fault(std::string(what) + " from " + Hex(address) + ", outside the batch's objects");
    }

    bool PerformanceReport() {
        if (length_ != 3) return Fault("performance report of unknown length");
        uint32_t report[kReportDwords] = {Dword(2), static_cast<uint32_t>(clock_()), 0};
        for (uint32_t i = 3; i < kReportDwords; ++i) {
            report[i] = c_.registers.Get(kReportCounterRegisters + 4 * i);
        }
        return Store(Dword(1) & ~0x3Fu, report, sizeof report, "performance report");
    }

    // dword 1 must be 0: the address is the 32-bit dword 2.
    bool StoreImmediate() {
        if (length_ != 4 && length_ != 5) return Fault("memory-immediate of unknown length");
        if (Dword(1) != 0) return Fault("memory-immediate with dword 1 " + Hex(Dword(1)));
        const uint32_t address = Dword(2);
        if (length_ == 4) {
            const uint32_t value = Dword(3);
            return Store(address, &value, 4, "memory-immediate");
        }
        const uint64_t value = uint64_t{Dword(3)} | uint64_t{Dword(4)} << 32;
        return Store(address, &value, 8, "memory-immediate");
    }

    // Load op bits 6-7 (2 load, 3 load and invert the result), combine op
    // bits 3-4 (0 set, 1 and, 2 or, 3 exclusive or), compare op bits 0-1
    // (0 true, 2 the two source registers equal). The result is register
    // 0x2418 bit 0: predicated commands run when it is 1.
    bool Predicate(uint32_t op) {
        const uint32_t load = op >> 6, combine = (op >> 3) & 3, compare = op & 3;
        if ((op & 0x24) != 0 || load < 2 || (compare != 0 && compare != 2)) {
            return Fault("predicate operation " + Hex(op) + " not modelled");
        }
        const bool value = compare == 0 || c_.registers.Get64(kPredicateSource0) ==
                                               c_.registers.Get64(kPredicateSource1);
        const bool old = (c_.registers.Get(kPredicateResult) & 1) != 0;
        bool result = value;
        if (combine == 1) result = old && value;
        if (combine == 2) result = old || value;
        if (combine == 3) result = old != value;
        if (load == 3) result = !result;
        c_.registers.Set(kPredicateResult, result ? 1 : 0);
        return true;
    }

    bool PredicatePasses() const { return (c_.registers.Get(kPredicateResult) & 1) != 0; }

    bool StateBaseAddress() {
        if (length_ != 10) return Fault("state-base-address of unknown length");
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t d = Dword(1 + i);
            if (d & 1) c_.bases[i] = d & 0xFFFFF000u;
        }
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t d = Dword(6 + i);
            if (d & 1) c_.bounds[i] = d & 0xFFFFF000u;
        }
        return true;
    }

    // Post-sync operation in dword 1 bits 14-15: 1 writes the immediate of
    // dwords 3-4, 2 the depth-test pass count, 3 the timestamp, each 64 bits
    // at the address of dword 2.
    bool PipelineSync() {
        if (length_ != 5) return Fault("pipeline-sync of unknown length");
        const uint32_t op = (Dword(1) >> 14) & 3;
        if (op == 0) return true;
        const uint32_t address = Dword(2);
        if (address & 7) return Fault("post-sync write to unaligned " + Hex(address));
        uint64_t value = uint64_t{Dword(3)} | uint64_t{Dword(4)} << 32;
        if (op == 2) value = c_.samplesPassed;
        if (op == 3) value = clock_();
        return Store(address, &value, 8, "post-sync write");
    }

    // Draws with no vertices or instances, or whose predicate fails, do
    // nothing. Dword 1: topology bits 0-5, indexed bit 8; dwords 2-6 the
    // vertex count, start, instance count, start instance and base vertex,
    // or with the indirect bit the registers 0x2434, 0x2430, 0x2438, 0x243C
    // and 0x2440.
    bool Primitive(uint32_t header) {
        if (length_ != 7) return Fault("primitive of unknown length");
        if ((header & (1u << 8)) && !PredicatePasses()) return true;
        const bool indirect = (header & (1u << 10)) != 0;
        DrawCounts draw;
        draw.topology = Dword(1) & 0x3F;
        draw.indexed = (Dword(1) & (1u << 8)) != 0;
        const RegisterFile& r = c_.registers;
        draw.vertices = indirect ? r.Get(0x2434) : Dword(2);
        draw.start = indirect ? r.Get(0x2430) : Dword(3);
        draw.instances = indirect ? r.Get(0x2438) : Dword(4);
        draw.startInstance = indirect ? r.Get(0x243C) : Dword(5);
        draw.baseVertex = static_cast<int32_t>(indirect ? r.Get(0x2440) : Dword(6));
        if (draw.vertices == 0 || draw.instances == 0) return true;
        if (c_.pipeline != 0) return Fault("primitive in the compute pipeline");
        std::string payload = CheckFragmentPayload();
        if (payload.empty()) payload = CheckRenderTargetClass();
        if (!payload.empty()) return Fault(payload);
        // The windower's statistics enable (dword 1 bit 31) gates the
        // depth-test pass count: the driver's clears, resolves and copies
        // draw with it clear and add nothing to an occlusion query.
        const uint64_t passedBefore = c_.samplesPassed;
        const std::string fault = DrawPrimitive(Pipelines{c_, memory_, device_, result_}, draw);
        const auto windower = c_.commands.find(0x7814);
        if (windower != c_.commands.end() && windower->second.size() == 3 &&
            (windower->second[1] & (1u << 31)) == 0) {
            c_.samplesPassed = passedBefore;
        }
        return fault.empty() || Fault(fault);
    }

    // A draw that dispatches fragments (windower dword 1 bit 29) needs, for
    // every width the fragment-shader command enables, a payload that ends
    // by the kernel's start register.
    std::string CheckFragmentPayload() const {
        const auto windower = c_.commands.find(0x7814);
        const auto fragment = c_.commands.find(0x7820);
        if (windower == c_.commands.end() || fragment == c_.commands.end()) return "";
        if (windower->second.size() != 3 || fragment->second.size() != 8) return "";
        if ((windower->second[1] & (1u << 29)) == 0) return "";
        for (uint32_t width : {8u, 16u, 32u}) {
            if ((fragment->second[4] & (width == 8 ? 1 : width == 16 ? 2 : 4)) == 0) continue;
            FragmentPayloadLayout layout;
            const std::string fault = LayOutFragmentPayload(
                windower->second.data(), fragment->second.data(), width, &layout);
            if (!fault.empty()) return fault;
        }
        return "";
    }

    // The render-target layout class (register 0x7008) is written before a
    // draw's first render target with storage, from that target's tiling:
    // 0x02800200 X, 0x02800080 Y, 0x02800000 linear. An application's draw
    // (the windower's statistics enable set) that dispatches fragments into
    // a first bound target (binding-table entries 32 to 39) of another
    // tiling than the register names placed that target without its class.
    // The driver's own clears, copies and resolves (statistics clear) place
    // their targets without updating the class, and a register never
    // written (or reset to 0 at a batch start) names none.
    std::string CheckRenderTargetClass() const {
        const uint32_t value = c_.registers.Get(0x7008);
        if (value == 0) return "";
        const auto windower = c_.commands.find(0x7814);
        const auto fragment = c_.commands.find(0x7820);
        const auto table = c_.commands.find(0x782A);
        if (windower == c_.commands.end() || fragment == c_.commands.end() ||
            table == c_.commands.end() || windower->second.size() != 3 ||
            fragment->second.size() != 8 || table->second.size() != 2) {
            return "";
        }
        const uint32_t w1 = windower->second[1];
        if ((w1 & (1u << 29)) == 0 || (w1 & (1u << 30 | 1u << 28 | 1u << 27))) return "";
        if ((w1 & (1u << 31)) == 0) return "";
        // Fast clears and resolves write the auxiliary surface, not the target.
        if ((fragment->second[4] >> 6) & 5) return "";
        const uint64_t entries = c_.bases[1] + (table->second[1] & ~0x1Fu) + 4 * 32;
        for (uint32_t i = 0; i < 8; ++i) {
            uint32_t entry = 0, dw0 = 0;
            if (!memory_.Read(entries + 4 * i, &entry, 4)) return "";
            if (!memory_.Read(c_.bases[1] + (entry & ~0x1Fu), &dw0, 4)) return "";
            if ((dw0 >> 29) == 7) continue;  // a null surface: no storage
            static constexpr uint32_t kClass[3] = {0x02800000, 0x02800200, 0x02800080};
            static constexpr const char* kName[3] = {"linear", "X-tiled", "Y-tiled"};
            const uint32_t tiling = SurfaceStateTiling(dw0);
            if (value == kClass[tiling]) return "";
            return "render-target layout class " + Hex(value) + " (register 0x7008) with a " +
                   kName[tiling] + " render target " + std::to_string(i);
        }
        return "";
    }

    // The constant and interface-descriptor loads read dword 2's byte count
    // (constants: bits 0-16) at dword 3's offset from the dynamic-state base,
    // when they run: the descriptor as the memory holds it then.
    bool ComputeLoad(uint32_t key) {
        if (length_ != 4) return Fault("compute load of unknown length");
        const uint32_t bytes = key == kComputeConstants ? Dword(2) & 0x1FFFF : Dword(2);
        if (key == kComputeConstants) c_.computeConstants.clear();
        if (bytes == 0) return true;
        const uint64_t address = c_.bases[2] + Dword(3);
        const char* what = key == kComputeConstants ? "compute constant load" : "descriptor load";
        if (key == kComputeDescriptor) {
            if (bytes != 32) return Fault("descriptor load of " + std::to_string(bytes) + " bytes");
            return Load(address, c_.descriptor, 32, what);
        }
        const uint8_t* data = memory_.Resolve(address, bytes);
        if (data == nullptr) {
            return Fault(std::string(what) + " from " + Hex(address) +
                         ", outside the batch's objects");
        }
        c_.computeConstants.assign(data, data + bytes);
        return true;
    }

    bool Walker(uint32_t header) {
        if (length_ != 11) return Fault("compute walker of unknown length");
        if ((header & (1u << 8)) && !PredicatePasses()) return true;
        const bool indirect = (header & (1u << 10)) != 0;
        uint32_t groups[3] = {};
        for (uint32_t i = 0; i < 3; ++i) {
            if (!indirect && Dword(3 + 2 * i) != 0) {
                return Fault("compute walker with a first group other than 0");
            }
            groups[i] = indirect ? c_.registers.Get(0x2500 + 4 * i) : Dword(4 + 2 * i);
            if (groups[i] == 0) return true;
        }
        uint32_t walker[11];
        for (uint32_t i = 0; i < 11; ++i) walker[i] = Dword(i);
        const std::string fault =
            RunComputeWalker(Pipelines{c_, memory_, device_, result_}, walker, groups);
        return fault.empty() || Fault(fault);
    }

    ContextState& c_;
    const AddressSpace& memory_;
    const Batch& batch_;
    const Device& device_;
    const Clock& clock_;
    BatchResult result_;
    uint64_t at_ = 0;
    uint32_t length_ = 0;
};

}  // namespace

BatchResult ExecuteBatch(ContextState& context, const AddressSpace& memory, const Batch& batch,
                         const Device& device) {
    return Walk(context, memory, batch, device).Run();
}

}  // namespace simgpu
