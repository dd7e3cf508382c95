// The SIMD sampler messages (kind 18): one message per half or 8-channel
// group with the payload gathered into consecutive sources, the surface and
// sampler either uniform register sources or fixed indices, and the
// four-component response split into the destination's components.
#include <optional>

#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"

using namespace simd_message;

namespace {

// The message parameters of one kind-18 instruction, in the factory's
// terms: the message bytes A and B are the extra-parameter and array flags,
// the words A-C the three texel offsets, the nibble the auxiliary byte,
// byte C and word D the gather flag and component.
struct Kind18Form {
    uint32_t coordinateCount = 0;
    uint8_t byteA = 0;
    uint8_t byteB = 0;
    bool surfaceInRegister = false;
    bool samplerInRegister = false;
    uint32_t wordA = 0, wordB = 0, wordC = 0;
    uint8_t nibble = 0;
    uint8_t byteC = 0;
    uint32_t wordD = 0;
};

Kind18Form FullForm(const SimdSampleDesc& r, const SimdOperand* surface,
                    const SimdOperand* sampler) {
    Kind18Form f;
    f.coordinateCount = r.coordinateCount;
    f.byteA = r.byteA;
    f.byteB = r.byteB;
    f.surfaceInRegister = surface != nullptr && surface->IsRegisterBound();
    f.samplerInRegister = sampler != nullptr && sampler->IsRegisterBound();
    f.wordA = r.wordA;
    f.wordB = r.wordB;
    f.wordC = r.wordC;
    f.nibble = r.flagNibble;
    f.byteC = r.byteC;
    f.wordD = r.wordD;
    return f;
}

// The form of the fetch-like messages: two or three coordinates, the
// record's words and nibble, no sampler register.
Kind18Form FetchForm(const SimdSampleDesc& r, const SimdOperand* surface) {
    Kind18Form f;
    const uint8_t three = r.type == 5 ? 1 : 0;
    f.coordinateCount = 2 + three;
    f.byteB = three;
    f.surfaceInRegister = surface != nullptr && surface->IsRegisterBound();
    f.wordA = r.wordA;
    f.wordB = r.wordB;
    f.wordC = r.wordC;
    f.nibble = r.flagNibble;
    return f;
}

Kind18Instruction* NewKind18(SimdInstructionTranslator* t, SimdEmitContext* c, uint32_t opcode,
                             const Kind18Form& form) {
    SimdSamplerArguments arguments;
    arguments.coordinateCount = form.coordinateCount;
    arguments.extraParameter = form.byteA;
    arguments.arrayFlag = form.byteB;
    arguments.offsetU = form.wordA;
    arguments.offsetV = form.wordB;
    arguments.offsetR = form.wordC;
    arguments.auxiliaryByte = static_cast<uint8_t>(form.nibble & 0xF);
    SamplerSourceFlags sources;
    sources.surfaceIndexSource = form.surfaceInRegister ? 1 : 0;
    sources.samplerIndexSource = form.samplerInRegister ? 1 : 0;
    sources.gatherComponentFlag = form.byteC;
    sources.gatherComponent = form.wordD;
    Kind18Instruction* k = nullptr;
    const CompilerStatus status =
        CreateKind18Instruction(c->stream->arena, opcode, c->GetExecWidth(), arguments, sources,
                                c->GetRegisterCount(), t->Platform(), &k);
    return Created(c, status, k) ? k : nullptr;
}

// A register-bound surface or sampler is a uniform source; an immediate one
// names the index and takes no source.
void AddIndexOperand(SimdEmitContext* c, SourceFill& f, Kind18Instruction* k, const SimdOperand* o,
                     bool surface) {
    if (o == nullptr) return;
    if (o->IsRegisterBound()) {
        if (!o->value->IsUniform()) c->Fail();
        f.Current(*o);
    } else if (o->IsImmediate()) {
        if (surface)
            k->SetSurfaceIndex(o->GetImmediateAt(0));
        else
            k->SetSamplerIndex(o->GetImmediateAt(0));
    }
}

bool Plain(const SimdOperand* o) {
    return o == nullptr || (o->Modifiers() & 3) == 0;
}

void MaterializeIfNeeded(SimdInstructionTranslator* t, SimdOperand* o) {
    if (o != nullptr && o->NeedsMaterialize()) MaterializeIfUnassigned(t, o);
}

// The four-component response of a message and its split into the
// destination once every message is appended.
class Response {
  public:
    Response(SimdEmitContext* c, uint32_t registers, uint32_t components = 4) {
        temporary_.InitShaped(c, 1, registers, components);
        operand_.InitDest(&temporary_);
    }
    ~Response() { temporary_.ReleaseSlot(); }
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;
    SimdValue& value() { return temporary_; }
    void Receive(IRInstruction* i) {
        if (i->destinationCount != 0) i->SetDestinationFromILOperandFirstChannel(0, operand_);
    }
    void Split(SimdInstructionTranslator* t, SimdOperand* destination) {
        SimdOperand from;
        from.InitSource(&temporary_);
        EmitSimdSplitToVec4(t, destination, &from);
    }
    void SplitTwo(SimdInstructionTranslator* t, SimdOperand* destination, SimdOperand* second,
                  uint32_t count) {
        SimdOperand from;
        from.InitSource(&temporary_);
        EmitSimdSplitToTwoValues(t, destination, second, &from, count);
    }

