#include "tests/compiler/backend/driver_device.h"

#include <memory>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/device_limits.h"
#include "compiler/ir/register_layout.h"
#include "sim/il/il_interpreter.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace driver_test {

TestDevice::TestDevice(uint32_t family, int32_t clientMode) {
    platform = new BackEndPlatformRecord();
    platform->coreFamily = family;
    platform->platform = backend_test::DefaultProductOf(family);
    const uint8_t bytes[3] = {};
    CreateILOptimizer(clientMode, *platform, bytes, DefaultResourceLayoutTable(), 0, &optimizer);
}

TestDevice::~TestDevice() {
    for (BackEndFragmentProgram*& p : fragments) ReleaseBackEndFragmentProgram(&p);
    for (BackEndVertexProgram*& p : vertices) ReleaseBackEndVertexProgram(&p);
    for (BackEndComputeProgram*& p : computes) ReleaseBackEndComputeProgram(&p);
    for (BackEndGeometryProgram*& p : geometries) ReleaseBackEndGeometryProgram(&p);
    for (BackEndTessControlProgram*& p : tessControls) ReleaseBackEndTessControlProgram(&p);
    ReleaseILOptimizer(&optimizer);
    delete platform;
}

const BackendContext* TestDevice::Context() const {
    return optimizer->GetBackendContext();
}
const BackEndPlatformRecord& TestDevice::Platform() const {
    return *platform;
}
const uint32_t* TestDevice::Limits() const {
    return optimizer->GetDeviceLimits()->StagePart();
}

void TestDevice::SetCapability(uint32_t byte, uint32_t bit) {
    optimizer->GetBackendContext()->capabilities[byte] |= static_cast<uint8_t>(1u << bit);
}

void TestDevice::ClearCapability(uint32_t byte, uint32_t bit) {
    optimizer->GetBackendContext()->capabilities[byte] &= static_cast<uint8_t>(~(1u << bit));
}

void TestDevice::SetRowWord(uint32_t programType, uint32_t word, uint32_t value) {
    const_cast<ResourceLayoutRow*>(optimizer->GetStageResourceLayouts())[programType].words[word] =
        value;
}

void TestDevice::InstallPasses(const BackEndPassTable* table) {
    optimizer->GetBackendContext()->passTable = table;
}

const BackEndPassTable* TestDevice::InstalledPasses() const {
    return optimizer->GetBackendContext()->passTable;
}

BackEndFragmentProgram* TestDevice::NewFragment() {
    for (BackEndFragmentProgram*& p : fragments)
        if (p == nullptr) {
            CreateBackEndFragmentProgram(optimizer, 3, &p);
            return p;
        }
    return nullptr;
}

BackEndVertexProgram* TestDevice::NewVertex() {
    for (BackEndVertexProgram*& p : vertices)
        if (p == nullptr) {
            CreateBackEndVertexProgram(optimizer, 3, &p);
            return p;
        }
    return nullptr;
}

namespace {

// The steps as IL instruction records, in order.
class StepInstructions {
  public:
    explicit StepInstructions(const std::vector<ILStep>& steps) {
        for (const ILStep& step : steps) {
            owned.push_back(std::make_unique<backend_test::Instruction>(step.opcode));
            backend_test::Instruction& i = *owned.back();
            i.Token(step.token);
            const ILStep::Operand& d = step.destination;
            // A relative index reads the x of its temporary.
            auto byX = [](uint32_t t) { return backend_test::Source(kILRegTemporary, t, 0); };
            const ILOperand w = ILWithBit(backend_test::Destination(d.type, d.index, d.selects),
                                          kILDstRelative, d.relative != ILStep::kNone);
            i.Dst(0, ILWithBit(ILWithBit(w, kILDstOffset, d.offset != ILStep::kNone),
                               kILDstSaturate, d.saturate));
            if (d.relative != ILStep::kNone)
                i.Record().SetDestinationRelativeIndex(0, byX(d.relative));
            if (d.offset != ILStep::kNone) i.Record().SetDestinationOffset(0, d.offset);
            const ILStep::Operand& e = step.secondDestination;
            if (e.type != ILStep::kNone)
                i.Dst(1, backend_test::Destination(e.type, e.index, e.selects));
            for (uint32_t s = 0; s < step.sources.size(); ++s) {
                const ILStep::Operand& o = step.sources[s];
                if (o.type == kILRegImmediate) {
                    i.Immediate(s, o.index);
                    continue;
                }
                const ILOperand r = ILWithBit(backend_test::Source(o.type, o.index, o.selects),
                                              kILSrcRelative, o.relative != ILStep::kNone);
                i.Src(s, ILWithBit(ILWithBit(r, kILSrcOffset, o.offset != ILStep::kNone),
                                   kILSrcSecondIndex, o.secondIndex != ILStep::kNone));
                if (o.secondIndex != ILStep::kNone)
                    i.Record().SetSourceSecondIndex(s, byX(o.secondIndex));
                if (o.relative != ILStep::kNone)
                    i.Record().SetSourceRelativeIndex(s, byX(o.relative));
                if (o.offset != ILStep::kNone) i.Record().SetSourceOffset(s, o.offset);
            }
        }
    }
    std::vector<std::unique_ptr<backend_test::Instruction>> owned;
};

}  // namespace

