#include "compiler/il/il_texture_rewriter.h"

#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/variant_compile_options.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

using Operand = ILTextureRewriter::Operand;

constexpr uint32_t kX = 1, kY = 2, kZ = 4, kW = 8, kXY = 3, kXYZ = 7, kXYZW = 0xF;
constexpr uint32_t kFloatHalf = 0x3F000000u, kFloatMinusHalf = 0xBF000000u;
constexpr uint32_t kFloatOne = 0x3F800000u;

constexpr uint32_t Replicate(uint32_t c) {
    return (c & 3) * 0x55u;
}

Operand Word(ILOperand w) {
    Operand o;
    o.word = w;
    return o;
}
Operand TempDst(uint32_t t, uint32_t mask = kXYZW) {
    return Word(
        ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, t), kILRegTemporary), mask));
}
Operand Temp(uint32_t t, uint32_t swizzle = kILIdentitySwizzle) {
    return Word(
        ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, t), kILRegTemporary), swizzle));
}
Operand Neg(Operand o) {
    o.word = ILWithBit(o.word, kILSrcNegate, true);
    return o;
}
Operand Abs(Operand o) {
    o.word = ILWithBit(o.word, kILSrcAbsolute, true);
    return o;
}
Operand Imm4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Operand o = Word(ILWithType(ILWithIndex(kILDefaultSource, 4), kILRegImmediate));
    o.literals[0] = a;
    o.literals[1] = b;
    o.literals[2] = c;
    o.literals[3] = d;
    return o;
}
Operand Imm1(uint32_t v) {
    Operand o = Imm4(v, v, v, v);
    o.word = ILWithIndex(o.word, 1);
    return o;
}
Operand Res(uint32_t r, uint32_t swizzle) {
    return Word(ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, r), kILRegTextureResource),
                              swizzle));
}
Operand P0() {
    return Word(ILWithType(ILWithIndex(kILDefaultDestination, 0), kILRegPredicate));
}
Operand DestCopy(uint32_t mask) {
    Operand o;
    o.kind = Operand::kCopyDestination;
    o.maskOrSwizzle = mask;
    return o;
}
// Source j of the replaced instruction, optionally with another swizzle.
Operand SourceCopy(uint32_t j, int32_t swizzle = -1) {
    Operand o;
    o.kind = Operand::kCopySource;
    o.literals[0] = j;
    o.replaceSwizzle = swizzle >= 0;
    o.maskOrSwizzle = swizzle >= 0 ? static_cast<uint32_t>(swizzle) : 0;
    return o;
}
Operand AbsCopy(Operand o) {
    o.word = ILWithBit(o.word, kILSrcAbsolute, true);
    return o;
}

uint32_t FloatBits(float f) {
    uint32_t u;
    static_assert(sizeof u == sizeof f);
    __builtin_memcpy(&u, &f, sizeof u);
    return u;
}

// The constant one a sample of resource r returns: the integer 1 for the
// integer texture kinds (4 signed, 5 unsigned), else 1.0.
uint32_t OneOf(const ILResourceTable* textures, uint32_t r) {
    const uint32_t kind = textures != nullptr ? textures->GetEntryKind(r) : 1;
    return kind == 4 || kind == 5 ? 1u : kFloatOne;
}

uint32_t UnitIndex(const ILInstruction& in, uint32_t source) {
    return ILOperandIndex(in.GetSource(source));
}

}  // namespace

uint32_t ClampedCoordinateAxes(const int32_t* modes) {
    uint32_t axes = 0;
    for (uint32_t a = 0; a < 3; ++a)
        if ((static_cast<uint32_t>(modes[a]) & kAddressModeClampsCoordinate) != 0) axes |= 1u << a;
    return axes;
}

bool IsSwizzledUnit(const int32_t* selects) {
    return selects[0] != 0 || selects[1] != 1 || selects[2] != 2 || selects[3] != 3;
}

namespace {

// The sampling opcodes that compare with a reference (the gathers aside).
bool IsComparisonLookup(uint32_t op) {
    return op == 268 || (op >= 270 && op <= 273) || op == 276 || op == 277 || op == 290;
}

}  // namespace

const int32_t* ILTextureRewriter::LookupSelects(const ILInstruction& in, uint32_t r,
                                                const uint8_t* enabled, const int32_t (*selects)[4],
                                                int32_t (&alpha)[4]) {
    if (enabled == nullptr || selects == nullptr || r >= kUnits || enabled[r] == 0) return nullptr;
    const int32_t* q = selects[r];
    if ((enabled[r] & 2) != 0 && IsComparisonLookup(in.Opcode()) &&
        ILOperandWriteMask(in.GetDestination(0)) == kX) {
        for (int32_t& a : alpha) a = q[3];
        return alpha;
    }
    return IsSwizzledUnit(q) ? q : nullptr;
}

CompilerStatus ILTextureRewriter::Create(BackEndProgram* newProgram, BackEndProgram* oldProgram,
                                         ILTextureRewriter** out) {
    *out = nullptr;
    ILTextureRewriter* rewriter = new (std::nothrow) ILTextureRewriter();
    if (rewriter == nullptr) return kStatusOutOfMemory;
    rewriter->referenceCount = 1;
    rewriter->newProgram = newProgram;
    rewriter->oldProgram = oldProgram;
    *out = rewriter;
    return kStatusOk;
}