  private:
    SimdValue temporary_;
    SimdOperand operand_;
};

void RequireFullMask(SimdEmitContext* c, const SimdOperand* destination) {
    if ((destination->maskOrSwizzle & 0xF) != 0xF) c->Fail();
}

void NoteSampleMessage(SimdInstructionTranslator* t, SimdEmitContext* c) {
    if (c->Ok()) ++t->sampleMessageCounter;
}

}  // namespace

void EmitSimdSampleMessage(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                           SimdOperand* second, const SimdSampleDesc& r, SimdOperand* coordinates,
                           SimdOperand* surface, SimdOperand* pair, SimdOperand* sampler,
                           SimdOperand* extraA, SimdOperand* extraB, SimdOperand* extraC,
                           SimdOperand* last) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    RequireFullMask(c, destination);
    MaterializeIfNeeded(t, coordinates);
    // The per-lane offsets of the two offset forms travel in registers: a
    // constant pair (literal offsets) is first moved into them, or the
    // message would send zeros in their place.
    if (pair != nullptr && pair->IsConstant()) MaterializeValue(t, pair);
    MaterializeImmediate(t, extraA);
    MaterializeImmediate(t, extraB);
    MaterializeImmediate(t, extraC);
    const bool two = r.hasSecondDestination != 0 && second != nullptr && second->value != nullptr;
    // A long payload goes as one 8-channel message per half, each answering
    // an 8-channel block that its own move unpacks into the destination's
    // channels of that half.
    const bool longPayload = r.hasSecondDestination == 0 &&
                             (((opcode == 409 || opcode == 410) && r.coordinateCount >= 4) ||
                              (opcode == 435 && r.coordinateCount >= 3));
    const bool split = r.hasSecondDestination != 0 || longPayload;
    const uint32_t components =
        two && destination->value != nullptr
            ? destination->value->GetComponentCount() + second->value->GetComponentCount()
            : 4;
    std::optional<Response> whole;
    const auto typed = [destination](Response& response) {
        response.value().flags =
            static_cast<uint8_t>((response.value().flags & ~SimdValue::kTypeBits) |
                                 destination->GetTypeBits());
    };
    if (!longPayload) {
        whole.emplace(c, c->LayoutRegistersPerComponent(), components);
        typed(*whole);
    }
    const Kind18Form form = FullForm(r, surface, sampler);
    c->BeginHalfLoop(split);
    while (c->NextHalf()) {
        std::optional<Response> own;
        if (longPayload) {
            own.emplace(c, 1, components);
            typed(*own);
        }
        Response& response = longPayload ? *own : *whole;
        if (Kind18Instruction* k = NewKind18(t, c, opcode, form)) {
            k->SetAuxWord(t->sampleMessageCounter);
            SourceFill f{k};
            for (uint32_t j = 0; coordinates != nullptr && j < r.coordinateCount; ++j)
                f.Component(*coordinates, j);
            if (InRegisters(pair)) {
                // Only the two offset forms carry a pair.
                if (opcode != 434 && opcode != 435) c->Fail();
                f.Component(*pair, 0);
                f.Component(*pair, 1);
            }
            if (InRegisters(extraA)) f.Component(*extraA, 0);
            // The bias, else the level; a message with the extra parameter
            // takes the bias and then that parameter.
            if (InRegisters(extraB)) f.Component(*extraB, 0);
            if (InRegisters(extraC) && (!InRegisters(extraB) || r.byteA != 0))
                f.Component(*extraC, 0);
            AddIndexOperand(c, f, k, surface, true);
            AddIndexOperand(c, f, k, sampler, false);
            if (last != nullptr) f.Current(*last);
            // An operand that the message's form has no slot for refuses
            // the message rather than push the later ones out.
            if (f.next > k->sourceCount) c->Fail();
            response.Receive(k);
            if (c->Ok()) {
                Finish(c, k, &r.modifier);
            } else {
                IRInstruction* refused = k;
                ReleaseInstructionReference(&refused);
            }
            if (longPayload && c->Ok()) response.Split(t, destination);
        }
        c->AdvanceHalf();
    }
    if (c->Ok() && !longPayload) {
        if (two)
            whole->SplitTwo(t, destination, second, components);
        else
            whole->Split(t, destination);
    }
    NoteSampleMessage(t, c);
}

