// Shared set-up of the back-end program tests: an IL optimiser of a chosen
// device, compile drivers that return canned code, and IL builders.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/backend/device_limits.h"
#include "compiler/backend/shader_container.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ilopt/il_optimizer.h"

namespace backend_test {

// A driver whose code and results are set by the test.
class CannedDriver : public CompileDriver {
  public:
    void SetCode(const std::vector<uint8_t>& bytes) {
        code.Clear();
        if (bytes.empty()) return;
        uint8_t* room = code.Reserve(static_cast<uint32_t>(bytes.size()));
        memcpy(room, bytes.data(), bytes.size());
    }
    std::vector<uint8_t> Code() {
        const uint32_t n = code.TotalLength();
        const uint8_t* p = n != 0 ? code.Flatten() : nullptr;
        return p != nullptr ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }
};

// Hands out drivers made by a test callback; counts the calls per stage.
class CannedDriverFactory : public CompileDriverFactory {
  public:
    using Make = std::function<CompilerStatus(CannedDriver*)>;

    CompilerStatus Build(CompileDriver** out) {
        ++created;
        auto* driver = new CannedDriver();
        driver->referenceCount = 1;
        const CompilerStatus status = make ? make(driver) : kStatusOk;
        if (!StatusSucceeded(status)) {
            delete driver;
            *out = nullptr;
            return status;
        }
        *out = driver;
        return status;
    }
    CompilerStatus CreateVertexDriver(const BackendContext*, BackEndProgram* p, const uint32_t*,
                                      const VertexDriverKey* k, const BackEndPlatformRecord&,
                                      CompileDriver** out) override {
        lastProgram = p;
        lastKey = k;
        return Build(out);
    }
    CompilerStatus CreateTessEvalDriver(const BackendContext*, const uint32_t*, BackEndProgram* p,
                                        const TessEvalDriverKey* k, const BackEndPlatformRecord&,
                                        CompileDriver** out) override {
        lastProgram = p;
        lastKey = k;
        return Build(out);
    }
    CompilerStatus CreateGeometryDriver(const BackendContext*, const uint32_t*, BackEndProgram* p,
                                        CaptureDescription*, const BackEndPlatformRecord&,
                                        const GeometryDriverKey* k, CompileDriver** out) override {
        lastProgram = p;
        lastKey = k;
        return Build(out);
    }
    CompilerStatus CreateComputeDriver(const BackendContext*, const uint32_t*, BackEndProgram* p,
                                       const ComputeDriverKey* k, const BackEndPlatformRecord&,
                                       CompileDriver** out) override {
        lastProgram = p;
        lastKey = k;
        return Build(out);
    }
    CompilerStatus CreateDeviceKernelDriver(const BackendContext*, const uint32_t*, uint32_t flags,
                                            uint32_t binding, const BackEndPlatformRecord&,
                                            CompileDriver** out) override {
        lastFlags = flags;
        lastBinding = binding;
        return Build(out);
    }
    CompilerStatus RunFragmentDriver(const BackendContext*, const uint32_t*, BackEndProgram* p,
                                     uint32_t request, uint32_t mode,
                                     const FragmentTranslationKey* k, const BackEndPlatformRecord&,
                                     CompileDriver** out) override {
        lastProgram = p;
        lastKey = k;
        lastRequest = request;
        lastMode = mode;
        return Build(out);
    }
    CompilerStatus RunTessControlDriver(const BackendContext*, BackEndProgram* p, const uint32_t*,
                                        const TessControlDriverKey* k, const BackEndPlatformRecord&,
                                        CompileDriver** out) override {
        lastProgram = p;
        lastKey = k;
        return Build(out);
    }