void AppendSteps(BackEndProgram* program, const std::vector<ILStep>& steps) {
    StepInstructions instructions(steps);
    for (const auto& i : instructions.owned) program->InsertILInstruction(*i);
}

bool InterpretSteps(const std::vector<ILStep>& steps, const std::map<uint32_t, Vec4Words>& inputs,
                    std::map<uint32_t, Vec4Words>* outputs, std::string* error) {
    StepInstructions instructions(steps);
    std::vector<const ILInstruction*> program;
    for (const auto& i : instructions.owned) program.push_back(&i->Record());
    sim_il::Interpreter il;
    for (const auto& [index, value] : inputs) il.inputs[index] = value;
    const bool ran = il.Run(program);
    *error = il.Error();
    for (const auto& [index, value] : il.outputs) (*outputs)[index] = value;
    return ran;
}

uint32_t RunOptimizer(BackEndProgram* program) {
    return program->GetParent()->Run(program);
}

BackEndGeometryProgram* TestDevice::NewGeometry() {
    for (BackEndGeometryProgram*& p : geometries)
        if (p == nullptr) {
            CreateBackEndGeometryProgram(optimizer, 3, &p);
            return p;
        }
    return nullptr;
}

BackEndTessControlProgram* TestDevice::NewTessControl() {
    for (BackEndTessControlProgram*& p : tessControls)
        if (p == nullptr) {
            CreateBackEndTessControlProgram(optimizer, 3, &p);
            return p;
        }
    return nullptr;
}

BackEndComputeProgram* TestDevice::NewCompute() {
    for (BackEndComputeProgram*& p : computes)
        if (p == nullptr) {
            CreateBackEndComputeProgram(optimizer, 3, &p);
            return p;
        }
    return nullptr;
}

namespace {

// An empty text when every (entry, register) names a register other than 0
// and no two entries share one; else what is wrong.
std::string EntriesApart(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    std::map<uint32_t, uint32_t> seen;
    for (const auto& [entry, reg] : entries) {
        if (reg == kTranslatorUnassigned || reg == 0)
            return "address entry " + std::to_string(entry) + " names " + std::to_string(reg);
        const auto placed = seen.emplace(reg, entry);
        if (!placed.second)
            return "address entries " + std::to_string(placed.first->second) + " and " +
                   std::to_string(entry) + " share " + std::to_string(reg);
    }
    return {};
}

}  // namespace

std::string AddressRegistersApart(const TranslatorRegisterNames::Simd& names, uint32_t halves) {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (uint32_t a = 0; a < 6; ++a)
        for (uint32_t h = 0; h < halves; ++h)
            entries.push_back({4 * a + 2 * h, names.address[4 * a + 2 * h]});
    return EntriesApart(entries);
}

std::string Vec4AddressRegistersApart(const TranslatorRegisterNames::Vec4& names) {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (uint32_t e = 0; e < names.address.Size(); ++e) entries.push_back({e, names.address[e]});
    return EntriesApart(entries);
}

std::string ReplyBlockApart(const TranslatorRegisterNames& names, uint32_t halves,
                            uint32_t registersPerValue) {
    const uint32_t first = names.simd.address[0];
    if (first == kTranslatorUnassigned || first == 0) return "address register 0 is not named";
    const uint32_t end = first + 5 * halves * registersPerValue;
    std::string found;
    auto check = [&](const char* what, uint32_t i, uint32_t reg) {
        if (found.empty() && reg != kTranslatorUnassigned && reg >= first && reg < end)
            found = std::string(what) + "[" + std::to_string(i) + "] = " + std::to_string(reg);
    };
    auto each = [&](const char* what, const auto& table) {
        for (uint32_t i = 0; i < table.Size(); ++i) check(what, i, table[i]);
    };
    const TranslatorRegisterNames::Simd& s = names.simd;
    const TranslatorRegisterNames::Fragment& f = names.fragment;
    check("header", 0, names.headerRegister);
    each("source staging", s.sourceStaging);
    each("destination staging", s.destinationStaging);
    each("flags", s.flags);
    each("predicate", s.predicate);
    for (uint32_t e = 4; e < s.address.Size(); ++e) check("address", e, s.address[e]);
    each("extra", s.extraRegisters);
    check("extra register", 0, s.extraRegister);
    each("channel offsets", s.channelOffsets);
    check("channel-offset scratch", 0, s.channelOffsetScratch);
    each("index base", s.indexBase);
    each("message headers", names.messageHeaderRegisters);
    check("scratch block", 0, f.scratchBlockRegister);
    each("lanes", f.laneRegisters);
    each("work", f.workRegisters);
    each("discard mask", f.discardMask);
    check("temporaries", 0, s.temporaryBase);
    return found;
}