void ILTextureRewriter::Release(ILTextureRewriter** holder) {
    if (holder == nullptr) return;
    ILTextureRewriter* rewriter = *holder;
    if (rewriter != nullptr && --rewriter->referenceCount == 0) delete rewriter;
    *holder = nullptr;
}

void ILTextureRewriter::EmitSelect(uint32_t opcode, uint32_t compareKind,
                                   const ILOperandSetter& destination,
                                   const ILOperandSetter& source0, const ILOperandSetter& source1,
                                   const ILOperandSetter& source2, const ILOperandSetter& source3) {
    ILInstruction scratch;
    scratch.Init();
    ILToken& token = scratch.MutableToken();
    token = (token & ~0xFFFu) | (opcode & 0x1FFu) | ((compareKind & 0x7u) << 9);
    destination.Apply(scratch, 0);
    source0.Apply(scratch, 0);
    source1.Apply(scratch, 1);
    source2.Apply(scratch, 2);
    source3.Apply(scratch, 3);
    status = newProgram->InsertILInstruction(scratch);
    scratch.Destroy();
}

void ILTextureRewriter::Append(const ILInstruction& instruction) {
    status = newProgram->InsertILInstruction(instruction);
}

void ILTextureRewriter::Emit(uint32_t opcode, uint32_t compareKind,
                             std::initializer_list<Operand> destinations,
                             std::initializer_list<Operand> sources, uint32_t predicate) {
    if (!StatusSucceeded(status)) return;
    ILInstruction in;
    in.Init();
    in.Reset();
    in.MutableToken() = (in.Token() & ~0xFFFu) | (opcode & 0x1FFu) | ((compareKind & 7u) << 9);
    uint32_t i = 0;
    for (const Operand& d : destinations) {
        if (d.kind == Operand::kCopyDestination) {
            in.CopyDestination(*gather_, 0, i);
            in.SetDestination(i, ILWithWriteMask(in.GetDestination(i), d.maskOrSwizzle));
        } else {
            in.SetDestination(i, d.word);
        }
        ++i;
    }
    i = 0;
    for (const Operand& s : sources) {
        if (s.kind == Operand::kCopySource) {
            in.CopySource(*gather_, s.literals[0], i);
            ILOperand w = in.GetSource(i);
            if (s.replaceSwizzle) w = ILWithSwizzle(w, s.maskOrSwizzle);
            if (ILBit(s.word, kILSrcAbsolute)) w = ILWithBit(w, kILSrcAbsolute, true);
            in.SetSource(i, w);
        } else {
            in.SetSource(i, s.word);
            for (uint32_t c = 0; c < 4; ++c) in.SetSourceLiteral(i, c, s.literals[c]);
        }
        ++i;
    }
    if (predicate != 0) {
        in.MutableToken() |= kILTokenPredicated;
        ILOperand p = ILWithType(ILWithIndex(kILDefaultSource, 0), kILRegPredicate);
        if (predicate == 3) {
            const ILOperand from = gather_->GetPredicate();
            p = ILWithIndex(p, ILOperandIndex(from));
            p = ILWithBit(p, kILSrcNegate, ILBit(from, kILSrcNegate));
        } else {
            p = ILWithBit(p, kILSrcNegate, predicate == 2);
        }
        in.SetPredicate(p);
    }
    status = newProgram->InsertILInstruction(in);
    in.Destroy();
}

uint32_t ILTextureRewriter::NewTemporary() {
    const ILRegisterFileSet* set = newProgram->GetRegisterFileSet();
    const uint32_t index =
        set != nullptr && set->temporaries != nullptr ? set->temporaries->NextIndex(0) : 0;
    newProgram->DeclareTemporary(index);
    return index;
}

void ILTextureRewriter::AllocateScratchTemporaries(Scratch* s) {
    s->t0 = NewTemporary();
    s->t1 = NewTemporary();
    s->t2 = NewTemporary();
    s->t3 = NewTemporary();
}

CompilerStatus ILTextureRewriter::Run(const uint8_t* enabled, const int32_t (*selects)[4],
                                      uint32_t unitCount, const int32_t (*addressModes)[3],
                                      const uint32_t (*borders)[4]) {
    status = 0;
    status = kStatusOk;
    Rewrite(enabled, selects, unitCount, addressModes, borders);
    return status;
}