void EmitSimdSampleMessageVariant(SimdInstructionTranslator* t, uint32_t opcode,
                                  SimdOperand* destination, const SimdSampleDesc& r,
                                  SimdOperand* coordinates, SimdOperand* surface,
                                  SimdOperand* sampler, SimdOperand* seriesX, SimdOperand* seriesY,
                                  SimdOperand* extraA, SimdOperand* extraB, SimdOperand* extraC,
                                  SimdOperand* extraD) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    RequireFullMask(c, destination);
    MaterializeIfNeeded(t, coordinates);
    MaterializeImmediate(t, seriesX);
    MaterializeImmediate(t, seriesY);
    MaterializeImmediate(t, extraC);
    const Kind18Form form = FullForm(r, surface, sampler);
    const bool special = r.type == 7 || r.type == 8;
    const uint32_t series = r.coordinateCount > (r.byteB != 0 ? 1u : 0u)
                                ? r.coordinateCount - (r.byteB != 0 ? 1 : 0)
                                : 0;
    c->BeginHalfLoopForOperand(destination, true);
    while (c->NextHalf()) {
        // One 8-channel response a message, moved into its own channels of
        // the destination: the messages of a 16-channel program answer
        // into separate registers.
        Response response(c, 1);
        if (Kind18Instruction* k = NewKind18(t, c, opcode, form)) {
            k->SetAuxWord(t->sampleMessageCounter);
            SourceFill f{k};
            if (special) {
                if (InRegisters(seriesX)) f.Component(*seriesX, 3);
                if (InRegisters(seriesY)) f.Component(*seriesY, 3);
                if (InRegisters(extraA)) f.Component(*extraA, 0);
                if (r.type == 8) {
                    if (!InRegisters(coordinates)) c->Fail();
                    if (coordinates != nullptr) f.Component(*coordinates, 3);
                }
                // The face-space gradients (ds/dx, ds/dy, dt/dx, dt/dy) as the
                // payload's pairs of u, v and r: a cube's sources take the
                // first members of the pairs, then the second ones; a cube
                // array's (four coordinates) each pair in turn.
                static constexpr uint32_t kCube[6] = {0, 2, 2, 1, 3, 3};
                static constexpr uint32_t kCubeArray[6] = {0, 1, 2, 3, 2, 3};
                if (InRegisters(extraB))
                    for (uint32_t component : r.type == 8 ? kCubeArray : kCube)
                        f.Component(*extraB, component);
            } else {
                for (uint32_t j = 0; coordinates != nullptr && j < r.coordinateCount; ++j)
                    f.Component(*coordinates, j);
                for (uint32_t j = 0; seriesX != nullptr && j < series; ++j)
                    f.Component(*seriesX, j);
                for (uint32_t j = 0; seriesY != nullptr && j < series; ++j)
                    f.Component(*seriesY, j);
            }
            if (InRegisters(extraC)) f.Component(*extraC, 0);
            AddIndexOperand(c, f, k, surface, true);
            AddIndexOperand(c, f, k, sampler, false);
            if (k->GetLeadingRegisterCount() != 0 && extraD != nullptr) f.Current(*extraD);
            response.Receive(k);
            Finish(c, k, &r.modifier);
            if (c->Ok()) response.Split(t, destination);
        }
        c->AdvanceHalf();
    }
    NoteSampleMessage(t, c);
}