std::vector<NamedRegister> NamedRegisters(const RegisterLayout* layout) {
    std::vector<NamedRegister> all;
    const TranslatorRegisterNames& n = layout->names;
    const TranslatorRegisterNames::Fragment& f = n.fragment;
    const TranslatorRegisterNames::Simd& s = n.simd;
    const TranslatorRegisterNames::Compute& c = n.compute;
    const uint32_t h = n.halfCount, r = n.registersPerComponent;
    auto one = [&](const char* group, uint32_t reg) {
        if (reg != kTranslatorUnassigned) all.push_back({group, reg});
    };
    auto run = [&](const char* group, uint32_t first, uint32_t count) {
        for (uint32_t k = 0; first != kTranslatorUnassigned && k < count; ++k)
            one(group, first + k);
    };
    auto list = [&](const char* group, const uint32_t* regs, uint32_t count) {
        for (uint32_t k = 0; regs != nullptr && k < count; ++k) one(group, regs[k]);
    };
    auto table = [&](const char* group, const auto& t) {
        for (uint32_t k = 0; k < t.Size(); ++k) one(group, t[k]);
    };
    one("header", n.headerRegister);
    one("header override", n.headerOverrideRegister);
    list("mode", n.modeRegisters, 3);
    one("mode target", n.modeTargetRegister);
    one("alternate mode target", n.alternateModeTargetRegister);
    list("auxiliary", n.auxiliaryRegisters, 2);
    table("message headers", n.messageHeaderRegisters);
    list("constant marker", n.constantRegisterList, n.constantRegisterCount);
    // SIMD translator.
    table("source staging", s.sourceStaging);
    table("destination staging", s.destinationStaging);
    table("predicate", s.predicate);
    table("flags", s.flags);
    run("temporaries", s.temporaryBase, 4 * h * r * layout->temporaryCount);
    list("inputs", s.inputRegisters, s.inputCount * 8 * r);
    list("outputs", s.outputRegisters, s.outputCount * 8 * r);
    table("address", s.address);
    table("extra", s.extraRegisters);
    one("extra register", s.extraRegister);
    one("offset scale", s.offsetScaleRegister);
    table("constants", s.constantRegisters);
    table("index base", s.indexBase);
    table("gather", s.gather);
    table("channel offsets", s.channelOffsets);
    one("channel-offset scratch", s.channelOffsetScratch);
    // Fragment translator.
    one("header", f.threadPayloadHeader);
    list("row payload header", f.rowPayloadHeader, 2);
    table("setup", f.setupRegisters);
    table("barycentric", f.barycentricRegisters);
    table("input scratch", f.inputScratch);
    table("payload slots", f.payloadSlots);
    table("typed payload", f.typedPayload);
    list("discard flag", f.flagRegisters, 2);
    table("discard mask", f.discardMask);
    table("fog factor", f.fogFactor);
    table("fog source", f.fogSource);
    table("source depth", f.sourceDepth);
    table("stencil value", f.stencilValue);
    table("row mask", f.rowMaskRegisters);
    table("extra payload", f.extraPayloadRegisters);
    table("work", f.workRegisters);
    table("source predicate staging", f.sourcePredicateStaging);
    one("scratch block", f.scratchBlockRegister);
    table("lanes", f.laneRegisters);
    table("source w", f.sourceW);
    table("computed w", f.computedW);
    one("fog constants", f.fogConstants);
    one("alpha limit", f.alphaLimit);
    // Compute translator.
    table("argument tables", c.argumentTables);
    table("result tables", c.resultTables);
    one("widened barrier", c.widenedBarrierRegister);
    list("input locations", c.inputLocations, c.inputCount * 8 * r);
    run("pointer high", c.pointerHighBase, h * c.pointerCount * r);
    run("pointer low", c.pointerLowBase, h * c.pointerCount * r);
    one("thread data", c.threadDataRegister);
    table("local invocation id", c.localInvocationId);
    table("local invocation index", c.localInvocationIndex);
    one("work-group counts", c.numWorkGroupsRegister);
    run("message A", c.messageRegisterA, 2 * h * r);
    run("message B", c.messageRegisterB, 2 * h * r);
    return all;
}

std::string GroupsApart(const RegisterLayout* layout, const std::vector<std::string>& groups,
                        const std::multimap<std::string, std::string>& allowed) {
    const std::vector<NamedRegister> all = NamedRegisters(layout);
    const uint32_t limit = layout->PayloadRegisterLimit();
    for (const std::string& group : groups) {
        bool found = false;
        for (const NamedRegister& mine : all) {
            if (mine.group != group) continue;
            found = true;
            const std::string what = group + " register " + std::to_string(mine.reg);
            if (mine.reg == 0) return what + " is the thread header";
            if (mine.reg >= limit) return what + " is not below " + std::to_string(limit);
            for (const NamedRegister& other : all) {
                if (other.reg != mine.reg || other.group == group) continue;
                bool permitted = false;
                for (auto [a, b] = allowed.equal_range(group); a != b; ++a)
                    permitted = permitted || a->second == other.group;
                if (!permitted) return what + " is also " + other.group;
            }
        }
        if (!found) return group + " is not named";
    }
    return {};
}

}  // namespace driver_test
