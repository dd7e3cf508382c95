#include "bench/compile_bench_programs.h"

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/device_limits.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ilopt/il_optimizer.h"

namespace compile_bench {

namespace {

constexpr uint32_t kLocalInvocationId = 46;  // input usage
constexpr uint32_t kILByteStore = 368;
constexpr uint32_t kILRegStorageImage = 19;

ILOperand Dest(uint32_t type, uint32_t r) {
    return ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, r), type), 0xF);
}
ILOperand Src(uint32_t type, uint32_t r) {
    return ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, r), type), kILIdentitySwizzle);
}

}  // namespace

Device::Device(uint32_t family) : platform(new BackEndPlatformRecord()) {
    platform->platform = family == 9 || family == 10 ? 13 : 16;
    platform->coreFamily = family;
    const uint8_t bytes[3] = {};
    // Client mode 2: the mode the GL side's optimiser runs its compiles in.
    CreateILOptimizer(2, *platform, bytes, DefaultResourceLayoutTable(), 0, &optimizer);
}

Device::~Device() {
    ReleaseILOptimizer(&optimizer);
    delete platform;
}

BackendContext* Device::Context() const {
    return optimizer->GetBackendContext();
}
const uint32_t* Device::Limits() const {
    return optimizer->GetDeviceLimits()->StagePart();
}
const BackEndPlatformRecord& Device::Platform() const {
    return *platform;
}
void Device::Optimize(BackEndProgram* program) const {
    optimizer->Run(program);
}
void Device::InstallPasses(const BackEndPassTable* table) const {
    optimizer->GetBackendContext()->passTable = table;
}

BackEndProgram* MakeProgram(ILOptimizer* optimizer, int n, Stage stage) {
    BackEndProgram* p = nullptr;
    const bool io = stage == Stage::kVertex || stage == Stage::kFragment;
    const bool compute = stage == Stage::kCompute;
    if (stage == Stage::kVertex) {
        BackEndVertexProgram* v = nullptr;
        CreateBackEndVertexProgram(optimizer, 3, &v);
        v->DeclareInput(0, 0, 0xF);
        v->DeclareInput(1, 0, 0xF);
        v->DeclareOutput(0, 0, 0, 0xF);
        p = v;
    } else if (stage == Stage::kFragment) {
        BackEndFragmentProgram* f = nullptr;
        CreateBackEndFragmentProgram(optimizer, 3, &f);
        f->DeclareInputInterpolated(0, 5, 0, 0xF, 3);
        f->DeclareInputInterpolated(1, 5, 1, 0xF, 3);
        f->DeclareOutput(0, 13, 0, 0xF);
        // The output is the colour of render target 0, recorded as the GL
        // side records a program's outputs: without it the output reaches
        // no render target and the whole program is dead.
        f->SetOutputRegister(0, 0);
        f->SetOutputRegisterCount(1);
        f->SetClientColourRegister(0, 0);
        f->SetClientColourOutputCount(1);
        p = f;
    } else if (stage == Stage::kTessEval) {
        BackEndTessEvalProgram* t = nullptr;
        CreateBackEndTessEvalProgram(optimizer, 3, &t);
        t->SetPatchVertexCount(3);
        t->DeclareOutput(0, 1, 0, 0xF);
        p = t;
    } else if (stage == Stage::kGeometry) {
        BackEndGeometryProgram* g = nullptr;
        CreateBackEndGeometryProgram(optimizer, 3, &g);
        g->SetInputPrimitive(2);
        g->SetOutputTopology(2);
        g->SetOutputVertexLimit(3);
        g->DeclareOutput(0, 1, 0, 0xF);
        p = g;
    } else {
        BackEndComputeProgram* c = nullptr;
        CreateBackEndComputeProgram(optimizer, 3, &c);
        c->SetWorkGroupSize(64, 1, 1);
        // The local invocation id x feeds the chain and addresses the
        // storage buffer that its result is written to.
        c->DeclareInput(0, kLocalInvocationId, 0x1);
        c->DeclareImageResourceKind6(0, 0);
        p = c;
    }
    p->DeclareTemporaries(8);
    const bool writesOutput = stage == Stage::kTessEval || stage == Stage::kGeometry;
    const uint32_t source = io || compute ? kILRegInput : kILRegTemporary;
    const uint32_t target = io ? kILRegOutput : kILRegTemporary;
    ILInstruction in;
    in.Init();
    auto op = [&](uint32_t opcode, ILOperand d, ILOperand a, ILOperand b) {
        in.Reset();
        in.SetToken(opcode);
        in.SetDestination(0, d);
        in.SetSource(0, a);
        if (b != 0) in.SetSource(1, b);
        p->InsertILInstruction(in);
    };
    if (compute) {
        op(1, Dest(kILRegTemporary, 0), ILWithSwizzle(Src(source, 0), 0), 0);
        op(1, Dest(kILRegTemporary, 1), ILWithSwizzle(Src(source, 0), 0), 0);
    } else {
        op(1, Dest(kILRegTemporary, 0), Src(source, io ? 0 : 2), 0);
        op(1, Dest(kILRegTemporary, 1), Src(source, io ? 1 : 3), 0);
    }
    for (int k = 2; k < n - 1; ++k) {
        const uint32_t r = static_cast<uint32_t>(k % 8);
        op(k % 2 ? 38 : 12, Dest(kILRegTemporary, r), Src(kILRegTemporary, (r + 7) % 8),
           Src(kILRegTemporary, (r + 6) % 8));
    }
    const ILOperand last = Src(kILRegTemporary, static_cast<uint32_t>((n - 2) % 8));
    if (compute) {
        // A byte-addressed store of the result's x at the id's address.
        op(kILByteStore, ILWithWriteMask(ILWithType(kILDefaultDestination, kILRegStorageImage), 0x1),
           ILWithSwizzle(Src(kILRegInput, 0), 0), last);
    } else {
        op(1, writesOutput ? Dest(kILRegOutput, 0) : Dest(target, io ? 0 : 4), last, 0);
    }
    if (stage == Stage::kGeometry) {
        in.Reset();
        in.SetToken(303);  // emit the vertex
        p->InsertILInstruction(in);
    }
    in.Reset();
    in.SetToken(450);  // end of the program
    p->InsertILInstruction(in);
    in.Destroy();
    return p;
}

}  // namespace compile_bench