    Make make;
    int created = 0;
    BackEndProgram* lastProgram = nullptr;
    const void* lastKey = nullptr;
    uint32_t lastFlags = 0;
    uint32_t lastBinding = 0;
    uint32_t lastRequest = 0;
    uint32_t lastMode = 0;
};

// The product family a test device of a core family gets by default.
inline int32_t DefaultProductOf(uint32_t family) {
    return family == 9 || family == 10 ? 13 : 16;
}

// An optimiser of one device with the canned driver factory installed.
struct Device {
    explicit Device(uint32_t family = 9, int32_t clientMode = 0, int32_t platform = 0,
                    uint8_t b0 = 0, uint8_t b1 = 0, uint8_t b2 = 0)
        : optimizer(*Make(family, clientMode, platform, b0, b1, b2, &holder)) {
        if (optimizer.GetBackendContext() != nullptr)
            optimizer.GetBackendContext()->compileDrivers = &drivers;
    }
    ~Device() { ReleaseILOptimizer(&holder); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    const DeviceLimits& Limits() const { return *optimizer.GetDeviceLimits(); }

    static ILOptimizer* Make(uint32_t family, int32_t clientMode, int32_t platform, uint8_t b0,
                             uint8_t b1, uint8_t b2, ILOptimizer** holder) {
        BackEndPlatformRecord record;
        record.platform = platform != 0 ? platform : DefaultProductOf(family);
        record.coreFamily = family;
        const uint8_t bytes[3] = {b0, b1, b2};
        *holder = nullptr;
        CreateILOptimizer(clientMode, record, bytes, DefaultResourceLayoutTable(), 0, holder);
        return *holder;
    }

    ILOptimizer* holder = nullptr;
    ILOptimizer& optimizer;
    CannedDriverFactory drivers;
};

inline ILOperand Destination(uint32_t type, uint32_t index, uint32_t mask = 0xF) {
    return ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, index), type), mask);
}
inline ILOperand Source(uint32_t type, uint32_t index, uint32_t swizzle = kILIdentitySwizzle) {
    return ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, index), type), swizzle);
}

// An instruction record owning its overflow arrays.
class Instruction {
  public:
    explicit Instruction(uint32_t opcode) {
        record_.Init();
        record_.Reset();
        record_.MutableToken() = (record_.Token() & ~0x1FFu) | opcode;
    }
    ~Instruction() { record_.Destroy(); }
    Instruction(const Instruction&) = delete;
    Instruction& operator=(const Instruction&) = delete;
    Instruction& Dst(uint32_t i, ILOperand w) {
        record_.SetDestination(i, w);
        return *this;
    }
    Instruction& Src(uint32_t i, ILOperand w) {
        record_.SetSource(i, w);
        return *this;
    }
    Instruction& Immediate(uint32_t i, uint32_t value) {
        record_.SetSource(i, ILWithIndex(Source(kILRegImmediate, 0), 1));
        for (uint32_t c = 0; c < 4; ++c) record_.SetSourceLiteral(i, c, value);
        return *this;
    }
    Instruction& Token(uint32_t orBits) {
        record_.MutableToken() |= orBits;
        return *this;
    }
    ILInstruction& Record() { return record_; }
    operator const ILInstruction&() const { return record_; }

  private:
    ILInstruction record_;
};

// A move of temporary source into a destination.
inline CompilerStatus InsertMove(BackEndProgram* p, ILOperand dst, ILOperand src) {
    Instruction move(1);
    move.Dst(0, dst).Src(0, src);
    return p->InsertILInstruction(move);
}

inline CompilerStatus InsertOpcode(BackEndProgram* p, uint32_t opcode) {
    Instruction i(opcode);
    return p->InsertILInstruction(i);
}

// A container made by one of the creation functions (source kind 2).
inline ShaderContainer* MakeContainer(uint32_t (*create)(int32_t, ShaderContainer**)) {
    ShaderContainer* c = nullptr;
    create(2, &c);
    return c;
}

// Appends a move of input register 0 into the destination register.
inline void AppendContainerMove(ShaderContainer* c, uint32_t type, uint32_t index) {
    ILInstruction i;
    i.Init();
    i.SetToken(1);
    i.SetDestination(0, kILDefaultDestination | uint64_t{type} << 32 | index);
    i.SetSource(0, kILDefaultSource | uint64_t{kILRegInput} << 32 | 0);
    AppendInstruction(c, &i);
    i.Destroy();
}

}  // namespace backend_test