void EmitSimdMessageOpcode399(SimdInstructionTranslator* t, SimdOperand* destination,
                              const SimdSampleDesc& r, SimdOperand* coordinate,
                              SimdOperand* surface, SimdOperand* last) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (r.type == 0) c->Fail();
    RequireFullMask(c, destination);
    MaterializeIfNeeded(t, coordinate);
    Response response(c, c->LayoutRegistersPerComponent());
    Kind18Form form;
    form.coordinateCount = 1;
    form.surfaceInRegister = surface != nullptr && surface->IsRegisterBound();
    form.nibble = r.flagNibble;
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        if (Kind18Instruction* k = NewKind18(t, c, 399, form)) {
            SourceFill f{k};
            if (coordinate != nullptr) f.Current(*coordinate);
            AddIndexOperand(c, f, k, surface, true);
            if (last != nullptr) f.Current(*last);
            k->SetConditionalSend(r.responseByte);
            response.Receive(k);
            Finish(c, k, &r.modifier);
        }
        c->AdvanceHalf();
    }
    if (c->Ok()) response.Split(t, destination);
}

void EmitSimdMessageOpcode401(SimdInstructionTranslator* t, SimdOperand* destination,
                              const SimdSampleDesc& r, SimdOperand* source, SimdOperand* sourceB,
                              SimdOperand* coordinates, SimdOperand* surface, SimdOperand* last) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (!Plain(coordinates) || !Plain(surface) || !Plain(source)) c->Fail();
    if (destination->extraFlag != 0) c->Fail();
    if (r.type != 4 && r.type != 5) c->Fail();
    MaterializeIfNeeded(t, coordinates);
    MaterializeIfNeeded(t, source);
    Response response(c, c->LayoutRegistersPerComponent());
    const Kind18Form form = FetchForm(r, surface);
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        if (Kind18Instruction* k = NewKind18(t, c, 401, form)) {
            k->SetSamplerIndex(0);
            SourceFill f{k};
            for (uint32_t j = 0; coordinates != nullptr && j < form.coordinateCount; ++j)
                f.Component(*coordinates, j);
            if (source != nullptr) f.Current(*source);
            if (sourceB != nullptr) f.Component(*sourceB, 0);
            AddIndexOperand(c, f, k, surface, true);
            if (last != nullptr) f.Current(*last);
            response.Receive(k);
            Finish(c, k, &r.modifier);
        }
        c->AdvanceHalf();
    }
    if (c->Ok()) response.Split(t, destination);
}

void EmitSimdLoadMessage(SimdInstructionTranslator* t, uint32_t ilOpcode, SimdOperand* destination,
                         const SimdSampleDesc& r, SimdOperand* coordinates, SimdOperand* surface,
                         SimdOperand* level, SimdOperand* last) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (!Plain(coordinates) || !Plain(surface) || (InRegisters(level) && !Plain(level))) c->Fail();
    if (r.type != 4 && r.type != 5) c->Fail();
    RequireFullMask(c, destination);
    MaterializeIfNeeded(t, coordinates);
    Response response(c, c->LayoutRegistersPerComponent());
    const Kind18Form form = FetchForm(r, surface);
    const uint32_t opcode = ilOpcode == 285 ? 436 : 429;
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        if (Kind18Instruction* k = NewKind18(t, c, opcode, form)) {
            k->SetSamplerIndex(0);
            SourceFill f{k};
            for (uint32_t j = 0; coordinates != nullptr && j < form.coordinateCount; ++j)
                f.Component(*coordinates, j);
            AddIndexOperand(c, f, k, surface, true);
            if (InRegisters(level)) f.Component(*level, 0);
            if (last != nullptr) f.Current(*last);
            response.Receive(k);
            Finish(c, k, &r.modifier);
        }
        c->AdvanceHalf();
    }
    if (c->Ok()) response.Split(t, destination);
}