void ILTextureRewriter::Rewrite(const uint8_t* enabled, const int32_t (*selects)[4],
                                uint32_t unitCount, const int32_t (*addressModes)[3],
                                const uint32_t (*borders)[4]) {
    uint32_t family = 0;
    if (const ILOptimizer* parent = newProgram->GetParent()) {
        BackEndPlatformRecord platform;
        parent->GetPlatformRecord(&platform);
        family = platform.coreFamily;
    }
    int32_t sizeMap[kSizeMapEntries];
    for (int32_t& entry : sizeMap) entry = -1;
    auto swizzled = [&](uint32_t unit) {
        return enabled != nullptr && selects != nullptr && unit < kUnits && enabled[unit] != 0 &&
               IsSwizzledUnit(selects[unit]);
    };
    auto emulatedKind = [&](const ILResourceTable* textures, uint32_t r) {
        if (textures == nullptr || r >= kSizeMapEntries) return false;
        const uint32_t kind = textures->GetEntryKind(r);
        return kind == 4 || kind == 5;
    };
    int32_t alpha[4];
    bool found = false;
    if (family == 9) {
        if (!StatusSucceeded(status)) return;
        uint32_t n = oldProgram->GetILInstructionCount();
        if (n != 0) {
            const ILResourceTable* textures = newProgram->GetTextureTable();
            for (uint32_t i = 0; i < n && StatusSucceeded(status); ++i) {
                ILInstruction* in = nullptr;
                status = oldProgram->GetILInstruction(i, &in);
                if (!StatusSucceeded(status)) break;
                const uint32_t op = in->Opcode();
                if (op != 287 && op != 336) continue;
                const uint32_t r = UnitIndex(*in, ILOpcodeResourceSourceIndex(op));
                if (!emulatedKind(textures, r) || sizeMap[r] != -1) continue;
                const uint32_t t = NewTemporary();
                sizeMap[r] = static_cast<int32_t>(t);
                Emit(280, 0, {TempDst(t)}, {Imm1(0), Res(r, kILIdentitySwizzle)});
                found = true;
            }
            if (found) {
                if (!StatusSucceeded(status)) return;
                Scratch s;
                AllocateScratchTemporaries(&s);
                n = oldProgram->GetILInstructionCount();
                if (n == 0) return;
                textures = newProgram->GetTextureTable();
                ILInstruction clamped;
                clamped.Init();
                for (uint32_t i = 0; i < n && StatusSucceeded(status); ++i) {
                    ILInstruction* read = nullptr;
                    status = oldProgram->GetILInstruction(i, &read);
                    if (!StatusSucceeded(status)) break;
                    const ILInstruction* in = ClampCoordinates(*read, addressModes, &clamped);
                    gather_ = in;
                    const uint32_t op = in->Opcode();
                    const uint32_t r = UnitIndex(*in, ILOpcodeResourceSourceIndex(op));
                    if (op == 287 || op == 336) {
                        if (!emulatedKind(textures, r)) {
                            if (swizzled(r)) {
                                ApplyGatherSwizzle(*in, selects[r]);
                            } else {
                                Append(*in);
                            }
                            continue;
                        }
                        const uint32_t k = textures->GetEntryMaskNibble(r);
                        if (k != 4 && k != 5 && k != 7 && k != 8) {
                            status = (status & ~1u) | kStatusFailed;
                            break;
                        }
                        const uint32_t samplerIndex = ILOpcodeSamplerSourceIndex(op);
                        const uint32_t sampler = UnitIndex(*in, samplerIndex);
                        uint32_t c =
                            ILSwizzleSelector(ILOperandSwizzle(in->GetSource(samplerIndex)), 0);
                        const uint32_t w =
                            ILOperandSwizzle(in->GetSource(ILOpcodeResourceSourceIndex(op)));
                        if (swizzled(r)) {
                            const int32_t code = selects[r][c];
                            if (code == 4 || code == 5) {
                                Emit(1, 0, {DestCopy(ILOperandWriteMask(in->GetDestination(0)))},
                                     {Imm1(code == 5 ? OneOf(textures, r) : 0)});
                                continue;
                            }
                            // Codes beyond the constants read no channel; take
                            // the channel of their low bits.
                            c = static_cast<uint32_t>(code) & 3;
                        }
                        Emit(1, 0, {TempDst(s.t3)}, {Imm1(0)});
                        Emit(1, 0, {TempDst(s.t3)}, {Imm1(1)}, 1);
                        const uint32_t size = static_cast<uint32_t>(sizeMap[r]);
                        if (k >= 7) {
                            EmulateGatherCube(k == 8, *in, r, w, c, size, s);
                        } else {
                            static constexpr int32_t kEdgeModes[3] = {2, 2, 2};
                            const bool unit = addressModes != nullptr && sampler < kUnits;
                            const int32_t* modes = unit ? addressModes[sampler] : kEdgeModes;
                            const uint32_t border =
                                borders != nullptr && sampler < kUnits ? borders[sampler][c] : 0;
                            EmulateGather2D(k == 5, *in, r, w, c, size, s, modes, border);
                        }
                        Emit(220, 5, {P0()}, {Temp(s.t3), Imm1(0)});
                    } else if (!ILOpcodeHasResourceOperand(op)) {
                        Append(*in);
                    } else if (const int32_t* q = LookupSelects(*in, r, enabled, selects, alpha)) {
                        ApplySwizzle(*in, q, s.t1);
                    } else {
                        Append(*in);
                    }
                }
                clamped.Destroy();
                gather_ = nullptr;
                return;
            }
        }
    }
    if (StatusSucceeded(status)) ApplySwizzlePass(enabled, selects, unitCount, addressModes);
}

const ILInstruction* ILTextureRewriter::ClampCoordinates(const ILInstruction& in,
                                                         const int32_t (*addressModes)[3],
                                                         ILInstruction* copy) {
    const uint32_t op = in.Opcode();
    const bool sampling = (op >= 260 && op <= 278) || op == 287 || op == 290 ||
                          (op >= 335 && op <= 337);
    if (!sampling || addressModes == nullptr || !StatusSucceeded(status)) return &in;
    const uint32_t sampler = UnitIndex(in, ILOpcodeSamplerSourceIndex(op));
    const uint32_t axes = sampler < kUnits ? ClampedCoordinateAxes(addressModes[sampler]) : 0;
    if (axes == 0) return &in;
    if (!clampTemporaries_) {
        clampCoordinate_ = NewTemporary();
        clampBound_ = NewTemporary();
        clampTemporaries_ = true;
    }
    const uint32_t t = clampCoordinate_, b = clampBound_;
    const ILInstruction* previous = gather_;
    gather_ = &in;
    Emit(1, 0, {TempDst(t)}, {SourceCopy(0)});
    const bool projected = op == 267 || (op >= 273 && op <= 277);
    if (projected) {
        // The divide by q follows: s / q lies in [0, 1] for s between 0
        // and q, whatever q's sign.
        Emit(36, 0, {TempDst(b, axes)}, {Temp(t, 0xFF), Imm1(0)});
        Emit(37, 0, {TempDst(t, axes)}, {Temp(t), Temp(b)});
        Emit(37, 0, {TempDst(b, axes)}, {Temp(t, 0xFF), Imm1(0)});
        Emit(36, 0, {TempDst(t, axes)}, {Temp(t), Temp(b)});
    } else {
        Emit(36, 0, {TempDst(t, axes)}, {Temp(t), Imm1(0)});
        Emit(37, 0, {TempDst(t, axes)}, {Temp(t), Imm1(kFloatOne)});
    }
    gather_ = previous;
    copy->Destroy();
    copy->Init();
    copy->CopyFrom(in);
    const bool triple = ILBit(in.GetSource(0), kILSrcTriple);
    copy->SetSource(0, ILWithBit(Temp(t).word, kILSrcTriple, triple));
    return copy;
}

void ILTextureRewriter::ApplySwizzlePass(const uint8_t* enabled, const int32_t (*selects)[4],
                                         uint32_t /*unitCount*/,
                                         const int32_t (*addressModes)[3]) {
    if (!StatusSucceeded(status)) return;
    const uint32_t t = NewTemporary();
    const uint32_t n = oldProgram->GetILInstructionCount();
    ILInstruction clamped;
    clamped.Init();
    for (uint32_t i = 0; i < n; ++i) {
        ILInstruction* read = nullptr;
        status = oldProgram->GetILInstruction(i, &read);
        if (!StatusSucceeded(status)) continue;
        const ILInstruction* in = ClampCoordinates(*read, addressModes, &clamped);
        const uint32_t op = in->Opcode();
        if (ILOpcodeHasResourceOperand(op) || op == 259 || op == 285 || op == 286) {
            const uint32_t r = UnitIndex(*in, ILOpcodeResourceSourceIndex(op));
            int32_t alpha[4];
            if (const int32_t* q = LookupSelects(*in, r, enabled, selects, alpha)) {
                ApplySwizzle(*in, q, t);
                continue;
            }
        }
        Append(*in);
    }
    clamped.Destroy();
}

void ILTextureRewriter::ApplySwizzle(const ILInstruction& in, const int32_t* q, uint32_t t) {
    const uint32_t op = in.Opcode();
    if (op == 287 || op == 336) {
        ApplyGatherSwizzle(in, q);
        return;
    }
    const uint32_t resource = ILOpcodeResourceSourceIndex(op);
    const uint32_t w = ILOperandSwizzle(in.GetSource(resource));
    int32_t e[4];
    uint32_t channels = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        e[i] = q[ILSwizzleSelector(w, i)];
        if (e[i] >= 0 && e[i] <= 3) channels |= 1u << e[i];
    }
    const uint32_t m = ILOperandWriteMask(in.GetDestination(0));
    const uint32_t one = OneOf(newProgram->GetTextureTable(), UnitIndex(in, resource));
    uint32_t d = 0, k = 0, swizzle = 0;
    uint32_t constants[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        const bool channel = e[i] >= 0 && e[i] <= 3;
        swizzle |= (channel ? static_cast<uint32_t>(e[i]) : i) << (2 * i);
        if (!((m >> i) & 1)) continue;
        if (channel) d |= 1u << i;
        if (e[i] == 4 || e[i] == 5) k |= 1u << i;
        constants[i] = e[i] == 5 ? one : 0;
    }
    ILInstruction sample;
    sample.Init();
    sample.CopyFrom(in);
    sample.SetDestination(0, TempDst(t, channels).word);
    sample.SetSource(resource, ILWithSwizzle(sample.GetSource(resource), kILIdentitySwizzle));
    Append(sample);
    const ILInstruction* previous = gather_;
    gather_ = &in;
    const uint32_t predicate = ILTokenBit(in.Token(), 15) ? 3 : 0;
    if (StatusSucceeded(status) && d != 0) Emit(1, 0, {DestCopy(d)}, {Temp(t, swizzle)}, predicate);
    if (StatusSucceeded(status) && k != 0)
        Emit(1, 0, {DestCopy(k)}, {Imm4(constants[0], constants[1], constants[2], constants[3])},
             predicate);
    gather_ = previous;
    sample.Destroy();
}