void SimdInstructionTranslator12::EmitIndexedLoadMessage(
    SimdInstructionTranslator* t, uint32_t ilOpcode, SimdOperand* destination,
    const SimdSampleDesc& r, SimdOperand* s, SimdOperand* w, SimdOperand* a, SimdOperand* c,
    SimdOperand* resource, SimdOperand* header) {
    SimdEmitContext* context = t->GetCurrentEmitContext();
    const bool level = w != nullptr && w->HasValue();
    if (destination->extraFlag != 0) context->Fail();
    if (!Plain(c) || !Plain(resource) || !Plain(s) || (level && !Plain(w))) context->Fail();
    MaterializeIfUnassigned(t, c);
    MaterializeIfUnassigned(t, s);
    if (level) MaterializeIfUnassigned(t, w);
    if (r.type != 4 && r.type != 5) context->Fail();
    // Two coordinates, three (and split passes) for dimension code 5.
    const Kind18Form form = FetchForm(r, resource);
    const uint32_t opcode = ilOpcode == 285 ? 427 : 428;
    RequireFullMask(context, destination);
    const bool split = r.type == 5;
    context->BeginHalfLoop(split);
    while (context->NextHalf()) {
        // Each pass's reply is moved into the destination in its pass: a
        // split pass answers 8 channels in one register per component, which
        // a reply laid out for 16 channels would interleave with the other
        // pass's.
        Response response(context, split ? 1 : context->LayoutRegistersPerComponent());
        if (Kind18Instruction* k = NewKind18(t, context, opcode, form)) {
            SourceFill f{k};
            for (uint32_t j = 0; c != nullptr && j < form.coordinateCount; ++j) f.Component(*c, j);
            if (s != nullptr) f.Current(*s);
            if (a != nullptr) {
                f.Component(*a, 0);
                f.Component(*a, 1);
            }
            AddIndexOperand(context, f, k, resource, true);
            if (level) f.Component(*w, 0);
            if (header != nullptr) f.Current(*header);
            k->SetSamplerIndex(0);
            response.Receive(k);
            Finish(context, k, &r.modifier);
            if (context->Ok()) response.Split(t, destination);
        }
        context->AdvanceHalf();
    }
}

void EmitSimdKind18Message(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                           const SimdSampleDesc& r, SimdOperand* surface, SimdOperand* last) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (!Plain(surface)) c->Fail();
    RequireFullMask(c, destination);
    Response response(c, c->LayoutRegistersPerComponent());
    const bool dynamic = opcode == 417 && surface != nullptr && surface->IsRegisterBound();
    Kind18Form form;
    form.surfaceInRegister = dynamic;
    form.wordA = r.wordA;
    form.wordB = r.wordB;
    form.wordC = r.wordC;
    form.nibble = r.flagNibble;
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        if (Kind18Instruction* k = NewKind18(t, c, opcode, form)) {
            SourceFill f{k};
            if (dynamic) {
                if (!surface->value->IsUniform()) c->Fail();
                f.Current(*surface);
            } else {
                k->SetSurfaceIndex(opcode == 417 && surface != nullptr ? surface->GetImmediateAt(0)
                                                                       : 0);
            }
            if (last != nullptr) f.Current(*last);
            if (opcode == 417 && r.imageSurface != 0) k->SetUsesLayoutBaseB(1);
            response.Receive(k);
            k->channelGroup = c->GetChannelGroup();
            k->SetConditionalSend(r.responseByte);
            Finish(c, k, &r.modifier);
        }
        c->AdvanceHalf();
    }
    if (c->Ok()) response.Split(t, destination);
}