// A gather returns one channel of four texels, so the swizzle picks the
// channel it reads rather than routing its four results: the channel select
// of the gathered component replaces the sampler operand's channel, and a
// constant select gives that constant in every component.
void ILTextureRewriter::ApplyGatherSwizzle(const ILInstruction& in, const int32_t* q) {
    const uint32_t samplerIndex = ILOpcodeSamplerSourceIndex(in.Opcode());
    const ILOperand sampler = in.GetSource(samplerIndex);
    const uint32_t swizzle = ILOperandSwizzle(sampler);
    const int32_t code = q[ILSwizzleSelector(swizzle, 0)];
    if (code == 4 || code == 5) {
        const uint32_t v = code == 5 ? kFloatOne : 0;
        const ILInstruction* previous = gather_;
        gather_ = &in;
        const uint32_t predicate = ILTokenBit(in.Token(), 15) ? 3 : 0;
        Emit(1, 0, {DestCopy(ILOperandWriteMask(in.GetDestination(0)))}, {Imm4(v, v, v, v)},
             predicate);
        gather_ = previous;
        return;
    }
    // Codes beyond the constants read no channel; take the channel of their
    // low bits, as the emulated gather does.
    const uint32_t channel = static_cast<uint32_t>(code) & 3;
    ILInstruction g;
    g.Init();
    g.CopyFrom(in);
    g.SetSource(samplerIndex, ILWithSwizzle(sampler, (swizzle & ~3u) | channel));
    Append(g);
    g.Destroy();
}

void ILTextureRewriter::EmulateGather2D(bool layered, const ILInstruction& g, uint32_t r,
                                        uint32_t w, uint32_t c, uint32_t size, const Scratch& s,
                                        const int32_t* modes, uint32_t border) {
    const uint32_t op = g.Opcode();
    if (op != 287 && op != 336) {
        status = (status & ~1u) | kStatusFailed;
        return;
    }
    const uint32_t p = layered ? kXYZ : kXY;
    if (layered) Emit(1, 0, {TempDst(s.t0, kZ)}, {SourceCopy(0)});
    Emit(150, 0, {TempDst(s.t2)}, {Temp(size)});
    Emit(38, 0, {TempDst(s.t0, kXY)}, {SourceCopy(0), Temp(s.t2)});
    Emit(12, 0, {TempDst(s.t0, p)},
         {Temp(s.t0), Imm4(kFloatMinusHalf, kFloatMinusHalf, kFloatHalf, 0)});
    Emit(45, 0, {TempDst(s.t0, p)}, {Temp(s.t0)});
    Emit(144, 0, {TempDst(s.t0, p)}, {Temp(s.t0)});
    if (op == 336) {
        Emit(213, 0, {TempDst(s.t2, kXY)}, {SourceCopy(1), Imm1(26)});
        Emit(212, 0, {TempDst(s.t2, kXY)}, {Temp(s.t2), Imm1(26)});
        Emit(82, 0, {TempDst(s.t0, kXY)}, {Temp(s.t0), Temp(s.t2)});
    } else {
        const uint32_t u = static_cast<uint32_t>(g.Triple()[0]);
        const uint32_t v = static_cast<uint32_t>(g.Triple()[1]);
        if (u != 0 || v != 0) Emit(82, 0, {TempDst(s.t0, kXY)}, {Temp(s.t0), Imm4(u, v, 0, 0)});
    }
    // An address mode outside the four is taken as clamp to edge.
    // The coordinate clamp of GL_CLAMP was applied before.
    auto mode = [&](int32_t code) {
        const auto m = static_cast<int32_t>(static_cast<uint32_t>(code) & ~kAddressModeClampsCoordinate);
        return m >= 0 && m <= 3 ? static_cast<uint32_t>(m) : 2u;
    };
    const uint32_t ms = mode(modes[0]);
    const uint32_t mt = mode(modes[1]);
    const uint32_t m = ILOperandWriteMask(g.GetDestination(0));
    const uint32_t k3 = SwizzleMaskFilter(m, w, 3);
    if (k3 != 0) FetchGatherTexel2D(layered, ms, mt, border, size, g, k3, c, r, s);
    static constexpr int32_t kSteps[3][2] = {{0, 1}, {1, 0}, {0, -1}};
    for (uint32_t k = 0; k < 3; ++k) {
        Emit(82, 0, {TempDst(s.t0, kXY)},
             {Temp(s.t0), Imm4(static_cast<uint32_t>(kSteps[k][0]),
                               static_cast<uint32_t>(kSteps[k][1]), 0, 0)});
        const uint32_t kk = SwizzleMaskFilter(m, w, k);
        if (kk != 0) FetchGatherTexel2D(layered, ms, mt, border, size, g, kk, c, r, s);
    }
}

void ILTextureRewriter::FetchGatherTexel2D(bool layered, uint32_t ms, uint32_t mt, uint32_t border,
                                           uint32_t size, const ILInstruction& /*gather*/,
                                           uint32_t mask, uint32_t c, uint32_t r,
                                           const Scratch& s) {
    const uint32_t needed = layered ? kXYZ : kXY;
    uint32_t handled = 0;
    bool borderPath = false;
    for (uint32_t u = 0; u < 4; ++u) {
        const uint32_t axes =
            (ms == u ? kX : 0) | (mt == u ? kY : 0) | (layered && u == 2 ? kZ : 0);
        if (axes != 0 && StatusSucceeded(status)) {
            EmitAddressMode(axes, u, s, size);
            if (u == 3) borderPath = true;
            handled |= axes;
            if (handled == needed) break;
        }
    }
    Emit(1, 0, {TempDst(s.t1, kW)}, {Imm1(0)});
    if (borderPath) {
        Emit(259, 0, {DestCopy(mask)}, {Temp(s.t1), Res(r, Replicate(c))}, 2);
        Emit(1, 0, {DestCopy(mask)}, {Imm1(border)}, 1);
    } else {
        Emit(259, 0, {DestCopy(mask)}, {Temp(s.t1), Res(r, Replicate(c))});
    }
}

void ILTextureRewriter::EmitAddressMode(uint32_t axes, uint32_t mode, const Scratch& s,
                                        uint32_t size) {
    const uint32_t X = axes;
    switch (mode) {
        case 0:
            // A multiple of the size brings negative positions into range
            // before the unsigned remainder.
            Emit(213, 0, {TempDst(s.t2, X)}, {Temp(size), Imm1(16)});
            Emit(82, 0, {TempDst(s.t2, X)}, {Temp(s.t0), Temp(s.t2)});
            Emit(91, 0, {TempDst(s.t2, X), TempDst(s.t1, X)}, {Temp(s.t2), Temp(size)});
            break;
        case 1:
            Emit(82, 0, {TempDst(s.t2, X)}, {Temp(size), Temp(size)});
            Emit(213, 0, {TempDst(s.t1, X)}, {Temp(size), Imm1(16)});
            Emit(82, 0, {TempDst(s.t1, X)}, {Temp(s.t0), Temp(s.t1)});
            Emit(91, 0, {TempDst(s.t2, kW), TempDst(s.t1, X)}, {Temp(s.t1), Temp(s.t2)});
            Emit(220, 3, {P0()}, {Temp(s.t1), Temp(size)});
            Emit(82, 0, {TempDst(s.t1, X)}, {Temp(s.t2), Neg(Temp(s.t1))}, 1);
            Emit(82, 0, {TempDst(s.t1, X)}, {Temp(s.t1), Imm1(0xFFFFFFFFu)}, 1);
            break;
        case 2:
            Emit(82, 0, {TempDst(s.t2, X)}, {Temp(size), Imm1(0xFFFFFFFFu)});
            Emit(85, 0, {TempDst(s.t1, X)}, {Temp(s.t0), Imm1(0)});
            Emit(94, 0, {TempDst(s.t1, X)}, {Temp(s.t1), Temp(s.t2)});
            break;
        case 3:
            Emit(1, 0, {TempDst(s.t1, X)}, {Temp(s.t0)});
            if ((X & kXY) == kXY) {
                Emit(220, 3, {TempDst(s.t2, X)}, {Temp(s.t0), Temp(size)});
                Emit(211, 0, {TempDst(s.t2, kX)}, {Temp(s.t2, 0x00), Temp(s.t2, 0x55)});
                Emit(220, 5, {P0()}, {Temp(s.t2, 0x00), Imm1(0)});
            } else if (X & kX) {
                Emit(220, 3, {P0()}, {Temp(s.t0, 0x00), Temp(size, 0x00)});
            } else if (X & kY) {
                Emit(220, 3, {P0()}, {Temp(s.t0, 0x55), Temp(size, 0x55)});
            }
            break;
        default:
            status = (status & ~1u) | kStatusFailed;
            break;
    }
}

void ILTextureRewriter::EmulateGatherCube(bool layered, const ILInstruction& g, uint32_t r,
                                          uint32_t w, uint32_t c, uint32_t size, const Scratch& s) {
    const Operand cx = SourceCopy(0, 0x00), cy = SourceCopy(0, 0x55), cz = SourceCopy(0, 0xAA);
    const Operand t2w = Temp(s.t2, 0xFF);
    Emit(4, 3, {TempDst(s.t2, kW)}, {AbsCopy(cz), AbsCopy(cy), cz, cy});
    Emit(4, 3, {TempDst(s.t0, kZ)},
         {AbsCopy(cz), AbsCopy(cy), Imm1(FloatBits(4.0f)), Imm1(FloatBits(2.0f))});
    Emit(4, 3, {TempDst(s.t0, kZ)}, {Abs(t2w), AbsCopy(cx), Temp(s.t0, 0xAA), Imm1(0)});
    Emit(4, 3, {TempDst(s.t2, kW)}, {Abs(t2w), AbsCopy(cx), t2w, cx});
    Emit(12, 0, {TempDst(s.t0, kY)}, {Temp(s.t0, 0xAA), Imm1(kFloatOne)});
    Emit(4, 4, {TempDst(s.t0, kZ)}, {t2w, Imm1(0), Temp(s.t0, 0x55), Temp(s.t0, 0xAA)});
    Emit(43, 0, {TempDst(s.t2, kW)}, {Abs(t2w)});
    Emit(38, 0, {TempDst(s.t2, kXYZ)}, {SourceCopy(0), t2w});
    Emit(38, 0, {TempDst(s.t2, kXYZ)}, {Temp(s.t2), Imm1(kFloatHalf)});
    for (uint32_t f = 0; f < 6; ++f) {
        Emit(224, 2, {}, {Temp(s.t0, 0xAA), Imm1(FloatBits(static_cast<float>(f)))});
        switch (f) {
            case 0:
                Emit(1, 0, {TempDst(s.t0, kXY)}, {Neg(Temp(s.t2, 0x56))});
                break;
            case 1:
                Emit(1, 0, {TempDst(s.t0, kX)}, {Temp(s.t2, 0xAA)});
                Emit(1, 0, {TempDst(s.t0, kY)}, {Neg(Temp(s.t2, 0x55))});
                break;
            case 2:
                Emit(1, 0, {TempDst(s.t0, kXY)}, {Temp(s.t2, 0xA8)});
                break;
            case 3:
                Emit(1, 0, {TempDst(s.t0, kX)}, {Temp(s.t2, 0x00)});
                Emit(1, 0, {TempDst(s.t0, kY)}, {Neg(Temp(s.t2, 0xAA))});
                break;
            case 4:
                Emit(1, 0, {TempDst(s.t0, kX)}, {Temp(s.t2, 0x00)});
                Emit(1, 0, {TempDst(s.t0, kY)}, {Neg(Temp(s.t2, 0x55))});
                break;
            default:
                Emit(1, 0, {TempDst(s.t0, kXY)}, {Neg(Temp(s.t2, 0x54))});
                break;
        }
        Emit(229, 0, {}, {});
    }
    Emit(12, 0, {TempDst(s.t0, kXY)}, {Temp(s.t0), Imm1(kFloatHalf)});
    Emit(150, 0, {TempDst(s.t2)}, {Temp(size)});
    Emit(38, 0, {TempDst(s.t0, kXY)}, {Temp(s.t0), Temp(s.t2, 0x00)});
    Emit(12, 0, {TempDst(s.t0, kXY)}, {Temp(s.t0), Imm1(kFloatMinusHalf)});
    if (layered) Emit(12, 0, {TempDst(s.t0, kW)}, {SourceCopy(0), Imm1(kFloatHalf)});
    Emit(45, 0, {TempDst(s.t0)}, {Temp(s.t0)});
    Emit(144, 0, {TempDst(s.t0)}, {Temp(s.t0)});
    if (layered) {
        // The layer is clamped to the array as the 2D-array path does.
        Emit(82, 0, {TempDst(s.t2, kW)}, {Temp(size, 0xAA), Imm1(0xFFFFFFFFu)});
        Emit(85, 0, {TempDst(s.t0, kW)}, {Temp(s.t0), Imm1(0)});
        Emit(94, 0, {TempDst(s.t0, kW)}, {Temp(s.t0), Temp(s.t2)});
        Emit(95, 0, {TempDst(s.t2, kW), TempDst(s.t0, kW)}, {Temp(s.t0), Imm1(6)});
    }
    const uint32_t m = ILOperandWriteMask(g.GetDestination(0));
    const uint32_t k3 = SwizzleMaskFilter(m, w, 3);
    if (k3 != 0) FetchGatherTexelCube(layered, 0, 0, size, g, k3, c, r, s);
    static constexpr int32_t kSteps[3][2] = {{0, 1}, {1, 0}, {0, -1}};
    static constexpr uint32_t kEdges[3][2] = {{0, 1}, {1, 1}, {1, 0}};
    for (uint32_t k = 0; k < 3; ++k) {
        Emit(82, 0, {TempDst(s.t0, kXY)},
             {Temp(s.t0), Imm4(static_cast<uint32_t>(kSteps[k][0]),
                               static_cast<uint32_t>(kSteps[k][1]), 0, 0)});
        const uint32_t kk = SwizzleMaskFilter(m, w, k);
        if (kk != 0)
            FetchGatherTexelCube(layered, kEdges[k][0], kEdges[k][1], size, g, kk, c, r, s);
    }
}

void ILTextureRewriter::FetchGatherTexelCube(bool layered, uint32_t dx, uint32_t dy, uint32_t size,
                                             const ILInstruction& /*gather*/, uint32_t mask,
                                             uint32_t c, uint32_t r, const Scratch& s) {
    Emit(1, 0, {TempDst(s.t1, kXYZ)}, {Temp(s.t0)});
    Emit(82, 0, {TempDst(s.t1, kW)}, {Temp(size, 0x00), Imm1(0xFFFFFFFFu)});
    for (uint32_t f = 0; f < 6; ++f) EmitCubeFaceEdge(s, f, dx, dy);
    if (layered) Emit(82, 0, {TempDst(s.t1, kZ)}, {Temp(s.t1, 0xAA), Temp(s.t0, 0xFF)});
    Emit(1, 0, {TempDst(s.t1, kW)}, {Imm1(0)});
    Emit(259, 0, {DestCopy(mask)}, {Temp(s.t1), Res(r, Replicate(c))});
}

void ILTextureRewriter::EmitCubeFaceEdge(const Scratch& s, uint32_t face, uint32_t dx,
                                         uint32_t dy) {
    auto test = [&](uint32_t swizzle, uint32_t high) {
        if (high)
            Emit(225, 1, {}, {Temp(s.t0, swizzle), Temp(s.t1, 0xFF)});
        else
            Emit(225, 4, {}, {Temp(s.t0, swizzle), Imm1(0)});
    };
    Emit(226, 2, {}, {Temp(s.t0, 0xAA), Imm1(face)});
    test(0x00, dx);
    test(0x55, dy);
    if (dx == 0 && dy == 0) {
        Emit(1, 0, {TempDst(s.t1, kXY)}, {Imm1(0)});
    } else if (dx == 1 && dy == 0) {
        Emit(1, 0, {TempDst(s.t1, kX)}, {Temp(s.t1, 0xFF)});
        Emit(1, 0, {TempDst(s.t1, kY)}, {Imm1(0)});
    } else if (dx == 0 && dy == 1) {
        Emit(1, 0, {TempDst(s.t1, kX)}, {Imm1(0)});
        Emit(1, 0, {TempDst(s.t1, kY)}, {Temp(s.t1, 0xFF)});
    } else {
        Emit(1, 0, {TempDst(s.t1, kXY)}, {Temp(s.t1, 0xFF)});
    }
    Emit(228, 0, {}, {});
    if (dx)
        RemapCubeEdgeXHigh(s, face);
    else
        RemapCubeEdgeXLow(s, face);
    Emit(229, 0, {}, {});
    Emit(228, 0, {}, {});
    test(0x55, dy);
    if (dy)
        RemapCubeEdgeYHigh(s, face);
    else
        RemapCubeEdgeYLow(s, face);
    Emit(229, 0, {}, {});
    Emit(229, 0, {}, {});
    Emit(229, 0, {}, {});
}

namespace {

enum CubeCoordinate : uint8_t { kZero, kN, kCX, kCY, kNMinusX, kNMinusY };

struct CubeRemap {
    uint8_t face;
    CubeCoordinate x;
    CubeCoordinate y;
};

// Per face, the neighbour across the x-high, x-low, y-high and y-low edges.
constexpr CubeRemap kCubeRemap[6][4] = {
    {{5, kZero, kCY}, {4, kN, kCY}, {3, kN, kCX}, {2, kN, kNMinusX}},
    {{4, kZero, kCY}, {5, kN, kCY}, {3, kZero, kNMinusX}, {2, kZero, kCX}},
    {{0, kNMinusY, kZero}, {1, kCY, kZero}, {4, kCX, kZero}, {5, kNMinusX, kZero}},
    {{0, kCY, kN}, {1, kNMinusY, kN}, {5, kNMinusX, kN}, {4, kCX, kN}},
    {{0, kZero, kCY}, {1, kN, kCY}, {3, kCX, kZero}, {2, kCX, kN}},
    {{1, kZero, kCY}, {0, kN, kCY}, {3, kNMinusX, kN}, {2, kNMinusX, kZero}},
};

}  // namespace

void ILTextureRewriter::RemapCubeEdge(const Scratch& s, uint32_t face, uint32_t edge) {
    if (face > 5) return;
    const CubeRemap& remap = kCubeRemap[face][edge];
    Emit(1, 0, {TempDst(s.t1, kZ)}, {Imm1(remap.face)});
    auto write = [&](uint32_t mask, CubeCoordinate v) {
        switch (v) {
            case kZero:
                Emit(1, 0, {TempDst(s.t1, mask)}, {Imm1(0)});
                break;
            case kN:
                Emit(1, 0, {TempDst(s.t1, mask)}, {Temp(s.t1, 0xFF)});
                break;
            case kCX:
                Emit(1, 0, {TempDst(s.t1, mask)}, {Temp(s.t0, 0x00)});
                break;
            case kCY:
                Emit(1, 0, {TempDst(s.t1, mask)}, {Temp(s.t0, 0x55)});
                break;
            case kNMinusX:
                Emit(82, 0, {TempDst(s.t1, mask)}, {Temp(s.t1, 0xFF), Neg(Temp(s.t0, 0x00))});
                break;
            case kNMinusY:
                Emit(82, 0, {TempDst(s.t1, mask)}, {Temp(s.t1, 0xFF), Neg(Temp(s.t0, 0x55))});
                break;
        }
    };
    if (remap.x != kCX) write(kX, remap.x);
    if (remap.y != kCY) write(kY, remap.y);
}

void ILTextureRewriter::RemapCubeEdgeXHigh(const Scratch& s, uint32_t face) {
    RemapCubeEdge(s, face, 0);
}
void ILTextureRewriter::RemapCubeEdgeXLow(const Scratch& s, uint32_t face) {
    RemapCubeEdge(s, face, 1);
}
void ILTextureRewriter::RemapCubeEdgeYHigh(const Scratch& s, uint32_t face) {
    RemapCubeEdge(s, face, 2);
}
void ILTextureRewriter::RemapCubeEdgeYLow(const Scratch& s, uint32_t face) {
    RemapCubeEdge(s, face, 3);
}
