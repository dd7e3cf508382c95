#include "sim/eu/eu_interpreter.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

#include "sim/convert/sim_conversions.h"
#include "sim/eu/eu_double_macros.h"

namespace {

// The dot-product opcodes (no names among the back end's native opcodes).
constexpr uint32_t kOpDotProduct4 = 0x54, kOpDotProductHomogeneous = 0x55, kOpDotProduct3 = 0x56,
                   kOpDotProduct2 = 0x57;

constexpr uint32_t kOpMove64Immediate = 0x0a;
// From family 11 on the same opcode with a register source 0 moves it into
// the channels that source 1's bits select.
constexpr uint32_t kOpChannelSelectMove = 0x0a;
constexpr uint32_t kOpFloatToHalf = 0x13;
constexpr uint32_t kOpHalfToFloat = 0x14;

constexpr uint32_t kNoPosition = 0xffffffffu;
// The shared function of the return-buffer (URB) messages.
constexpr uint32_t kReturnBufferMessageTarget = 6;
// The shared functions of render-target writes and of the thread spawner.
constexpr uint32_t kRenderCacheMessageTarget = 5;
constexpr uint32_t kSamplerMessageTarget = 2;
constexpr uint32_t kPixelInterpolatorTarget = 11;
constexpr uint32_t kThreadSpawnerMessageTarget = 7;

bool IsFloatType(uint32_t type) {
    return type == kTypeF || type == kTypeHF || type == kTypeDF || type == kTypeHFImmediate;
}

uint32_t TypeSize(uint32_t type) {
    switch (type) {
        case kTypeUD:
        case kTypeD:
        case kTypeF:
            return 4;
        case kTypeUW:
        case kTypeW:
        case kTypeHF:
            return 2;
        case kTypeUB:
        case kTypeB:
            return 1;
        case kTypeDF:
        case kTypeUQ:
        case kTypeQ:
            return 8;
        default:
            return 0;
    }
}

// The rounding mode cr0 bits 5:4 select.
sim_convert::Rounding RoundingOfControl(uint32_t cr0) {
    return static_cast<sim_convert::Rounding>((cr0 >> 4) & 3);
}

// The value of a half, widened exactly (a NaN keeps its payload).
float HalfToFloat(uint16_t h) {
    const uint32_t bits = sim_convert::HalfToFloat(h);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// One 8-bit restricted float of a vector-float immediate: sign in bit 7, a
// 3-bit exponent biased by 3 and a 4-bit mantissa; code 0 is zero.
float VectorFloatComponent(uint8_t code) {
    if ((code & 0x7f) == 0) return (code & 0x80) != 0 ? -0.0f : 0.0f;
    const float value =
        std::ldexp(1.0f + static_cast<float>(code & 15) / 16.0f, ((code >> 4) & 7) - 3);
    return (code & 0x80) != 0 ? -value : value;
}

// The bytes between two channels of an operand of a vector-mode instruction
// of one or two sources: a channel is a dword (of a double, its half), and
// an element narrower than a dword is the low part of its channel's dword.
uint32_t VectorChannelBytes(uint32_t size, bool doubles) {
    return doubles ? 4 : std::max(size, 4u);
}

int64_t SignExtend(uint64_t value, uint32_t bits) {
    const uint64_t m = uint64_t{1} << (bits - 1);
    value &= (bits == 64) ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1);
    return static_cast<int64_t>((value ^ m) - m);
}

bool IsIntegerSigned(uint32_t type) {
    return type == kTypeD || type == kTypeW || type == kTypeB || type == kTypeQ;
}

// Integer range of a type for clamping.
void TypeRange(uint32_t type, int64_t* lo, int64_t* hi) {
    switch (type) {
        case kTypeUD:
            *lo = 0;
            *hi = 0xffffffffll;
            break;
        case kTypeD:
            *lo = INT32_MIN;
            *hi = INT32_MAX;
            break;
        case kTypeUW:
            *lo = 0;
            *hi = 0xffff;
            break;
        case kTypeW:
            *lo = INT16_MIN;
            *hi = INT16_MAX;
            break;
        case kTypeUB:
            *lo = 0;
            *hi = 0xff;
            break;
        case kTypeB:
            *lo = INT8_MIN;
            *hi = INT8_MAX;
            break;
        default:
            *lo = INT64_MIN;
            *hi = INT64_MAX;
            break;
    }
}

template <typename T>
bool Compare(uint32_t condition, T a, T b, bool* result) {
    switch (condition) {
        case 1:
            *result = a == b;
            return true;
        case 2:
            *result = a != b;
            return true;
        case 3:
            *result = a > b;
            return true;
        case 4:
            *result = a >= b;
            return true;
        case 5:
            *result = a < b;
            return true;
        case 6:
            *result = a <= b;
            return true;
        default:
            return false;
    }
}

uint32_t ReverseBits(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

// Four channels of 32-bit words or floats, as the float direct forms
// work on them.
using Words = uint32_t __attribute__((vector_size(16)));
using SignedWords = int32_t __attribute__((vector_size(16)));
using Floats = float __attribute__((vector_size(16)));
constexpr uint32_t kFloatSign = 0x80000000u, kFloatExponent = 0x7F800000u;

Words LoadWords(const void* p) {
    Words w;
    memcpy(&w, p, sizeof(w));
    return w;
}

void StoreWords(uint32_t* p, Words w) {
    memcpy(p, &w, sizeof(w));
}

// Source k's 32-bit words of a direct form, channel by channel, then zeros
// up to a multiple of four channels; an immediate's as the plan made them
// for its form (a single-precision value's bits or its low 32 bits).
[[gnu::always_inline]] inline void GatherWords(const EuOperandPlan& plan, uint32_t k,
                                               uint32_t channels, const uint8_t* space,
                                               uint32_t* values) {
    if (plan.space[k] == EuOperandPlan::kImmediate) {
        memcpy(values, plan.immediateWords[k], 4 * channels);
    } else {
        // (The usual widths as copies of a known size, which need no call.)
        if (plan.contiguous[k] && channels == 16) {
            memcpy(values, space + plan.source[k][0], 64);
        } else if (plan.contiguous[k] && channels == 8) {
            memcpy(values, space + plan.source[k][0], 32);
        } else if (plan.contiguous[k]) {
            memcpy(values, space + plan.source[k][0], 4 * channels);
        } else if (plan.scalar[k]) {
            uint32_t word;
            memcpy(&word, space + plan.source[k][0], 4);
            for (uint32_t i = 0; i < channels; ++i) values[i] = word;
        } else {
            for (uint32_t i = 0; i < channels; ++i)
                memcpy(&values[i], space + plan.source[k][i], 4);
        }
    }
    if (channels % 4 != 0)
        for (uint32_t i = channels; i < ((channels + 3) & ~3u); ++i) values[i] = 0;
}

// a - floor(a) of four single-precision values, subtracted in double
// precision and rounded once to single. floor(a) is a float too: an
// integer below 2^24 in magnitude, or a itself from 2^23 on (and for
// infinities and NaNs); below 2^23 it is a truncated through an integer,
// one less where that rose above a, with a's sign (floor(-0) is -0).
Words FractionOf(Words bits) {
    const Floats a = reinterpret_cast<Floats>(bits);
    const Words magnitude = bits & ~kFloatSign;
    const Words small = reinterpret_cast<Words>(reinterpret_cast<Floats>(magnitude) <
                                                (Floats{} + 8388608.0f));
    Floats t = __builtin_convertvector(__builtin_convertvector(a, SignedWords), Floats);
    const Words rose = reinterpret_cast<Words>(t > a);
    t -= reinterpret_cast<Floats>(rose & std::bit_cast<uint32_t>(1.0f));
    const Words truncated = (reinterpret_cast<Words>(t) & ~kFloatSign) | (bits & kFloatSign);
    const Floats floor = reinterpret_cast<Floats>((truncated & small) | (bits & ~small));
    using Doubles = double __attribute__((vector_size(32)));
    const Doubles difference =
        __builtin_convertvector(a, Doubles) - __builtin_convertvector(floor, Doubles);
    return reinterpret_cast<Words>(__builtin_convertvector(difference, Floats));
}

// Zeros and denormals become the zero of their sign; NaNs stay.
Words FlushedFloats(Words w) {
    const Words tiny = reinterpret_cast<Words>((w & kFloatExponent) == 0);
    return w & ~(tiny & ~kFloatSign);
}

// One float direct form over `lanes` channels, four at a time: each
// source's modifiers (`clear` and `flip` of its sign) and flush, the
// operation, then, unless the result waits for saturation, its flush and,
// of an add or multiply, the one NaN of single precision. Source k's next
// four words lie step[k] bytes on (0 for a scalar's).
template <uint32_t kSources, bool kFlush, bool kOneNaN, typename Operation>
[[gnu::always_inline]] inline void FloatLanes(const uint8_t* const* words, const uint32_t* step,
                                              const Words* clear, const Words* flip, uint32_t lanes,
                                              bool saturate, uint32_t* out, Operation operation) {
    // (Local copies, and the sources' loop unrolled, keep every operand in
    // a register: the stores to `out` could otherwise alias them.)
    const uint8_t* at[kSources];
    uint32_t stride[kSources];
    Words keep[kSources], sign[kSources];
#pragma GCC unroll 3
    for (uint32_t k = 0; k < kSources; ++k) {
        at[k] = words[k];
        stride[k] = step[k];
        keep[k] = ~clear[k];
        sign[k] = flip[k];
    }
    for (uint32_t i = 0; i < lanes; i += 4) {
        Words w[kSources];
#pragma GCC unroll 3
        for (uint32_t k = 0; k < kSources; ++k) {
            w[k] = (LoadWords(at[k]) & keep[k]) ^ sign[k];
            at[k] += stride[k];
            if (kFlush) w[k] = FlushedFloats(w[k]);
        }
        Words r = operation(w);
        if (!saturate) {
            if (kFlush) r = FlushedFloats(r);
            if (kOneNaN) {
                const Words nan = reinterpret_cast<Words>((r & ~kFloatSign) > kFloatExponent);
                r = (r & ~nan) | (nan & sim_convert::kArithmeticNaN);
            }
        }
        StoreWords(out + i, r);
    }
}


// The single-precision functions of a math instruction (its condition
// field): 1 and 14 the reciprocal, 2 log2, 3 exp2, 4 the square root, 5 and
// 15 the reciprocal square root, 6 sine, 7 cosine, 9 division, 10 power;
// computed in single precision, neither flushed nor saturated.
bool IsSingleMathFunction(uint32_t function) {
    switch (function) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 14:
        case 15:
            return true;
        default:
            return false;
    }
}

float SingleMath(uint32_t function, float x, float y) {
    switch (function) {
        case 1:
        case 14:
            return 1.0f / x;
        case 2:
            return std::log2(x);
        case 3:
            return std::exp2(x);
        case 4:
            return std::sqrt(x);
        case 6:
            return std::sin(x);
        case 7:
            return std::cos(x);
        case 9:
            return x / y;
        case 10:
            return std::pow(x, y);
        default:  // 5, 15: the reciprocal square root
            return 1.0f / std::sqrt(x);
    }
}

// The quotient and remainder of 32-bit integers: a zero divisor gives all
// ones to both (0 for a negative signed dividend, as the compiler folds such
// a division); INT32_MIN / -1 keeps the dividend with remainder 0.
void IntegerQuotient(bool sign, uint32_t a, uint32_t b, int64_t* q, int64_t* m) {
    if (b == 0) {
        *q = *m = sign && static_cast<int32_t>(a) < 0 ? 0 : 0xFFFFFFFF;
    } else if (sign) {
        const int32_t n = static_cast<int32_t>(a), d = static_cast<int32_t>(b);
        if (n == INT32_MIN && d == -1) {
            *q = n;
            *m = 0;
        } else {
            *q = n / d;
            *m = n % d;
        }
    } else {
        *q = a / b;
        *m = a % b;
    }
}

}  // namespace

std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", v);
    return text;
}

bool FamilyJumpsInBytes(int32_t coreFamily, uint32_t opcode) {
    if (opcode == kOpJumpIndirect) return coreFamily > 9;
    return coreFamily > 10;
}

EuInterpreter::EuInterpreter(int32_t coreFamily) : family(coreFamily) {}

EuInterpreter::~EuInterpreter() = default;

void EuInterpreter::ResetThread(bool registersFilled) {
    static_assert(offsetof(State, grf) == 0 && offsetof(State, accumulator) == sizeof s.grf);
    if (registersFilled) {
        memset(reinterpret_cast<uint8_t*>(&s) + sizeof s.grf, 0, sizeof s - sizeof s.grf);
    } else {
        memset(static_cast<void*>(&s), 0, sizeof s);
    }
    stagedCount = 0;
    memset(stagedRegisters, 0, sizeof stagedRegisters);
    ended = false;
    sent = false;
    executed = 0;
    error.clear();
    memset(threadHeader, 0, sizeof threadHeader);
    memset(endEntryHeader, 0, sizeof endEntryHeader);
    scratch.clear();
    waits = 0;
    systemRegisters.clear();
    // A thread that shared another's surfaces or entries gets its own again.
    if (surfaces.use_count() == 1)
        surfaces->clear();
    else
        surfaces = std::make_shared<std::map<uint32_t, std::vector<uint8_t>>>();
    if (entries.use_count() == 1)
        entries->clear();
    else
        entries = std::make_shared<std::map<uint32_t, std::vector<uint8_t>>>();
    if (counters.use_count() == 1)
        counters->clear();
    else
        counters = std::make_shared<std::map<uint32_t, uint32_t>>();
    // The writes' storage serves the next thread's writes.
    for (RenderTargetWrite& write : renderTargetWrites) spareWrites.push_back(std::move(write));
    renderTargetWrites.clear();
    barriers.clear();
    fences.clear();
    releasingEntries.clear();
}

void EuInterpreter::UseCode(const uint8_t* code, uint32_t size) {
    if (decoded == nullptr || decoded->Family() != family || !decoded->Matches(code, size))
        decoded = std::make_shared<EuDecodedKernel>(family);
}

bool EuInterpreter::Fail(const std::string& message) {
    if (error.empty()) error = message + " at offset " + std::to_string(s.ip);
    return false;
}

bool EuInterpreter::Run(const uint8_t* code, uint32_t size, uint32_t dispatchMask,
                        uint64_t instructionLimit) {
    bool paused = false;
    UseCode(code, size);
    return Start(dispatchMask) && Continue(code, size, instructionLimit, false, &paused);
}

bool EuInterpreter::Start(uint32_t dispatchMask) {
    error.clear();
    ended = false;
    executed = 0;
    if (family < 9 || family > 12) {
        error = "unsupported core family " + std::to_string(family);
        return false;
    }
    dispatch = dispatchMask;
    if (systemRoutine) s.control[0] |= 0x80000000u;
    memcpy(threadHeader, s.grf, kRegisterBytes);
    resume.assign(32, 0);
    live = here = dispatchMask;
    s.ip = 0;
    return true;
}

bool EuInterpreter::Continue(const uint8_t* code, uint32_t size, uint64_t instructionLimit,
                             bool pauseAfterSend, bool* paused) {
    *paused = false;
    while (!ended && s.ip < size) {
        if (executed >= instructionLimit)
            return Fail("instruction limit of " + std::to_string(instructionLimit) +
                        " reached before the thread ended");
        ++executed;
        sent = false;
        if (!systemRoutine) {
            const EuDecodedInstruction* d = decoded->Ready(s.ip, size);
            if (d != nullptr && d->quick) {
                if (!StepQuick(*d)) return false;
                continue;
            }
        }
        if (!Step(code, size)) return false;
        if (sent && pauseAfterSend && !ended && s.ip < size) {
            *paused = true;
            return true;
        }
    }
    return ended || CheckNoChannelLeft(s.ip);
}

bool RunInterleaved(const std::vector<EuInterpreter*>& threads, const uint8_t* code, uint32_t size,
                    const std::vector<uint32_t>& dispatchMasks, uint64_t instructionLimit) {
    return EuInterpreter::RunThreads(threads, code, size, dispatchMasks, instructionLimit, false);
}

bool RunGroup(const std::vector<EuInterpreter*>& threads, const uint8_t* code, uint32_t size,
              const std::vector<uint32_t>& dispatchMasks, uint64_t instructionLimit) {
    return EuInterpreter::RunThreads(threads, code, size, dispatchMasks, instructionLimit, true);
}

bool EuInterpreter::RunThreads(const std::vector<EuInterpreter*>& threads, const uint8_t* code,
                               uint32_t size, const std::vector<uint32_t>& dispatchMasks,
                               uint64_t instructionLimit, bool barriersWait) {
    if (threads.empty() || dispatchMasks.size() != threads.size()) return false;
    for (size_t k = 0; k < threads.size(); ++k) {
        if (k != 0) {
            threads[k]->surfaces = threads[0]->surfaces;
            threads[k]->entries = threads[0]->entries;
            threads[k]->counters = threads[0]->counters;
        }
        threads[k]->UseCode(code, size);
        if (!threads[k]->Start(dispatchMasks[k])) return false;
    }
    enum : uint8_t { kRunning, kWaiting, kEnded };
    // (A group of a few threads keeps its states on the stack.)
    uint8_t few[64];
    std::vector<uint8_t> many;
    if (threads.size() > sizeof few) many.resize(threads.size());
    const std::span<uint8_t> state(threads.size() > sizeof few ? many.data() : few,
                                   threads.size());
    std::fill(state.begin(), state.end(), kRunning);
    for (;;) {
        bool running = false;
        for (size_t k = 0; k < threads.size(); ++k) {
            if (state[k] != kRunning) continue;
            EuInterpreter& t = *threads[k];
            const size_t before = t.barriers.size();
            bool paused = false;
            if (!t.Continue(code, size, instructionLimit, true, &paused)) return false;
            if (!paused) {
                state[k] = kEnded;
            } else if (barriersWait && t.barriers.size() > before) {
                const Barrier& b = t.barriers.back();
                if (b.counted && b.threads != threads.size())
                    return t.Fail("barrier counting " + std::to_string(b.threads) +
                                  " threads in a group of " + std::to_string(threads.size()));
                state[k] = kWaiting;
            } else {
                running = true;
            }
        }
        if (running) continue;
        // Every thread has ended or waits: the barrier opens once all of
        // them wait; one that ended never arrives.
        size_t waiting = 0, ended = 0;
        for (uint8_t s : state) (s == kWaiting ? waiting : ended) += 1;
        if (waiting == 0) return true;
        if (ended != 0) {
            for (size_t k = 0; k < threads.size(); ++k)
                if (state[k] == kWaiting)
                    return threads[k]->Fail("barrier that " + std::to_string(ended) +
                                            " ended threads of the group never reach");
        }
        std::fill(state.begin(), state.end(), kRunning);
    }
}

bool EuInterpreter::ChannelActive(uint32_t ch) const {
    return ((here >> ch) & 1u) != 0;
}

uint32_t EuInterpreter::ResumeOf(uint32_t ch) const {
    return ((here >> ch) & 1u) != 0 ? s.ip : resume[ch];
}

void EuInterpreter::SetResume(uint32_t ch, uint32_t position) {
    if (position == s.ip) {
        here |= 1u << ch;
    } else {
        here &= ~(1u << ch);
        resume[ch] = position;
    }
}

bool EuInterpreter::AnyChannelAt(uint32_t position) const {
    if (position == s.ip) return here != 0;
    for (uint32_t waiting = live & ~here; waiting != 0; waiting &= waiting - 1)
        if (resume[std::countr_zero(waiting)] == position) return true;
    return false;
}

uint32_t EuInterpreter::ChannelRange() const {
    if (firstChannel >= 32) return 0;
    const uint32_t span = std::min(width, 32 - firstChannel);
    return (span >= 32 ? ~0u : (1u << span) - 1) << firstChannel;
}

uint32_t EuInterpreter::ExecutionMask() const {
    const uint32_t range = ChannelRange();
    return op->GetMaskControl() != 0 ? range : here & range;
}

uint32_t EuInterpreter::FlagBits(uint32_t flag) const {
    const uint32_t reg = (flag >> 1) & 1, sub = flag & 1;
    return s.flags[reg] >> (16 * sub) | (sub ? 0 : 0);
}

void EuInterpreter::SetFlagBit(uint32_t flag, uint32_t ch, bool on) {
    const uint32_t reg = (flag >> 1) & 1, bit = ch + 16 * (flag & 1);
    if (bit >= 32) return;
    if (on)
        s.flags[reg] |= 1u << bit;
    else
        s.flags[reg] &= ~(1u << bit);
}

// Channels of enabled whose predicate holds; all of enabled without
// predication. Records an error for predicate modes the interpreter lacks.
uint32_t EuInterpreter::PredicateMask(uint32_t enabled) {
    const uint32_t control = static_cast<uint32_t>(GetBits(current, 19, 16));
    if (control == 0) return enabled;
    const bool inverse = GetBit(current, 20) != 0;
    const uint32_t flags = FlagBits(op->GetFlagRegister());
    if (control == 1) return enabled & (inverse ? ~flags : flags);  // each channel's own bit
    uint32_t mask = 0;
    for (uint32_t ch = 0; ch < 32; ++ch) {
        if (!((enabled >> ch) & 1u)) continue;
        bool value;
        if (control == 1) {
            value = (flags >> ch) & 1u;
        } else if (op->IsVectorMode() && control >= 2 && control <= 5) {
            // Replicated component of the vec4 the channel belongs to.
            value = (flags >> ((ch & ~3u) + (control - 2))) & 1u;
        } else if (!op->IsVectorMode() && control >= 4 && control <= 13) {
            // Any (even control) or all (odd) of the flag bits of the
            // group of 2, 4, 8, 16 or 32 channels the channel belongs to.
            const uint32_t group = 2u << ((control - 4) / 2);
            const uint32_t first = ch & ~(group - 1);
            const uint64_t bits = (uint64_t{flags} >> first) & ((uint64_t{1} << group) - 1);
            value = (control & 1u) == 0 ? bits != 0 : bits == (uint64_t{1} << group) - 1;
        } else {
            Fail("unsupported predicate control " + std::to_string(control));
            return 0;
        }
        if (value != inverse) mask |= 1u << ch;
    }
    return mask;
}

bool EuInterpreter::Step(const uint8_t* code, uint32_t size) {
    codeStart = code;
    op = decoded->Ready(s.ip, size);
    if (op == nullptr) {
        std::string refused;
        op = decoded->At(code, size, s.ip, expand, check, &refused);
        if (op == nullptr) return Fail(refused);
    }
    if (!op->refused.empty()) return Fail(op->refused);
    current = op->instruction;
    currentSize = op->size;
    const uint32_t opcode = op->opcode;
    const uint32_t code_ = op->ExecutionSize();
    if (code_ > 5) return Fail("execution size code " + std::to_string(code_));
    width = 1u << code_;
    firstChannel = op->GetChannelQuarter() * 8 + (op->GetNibbleControl() ? 4 : 0);
    if (op->IsJumpInstruction() || opcode == kOpReturn) return ExecuteFlow(opcode, size);
    if (opcode == kOpSend || opcode == kOpSendConditional) {
        if (!ExecuteSend()) return false;
    } else if (opcode == kOpNop) {
    } else if (opcode == kOpWait) {
        if (systemRoutine) {
            ++waits;
            if (waitCallback) waitCallback(*this);
        }
    } else {
        jumpTarget = kNoPosition;
        readBeforeWrite = true;
        const bool done = ExecuteAlu(opcode);
        readBeforeWrite = false;
        CommitStagedRegisters();
        if (!done) return false;
        if (jumpTarget != kNoPosition) return LeaveTo(jumpTarget, size);
        // The system routine returns where an AND leaves the exception state.
        if (systemRoutine && opcode == kOpAnd &&
            op->GetDestinationRegisterFile() == kFileArchitecture &&
            (op->GetDestinationRegister() & 0xf0) == 0x80 && GetBits(current, 52, 48) == 0 &&
            (s.control[0] & 0x80000000u) == 0) {
            ended = true;
        }
    }
    return LeaveTo(s.ip + currentSize, size);
}

bool EuInterpreter::StepQuick(const EuDecodedInstruction& d) {
    op = &d;
    current = d.instruction;
    currentSize = d.size;
    width = d.quickWidth;
    firstChannel = d.quickFirstChannel;
    const uint32_t exec = d.maskControl != 0 ? d.quickRange : here & d.quickRange;
    // A select's predicate chooses its source, the execution mask alone
    // enables its channels.
    uint32_t predicate = exec, selected = 0;
    if (d.quickPredicated) {
        const uint32_t mask = PredicateMask(exec);
        if (!error.empty()) return false;
        (d.opcode == kOpSelect ? selected : predicate) = mask;
    }
    RunDirect(*d.plan, d.opcode, d.plan->sourceCount, d.plan->channels, predicate, selected);
    return LeaveTo(s.ip + d.size, 0);
}

// Moves the thread to target; active channels follow it, waiting channels
// keep their resume positions.
bool EuInterpreter::LeaveTo(uint32_t target, uint32_t) {
    // The channels waiting at the target join the active ones there.
    if (target != s.ip) {
        for (uint32_t waiting = live & ~here; waiting != 0; waiting &= waiting - 1) {
            const uint32_t ch = static_cast<uint32_t>(std::countr_zero(waiting));
            if (resume[ch] == target) here |= 1u << ch;
        }
    }
    s.ip = target;
    return true;
}

// A channel that still waits when the thread ends was lost by the control flow.
bool EuInterpreter::CheckNoChannelLeft(uint32_t position) {
    for (uint32_t left = live; left != 0; left &= left - 1) {
        const uint32_t ch = static_cast<uint32_t>(__builtin_ctz(left));
        if (ResumeOf(ch) != position)
            return Fail("channel " + std::to_string(ch) + " still waiting at " +
                        std::to_string(ResumeOf(ch)) + " when the thread ended");
    }
    return true;
}

bool EuInterpreter::JumpTarget(uint32_t field, bool wide, int32_t* target) {
    const uint32_t opcode = op->Opcode();
    if (labels) {
        uint32_t position;
        if (!labels(field, &position)) return Fail("unknown label " + Hex(field));
        *target = static_cast<int32_t>(position);
        return true;
    }
    const int64_t distance = wide ? static_cast<int32_t>(field) : SignExtend(field, 16);
    const int64_t unit = FamilyJumpsInBytes(family, opcode) ? 1 : 8;
    int64_t t = static_cast<int64_t>(s.ip) + distance * unit;
    if (opcode == kOpJumpIndirect) t += currentSize;
    if (t < 0) return Fail("jump before the code");
    *target = static_cast<int32_t>(t);
    return true;
}

bool EuInterpreter::ExecuteFlow(uint32_t opcode, uint32_t size) {
    const bool wide = family >= 11;
    const uint32_t next = s.ip + currentSize;
    uint32_t active = 0;
    for (uint32_t i = 0; i < width && firstChannel + i < 32; ++i)
        if (ChannelActive(firstChannel + i)) active |= 1u << (firstChannel + i);
    auto anyActiveAt = [&](uint32_t position) { return AnyChannelAt(position); };
    auto anyActiveNow = [&]() { return anyActiveAt(s.ip); };
    int32_t jip = 0, uip = 0;
    auto readJip = [&]() {
        if (opcode == kOpCall && family == 10 && !labels) {
            // The family-10 call holds a 32-bit byte distance.
            jip = static_cast<int32_t>(s.ip) + static_cast<int32_t>(GetBits(current, 127, 96));
            return true;
        }
        if (opcode == kOpJumpIndirect || (opcode == kOpCall && (family == 10 || wide)))
            return JumpTarget(static_cast<uint32_t>(GetBits(current, 127, 96)), true, &jip);
        return JumpTarget(op->GetJumpOffset(), wide, &jip);
    };
    auto readUip = [&]() { return JumpTarget(op->GetUpdateOffset(), wide, &uip); };
    switch (opcode) {
        case kOpIf: {
            if (!readJip()) return false;
            const uint32_t taken = PredicateMask(active);
            if (!error.empty()) return false;
            for (uint32_t ch = 0; ch < 32; ++ch)
                if (((active >> ch) & 1u) && !((taken >> ch) & 1u))
                    SetResume(ch, static_cast<uint32_t>(jip));
            if (!anyActiveNow()) return LeaveTo(static_cast<uint32_t>(jip), size);
            return LeaveTo(next, size);
        }
        case kOpElse: {
            if (!readJip()) return false;
            for (uint32_t ch = 0; ch < 32; ++ch)
                if ((active >> ch) & 1u) SetResume(ch, static_cast<uint32_t>(jip));
            if (!anyActiveAt(next)) return LeaveTo(static_cast<uint32_t>(jip), size);
            return LeaveTo(next, size);
        }
        case kOpEndIf: {
            if (!readJip()) return false;
            if (!anyActiveNow() && static_cast<uint32_t>(jip) > s.ip && !anyActiveAt(next))
                return LeaveTo(static_cast<uint32_t>(jip), size);
            return LeaveTo(next, size);
        }
        case kOpWhile: {
            if (!readJip()) return false;
            const uint32_t again = PredicateMask(active);
            if (!error.empty()) return false;
            if (again == 0) return LeaveTo(next, size);
            for (uint32_t ch = 0; ch < 32; ++ch)
                if (((active >> ch) & 1u) && !((again >> ch) & 1u)) SetResume(ch, next);
            return LeaveTo(static_cast<uint32_t>(jip), size);
        }
        case kOpBreak:
        case kOpContinue:
        case kOpHalt: {
            if (!readJip() || !readUip()) return false;
            uint32_t wait = static_cast<uint32_t>(uip);
            if (opcode == kOpBreak) {
                // Broken channels resume after the loop's while.
                if (wait + 8 > size) return Fail("break target beyond the code");
                wait += IsCompactedInstruction(codeStart + wait) ? 8 : 16;
            }
            const uint32_t taken = PredicateMask(active);
            if (!error.empty()) return false;
            for (uint32_t ch = 0; ch < 32; ++ch)
                if ((taken >> ch) & 1u) SetResume(ch, wait);
            if (!anyActiveNow()) return LeaveTo(static_cast<uint32_t>(jip), size);
            return LeaveTo(next, size);
        }
        case kOpJumpIndirect: {
            if (!readJip()) return false;
            // A predicated jump follows the lowest channel the instruction covers.
            const uint32_t taken = PredicateMask(1u << firstChannel);
            if (!error.empty()) return false;
            if (taken == 0) return LeaveTo(next, size);
            return LeaveTo(static_cast<uint32_t>(jip), size);
        }
        case kOpLoopStart:
            return LeaveTo(next, size);
        // The call targets of selectable subroutines are uniform: the
        // diverging branch moves the whole thread as the converging one.
        case kOpBranchDiverge:
        case kOpBranchConverge: {
            int32_t target;
            if (op->GetSourceRegisterFile(0) == kFileImmediate) {
                if (!readUip()) return false;
                target = uip;
            } else if (op->GetSourceRegisterFile(0) == kFileGeneral) {
                const uint32_t reg = op->GetSourceRegister(0), sub = op->GetSourceSubregister(0);
                uint32_t value;
                memcpy(&value, s.grf + reg * kRegisterBytes + sub, 4);
                if (labels) {
                    uint32_t position;
                    if (!labels(value, &position)) return Fail("unknown label " + Hex(value));
                    target = static_cast<int32_t>(position);
                } else if (family == 9) {
                    target = static_cast<int32_t>(s.ip) + static_cast<int16_t>(value & 0xffff) * 8;
                } else {
                    target = static_cast<int32_t>(s.ip) + static_cast<int32_t>(value);
                }
            } else {
                return Fail("branch source file " + std::to_string(op->GetSourceRegisterFile(0)));
            }
            return LeaveTo(static_cast<uint32_t>(target), size);
        }
        case kOpCall: {
            if (!readJip()) return false;
            uint32_t file, reg, offset;
            if (!DestinationAddress(0, &file, &reg, &offset)) return false;
            uint8_t* p = OperandBytes(file, reg, offset, 8, true);
            if (p == nullptr) return Fail("call destination");
            const uint32_t words[2] = {next, 0};
            memcpy(p, words, 8);
            // The whole thread enters the subroutine.
            return LeaveTo(static_cast<uint32_t>(jip), size);
        }
        case kOpReturn: {
            Value v;
            if (!ReadSource(0, 0, &v)) return false;
            return LeaveTo(static_cast<uint32_t>(v.i), size);
        }
        default:
            return Fail("unsupported flow opcode " + std::to_string(opcode));
    }
}

void EuInterpreter::CommitStagedRegisters() {
    for (uint32_t r = 0; stagedCount != 0 && r < kRegisters; ++r) {
        if (stagedRegisters[r] == 0) continue;
        memcpy(s.grf + r * kRegisterBytes, stagedGrf + r * kRegisterBytes, kRegisterBytes);
        stagedRegisters[r] = 0;
        --stagedCount;
    }
}

std::vector<uint8_t>& EuInterpreter::SystemRegister(uint32_t reg) {
    std::vector<uint8_t>& bytes = systemRegisters[reg];
    if (bytes.empty()) bytes.assign((reg & 0xf0) == 0xd0 ? 32 * kRegisterBytes : 128, 0);
    return bytes;
}

uint8_t* EuInterpreter::SystemRegisterBytes(uint32_t reg, uint32_t offset, uint32_t size) {
    const uint32_t regClass = reg & 0xf0, index = reg & 15;
    const bool stored = regClass == 0x40 || regClass == 0x50 || regClass == 0x60 ||
                        regClass == 0x90 || regClass == 0xb0 || regClass == 0xd0 ||
                        (regClass == 0x70 && index != 0) || (regClass == 0x20 && index > 1);
    if (!stored) return nullptr;
    std::vector<uint8_t>& bytes = SystemRegister(reg);
    if (offset + size > bytes.size()) return nullptr;
    return bytes.data() + offset;
}

uint8_t* EuInterpreter::OperandBytes(uint32_t file, uint32_t reg, uint32_t offset, uint32_t size,
                                     bool write) {
    static uint8_t sink[64];
    static uint8_t zeros[64];
    if (file == kFileGeneral) {
        const uint32_t at = reg * kRegisterBytes + offset;
        if (at + size > sizeof s.grf) return nullptr;
        if (!readBeforeWrite || !write) return s.grf + at;
        const uint32_t last = size == 0 ? reg : (at + size - 1) / kRegisterBytes;
        for (uint32_t r = at / kRegisterBytes; r <= last; ++r) {
            if (stagedRegisters[r] != 0) continue;
            memcpy(stagedGrf + r * kRegisterBytes, s.grf + r * kRegisterBytes, kRegisterBytes);
            stagedRegisters[r] = 1;
            ++stagedCount;
        }
        return stagedGrf + at;
    }
    if (file != kFileArchitecture) return nullptr;
    const uint32_t regClass = reg & 0xf0, index = reg & 15;
    if (systemRoutine) {
        if (uint8_t* p = SystemRegisterBytes(reg, offset, size)) return p;
        if (regClass == 0x70 && index == 0 && offset + size <= sizeof s.threadState)
            return reinterpret_cast<uint8_t*>(s.threadState) + offset;
    }
    switch (regClass) {
        case 0x00:
            if (write) return sink;
            memset(zeros, 0, sizeof zeros);
            return zeros;
        case 0x10:
            if (index != 0 || offset + size > sizeof s.address) return nullptr;
            return reinterpret_cast<uint8_t*>(s.address) + offset;
        case 0x20:
            if (index > 1 || offset + size > 128) return nullptr;
            return s.accumulator + index * 128 + offset;
        case 0x30:
            if (index > 1 || offset + size > 4) return nullptr;
            return reinterpret_cast<uint8_t*>(&s.flags[index]) + offset;
        case 0x70:
            if (write || index != 0 || offset + size > sizeof s.threadState) return nullptr;
            return reinterpret_cast<uint8_t*>(s.threadState) + offset;
        case 0x80:
            if (index != 0 || offset + size > sizeof s.control) return nullptr;
            return reinterpret_cast<uint8_t*>(s.control) + offset;
        case 0xc0: {
            // The timestamp counts the instructions executed; it cannot be written.
            static uint8_t timestamp[32];
            if (write || index != 0 || offset + size > sizeof timestamp) return nullptr;
            const uint64_t now = executed;
            memset(timestamp, 0, sizeof timestamp);
            memcpy(timestamp, &now, sizeof now);
            return timestamp + offset;
        }
        default:
            return nullptr;
    }
}

bool EuInterpreter::IndirectSourcePart(uint32_t src, uint32_t i, uint32_t* sub, int32_t* offset) {
    const uint32_t b = src == 0 ? 64 : 96;
    const uint32_t vcode = static_cast<uint32_t>(GetBits(current, b + 24, b + 21));
    const int32_t imm = static_cast<int32_t>(SignExtend(op->GetSourceAddressImmediate(src), 10));
    uint32_t at = op->GetSourceAddressSubregister(src);
    if (op->IsVectorMode()) return Fail("indirect vector-mode source");
    uint32_t element = i;
    const uint32_t hcode = static_cast<uint32_t>(GetBits(current, b + 17, b + 16));
    const uint32_t wcode = static_cast<uint32_t>(GetBits(current, b + 20, b + 18));
    const uint32_t w = WidthOfCode(wcode), h = HorizontalStrideOfCode(hcode);
    const uint32_t v = vcode == 15 ? 0 : VerticalStrideOfCode(vcode);
    if (w == 0) return Fail("source width code");
    if (vcode == 15) {
        // One address register per row of w channels.
        at += i / w;
        element = i % w;
    }
    if (at >= 16) return Fail("address sub-register out of range");
    *sub = at;
    *offset = imm + static_cast<int32_t>(((element / w) * v + (element % w) * h) *
                                         TypeSize(op->GetSourceType(src)));
    return true;
}

bool EuInterpreter::IndirectDestinationPart(uint32_t i, uint32_t* sub, int32_t* offset) {
    if (op->IsVectorMode()) return Fail("indirect vector-mode destination");
    *sub = op->GetDestinationAddressSubregister();
    if (*sub >= 16) return Fail("address sub-register out of range");
    const int32_t imm = static_cast<int32_t>(SignExtend(op->GetDestinationAddressImmediate(), 10));
    const uint32_t h =
        std::max(HorizontalStrideOfCode(static_cast<uint32_t>(GetBits(current, 62, 61))), 1u);
    *offset = imm + static_cast<int32_t>(i * h * TypeSize(op->GetDestinationType()));
    return true;
}

bool EuInterpreter::SourceAddress(uint32_t src, uint32_t i, uint32_t* file, uint32_t* reg,
                                  uint32_t* offset, uint32_t half) {
    const uint32_t type = op->GetSourceType(src);
    const uint32_t size = TypeSize(type);
    *file = op->GetSourceRegisterFile(src);
    if (macroOperands) {
        *reg = op->threeSource ? op->GetThreeSourceRegister(src) : op->GetSourceRegister(src);
        *offset =
            (op->threeSource ? op->GetThreeSourceSubregister(src) : op->GetSourceSubregister(src)) +
            i * size;
        return true;
    }
    if (op->threeSource) {
        *file = kFileGeneral;
        *reg = op->GetThreeSourceRegister(src);
        uint32_t base = op->GetThreeSourceSubregister(src);
        const uint32_t c = vectorDoubles ? 2 * i + half : i;
        const uint32_t unit = vectorDoubles ? 4 : size;
        if (!op->GetThreeSourceReplicate(src)) {
            const uint32_t swizzle[4] = {
                op->GetThreeSourceSwizzleX(src), op->GetThreeSourceSwizzleY(src),
                op->GetThreeSourceSwizzleZ(src), op->GetThreeSourceSwizzleW(src)};
            base += ((c / 4) * 4 + swizzle[c % 4]) * unit;
        } else {
            base += half * 4;
        }
        *offset = base;
        return true;
    }
    const uint32_t b = src == 0 ? 64 : 96;
    const uint32_t vcode = static_cast<uint32_t>(GetBits(current, b + 24, b + 21));
    if (op->IsSourceIndirect(src)) {
        uint32_t sub;
        int32_t part;
        if (!IndirectSourcePart(src, i, &sub, &part)) return false;
        // An address outside the register file (an array index GLSL leaves
        // undefined) reads some register, as the hardware does, and stops
        // nothing.
        const uint32_t at = WrappedIndirectByte(s.address[sub], part);
        *reg = at / kRegisterBytes;
        *offset = at % kRegisterBytes;
        return true;
    }
    *reg = op->GetSourceRegister(src);
    const uint32_t sub = op->GetSourceSubregister(src);
    if (op->IsVectorMode()) {
        const uint32_t swizzle[4] = {static_cast<uint32_t>(GetBits(current, b + 1, b)),
                                     static_cast<uint32_t>(GetBits(current, b + 3, b + 2)),
                                     static_cast<uint32_t>(GetBits(current, b + 17, b + 16)),
                                     static_cast<uint32_t>(GetBits(current, b + 19, b + 18))};
        const uint32_t v = vcode == 0 ? 0 : VerticalStrideOfCode(vcode);
        const uint32_t c = vectorDoubles ? 2 * i + half : i;
        *offset = sub + ((c / 4) * v + swizzle[c % 4]) * VectorChannelBytes(size, vectorDoubles);
        return true;
    }
    const uint32_t hcode = static_cast<uint32_t>(GetBits(current, b + 17, b + 16));
    const uint32_t wcode = static_cast<uint32_t>(GetBits(current, b + 20, b + 18));
    if (wcode > 4 || vcode > 9) return Fail("source region code");
    const uint32_t w = WidthOfCode(wcode), h = HorizontalStrideOfCode(hcode),
                   v = VerticalStrideOfCode(vcode);
    // Family-9 doubles: channel i is the 32-bit channel 2i of the region,
    // whose strides count 32-bit units for a double operand.
    const uint32_t k = dwordDoubles ? 2 * i : i;
    const uint32_t unit = dwordDoubles && type == kTypeDF ? 4 : size;
    *offset = sub + ((k / w) * v + (k % w) * h) * unit;
    if (systemRoutine && *file == kFileArchitecture && (*reg & 0xf0) == 0xd0)
        *offset += sub * (kRegisterBytes - 1);
    return true;
}

bool EuInterpreter::ReadTyped(const uint8_t* p, uint32_t type, Value* out) {
    out->isFloat = IsFloatType(type);
    switch (type) {
        case kTypeUD: {
            uint32_t v;
            memcpy(&v, p, 4);
            out->i = v;
            break;
        }
        case kTypeD: {
            int32_t v;
            memcpy(&v, p, 4);
            out->i = v;
            break;
        }
        case kTypeUW: {
            uint16_t v;
            memcpy(&v, p, 2);
            out->i = v;
            break;
        }
        case kTypeW: {
            int16_t v;
            memcpy(&v, p, 2);
            out->i = v;
            break;
        }
        case kTypeUB:
            out->i = p[0];
            break;
        case kTypeB:
            out->i = static_cast<int8_t>(p[0]);
            break;
        case kTypeF: {
            float v;
            memcpy(&v, p, 4);
            out->f = v;
            break;
        }
        case kTypeHF: {
            uint16_t v;
            memcpy(&v, p, 2);
            out->f = HalfToFloat(v);
            break;
        }
        case kTypeDF: {
            double v;
            memcpy(&v, p, 8);
            out->f = v;
            break;
        }
        case kTypeUQ: {
            uint64_t v;
            memcpy(&v, p, 8);
            out->i = static_cast<int64_t>(v);
            break;
        }
        case kTypeQ: {
            int64_t v;
            memcpy(&v, p, 8);
            out->i = v;
            break;
        }
        default:
            return Fail("unsupported operand type " + std::to_string(type));
    }
    if (out->isFloat) {
        out->bitsType = type;
        out->bits = 0;
        memcpy(&out->bits, p, TypeSize(type));
    }
    return true;
}

bool EuInterpreter::ReadSource(uint32_t src, uint32_t i, Value* out) {
    Value v;
    const uint32_t type = op->GetSourceType(src);
    if (!op->threeSource && op->GetSourceRegisterFile(src) == kFileImmediate) {
        const uint32_t imm = op->GetImmediate();
        switch (type) {
            case kTypeUW:
                v.i = imm & 0xffff;
                break;
            case kTypeW:
                v.i = static_cast<int16_t>(imm & 0xffff);
                break;
            case kTypeDF:  // eight 4-bit signed integers
                v.i = SignExtend((imm >> (4 * (i % 8))) & 15, 4);
                break;
            case kTypeHFImmediate:
                v.isFloat = true;
                v.f = HalfToFloat(static_cast<uint16_t>(imm & 0xffff));
                v.bitsType = kTypeHF;
                v.bits = imm & 0xffff;
                break;
            case kTypeB:
                // Into a float destination the code is a vector-float
                // immediate: four 8-bit restricted floats, one per
                // component; else a signed byte.
                if (op->GetDestinationType() != kTypeF) {
                    v.i = static_cast<int8_t>(imm & 0xff);
                    break;
                }
                v.isFloat = true;
                v.f = VectorFloatComponent(static_cast<uint8_t>(imm >> (8 * (i % 4))));
                break;
            case kTypeUQ:
            case kTypeQ:
                if (!ReadTyped(current + 8, type, &v)) return false;
                break;
            default: {
                uint8_t bytes[4];
                memcpy(bytes, &imm, 4);
                if (TypeSize(type) > 4)
                    return Fail("unsupported immediate type " + std::to_string(type));
                if (!ReadTyped(bytes, type, &v)) return false;
            }
        }
    } else {
        uint32_t file, reg, offset;
        if (!SourceAddress(src, i, &file, &reg, &offset)) return false;
        if (file == kFileArchitecture && (reg & 0xf0) == 0xa0) {
            v.i = s.ip;
        } else if (vectorDoubles && TypeSize(type) == 8) {
            // The two halves come from their own dword channels.
            uint8_t bytes[8];
            for (uint32_t half = 0; half < 2; ++half) {
                if (half != 0 && !SourceAddress(src, i, &file, &reg, &offset, 1)) return false;
                const uint8_t* p = OperandBytes(file, reg, offset, 4, false);
                if (p == nullptr)
                    return Fail("unsupported source register " + Hex(reg) + " of file " +
                                std::to_string(file));
                memcpy(bytes + 4 * half, p, 4);
            }
            if (!ReadTyped(bytes, type, &v)) return false;
        } else {
            const uint8_t* p = OperandBytes(file, reg, offset, std::max(TypeSize(type), 1u), false);
            if (p == nullptr)
                return Fail("unsupported source register " + Hex(reg) + " of file " +
                            std::to_string(file));
            if (!ReadTyped(p, type, &v)) return false;
        }
    }
    bool absolute, negate;
    SourceModifiers(src, &absolute, &negate);
    ModifySource(type, absolute, negate, &v);
    *out = v;
    return true;
}

void EuInterpreter::SourceModifiers(uint32_t src, bool* absolute, bool* negate) const {
    // An immediate has no modifier bits: its value fills those positions.
    const bool immediate = !op->threeSource && op->GetSourceRegisterFile(src) == kFileImmediate;
    *absolute = op->threeSource ? op->GetThreeSourceAbsolute(src) != 0
                                : (!immediate && src <= 1 && GetBit(current, src == 0 ? 77 : 109));
    *negate = op->threeSource ? op->GetThreeSourceNegate(src) != 0
                              : (!immediate && src <= 1 && GetBit(current, src == 0 ? 78 : 110));
}

void EuInterpreter::ModifySource(uint32_t type, bool absolute, bool negate, Value* out) {
    Value& v = *out;
    // A modifier makes a new value.
    if (absolute || negate) v.bitsType = kNoBits;
    // An integer modifier works in the source type's width: the negation
    // and the absolute value of its most negative value are that value.
    const auto inType = [&](uint64_t x) {
        const uint32_t bits = 8 * std::max(TypeSize(type), 1u);
        if (IsIntegerSigned(type)) return SignExtend(x, bits);
        return static_cast<int64_t>(bits == 64 ? x : x & ((uint64_t{1} << bits) - 1));
    };
    if (absolute) {
        if (v.isFloat)
            v.f = std::fabs(v.f);
        else if (IsIntegerSigned(type) && v.i < 0)
            v.i = inType(uint64_t{0} - static_cast<uint64_t>(v.i));
    }
    if (negate) {
        if (v.isFloat)
            v.f = -v.f;
        else
            v.i = inType(uint64_t{0} - static_cast<uint64_t>(v.i));
    }
}

const EuOperandPlan* EuInterpreter::PlanOperands(uint32_t opcode, uint32_t sourceCount,
                                                 uint32_t channels) {
    if (op->planned) return op->plan.get();
    op->planned = true;
    if (channels > 32 || vectorDoubles || dwordDoubles || macroOperands) return nullptr;
    const auto plain = [](uint32_t type) {
        return type == kTypeUD || type == kTypeD || type == kTypeUW || type == kTypeW ||
               type == kTypeUB || type == kTypeB || type == kTypeF;
    };
    // The opcodes that read or write the accumulators themselves keep the
    // general path's order of accumulator accesses.
    const bool accumulatorsFree = opcode != kOpMultiplyAccumulate && opcode != kOpMultiplyHigh &&
                                  opcode != kOpAddCarry && opcode != kOpSubtractBorrow;
    bool readsAccumulators = false;
    // The address functions may record a refusal; the general path makes
    // it again when the instruction runs there.
    const std::string before = error;
    const auto none = [&]() -> const EuOperandPlan* {
        error = before;
        return nullptr;
    };
    // Where an operand of `bytes` bytes lies: a register byte or an
    // accumulator byte; false for anything else.
    const auto place = [&](uint32_t file, uint32_t reg, uint32_t offset, uint32_t bytes,
                           EuOperandPlan::Space* space, uint16_t* at) {
        if (file == kFileGeneral) {
            const uint32_t byte = reg * kRegisterBytes + offset;
            if (byte + bytes > sizeof s.grf) return false;
            *space = EuOperandPlan::kRegisters;
            *at = static_cast<uint16_t>(byte);
            return true;
        }
        if (file == kFileArchitecture && reg == 0x10) {
            if (offset + bytes > sizeof s.address) return false;
            *space = EuOperandPlan::kAddress;
            *at = static_cast<uint16_t>(offset);
            return true;
        }
        if (file != kFileArchitecture || (reg & 0xf0) != 0x20 || !accumulatorsFree) return false;
        const uint32_t byte = (reg & 15) * 128 + offset;
        if ((reg & 15) > 1 || offset + bytes > 128) return false;
        *space = EuOperandPlan::kAccumulators;
        *at = static_cast<uint16_t>(byte);
        return true;
    };
    auto plan = std::make_shared<EuOperandPlan>();
    plan->sourceCount = sourceCount;
    plan->channels = channels;
    for (uint32_t k = 0; k < sourceCount; ++k) {
        const uint32_t type = op->GetSourceType(k);
        plan->sourceType[k] = type;
        if (!op->threeSource && op->GetSourceRegisterFile(k) == kFileImmediate) {
            plan->space[k] = EuOperandPlan::kImmediate;
            plan->immediates[k].resize(channels);
            for (uint32_t i = 0; i < channels; ++i)
                if (!ReadSource(k, i, &plan->immediates[k][i])) return none();
            continue;
        }
        if (!plain(type)) return none();
        SourceModifiers(k, &plan->absolute[k], &plan->negate[k]);
        if (!op->threeSource && op->IsSourceIndirect(k)) {
            if (op->GetSourceRegisterFile(k) != kFileGeneral) return none();
            for (uint32_t i = 0; i < channels; ++i) {
                uint32_t sub;
                if (!IndirectSourcePart(k, i, &sub, &plan->addressOffset[k][i])) return none();
                plan->addressSub[k][i] = static_cast<uint8_t>(sub);
            }
            plan->space[k] = EuOperandPlan::kRegisters;
            plan->indirect[k] = plan->anyIndirect = true;
            continue;
        }
        for (uint32_t i = 0; i < channels; ++i) {
            uint32_t file, reg, offset;
            EuOperandPlan::Space space;
            if (!SourceAddress(k, i, &file, &reg, &offset) ||
                !place(file, reg, offset, TypeSize(type), &space, &plan->source[k][i]))
                return none();
            if (i != 0 && space != plan->space[k]) return none();
            plan->space[k] = space;
        }
        readsAccumulators |= plan->space[k] == EuOperandPlan::kAccumulators;
    }
    const uint32_t type = op->GetDestinationType();
    if (!plain(type)) return none();
    plan->destinationBytes = static_cast<uint8_t>(TypeSize(type));
    if (!op->threeSource && op->IsDestinationIndirect()) {
        if (op->GetDestinationRegisterFile() != kFileGeneral) return none();
        for (uint32_t i = 0; i < channels; ++i) {
            uint32_t sub;
            if (!IndirectDestinationPart(i, &sub, &plan->addressOffset[3][i])) return none();
            plan->addressSub[3][i] = static_cast<uint8_t>(sub);
        }
        plan->indirect[3] = plan->anyIndirect = true;
    }
    for (uint32_t i = 0; i < channels && !plan->indirect[3]; ++i) {
        uint32_t file, reg, offset;
        if (!DestinationAddress(i, &file, &reg, &offset)) return none();
        if (file == kFileArchitecture && (reg & 0xf0) == 0x00) {
            plan->nullDestination = true;
            continue;
        }
        EuOperandPlan::Space space;
        if (!place(file, reg, offset, TypeSize(type), &space, &plan->destination[i])) return none();
        if (i != 0 && space != plan->destinationSpace) return none();
        plan->destinationSpace = space;
    }
    const auto contiguous = [channels](const uint16_t* offsets) {
        for (uint32_t i = 1; i < channels; ++i)
            if (offsets[i] != offsets[0] + 4 * i) return false;
        return true;
    };
    for (uint32_t k = 0; k < sourceCount; ++k)
        plan->contiguous[k] = plan->space[k] != EuOperandPlan::kImmediate && !plan->indirect[k] &&
                              TypeSize(plan->sourceType[k]) == 4 && contiguous(plan->source[k]);
    for (uint32_t k = 0; k < sourceCount; ++k) {
        plan->scalar[k] = plan->space[k] != EuOperandPlan::kImmediate && !plan->indirect[k] &&
                          TypeSize(plan->sourceType[k]) == 4 &&
                          std::all_of(plan->source[k], plan->source[k] + channels,
                                      [&](uint16_t at) { return at == plan->source[k][0]; });
    }
    plan->destinationContiguous = !plan->nullDestination && !plan->indirect[3] &&
                                  TypeSize(type) == 4 && contiguous(plan->destination);
    // An instruction that reads the accumulators and writes them writes
    // each channel before the next reads.
    if (readsAccumulators && !plan->nullDestination &&
        plan->destinationSpace == EuOperandPlan::kAccumulators)
        return none();
    for (uint32_t i = 0; i < channels && i < 32; ++i) {
        if ((op->IsVectorMode() && !op->threeSource && !GetBit(current, 48 + (i % 4))) ||
            (op->threeSource && !GetBit(current, 49 + (i % 4))))
            plan->writeMask &= ~(1u << i);
    }
    // The direct forms: every source of one type class, no condition.
    bool floats = true, integers = true;
    for (uint32_t k = 0; k < sourceCount; ++k) {
        const uint32_t t = plan->sourceType[k];
        if (plan->space[k] == EuOperandPlan::kImmediate) {
            for (const Value& v : plan->immediates[k]) {
                floats &= v.isFloat && v.bitsType == kTypeF;
                integers &= !v.isFloat && (t == kTypeUD || t == kTypeD);
            }
        } else {
            floats &= t == kTypeF;
            integers &= t == kTypeUD || t == kTypeD;
        }
    }
    // (A compare's class is its sources'; the other forms' destination is
    // of their class too.)
    const bool sourceFloats = floats, sourceIntegers = integers;
    floats &= type == kTypeF;
    integers &= type == kTypeUD || type == kTypeD;
    const uint32_t condition = op->GetConditionModifier();
    const bool floatOp = opcode == kOpMove || opcode == kOpAdd || opcode == kOpMultiply ||
                         opcode == kOpMultiplyAdd || opcode == kOpFrac;
    const bool integerOp = opcode == kOpMove || opcode == kOpAdd || opcode == kOpMultiply ||
                           opcode == kOpAnd || opcode == kOpOr || opcode == kOpXor ||
                           opcode == kOpShl || opcode == kOpShr || opcode == kOpAsr ||
                           opcode == kOpMultiplyHigh;
    if (condition == 0 && floats && floatOp) plan->direct = 1;
    if (condition == 0 && integers && integerOp) plan->direct = 2;
    // A compare of one type class under a condition Compare knows, into the
    // null register or a 32-bit destination without saturation: each
    // channel's flag bit and its all-ones or zero pattern.
    const bool compareDestination = plan->nullDestination || type == kTypeF ||
                                    type == kTypeD || type == kTypeUD;
    if (opcode == kOpCompare && condition >= 1 && condition <= 6 && compareDestination &&
        GetBit(current, 31) == 0 && (sourceFloats || sourceIntegers))
        plan->direct = sourceFloats ? 4 : 5;
    // An unsaturated select of one type class by its predicate, or under no
    // condition or one Compare knows.
    if (opcode == kOpSelect && !plan->nullDestination && condition <= 6 &&
        GetBit(current, 31) == 0 && (floats || integers))
        plan->direct = floats ? 8 : 9;
    // The single-precision math functions and the 32-bit integer quotient
    // and remainder (the condition field names the function).
    if (opcode == kOpMath && !plan->nullDestination) {
        const bool floatFunction = condition == 1 || condition == 14 ||
                                   (condition >= 2 && condition <= 7) || condition == 15 ||
                                   condition == 9 || condition == 10;
        if (floats && floatFunction) plan->direct = 6;
        if (integers && (condition == 12 || condition == 13)) plan->direct = 7;
    }
    // A move or an add of 8- to 32-bit integers into single-precision
    // floats.
    bool integerSources = true;
    for (uint32_t k = 0; k < sourceCount; ++k) {
        integerSources &= plan->sourceType[k] != kTypeF;
        if (plan->space[k] == EuOperandPlan::kImmediate)
            for (const Value& v : plan->immediates[k]) integerSources &= !v.isFloat;
    }
    const bool convertingOp = (opcode == kOpMove && sourceCount == 1) ||
                              (opcode == kOpAdd && sourceCount == 2);
    if (condition == 0 && convertingOp && type == kTypeF && integerSources) plan->direct = 3;
    // The integer forms of 8- to 32-bit operands (a0 and 16-bit address
    // arithmetic among them) that the 32-bit forms leave.
    const auto narrowInteger = [](uint32_t t) {
        return t == kTypeUD || t == kTypeD || t == kTypeUW || t == kTypeW || t == kTypeUB ||
               t == kTypeB;
    };
    bool narrowIntegers = narrowInteger(type);
    for (uint32_t k = 0; k < sourceCount; ++k) {
        const uint32_t t = plan->sourceType[k];
        if (plan->space[k] == EuOperandPlan::kImmediate) {
            for (const Value& v : plan->immediates[k]) narrowIntegers &= !v.isFloat;
        } else {
            narrowIntegers &= narrowInteger(t);
        }
    }
    const bool narrowOp = opcode == kOpMove || opcode == kOpAdd || opcode == kOpMultiply ||
                          opcode == kOpAnd || opcode == kOpOr || opcode == kOpXor ||
                          opcode == kOpShl || opcode == kOpShr || opcode == kOpAsr;
    if (plan->direct == 0 && condition == 0 && narrowIntegers && narrowOp) plan->direct = 10;
    if (plan->direct == 0 && opcode == kOpSelect && !plan->nullDestination && condition <= 6 &&
        GetBit(current, 31) == 0 && narrowIntegers)
        plan->direct = 9;
    // A plan with operands through a0 serves only a direct form: the
    // general path reads its places from a0 itself.
    if (plan->anyIndirect && plan->direct == 0) return none();
    // The immediates' words as the float and integer forms read them.
    for (uint32_t k = 0; k < sourceCount; ++k) {
        if (plan->space[k] != EuOperandPlan::kImmediate) continue;
        for (uint32_t i = 0; i < channels; ++i) {
            const Value& v = plan->immediates[k][i];
            plan->immediateWords[k][i] = plan->direct == 1
                                             ? std::bit_cast<uint32_t>(static_cast<float>(v.f))
                                             : static_cast<uint32_t>(v.i);
        }
    }
    op->plan = std::move(plan);
    return op->plan.get();
}

const EuOperandPlan* EuInterpreter::PlacedIndirect(
    const std::shared_ptr<const EuOperandPlan>& plan) {
    if (!plan->anyIndirect) return plan.get();
    PlacedPlan* slot = nullptr;
    for (PlacedPlan& p : placedPlans)
        if (p.from == plan) slot = &p;
    if (slot == nullptr) {
        slot = &placedPlans[nextPlaced++ % placedPlans.size()];
        slot->plan = *plan;
        slot->from = plan;
    }
    EuOperandPlan& placed = slot->plan;
    const uint32_t channels = plan->channels;
    for (uint32_t k = 0; k < plan->sourceCount; ++k) {
        if (!plan->indirect[k]) continue;
        const uint32_t bytes = TypeSize(plan->sourceType[k]);
        for (uint32_t i = 0; i < channels; ++i) {
            const uint32_t at =
                WrappedIndirectByte(s.address[plan->addressSub[k][i]], plan->addressOffset[k][i]);
            if (at + bytes > sizeof s.grf) return nullptr;
            placed.source[k][i] = static_cast<uint16_t>(at);
        }
    }
    if (plan->indirect[3]) {
        for (uint32_t i = 0; i < channels; ++i) {
            const int64_t at = static_cast<int64_t>(s.address[plan->addressSub[3][i]]) +
                               plan->addressOffset[3][i];
            if (at < 0 || at + plan->destinationBytes > static_cast<int64_t>(sizeof s.grf))
                return nullptr;
            placed.destination[i] = static_cast<uint16_t>(at);
        }
    }
    return &placed;
}

bool EuInterpreter::DestinationAddress(uint32_t i, uint32_t* file, uint32_t* reg, uint32_t* offset,
                                       uint32_t half) {
    const uint32_t size = TypeSize(op->GetDestinationType());
    // Dword channel c of a vector-mode double instruction.
    const uint32_t c = 2 * i + half;
    if (op->threeSource) {
        *file = kFileGeneral;
        *reg = op->GetThreeSourceDestinationRegister();
        *offset = op->GetThreeSourceDestinationSubregister() + (vectorDoubles ? c * 4 : i * size);
        return true;
    }
    *file = op->GetDestinationRegisterFile();
    if (op->IsDestinationIndirect()) {
        uint32_t sub;
        int32_t part;
        if (!IndirectDestinationPart(i, &sub, &part)) return false;
        const int64_t at = static_cast<int64_t>(s.address[sub]) + part;
        if (at < 0) return Fail("indirect destination before the register file");
        *reg = static_cast<uint32_t>(at / kRegisterBytes);
        *offset = static_cast<uint32_t>(at % kRegisterBytes);
        return true;
    }
    *reg = op->GetDestinationRegister();
    if (op->IsVectorMode()) {
        *offset = GetBit(current, 52) * 16 +
                  (vectorDoubles ? c : i) * VectorChannelBytes(size, vectorDoubles);
        return true;
    }
    const uint32_t h = HorizontalStrideOfCode(static_cast<uint32_t>(GetBits(current, 62, 61)));
    const uint32_t k = dwordDoubles ? 2 * i : i;
    const uint32_t unit = dwordDoubles && size == 8 ? 4 : size;
    *offset = static_cast<uint32_t>(GetBits(current, 52, 48)) + k * std::max(h, 1u) * unit;
    if (systemRoutine && *file == kFileArchitecture && (*reg & 0xf0) == 0xd0)
        *offset += static_cast<uint32_t>(GetBits(current, 52, 48)) * (kRegisterBytes - 1);
    return true;
}

void EuInterpreter::StoreTyped(uint8_t* p, uint32_t type, const Value& v, bool saturate) {
    if (v.bitsType == type && !saturate) {
        memcpy(p, &v.bits, TypeSize(type));
        return;
    }
    if (IsFloatType(type)) {
        const sim_convert::Rounding mode = RoundingOfControl(s.control[0]);
        double f = v.isFloat ? v.f : static_cast<double>(v.i);
        if (!v.isFloat && type != kTypeDF) {
            // Integers convert straight to the float type (one rounding,
            // by the rounding mode).
            f = sim_convert::SignedToFloat(v.i, mode);
        }
        if (saturate) f = sim_convert::Saturate(f);
        if (type == kTypeF) {
            const float x = static_cast<float>(f);
            memcpy(p, &x, 4);
        } else if (type == kTypeHF) {
            const float x = static_cast<float>(f);
            uint32_t bits;
            memcpy(&bits, &x, 4);
            const uint16_t h = static_cast<uint16_t>(sim_convert::FloatToHalf(bits, mode));
            memcpy(p, &h, 2);
        } else {
            memcpy(p, &f, 8);
        }
        return;
    }
    int64_t lo, hi;
    TypeRange(type, &lo, &hi);
    int64_t value;
    if (v.isFloat) {
        value = sim_convert::FloatToInteger(v.f, lo, hi);
    } else {
        value = v.i;
        if (saturate) value = std::clamp(value, lo, hi);
    }
    const uint64_t bits = static_cast<uint64_t>(value);
    memcpy(p, &bits, TypeSize(type));
}

bool EuInterpreter::WriteDestination(uint32_t i, const Value& v) {
    const uint32_t type = op->GetDestinationType();
    uint32_t file, reg, offset;
    if (vectorDoubles) {
        // Double i is dword channel 2i for the write mask: x or z writes
        // the double's two dwords (2i and 2i+1), a 32-bit result dword 2i.
        const uint32_t size = TypeSize(type);
        if (size == 0) return Fail("unsupported destination type " + std::to_string(type));
        if (!GetBit(current, (op->threeSource ? 49 : 48) + (2 * i) % 4)) return true;
        uint8_t bytes[8] = {};
        StoreTyped(bytes, type, v, GetBit(current, 31) != 0);
        for (uint32_t half = 0; half < (size == 8 ? 2u : 1u); ++half) {
            if (!DestinationAddress(i, &file, &reg, &offset, half)) return false;
            const uint32_t n = std::min(size, 4u);
            uint8_t* p = OperandBytes(file, reg, offset, n, true);
            if (p == nullptr)
                return Fail("unsupported destination register " + Hex(reg) + " of file " +
                            std::to_string(file));
            memcpy(p, bytes + 4 * half, n);
        }
        return true;
    }
    if (!DestinationAddress(i, &file, &reg, &offset)) return false;
    if (file == kFileArchitecture && (reg & 0xf0) == 0xa0)
        return Fail("write to the instruction pointer");
    uint8_t* p = OperandBytes(file, reg, offset, std::max(TypeSize(type), 1u), true);
    if (p == nullptr)
        return Fail("unsupported destination register " + Hex(reg) + " of file " +
                    std::to_string(file));
    if (TypeSize(type) == 0) return Fail("unsupported destination type " + std::to_string(type));
    StoreTyped(p, type, v, GetBit(current, 31) != 0);
    return true;
}

bool EuInterpreter::IsDoubleMacro(uint32_t opcode) const {
    if (opcode == kOpMultiplyAddSpecial) return true;
    const uint32_t function = op->GetConditionModifier();
    return opcode == kOpMath && (function == 14 || function == 15) &&
           op->GetDestinationType() == kTypeDF;
}

bool EuInterpreter::FlushesSingleDenormals(uint32_t opcode, uint32_t condition) {
    switch (opcode) {
        case kOpAdd:
        case kOpMultiply:
        case kOpMultiplyAdd:
        case kOpMultiplyAccumulate:
        case kOpLinearInterpolate:
        case kOpMath:
        case kOpCompare:
        case kOpFrac:
        case 0x44:
        case kOpRoundDown:
        case kOpRoundEven:
        case kOpRoundZero:
            return true;
        case kOpSelect:
            return condition != 0;  // a maximum or minimum compares
        default:
            return false;
    }
}

EuInterpreter::Value EuInterpreter::FlushSingleDenormal(const Value& v) {
    const double magnitude = std::fabs(v.f);
    if (!(magnitude > 0.0 && magnitude < static_cast<double>(FLT_MIN))) return v;  // NaNs too
    Value zero;
    zero.isFloat = true;
    zero.f = std::signbit(v.f) ? -0.0 : 0.0;
    return zero;
}

bool EuInterpreter::ExecuteAlu(uint32_t opcode) {
    uint32_t exec = ExecutionMask();
    const bool isSel = opcode == kOpSelect;
    const bool isCmp = opcode == kOpCompare;
    const uint32_t condition = op->GetConditionModifier();
    const uint32_t flag = op->GetFlagRegister();
    uint32_t predicate = exec;
    if (!isSel) {
        predicate = PredicateMask(exec);
        if (!error.empty()) return false;
    }
    // A select's predicate chooses its source; the execution mask alone
    // enables its channels.
    uint32_t selected = 0;
    if (isSel && GetBits(current, 19, 16) != 0) {
        selected = PredicateMask(exec);
        if (!error.empty()) return false;
    }
    // A direct form (no double, no jump) runs as it was planned at its
    // first execution.
    // (One with operands through a0 takes their places from a0 each time.)
    if (op->plan != nullptr && op->plan->direct != 0) {
        if (const EuOperandPlan* placedPlan = PlacedIndirect(op->plan)) {
            if (!op->quick && !op->plan->anyIndirect) {
                op->quickPredicated = GetBits(current, 19, 16) != 0;
                op->quickWidth = width;
                op->quickFirstChannel = firstChannel;
                op->quickRange = ChannelRange();
                op->quick = true;
            }
            RunDirect(*placedPlan, opcode, placedPlan->sourceCount, placedPlan->channels,
                      predicate, selected);
            return true;
        }
    }
    // An add into the instruction pointer is a jump of the whole thread.
    if (!op->threeSource && op->GetDestinationRegisterFile() == kFileArchitecture &&
        (op->GetDestinationRegister() & 0xf0) == 0xa0) {
        if (opcode != kOpAdd && opcode != kOpMove)
            return Fail("instruction-pointer write by opcode " + std::to_string(opcode));
        // A predicated jump that no enabled channel takes falls through.
        if (predicate == 0) return true;
        uint32_t target;
        if (opcode == kOpAdd && op->GetSourceRegisterFile(0) == kFileArchitecture &&
            op->GetSourceArchitectureRegisterClass(0) == 0x30) {
            // Unresolved far jump: the immediate is a label id.
            if (!labels) return Fail("unresolved far jump");
            if (!labels(op->GetImmediate(), &target))
                return Fail("unknown label " + Hex(op->GetImmediate()));
        } else {
            Value a, b;
            if (!ReadSource(0, 0, &a)) return false;
            b.i = 0;
            if (opcode == kOpAdd && !ReadSource(1, 0, &b)) return false;
            target = static_cast<uint32_t>(a.i + b.i);
        }
        jumpTarget = target;
        return true;
    }

    if (opcode == kOpChannelSelectMove && family >= 11 &&
        op->GetSourceRegisterFile(0) != kFileImmediate) {
        // Source 0 into the channels that both the execution mask and the
        // bits of source 1 enable (bit i for channel i of the instruction):
        // the indexed write into a register block writes one channel each.
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t ch = firstChannel + i;
            if (ch >= 32) break;
            if (((predicate >> ch) & 1u) == 0) continue;
            Value select, v;
            if (!ReadSource(1, i, &select)) return false;
            if (((static_cast<uint64_t>(select.i) >> i) & 1u) == 0) continue;
            if (!ReadSource(0, i, &v) || !WriteDestination(i, v)) return false;
        }
        return true;
    }

    if (opcode == kOpMove64Immediate) {
        // The 64-bit immediate in bits 127:64 into every enabled channel.
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t ch = firstChannel + i;
            if (ch >= 32) break;
            if (((predicate >> ch) & 1u) == 0) continue;
            uint32_t file, reg, offset;
            if (!DestinationAddress(i, &file, &reg, &offset)) return false;
            uint8_t* p = OperandBytes(file, reg, offset, 8, true);
            if (p == nullptr) return Fail("unsupported 64-bit immediate destination");
            memcpy(p, current + 8, 8);
        }
        return true;
    }

    if (opcode == kOpPlane) {
        // Plane evaluation: coefficients a, b, c at elements 0, 1 and 3 of
        // source 0; u in source 1's registers, v in the registers after them.
        uint32_t file, reg, offset;
        if (!SourceAddress(0, 0, &file, &reg, &offset)) return false;
        const uint8_t* plane = OperandBytes(file, reg, offset, 16, false);
        if (plane == nullptr || op->GetSourceRegisterFile(1) != kFileGeneral)
            return Fail("unsupported plane operands");
        float a, b, c;
        memcpy(&a, plane, 4);
        memcpy(&b, plane + 4, 4);
        memcpy(&c, plane + 12, 4);
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t ch = firstChannel + i;
            if (ch >= 32) break;
            if (((predicate >> ch) & 1u) == 0) continue;
            if (!SourceAddress(1, i, &file, &reg, &offset)) return false;
            const uint8_t* u = OperandBytes(file, reg, offset, 4, false);
            const uint8_t* v = OperandBytes(file, reg + (width > 8 ? 2 : 1), offset, 4, false);
            if (u == nullptr || v == nullptr) return Fail("plane coordinates out of range");
            float fu, fv;
            memcpy(&fu, u, 4);
            memcpy(&fv, v, 4);
            Value r;
            r.isFloat = true;
            r.f = static_cast<double>(a * fu + b * fv + c);
            if (!WriteDestination(i, r)) return false;
        }
        return true;
    }

    if (opcode >= kOpDotProduct4 && opcode <= kOpDotProduct2) {
        // Dot products over each group of four channels (a vertex's x to w
        // in vector mode), the sum replicated into the group's written
        // channels: 4, 3 or 2 components, or 3 plus source 1's w. The terms
        // are summed x, then w (source 1's w in the homogeneous form), z, y:
        // the order of the dot products of the scalar code, so one dot
        // product rounds alike in either mode.
        const uint32_t terms = opcode == kOpDotProduct4 ? 4 : opcode == kOpDotProduct2 ? 2 : 3;
        const auto asFloat = [](const Value& v) {
            return static_cast<float>(v.isFloat ? v.f : static_cast<double>(v.i));
        };
        float sums[32] = {};
        for (uint32_t g = 0; 4 * g < width && firstChannel + 4 * g < 32; ++g) {
            float sum = 0;
            static constexpr uint32_t kOrder[4] = {0, 3, 2, 1};
            for (uint32_t k : kOrder) {
                Value a, b;
                if (k == 3 && opcode == kOpDotProductHomogeneous) {
                    if (!ReadSource(1, 4 * g + 3, &b)) return false;
                    sum += asFloat(b);
                    continue;
                }
                if (k >= terms) continue;
                if (!ReadSource(0, 4 * g + k, &a) || !ReadSource(1, 4 * g + k, &b)) return false;
                sum += asFloat(a) * asFloat(b);
            }
            sums[g] = sum;
        }
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t ch = firstChannel + i;
            if (ch >= 32) break;
            if (((predicate >> ch) & 1u) == 0) continue;
            if (op->IsVectorMode() && !GetBit(current, 48 + (i % 4))) continue;
            Value r;
            r.isFloat = true;
            r.f = static_cast<double>(sums[i / 4]);
            if (!WriteDestination(i, r)) return false;
        }
        return true;
    }

    const uint32_t dstType = op->GetDestinationType();
    uint32_t sourceCount = 2;
    switch (opcode) {
        case kOpMove:
        case kOpNot:
        case kOpFloatToHalf:
        case kOpHalfToFloat:
        case kOpBitFieldReverse:
        case kOpFrac:
        case 0x44:
        case kOpRoundDown:
        case kOpRoundEven:
        case kOpRoundZero:
        case kOpLeadingZeros:
        case kOpFirstBitHigh:
        case kOpFirstBitLow:
        case kOpCountBits:
            sourceCount = 1;
            break;
        case kOpBitFieldExtract:
        case kOpBitFieldInsert2:
        case kOpMultiplyAdd:
        case kOpLinearInterpolate:
        case kOpMultiplyAddSpecial:
            sourceCount = 3;
            break;
        case kOpMath: {
            const uint32_t function = condition;
            sourceCount =
                (function == 9 || function == 10 || (function >= 11 && function <= 13)) ? 2 : 1;
            if (function == 14 && dstType == kTypeDF) sourceCount = 2;
            break;
        }
        case kOpMultiplyAccumulate:
        case kOpSelect:
        case kOpAnd:
        case kOpOr:
        case kOpXor:
        case kOpShr:
        case kOpShl:
        case kOpAsr:
        case kOpCompare:
        case kOpAdd:
        case kOpMultiply:
        case kOpAverage:
        case kOpMultiplyHigh:
        case kOpAddCarry:
        case kOpSubtractBorrow:
        case kOpBitFieldInsert1:
            break;
        default:
            return Fail("unsupported opcode " + std::to_string(opcode));
    }
    const bool writesAccumulator = GetBit(current, 28) != 0;
    // Family 9 counts the execution size and regions of double-precision
    // operands in 32-bit units: 8 channels cover 4 doubles.
    // (Type code 6 of an immediate is the packed vector, not a double.)
    auto isDouble = [&](uint32_t src) {
        return op->GetSourceType(src) == kTypeDF &&
               op->GetSourceRegisterFile(src) != kFileImmediate;
    };
    macroOperands = IsDoubleMacro(opcode);
    const bool doubles = dstType == kTypeDF || isDouble(0) || (sourceCount > 1 && isDouble(1));
    dwordDoubles = family == 9 && !op->IsVectorMode() && !op->threeSource && doubles;
    // Vector mode: a register holds two doubles of each of its two
    // vertices, their swizzles and write masks in dword channels.
    vectorDoubles = op->IsVectorMode() && !macroOperands && doubles;
    // The execution size of a double counts doubles or dword channels. A
    // thread of vertex pairs counts doubles on family 9 and dword channels
    // on the later families (two-source vector-mode instructions only run
    // in such threads); there double 2v+m is component m of vertex v, and
    // its execution mask, predicate and flag bit are those of channel
    // 4v+m. A three-source instruction of a thread of one invocation a
    // channel counts as the region-mode doubles of its family do: dword
    // channels on family 9, doubles on the later families; there double i
    // is channel i.
    const bool vertexDoubles = vectorDoubles && (vertexPairs || !op->threeSource);
    const bool sizeInDoubles = vertexDoubles == (family == 9);
    struct ClearDoubles {
        bool* flag;
        bool* vector;
        bool* macro;
        ~ClearDoubles() { *flag = *vector = *macro = false; }
    } clearDoubles{&dwordDoubles, &vectorDoubles, &macroOperands};
    if (vertexDoubles && family == 9) {
        // Size 4 spans both vertices: the masks cover eight dword channels.
        const uint32_t size = width;
        width = 2 * size;
        exec = ExecutionMask();
        predicate = isSel ? exec : PredicateMask(exec);
        if (isSel && GetBits(current, 19, 16) != 0) selected = PredicateMask(exec);
        width = size;
        if (!error.empty()) return false;
    }
    const uint32_t channels = vectorDoubles  ? (sizeInDoubles ? width : std::max(width / 2, 1u))
                              : dwordDoubles ? std::max(width / 2, 1u)
                                             : width;
    // A planned instruction reads its operands straight from the register
    // file; its results wait in `pending` until every channel has read.
    const EuOperandPlan* plan = PlanOperands(opcode, sourceCount, channels);
    if (plan != nullptr && plan->direct != 0) {
        const EuOperandPlan* placedPlan = PlacedIndirect(op->plan);
        if (placedPlan != nullptr) {
            RunDirect(*placedPlan, opcode, sourceCount, channels, predicate, selected);
            return true;
        }
        // An operand through a0 outside the register file: the general
        // path reads and reports it.
        plan = nullptr;
    }
    // Left unset (1,280 bytes): a channel is read only after it was written.
    union Pending {
        Pending() {}
        Value value;
    } pending[32];
    uint32_t pendingChannels = 0;
    for (uint32_t i = 0; i < channels; ++i) {
        const uint32_t ch = firstChannel + (vertexDoubles ? 4 * (i / 2) + i % 2 : i);
        if (ch >= 32) break;
        const bool enabled = (predicate >> ch) & 1u;
        if (!enabled) continue;
        if (!macroOperands && !vectorDoubles && op->IsVectorMode() && !op->threeSource &&
            !GetBit(current, 48 + (i % 4)))
            continue;
        if (!macroOperands && !vectorDoubles && op->threeSource && !GetBit(current, 49 + (i % 4)))
            continue;
        Value v[3];
        for (uint32_t k = 0; k < sourceCount; ++k) {
            if (plan == nullptr) {
                if (!ReadSource(k, i, &v[k])) return false;
            } else if (plan->space[k] == EuOperandPlan::kImmediate) {
                v[k] = plan->immediates[k][i];
            } else {
                const uint32_t type = plan->sourceType[k];
                const uint8_t* space =
                    SpaceBytes(plan->space[k]);
                if (!ReadTyped(space + plan->source[k][i], type, &v[k])) return false;
                ModifySource(type, plan->absolute[k], plan->negate[k], &v[k]);
            }
        }
        bool isFloat = false;
        for (uint32_t k = 0; k < sourceCount; ++k) isFloat |= v[k].isFloat;
        auto asF = [&](const Value& x) { return x.isFloat ? x.f : static_cast<double>(x.i); };
        auto asFloat = [&](const Value& x) { return static_cast<float>(asF(x)); };
        const bool single = isFloat && dstType != kTypeDF && op->GetSourceType(0) != kTypeDF;
        // Single-precision arithmetic takes denormal sources and gives
        // denormal results as zeros of their sign unless cr0.0 keeps them
        // (moves and plain selects copy their bits).
        const bool flush = single && (s.control[0] & kControlSingleDenormals) == 0 &&
                           FlushesSingleDenormals(opcode, condition);
        if (flush)
            for (uint32_t k = 0; k < sourceCount; ++k)
                if (v[k].isFloat) v[k] = FlushSingleDenormal(v[k]);
        auto fl = [&](double x) {
            Value r;
            r.isFloat = true;
            r.f = single ? static_cast<double>(static_cast<float>(x)) : x;
            if (flush) r = FlushSingleDenormal(r);
            return r;
        };
        // A single-precision add, multiply or divide gives one NaN.
        auto arithmetic = [&](double x) {
            Value r = fl(x);
            if (single && std::isnan(r.f)) {
                r.bitsType = kTypeF;
                r.bits = sim_convert::kArithmeticNaN;
            }
            return r;
        };
        auto in = [&](int64_t x) {
            Value r;
            r.i = x;
            return r;
        };
        const uint32_t a32 = static_cast<uint32_t>(v[0].i), b32 = static_cast<uint32_t>(v[1].i);
        // 64-bit integer operands: shifts count modulo 64 over all the bits,
        // and an unsigned type compares unsigned.
        const uint32_t sourceType0 = op->GetSourceType(0);
        const bool wide = !isFloat && TypeSize(sourceType0) == 8;
        const uint32_t shift = wide ? (b32 & 63) : (b32 & 31);
        auto compareIntegers = [&](bool* c) {
            if (wide && sourceType0 == kTypeUQ)
                return Compare<uint64_t>(condition, static_cast<uint64_t>(v[0].i),
                                         static_cast<uint64_t>(v[1].i), c);
            return Compare<int64_t>(condition, v[0].i, v[1].i, c);
        };
        Value r;
        bool write = true;
        switch (opcode) {
            case kOpMove:
                r = v[0];
                break;
            case kOpSelect: {
                bool pick0;
                if (GetBits(current, 19, 16) != 0) {
                    pick0 = (selected >> ch) & 1u;
                } else if (condition != 0) {
                    bool c;
                    if (!(isFloat ? Compare<double>(condition, asF(v[0]), asF(v[1]), &c)
                                  : compareIntegers(&c)))
                        return Fail("unsupported condition " + std::to_string(condition));
                    pick0 = c;
                    // As maximum (.ge) and minimum (.l) a NaN loses to a
                    // number; of two NaNs source 1 is taken.
                    if (isFloat && (condition == 4 || condition == 5) &&
                        (std::isnan(asF(v[0])) || std::isnan(asF(v[1]))))
                        pick0 = !std::isnan(asF(v[0])) && std::isnan(asF(v[1]));
                } else {
                    pick0 = true;
                }
                r = pick0 ? v[0] : v[1];
                break;
            }
            case kOpNot:
                r = in(~v[0].i);
                break;
            case kOpAnd:
                r = in(v[0].i & v[1].i);
                break;
            case kOpOr:
                r = in(v[0].i | v[1].i);
                break;
            case kOpXor:
                r = in(v[0].i ^ v[1].i);
                break;
            case kOpShl:
                r = in(static_cast<int64_t>(static_cast<uint64_t>(v[0].i) << shift));
                break;
            case kOpShr: {
                const uint32_t size = TypeSize(op->GetSourceType(0));
                const uint64_t bits =
                    static_cast<uint64_t>(v[0].i) & (size == 8   ? ~0ull
                                                     : size >= 4 ? 0xffffffffull
                                                                 : (1ull << (8 * size)) - 1);
                r = in(static_cast<int64_t>(bits >> shift));
                break;
            }
            case kOpAsr:
                r = in(v[0].i >> shift);
                break;
            case kOpCompare: {
                bool c;
                if (!(isFloat ? Compare<double>(condition, asF(v[0]), asF(v[1]), &c)
                              : compareIntegers(&c)))
                    return Fail("unsupported condition " + std::to_string(condition));
                SetFlagBit(flag, ch, c);
                r = in(c ? -1 : 0);
                if (vectorDoubles) {
                    // The all-ones or zero pattern, under the write mask.
                    r.bitsType = dstType;
                    r.bits = c ? ~uint64_t{0} : 0;
                } else if (IsFloatType(dstType)) {
                    // The all-ones or zero pattern, not a converted number.
                    uint32_t file, reg, offset;
                    if (!DestinationAddress(i, &file, &reg, &offset)) return false;
                    uint8_t* p = OperandBytes(file, reg, offset, TypeSize(dstType), true);
                    if (p == nullptr) return Fail("compare destination");
                    const uint64_t bits = c ? ~uint64_t{0} : 0;
                    memcpy(p, &bits, std::min<uint32_t>(TypeSize(dstType), sizeof bits));
                    write = false;
                }
                break;
            }
            case kOpAdd:
                r = isFloat ? arithmetic(single ? double(asFloat(v[0]) + asFloat(v[1]))
                                                : asF(v[0]) + asF(v[1]))
                            : in(static_cast<int64_t>(static_cast<uint64_t>(v[0].i) +
                                                      static_cast<uint64_t>(v[1].i)));
                break;
            case kOpMultiply:
                r = isFloat ? arithmetic(single ? double(asFloat(v[0]) * asFloat(v[1]))
                                                : asF(v[0]) * asF(v[1]))
                            : in(static_cast<int64_t>(static_cast<uint64_t>(v[0].i) *
                                                      static_cast<uint64_t>(v[1].i)));
                break;
            case kOpAverage:
                r = in((v[0].i + v[1].i + 1) >> 1);
                break;
            case kOpMultiplyAccumulate: {
                // acc0 (channel i) + source 0 x source 1, rounded once.
                float accumulated;
                memcpy(&accumulated, s.accumulator + 4 * i, 4);
                r = fl(double(accumulated) + double(asFloat(v[0])) * double(asFloat(v[1])));
                break;
            }
            case kOpMultiplyHigh: {
                const bool sign = IsIntegerSigned(op->GetSourceType(0));
                const int64_t product =
                    sign ? static_cast<int64_t>(static_cast<int32_t>(a32)) *
                               static_cast<int32_t>(b32)
                         : static_cast<int64_t>(static_cast<uint64_t>(a32) * b32);
                r = in(sign ? (product >> 32)
                            : static_cast<int64_t>(static_cast<uint64_t>(product) >> 32));
                if (writesAccumulator) {
                    const uint32_t low = static_cast<uint32_t>(product);
                    memcpy(s.accumulator + i * 4, &low, 4);
                }
                break;
            }
            case kOpAddCarry: {
                const uint64_t sum = uint64_t{a32} + b32;
                r = in(static_cast<int64_t>(sum & 0xffffffffu));
                const uint32_t carry = static_cast<uint32_t>(sum >> 32);
                memcpy(s.accumulator + i * 4, &carry, 4);
                break;
            }
            case kOpSubtractBorrow: {
                r = in(static_cast<int64_t>(static_cast<uint32_t>(a32 - b32)));
                const uint32_t borrow = a32 < b32 ? 1 : 0;
                memcpy(s.accumulator + i * 4, &borrow, 4);
                break;
            }
            case kOpBitFieldReverse:
                r = in(ReverseBits(a32));
                break;
            case kOpCountBits:
                r = in(__builtin_popcount(a32));
                break;
            case kOpLeadingZeros:
                r = in(a32 == 0 ? 32 : __builtin_clz(a32));
                break;
            case kOpFirstBitLow:
                r = in(a32 == 0 ? 0xffffffffll : __builtin_ctz(a32));
                break;
            case kOpFirstBitHigh: {
                uint32_t x = a32;
                if (IsIntegerSigned(op->GetSourceType(0)) && (x & 0x80000000u)) x = ~x;
                r = in(x == 0 ? 0xffffffffll : __builtin_clz(x));
                break;
            }
            case kOpBitFieldInsert1: {
                const uint32_t w = a32 & 31, off = b32 & 31;
                r = in(static_cast<int64_t>(static_cast<uint32_t>(((1ull << w) - 1) << off)));
                break;
            }
            case kOpBitFieldInsert2: {
                // The insert value moves up to the mask's lowest bit (the
                // offset BFI1 formed the mask from).
                const uint32_t mask = a32, base = static_cast<uint32_t>(v[2].i);
                const uint32_t insert = mask == 0 ? 0u : b32 << std::countr_zero(mask);
                r = in((mask & insert) | (~mask & base));
                break;
            }
            case kOpBitFieldExtract: {
                const uint32_t w = a32 & 31, off = b32 & 31;
                const uint32_t value = static_cast<uint32_t>(v[2].i);
                if (w == 0) {
                    r = in(0);
                } else if (w + off < 32) {
                    const uint32_t field = (value << (32 - (w + off)));
                    r = IsIntegerSigned(dstType) ? in(static_cast<int32_t>(field) >> (32 - w))
                                                 : in(field >> (32 - w));
                } else {
                    r = IsIntegerSigned(dstType) ? in(static_cast<int32_t>(value) >> off)
                                                 : in(value >> off);
                }
                break;
            }
            case kOpMultiplyAdd:
                if (isFloat)
                    r = fl(single ? double(asFloat(v[1]) * asFloat(v[2]) + asFloat(v[0]))
                                  : asF(v[1]) * asF(v[2]) + asF(v[0]));
                else
                    r = in(v[1].i * v[2].i + v[0].i);
                break;
            case kOpMultiplyAddSpecial:
                r = fl(
                    EuFusedMultiplyAdd(asF(v[0]), asF(v[1]), asF(v[2]), (s.control[0] >> 4) & 3));
                break;
            case kOpLinearInterpolate:
                r = fl(
                    double(asFloat(v[0]) * asFloat(v[1]) + (1.0f - asFloat(v[0])) * asFloat(v[2])));
                break;
            case kOpFloatToHalf: {
                // The half's bits in the low word of the destination, whatever
                // its type; saturated, the value is clamped to [0, 1] first.
                const float x = GetBit(current, 31) != 0
                                    ? static_cast<float>(sim_convert::Saturate(asFloat(v[0])))
                                    : asFloat(v[0]);
                uint32_t bits;
                memcpy(&bits, &x, 4);
                const uint32_t half =
                    sim_convert::FloatToHalf(bits, RoundingOfControl(s.control[0]));
                r = in(half);
                if (IsFloatType(dstType)) {
                    float raw;
                    memcpy(&raw, &half, 4);
                    r.isFloat = true;
                    r.f = raw;
                }
                break;
            }
            case kOpHalfToFloat: {
                // The half is the low word of the source, whatever its type.
                uint32_t bits = static_cast<uint32_t>(v[0].i);
                if (v[0].isFloat) {
                    const float raw = static_cast<float>(v[0].f);
                    memcpy(&bits, &raw, 4);
                }
                r = fl(double(HalfToFloat(static_cast<uint16_t>(bits & 0xffff))));
                break;
            }
            case kOpFrac:
                r = fl(asF(v[0]) - std::floor(asF(v[0])));
                break;
            case 0x44:
                r = fl(std::ceil(asF(v[0])));
                break;
            case kOpRoundDown:
                r = fl(std::floor(asF(v[0])));
                break;
            case kOpRoundEven:
                r = fl(std::nearbyint(asF(v[0])));
                break;
            case kOpRoundZero:
                r = fl(std::trunc(asF(v[0])));
                break;
            case kOpMath: {
                if (macroOperands) {
                    // The first step of IEEE-exact division or square root;
                    // the flag tells which channels already hold the result.
                    const EuMacroResult m = condition == 14
                                                ? EuReciprocalApproximation(asF(v[0]), asF(v[1]))
                                                : EuReciprocalSquareRootApproximation(asF(v[0]));
                    SetFlagBit(flag, ch, m.final);
                    r = fl(m.value);
                    break;
                }
                const float x = asFloat(v[0]), y = sourceCount > 1 ? asFloat(v[1]) : 0.0f;
                if (condition == 12 || condition == 13) {
                    int64_t q, m;
                    IntegerQuotient(IsIntegerSigned(op->GetSourceType(0)), a32, b32, &q, &m);
                    r = in(condition == 12 ? q : m);
                } else if (IsSingleMathFunction(condition)) {
                    const float value = SingleMath(condition, x, y);
                    const bool oneNaN = condition == 1 || condition == 14 || condition == 9;
                    r = oneNaN ? arithmetic(value) : fl(value);
                } else {
                    return Fail("unsupported math function " + std::to_string(condition));
                }
                break;
            }
            default:
                return Fail("unsupported opcode " + std::to_string(opcode));
        }
        const bool rounding = opcode == 0x44 || opcode == kOpRoundDown || opcode == kOpRoundEven ||
                              opcode == kOpRoundZero;
        if (rounding && condition == 7) {
            // The round-increment flag of a rounding: set where the result
            // differs from the source (the rounding moved it).
            SetFlagBit(flag, ch, !(r.f == asF(v[0])));
        } else if (!isCmp && !isSel && opcode != kOpMath && !macroOperands && condition != 0) {
            bool c;
            if (!(r.isFloat ? Compare<double>(condition, r.f, 0.0, &c)
                            : Compare<int64_t>(condition,
                                               SignExtend(static_cast<uint64_t>(r.i), 32), 0, &c)))
                return Fail("unsupported condition " + std::to_string(condition));
            SetFlagBit(flag, ch, c);
        }
        if (write && plan != nullptr) {
            pending[i].value = r;
            pendingChannels |= 1u << i;
        } else if (write && !WriteDestination(i, r)) {
            return false;
        }
    }
    if (plan != nullptr && !plan->nullDestination) {
        const bool saturate = GetBit(current, 31) != 0;
        uint8_t* space =
            SpaceBytes(plan->destinationSpace);
        for (uint32_t i = 0; i < channels; ++i)
            if ((pendingChannels >> i) & 1u)
                StoreTyped(space + plan->destination[i], dstType, pending[i].value, saturate);
    }
    return true;
}

// The general path's arithmetic for the direct forms, with the operands
// read straight from their planned places: the same values, flushes, NaN
// and stores (StoreTyped's), without its per-channel decisions.
void EuInterpreter::RunDirect(const EuOperandPlan& plan, uint32_t opcode, uint32_t sourceCount,
                              uint32_t channels, uint32_t predicate, uint32_t selected) {
    const bool saturate = GetBit(current, 31) != 0;
    // Channel i of the instruction is channel firstChannel + i of the
    // thread; none lies past channel 31.
    const uint32_t span = firstChannel >= 32 ? 0 : std::min(channels, 32 - firstChannel);
    const uint32_t spanMask = span >= 32 ? ~0u : (1u << span) - 1;
    const uint32_t enabled =
        (span == 0 ? 0u : (predicate >> firstChannel) & spanMask) & plan.writeMask;
    uint32_t out[32];
    if (plan.direct == 8 || plan.direct == 9) {
        RunDirectSelect(plan, channels, span == 0 ? 0u : (selected >> firstChannel) & spanMask,
                        out);
    } else if (plan.direct == 4 || plan.direct == 5) {
        RunDirectCompare(plan, channels, enabled, out);
    } else if (plan.direct == 6 || plan.direct == 7) {
        RunDirectMath(plan, sourceCount, channels, enabled, out);
    } else if (plan.direct == 1) {
        RunDirectFloat(plan, opcode, sourceCount, channels, enabled, out);
    } else if (plan.direct == 3) {
        RunDirectIntegerToFloat(plan, sourceCount, channels, out);
    } else if (!saturate && plan.direct == 2) {
        RunDirectWords(plan, opcode, sourceCount, channels, enabled, out);
    } else {
        RunDirectSaturatedWords(plan, opcode, sourceCount, channels, enabled, out);
    }
    if (plan.nullDestination) return;
    uint8_t* space = SpaceBytes(plan.destinationSpace);
    if (plan.destinationBytes != 4) {
        // (The low bytes of each result, as StoreTyped stores an integer.)
        for (uint32_t i = 0; i < channels; ++i) {
            if (((enabled >> i) & 1u) == 0) continue;
            if (plan.destinationBytes == 2)
                memcpy(space + plan.destination[i], &out[i], 2);
            else
                memcpy(space + plan.destination[i], &out[i], 1);
        }
        return;
    }
    const uint32_t all = channels >= 32 ? ~0u : (1u << channels) - 1;
    if (plan.destinationContiguous && enabled == all) {
        if (channels == 16)
            memcpy(space + plan.destination[0], out, 64);
        else if (channels == 8)
            memcpy(space + plan.destination[0], out, 32);
        else
            memcpy(space + plan.destination[0], out, 4 * channels);
        return;
    }
    for (uint32_t left = enabled & all; left != 0; left &= left - 1) {
        const uint32_t i = static_cast<uint32_t>(__builtin_ctz(left));
        memcpy(space + plan.destination[i], &out[i], 4);
    }
}

// Source k of a planned integer form, a channel at a time: its value as
// its 8- to 32-bit type reads it, then its modifiers in the type's width
// (as ModifySource applies them). Into `v`, every channel.
void EuInterpreter::ReadIntegerSource(const EuOperandPlan& plan, uint32_t k, uint32_t channels,
                                      int64_t* v) const {
    if (plan.space[k] == EuOperandPlan::kImmediate) {
        for (uint32_t i = 0; i < channels; ++i) v[i] = plan.immediates[k][i].i;
        return;
    }
    const uint8_t* space = SpaceBytes(plan.space[k]);
    const uint32_t type = plan.sourceType[k];
    const uint32_t size = TypeSize(type), bits = 8 * size;
    const bool signedSource = IsIntegerSigned(type);
    const auto inType = [&](uint64_t x) {
        return signedSource ? SignExtend(x, bits)
                            : static_cast<int64_t>(x & ((uint64_t{1} << bits) - 1));
    };
    if (size == 4) {
        // Whole words: the register's run copied at once where it lies so.
        uint32_t words[32];
        if (plan.contiguous[k]) {
            memcpy(words, space + plan.source[k][0], 4 * channels);
        } else {
            for (uint32_t i = 0; i < channels; ++i) memcpy(&words[i], space + plan.source[k][i], 4);
        }
        if (signedSource) {
            for (uint32_t i = 0; i < channels; ++i) v[i] = static_cast<int32_t>(words[i]);
        } else {
            for (uint32_t i = 0; i < channels; ++i) v[i] = words[i];
        }
    } else {
        for (uint32_t i = 0; i < channels; ++i) {
            // (Copies of a known size, which need no call.)
            uint32_t raw = 0;
            const uint8_t* at = space + plan.source[k][i];
            if (size == 2)
                memcpy(&raw, at, 2);
            else
                memcpy(&raw, at, 1);
            v[i] = inType(raw);
        }
    }
    const bool absolute = plan.absolute[k] && signedSource, negate = plan.negate[k];
    if (!absolute && !negate) return;
    for (uint32_t i = 0; i < channels; ++i) {
        int64_t value = v[i];
        if (absolute && value < 0) value = inType(uint64_t{0} - static_cast<uint64_t>(value));
        if (negate) value = inType(uint64_t{0} - static_cast<uint64_t>(value));
        v[i] = value;
    }
}

// The integer direct forms with saturation or of 8- to 32-bit operands, a
// channel at a time: each source's value as its type reads it, then its
// modifiers; the result clamped to the destination type's range when
// saturated. Into `out`, every channel.
[[gnu::noinline]] void EuInterpreter::RunDirectSaturatedWords(const EuOperandPlan& plan,
                                                              uint32_t opcode, uint32_t sourceCount,
                                                              uint32_t channels, uint32_t enabled,
                                                              uint32_t* out) {
    const uint32_t dstType = op->GetDestinationType();
    const bool saturate = GetBit(current, 31) != 0;
    int64_t lo, hi;
    TypeRange(dstType, &lo, &hi);
    int64_t v[2][32] = {};
    for (uint32_t k = 0; k < sourceCount; ++k) ReadIntegerSource(plan, k, channels, v[k]);
    uint64_t x[32];
    const auto apply = [&](auto operation) {
        for (uint32_t i = 0; i < channels; ++i)
            x[i] = operation(static_cast<uint64_t>(v[0][i]), static_cast<uint64_t>(v[1][i]));
    };
    switch (opcode) {
        case kOpAdd:
            apply([](uint64_t a, uint64_t b) { return a + b; });
            break;
        case kOpMultiply:
            apply([](uint64_t a, uint64_t b) { return a * b; });
            break;
        case kOpAnd:
            apply([](uint64_t a, uint64_t b) { return a & b; });
            break;
        case kOpOr:
            apply([](uint64_t a, uint64_t b) { return a | b; });
            break;
        case kOpXor:
            apply([](uint64_t a, uint64_t b) { return a ^ b; });
            break;
        case kOpShl:
            apply([](uint64_t a, uint64_t b) { return a << (b & 31); });
            break;
        case kOpShr: {
            // The source's bits as its type holds them, shifted in zeros.
            const uint32_t size = TypeSize(plan.sourceType[0]);
            const uint64_t bits = size >= 4 ? 0xffffffffull : (1ull << (8 * size)) - 1;
            apply([bits](uint64_t a, uint64_t b) { return (a & bits) >> (b & 31); });
            break;
        }
        case kOpAsr:
            // The source's value as its type reads it, shifted with its sign.
            apply([](uint64_t a, uint64_t b) {
                return static_cast<uint64_t>(static_cast<int64_t>(a) >> (b & 31));
            });
            break;
        case kOpMultiplyHigh: {
            // The high 32 bits of the 64-bit product; the low ones into
            // the accumulator's channel when the instruction writes it.
            const bool sign = IsIntegerSigned(plan.sourceType[0]);
            const bool accumulate = GetBit(current, 28) != 0;
            for (uint32_t i = 0; i < channels; ++i) {
                const uint32_t a = static_cast<uint32_t>(v[0][i]),
                               b = static_cast<uint32_t>(v[1][i]);
                const int64_t product =
                    sign ? static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b)
                         : static_cast<int64_t>(static_cast<uint64_t>(a) * b);
                x[i] = sign ? static_cast<uint64_t>(product >> 32)
                            : static_cast<uint64_t>(product) >> 32;
                if (accumulate && ((enabled >> i) & 1u) != 0) {
                    const uint32_t low = static_cast<uint32_t>(product);
                    memcpy(s.accumulator + i * 4, &low, 4);
                }
            }
            break;
        }
        default:  // a move
            apply([](uint64_t a, uint64_t) { return a; });
            break;
    }
    for (uint32_t i = 0; i < channels; ++i) {
        int64_t value = static_cast<int64_t>(x[i]);
        if (saturate) value = std::clamp(value, lo, hi);
        out[i] = static_cast<uint32_t>(value);
    }
}

// The integer direct forms without saturation, four channels at a time:
// only the low 32 bits of a result are kept, and those of an add, multiply,
// logic operation or shift of the sources' 64-bit values (modifiers applied
// in the source type's width) are the 32-bit operation's on their low 32
// bits; a high multiply reads the low 32 bits of its sources alone. Into
// `out`, every channel (the stores keep the enabled ones).
void EuInterpreter::RunDirectWords(const EuOperandPlan& plan, uint32_t opcode, uint32_t sourceCount,
                                   uint32_t channels, uint32_t enabled, uint32_t* out) {
    const uint32_t lanes = (channels + 3) & ~3u;
    uint32_t w[2][32];
    for (uint32_t k = 0; k < sourceCount; ++k) {
        uint32_t* values = w[k];
        GatherWords(plan, k, channels, SpaceBytes(plan.space[k]), values);
        if (plan.space[k] == EuOperandPlan::kImmediate) continue;
        const bool absolute = plan.absolute[k] && plan.sourceType[k] == kTypeD;
        if (!absolute && !plan.negate[k]) continue;
        for (uint32_t i = 0; i < lanes; i += 4) {
            Words v = LoadWords(values + i);
            if (absolute) {
                const Words negative = reinterpret_cast<Words>(
                    reinterpret_cast<SignedWords>(v) < SignedWords{});
                v = (v & ~negative) | ((Words{} - v) & negative);
            }
            if (plan.negate[k]) v = Words{} - v;
            StoreWords(values + i, v);
        }
    }
    const uint32_t* a = w[0];
    const uint32_t* b = w[1];
    const bool signedShift = IsIntegerSigned(plan.sourceType[0]);
    if (opcode == kOpMultiplyHigh) {
        // The high 32 bits of the 64-bit product of the sources' low 32
        // bits (signed when source 0 is), the low ones into the
        // accumulator's channel when the instruction writes it.
        const bool sign = IsIntegerSigned(plan.sourceType[0]);
        const bool accumulate = GetBit(current, 28) != 0;
        for (uint32_t i = 0; i < channels; ++i) {
            const uint64_t product =
                sign ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(a[i])} *
                                             static_cast<int32_t>(b[i]))
                     : uint64_t{a[i]} * b[i];
            out[i] = static_cast<uint32_t>(product >> 32);
            if (accumulate && ((enabled >> i) & 1u) != 0) {
                const uint32_t low = static_cast<uint32_t>(product);
                memcpy(s.accumulator + i * 4, &low, 4);
            }
        }
        return;
    }
    for (uint32_t i = 0; i < lanes; i += 4) {
        const Words x = LoadWords(a + i);
        Words r;
        switch (opcode) {
            case kOpAdd:
                r = x + LoadWords(b + i);
                break;
            case kOpMultiply:
                r = x * LoadWords(b + i);
                break;
            case kOpAnd:
                r = x & LoadWords(b + i);
                break;
            case kOpOr:
                r = x | LoadWords(b + i);
                break;
            case kOpXor:
                r = x ^ LoadWords(b + i);
                break;
            case kOpShl:
                r = x << (LoadWords(b + i) & 31u);
                break;
            case kOpShr:
                r = x >> (LoadWords(b + i) & 31u);
                break;
            case kOpAsr:
                // A signed source shifts in its sign; an unsigned one zeros
                // (its value is the word zero-extended).
                r = signedShift ? reinterpret_cast<Words>(reinterpret_cast<SignedWords>(x) >>
                                                          (LoadWords(b + i) & 31u))
                                : x >> (LoadWords(b + i) & 31u);
                break;
            default:  // a move
                r = x;
                break;
        }
        StoreWords(out + i, r);
    }
}

// A compare direct form: sources as the general path reads them (floats
// with their modifiers, then flushed unless cr0.0 keeps denormals; 32-bit
// integers as their types read them, compared in 64 bits), the flag bit of
// each enabled channel set to the result, and the result's all-ones or zero
// pattern into `out`, every channel.
void EuInterpreter::RunDirectCompare(const EuOperandPlan& plan, uint32_t channels,
                                     uint32_t enabled, uint32_t* out) {
    const uint32_t condition = op->GetConditionModifier();
    const uint32_t flag = op->GetFlagRegister();
    bool result[32] = {};
    if (plan.direct == 5) {
        int64_t v[2][32];
        for (uint32_t k = 0; k < 2; ++k) ReadIntegerSource(plan, k, channels, v[k]);
        for (uint32_t i = 0; i < channels; ++i)
            Compare<int64_t>(condition, v[0][i], v[1][i], &result[i]);
    } else {
        const bool flush = (s.control[0] & kControlSingleDenormals) == 0;
        double v[2][32];
        for (uint32_t k = 0; k < 2; ++k) {
            if (plan.space[k] == EuOperandPlan::kImmediate) {
                for (uint32_t i = 0; i < channels; ++i) v[k][i] = plan.immediates[k][i].f;
            } else {
                const uint8_t* space =
                    SpaceBytes(plan.space[k]);
                for (uint32_t i = 0; i < channels; ++i) {
                    float f;
                    memcpy(&f, space + plan.source[k][i], 4);
                    double d = f;
                    if (plan.absolute[k]) d = std::fabs(d);
                    if (plan.negate[k]) d = -d;
                    v[k][i] = d;
                }
            }
            if (!flush) continue;
            for (uint32_t i = 0; i < channels; ++i) {
                const double magnitude = std::fabs(v[k][i]);
                if (magnitude > 0.0 && magnitude < static_cast<double>(FLT_MIN))
                    v[k][i] = std::signbit(v[k][i]) ? -0.0 : 0.0;
            }
        }
        for (uint32_t i = 0; i < channels; ++i)
            Compare<double>(condition, v[0][i], v[1][i], &result[i]);
    }
    for (uint32_t i = 0; i < channels; ++i) {
        out[i] = result[i] ? ~0u : 0u;
        if ((enabled >> i) & 1u) SetFlagBit(flag, firstChannel + i, result[i]);
    }
}

// A select direct form: source 0 where a predicated select's predicate bit
// (bit i of `selected` for channel i) is set, or where its condition holds
// of the two sources (a select with neither takes source 0), source 1
// elsewhere. Floats under a condition compare after their modifiers with
// denormals as zeros of their sign unless cr0.0 keeps them, and as maximum
// (.ge) and minimum (.l) a NaN loses to a number, of two NaNs source 1
// taken; the chosen source's bits are copied, a modified float's with its
// sign bit changed (a modified NaN quieted), a flushed denormal's as the
// zero. Integers compare as their types read them. Into `out`, every
// channel.
void EuInterpreter::RunDirectSelect(const EuOperandPlan& plan, uint32_t channels,
                                    uint32_t selected, uint32_t* out) {
    const uint32_t condition = op->GetConditionModifier();
    const bool predicated = GetBits(current, 19, 16) != 0;
    bool pick0[32];
    if (predicated || condition == 0)
        for (uint32_t i = 0; i < channels; ++i) pick0[i] = !predicated || ((selected >> i) & 1u);
    if (plan.direct == 9) {
        int64_t v[2][32];
        for (uint32_t k = 0; k < 2; ++k) ReadIntegerSource(plan, k, channels, v[k]);
        if (!predicated && condition != 0)
            for (uint32_t i = 0; i < channels; ++i)
                Compare<int64_t>(condition, v[0][i], v[1][i], &pick0[i]);
        for (uint32_t i = 0; i < channels; ++i)
            out[i] = static_cast<uint32_t>(pick0[i] ? v[0][i] : v[1][i]);
        return;
    }
    // A select under a condition flushes, even when its predicate chooses.
    const bool flush = condition != 0 && (s.control[0] & kControlSingleDenormals) == 0;
    double v[2][32];
    uint32_t words[2][32];
    for (uint32_t k = 0; k < 2; ++k) {
        if (plan.space[k] == EuOperandPlan::kImmediate) {
            for (uint32_t i = 0; i < channels; ++i) {
                v[k][i] = plan.immediates[k][i].f;
                words[k][i] = static_cast<uint32_t>(plan.immediates[k][i].bits);
            }
        } else {
            const uint8_t* space =
                SpaceBytes(plan.space[k]);
            const bool modified = plan.absolute[k] || plan.negate[k];
            for (uint32_t i = 0; i < channels; ++i) {
                uint32_t w;
                memcpy(&w, space + plan.source[k][i], 4);
                if (modified) {
                    if (plan.absolute[k]) w &= 0x7FFFFFFFu;
                    if (plan.negate[k]) w ^= 0x80000000u;
                    if ((w & 0x7FFFFFFFu) > 0x7F800000u) w |= 0x00400000u;
                }
                words[k][i] = w;
                v[k][i] = std::bit_cast<float>(w);
            }
        }
        if (!flush) continue;
        for (uint32_t i = 0; i < channels; ++i) {
            const double magnitude = std::fabs(v[k][i]);
            if (magnitude > 0.0 && magnitude < static_cast<double>(FLT_MIN)) {
                const bool negative = std::signbit(v[k][i]);
                v[k][i] = negative ? -0.0 : 0.0;
                words[k][i] = negative ? 0x80000000u : 0u;
            }
        }
    }
    if (!predicated && condition != 0) {
        const bool extremum = condition == 4 || condition == 5;
        for (uint32_t i = 0; i < channels; ++i) {
            const double a = v[0][i], b = v[1][i];
            Compare<double>(condition, a, b, &pick0[i]);
            if (extremum && (std::isnan(a) || std::isnan(b)))
                pick0[i] = !std::isnan(a) && std::isnan(b);
        }
    }
    for (uint32_t i = 0; i < channels; ++i) out[i] = pick0[i] ? words[0][i] : words[1][i];
}

// A math direct form, a channel at a time, as the general path computes
// it: single-precision sources with their modifiers, flushed unless cr0.0
// keeps denormals, the function in single precision, its result flushed
// (a reciprocal's or a division's NaN the one NaN of single precision),
// saturated when the instruction asks; or the quotient or remainder of
// 32-bit integers, a zero divisor giving all ones (0 for a negative signed
// dividend), saturated to the destination type. Into `out`, the enabled
// channels.
void EuInterpreter::RunDirectMath(const EuOperandPlan& plan, uint32_t sourceCount,
                                  uint32_t channels, uint32_t enabled, uint32_t* out) {
    const uint32_t function = op->GetConditionModifier();
    const bool saturate = GetBit(current, 31) != 0;
    if (plan.direct == 7) {
        int64_t v[2][32];
        for (uint32_t k = 0; k < 2; ++k) ReadIntegerSource(plan, k, channels, v[k]);
        const bool sign = IsIntegerSigned(plan.sourceType[0]);
        int64_t lo, hi;
        TypeRange(op->GetDestinationType(), &lo, &hi);
        for (uint32_t i = 0; i < channels; ++i) {
            if (((enabled >> i) & 1u) == 0) continue;
            const uint32_t a = static_cast<uint32_t>(v[0][i]), b = static_cast<uint32_t>(v[1][i]);
            int64_t q, m;
            IntegerQuotient(sign, a, b, &q, &m);
            int64_t value = function == 12 ? q : m;
            if (saturate) value = std::clamp(value, lo, hi);
            out[i] = static_cast<uint32_t>(value);
        }
        return;
    }
    const bool flush = (s.control[0] & kControlSingleDenormals) == 0;
    const auto flushed = [flush](double d) {
        const double magnitude = std::fabs(d);
        if (flush && magnitude > 0.0 && magnitude < static_cast<double>(FLT_MIN))
            return std::signbit(d) ? -0.0 : 0.0;
        return d;
    };
    // The enabled channels alone, lowest first.
    const uint32_t lanes = enabled & (channels >= 32 ? ~0u : (1u << channels) - 1);
    float in[2][32];
    for (uint32_t k = 0; k < sourceCount; ++k) {
        const bool immediate = plan.space[k] == EuOperandPlan::kImmediate;
        const uint8_t* const space = immediate ? nullptr : SpaceBytes(plan.space[k]);
        const bool absolute = plan.absolute[k], negate = plan.negate[k];
        for (uint32_t left = lanes; left != 0; left &= left - 1) {
            const uint32_t i = static_cast<uint32_t>(__builtin_ctz(left));
            double d;
            if (immediate) {
                d = plan.immediates[k][i].f;
            } else {
                float f;
                memcpy(&f, space + plan.source[k][i], 4);
                d = f;
                if (absolute) d = std::fabs(d);
                if (negate) d = -d;
            }
            in[k][i] = static_cast<float>(flushed(d));
        }
    }
    const bool oneNaN = function == 1 || function == 14 || function == 9;
    for (uint32_t left = lanes; left != 0; left &= left - 1) {
        const uint32_t i = static_cast<uint32_t>(__builtin_ctz(left));
        const float x = in[0][i], y = sourceCount > 1 ? in[1][i] : 0.0f;
        const float r = SingleMath(function, x, y);
        const double d = flushed(static_cast<double>(r));
        if (oneNaN && std::isnan(d) && !saturate) {
            out[i] = sim_convert::kArithmeticNaN;
            continue;
        }
        out[i] = std::bit_cast<uint32_t>(
            static_cast<float>(saturate ? sim_convert::Saturate(d) : d));
    }
}

// A move or an add of 8- to 32-bit integers into floats: each channel's
// source values as their types read them, their modifiers in the types'
// widths (as ModifySource applies them), an add's sum in 64 bits, rounded
// once by cr0's rounding mode, then saturated; as StoreTyped converts an
// integer. Into `out`, every channel.
void EuInterpreter::RunDirectIntegerToFloat(const EuOperandPlan& plan, uint32_t sourceCount,
                                            uint32_t channels, uint32_t* out) {
    int64_t values[2][32];
    for (uint32_t k = 0; k < sourceCount; ++k) ReadIntegerSource(plan, k, channels, values[k]);
    if (sourceCount == 2) {
        for (uint32_t i = 0; i < channels; ++i)
            values[0][i] = static_cast<int64_t>(static_cast<uint64_t>(values[0][i]) +
                                                static_cast<uint64_t>(values[1][i]));
    }
    const bool saturate = GetBit(current, 31) != 0;
    const sim_convert::Rounding mode = RoundingOfControl(s.control[0]);
    for (uint32_t i = 0; i < channels; ++i) {
        // The host converts to nearest even, as the default mode does.
        float f = mode == sim_convert::Rounding::kNearestEven
                      ? static_cast<float>(values[0][i])
                      : sim_convert::SignedToFloat(values[0][i], mode);
        if (saturate) f = static_cast<float>(sim_convert::Saturate(f));
        out[i] = std::bit_cast<uint32_t>(f);
    }
}

// The float direct forms over whole registers, into `out` (the
// destination's bits of every channel; the stores keep the enabled ones).
void EuInterpreter::RunDirectFloat(const EuOperandPlan& plan, uint32_t opcode, uint32_t sourceCount,
                                   uint32_t channels, uint32_t enabled, uint32_t* out) {
    const bool saturate = GetBit(current, 31) != 0;
    // Stores a value with no bits of its own, as StoreTyped does.
    const auto store = [saturate](double r) {
        const float x = static_cast<float>(saturate ? sim_convert::Saturate(r) : r);
        uint32_t bits;
        memcpy(&bits, &x, 4);
        return bits;
    };
    if (opcode == kOpMove) {
        // A move keeps the bits of a source without modifiers.
        if (plan.space[0] == EuOperandPlan::kImmediate) {
            for (uint32_t i = 0; i < channels; ++i) {
                if (((enabled >> i) & 1u) == 0) continue;
                const Value& v = plan.immediates[0][i];
                out[i] =
                    v.bitsType == kTypeF && !saturate ? static_cast<uint32_t>(v.bits) : store(v.f);
            }
            return;
        }
        const uint8_t* space =
            SpaceBytes(plan.space[0]);
        const bool modified = plan.absolute[0] || plan.negate[0];
        if (!modified && !saturate) {
            // The words as they are, whole registers where they lie in a row.
            if (plan.contiguous[0]) {
                memcpy(out, space + plan.source[0][0], 4 * channels);
            } else {
                for (uint32_t i = 0; i < channels; ++i)
                    memcpy(&out[i], space + plan.source[0][i], 4);
            }
            return;
        }
        for (uint32_t i = 0; i < channels; ++i) {
            if (((enabled >> i) & 1u) == 0) continue;
            float f;
            memcpy(&f, space + plan.source[0][i], 4);
            double d = f;
            if (plan.absolute[0]) d = std::fabs(d);
            if (plan.negate[0]) d = -d;
            out[i] = store(d);
        }
        return;
    }
    // Single-precision arithmetic takes denormal sources and gives denormal
    // results as zeros of their sign unless cr0.0 keeps them. Every operand
    // of a float direct form is a single-precision value, so the source
    // modifiers and the flushes work on its bits and the operations on
    // floats (the same values as in double precision; a fraction subtracts
    // in double), four channels at a time. The channels past the last one
    // up to a multiple of four are read as zeros and never stored.
    const bool flush = (s.control[0] & kControlSingleDenormals) == 0;
    const uint32_t lanes = (channels + 3) & ~3u;
    // Each source read where it lies when its channels fill whole groups of
    // four in a row (an immediate's words are its plan's, zero past the
    // last channel); gathered otherwise.
    // A scalar source (every channel reading one word) is read once and
    // stands for every group.
    uint32_t gathered[3][32];
    const uint8_t* words[3] = {};
    uint32_t step[3] = {16, 16, 16};
    Words clear[3] = {}, flip[3] = {};
    for (uint32_t k = 0; k < sourceCount; ++k) {
        const uint8_t* space =
            SpaceBytes(plan.space[k]);
        if (plan.space[k] == EuOperandPlan::kImmediate) {
            words[k] = reinterpret_cast<const uint8_t*>(plan.immediateWords[k]);
        } else if (plan.contiguous[k] && channels % 4 == 0) {
            words[k] = space + plan.source[k][0];
        } else if (plan.scalar[k]) {
            uint32_t word;
            memcpy(&word, space + plan.source[k][0], 4);
            for (uint32_t i = 0; i < 4; ++i) gathered[k][i] = word;
            words[k] = reinterpret_cast<const uint8_t*>(gathered[k]);
            step[k] = 0;
        } else {
            GatherWords(plan, k, channels, SpaceBytes(plan.space[k]), gathered[k]);
            words[k] = reinterpret_cast<const uint8_t*>(gathered[k]);
        }
        clear[k] = Words{} + (plan.absolute[k] ? kFloatSign : 0u);
        flip[k] = Words{} + (plan.negate[k] ? kFloatSign : 0u);
    }
    // Saturated results wait in `x` for the store below.
    uint32_t x[32];
    uint32_t* const results = saturate ? x : out;
    const auto floats = [](Words w) { return reinterpret_cast<Floats>(w); };
    const auto run = [&](auto sources, auto flushing, auto oneNaN, auto operation) {
        FloatLanes<decltype(sources)::value, decltype(flushing)::value, decltype(oneNaN)::value>(
            words, step, clear, flip, lanes, saturate, results, operation);
    };
    const auto forms = [&](auto flushing) {
        using One = std::integral_constant<uint32_t, 1>;
        using Two = std::integral_constant<uint32_t, 2>;
        using Three = std::integral_constant<uint32_t, 3>;
        if (opcode == kOpFrac) {
            run(One{}, flushing, std::false_type{},
                [](const Words* w) { return FractionOf(w[0]); });
        } else if (opcode == kOpAdd) {
            run(Two{}, flushing, std::true_type{}, [&](const Words* w) {
                return reinterpret_cast<Words>(floats(w[0]) + floats(w[1]));
            });
        } else if (opcode == kOpMultiply) {
            run(Two{}, flushing, std::true_type{}, [&](const Words* w) {
                return reinterpret_cast<Words>(floats(w[0]) * floats(w[1]));
            });
        } else {  // multiply-add
            run(Three{}, flushing, std::false_type{}, [&](const Words* w) {
                return reinterpret_cast<Words>(floats(w[1]) * floats(w[2]) + floats(w[0]));
            });
        }
    };
    if (flush)
        forms(std::true_type{});
    else
        forms(std::false_type{});
    if (!saturate) return;
    for (uint32_t i = 0; i < channels; ++i) {
        if (((enabled >> i) & 1u) == 0) continue;
        const uint32_t w = x[i];
        // (A zero or denormal becomes the zero of its sign; NaNs stay.)
        out[i] = store(std::bit_cast<float>(flush && (w & kFloatExponent) == 0 ? w & kFloatSign : w));
    }
}

bool EuInterpreter::ExecuteSend() {
    sent = true;
    // The descriptor is the immediate, or a0.0 after a pre-send set-up.
    const uint32_t descriptor = op->GetSourceRegisterFile(1) == kFileArchitecture
                                    ? s.address[0] | uint32_t{s.address[1]} << 16
                                    : op->GetImmediate();
    const uint32_t target = op->GetMessageTarget();
    const uint32_t mlen = (descriptor >> 25) & 15, rlen = (descriptor >> 20) & 31;
    const bool eot = (descriptor >> 31) & 1u;
    const uint32_t payload = op->GetSourceRegister(0);
    const uint32_t response = op->GetDestinationRegister();
    if (payload + mlen > kRegisters || response + rlen > kRegisters)
        return Fail("message registers out of range");
    if (target == 10 && (descriptor >> 18) & 1u) {
        // Scratch block: offset in registers; 1, 2 or 4 registers (codes 0, 1
        // and 3), from family 11 on 1, 2, 4 or 8 (codes 0-3).
        const uint32_t blockCode = (descriptor >> 12) & 3;
        const uint32_t blocks = family >= 11     ? 1u << blockCode
                                : blockCode == 0 ? 1
                                : blockCode == 1 ? 2
                                : blockCode == 3 ? 4
                                                 : 0;
        if (blocks == 0) return Fail("scratch block size");
        const uint32_t at = (descriptor & 0xfff) * kRegisterBytes;
        const uint32_t bytes = blocks * kRegisterBytes;
        if (!InScratchSpace(at, bytes)) return false;
        GrowScratch(at + bytes);
        const bool write = (descriptor >> 17) & 1u;
        if (write && mlen < blocks + 1) return Fail("scratch write payload too short");
        if (!write && rlen < blocks) return Fail("scratch read response too short");
        uint8_t* memory = scratch.data() + at;
        uint8_t* registers = s.grf + (write ? payload + 1 : response) * kRegisterBytes;
        // The dword channel mode (bit 16) moves the dwords of the enabled
        // channels alone, each register of the blocks holding a dword a
        // channel (a SIMD16 value two registers); the other mode moves the
        // whole blocks.
        const bool channelMode = (descriptor >> 16) & 1u;
        const uint32_t enabled = ExecutionMask() >> firstChannel;
        const uint32_t lanes = width < 8 ? 8 : width;
        for (uint32_t k = 0; k < bytes / 4; ++k) {
            if (channelMode && ((enabled >> (k % lanes)) & 1u) == 0) continue;
            if (write)
                memcpy(memory + 4 * k, registers + 4 * k, 4);
            else
                memcpy(registers + 4 * k, memory + 4 * k, 4);
        }
    } else if (systemRoutine && IsSystemBlockWrite(family, target, descriptor)) {
        if (!WriteBlock(descriptor, payload, mlen, rlen)) return false;
    } else if (IsTypedSurfaceMessage(family, target, descriptor)) {
        if (eot) return Fail("typed surface message with end of thread");
        if (!TypedSurfaceMessage(descriptor, payload, mlen, rlen, response)) return false;
    } else if (IsUntypedAtomic(family, target, descriptor)) {
        if (!UntypedAtomic(descriptor, payload, mlen, rlen, response)) return false;
    } else if (IsUntypedSurfaceRead(family, target, descriptor)) {
        // Untyped surface read: byte addresses after the optional header, one
        // response block per component that the control does not disable.
        const uint32_t control = (descriptor >> 8) & 0x3f;
        const uint32_t lanes = (control & 0x30) == 0x20 ? 8 : 16;
        const uint32_t address = payload + ((descriptor >> 19) & 1u);
        const std::vector<uint8_t>& surface = (*surfaces)[descriptor & 0xff];
        const uint32_t enabled = ExecutionMask();
        uint32_t out = response;
        for (uint32_t c = 0; c < 4; ++c) {
            if ((control >> c) & 1u) continue;
            if (out + lanes / 8 > response + rlen) return Fail("untyped read response too short");
            for (uint32_t i = 0; i < lanes; ++i) {
                if (((enabled >> (firstChannel + i)) & 1u) == 0) continue;
                uint32_t at = 0, value = 0;
                memcpy(&at, s.grf + (address + i / 8) * kRegisterBytes + 4 * (i % 8), 4);
                const uint64_t byte = uint64_t{at} + 4 * c;
                if (byte + 4 <= surface.size()) memcpy(&value, surface.data() + byte, 4);
                memcpy(s.grf + (out + i / 8) * kRegisterBytes + 4 * (i % 8), &value, 4);
            }
            out += lanes / 8;
        }
    } else if (target == kReturnBufferMessageTarget &&
               (descriptor & (family >= 11 ? 0xeu : 0x6u)) == 0) {
        // Entry writes: kind 0 or 1 in bits 0-2 (0-3 from family 11 on). A
        // header alone with end of thread only ends the thread.
        if (!(eot && mlen == 1) && !WriteEntries(descriptor, payload, mlen)) return false;
        if (eot) memcpy(endEntryHeader, s.grf + payload * kRegisterBytes, sizeof endEntryHeader);
    } else if (target == kReturnBufferMessageTarget &&
               (descriptor & (family >= 11 ? 0xeu : 0x6u)) == 2) {
        // Entry reads: kind 2 or 3.
        if (eot) return Fail("entry read with end of thread");
        if (!ReadEntries(descriptor, payload, mlen, rlen, response)) return false;
    } else if (target == kReturnBufferMessageTarget && ((descriptor & 7u) == 4 ||
                                                        (descriptor & 7u) == 5)) {
        if (!CountArrival(descriptor, mlen, rlen, eot, response)) return false;
    } else if (IsUntypedSurfaceWrite(family, target, descriptor)) {
        if (!WriteUntypedSurface(descriptor, payload, mlen)) return false;
    } else if (IsScatteredSurfaceWrite(family, target, descriptor)) {
        if (!WriteScatteredSurface(descriptor, payload, mlen)) return false;
    } else if (IsScratchScatteredMessage(family, target, descriptor)) {
        if (!AccessScratchScattered(descriptor, payload, mlen, rlen, response)) return false;
    } else if (IsScratchDualBlockMessage(family, target, descriptor) ||
               IsDualBlockRead(family, target, descriptor)) {
        if (!AccessDualBlock(descriptor, payload, mlen, rlen, response)) return false;
    } else if (IsScatteredSurfaceRead(family, target, descriptor)) {
        if (!ReadScatteredSurface(descriptor, payload, mlen, response)) return false;
    } else if (IsScatteredConstantRead(family, target, descriptor)) {
        if (!ReadScatteredConstants(descriptor, payload, mlen, rlen, response)) return false;
    } else if (IsBlockRead(family, target, descriptor)) {
        if (!ReadBlock(descriptor, payload, mlen, rlen, response)) return false;
    } else if (IsBlockWrite(family, target, descriptor)) {
        if (!WriteBlock(descriptor, payload, mlen, rlen)) return false;
    } else if (IsMemoryFenceMessage(family, target, descriptor)) {
        if (!FenceMemory(target, rlen, response)) return false;
    } else if (target == kSamplerMessageTarget) {
        if (eot) return Fail("sampler message with end of thread");
        if (!SendToSampler(descriptor, payload, mlen, rlen, response)) return false;
    } else if (target == kPixelInterpolatorTarget) {
        if (eot) return Fail("pixel-interpolator message with end of thread");
        if (!SendToInterpolator(descriptor, payload, mlen, rlen, response)) return false;
    } else if (target == kRenderCacheMessageTarget) {
        if (!WriteRenderTarget(descriptor, payload, mlen)) return false;
    } else if (IsBarrierMessage(target, descriptor)) {
        if (!SignalBarrier(descriptor, payload, mlen, rlen)) return false;
    } else if (!(eot && target == kThreadSpawnerMessageTarget && mlen == 1 && rlen == 0)) {
        // Only the spawner's end-of-thread message ends a thread without a
        // modelled effect; any other message is refused, with or without
        // end of thread.
        return Fail("unsupported message to target " + std::to_string(target) + " descriptor " +
                    Hex(descriptor));
    } else if (memcmp(s.grf + payload * kRegisterBytes, threadHeader, kRegisterBytes) != 0) {
        // The spawner releases the thread that the header names.
        return Fail("end-of-thread payload r" + std::to_string(payload) +
                    " is not the thread header");
    }
    if (eot) {
        if (!CheckNoChannelLeft(s.ip)) return false;
        ended = true;
        live = here = 0;
    }
    return true;
}

// Where a return-buffer message reaches: the header names the entries in
// dwords 0 (the first four channels' vertex) and 1 (the second's); with the
// per-slot flag dwords 3 and 4 add each vertex's own offset, in the
// descriptor offset's units, to the descriptor's offset. The field
// positions move up by one bit from family 11 on. Bit 16 of dword 5 moves
// the handle into the header's upper half, which is not modelled.
bool EuInterpreter::EntryAddress(uint32_t descriptor, uint32_t payload, EntryPlace* place) {
    const bool late = family >= 11;
    const uint32_t offset = late ? (descriptor >> 4) & 0x7ff : (descriptor >> 3) & 0x7ff;
    const bool perSlot = ((descriptor >> (late ? 17 : 16)) & 1u) != 0;
    place->interleaved = ((descriptor >> (late ? 15 : 14)) & 1u) != 0;
    place->unit = (descriptor & 1u) != 0 ? 16 : 32;
    uint32_t words[6];
    memcpy(words, s.grf + payload * kRegisterBytes, sizeof words);
    if ((words[5] & 0x10000u) != 0) {
        return Fail("entry message with the handle in the upper half (header dwords 0 and 1 " +
                    Hex(words[0]) + ", " + Hex(words[1]) + ")");
    }
    place->handles[0] = words[0];
    place->handles[1] = words[1];
    place->base[0] = place->base[1] = offset;
    if (perSlot) {
        place->base[0] += words[3];
        place->base[1] += words[4];
    }
    return true;
}

// A message reaches no further than kMaxEntryBytes into an entry.
bool EuInterpreter::EntryEndInRange(uint64_t end) {
    if (end > kMaxEntryBytes)
        return Fail("entry message beyond byte " + std::to_string(kMaxEntryBytes));
    return true;
}

// The arrival counters (kinds 4 and 5): a header alone; kind 5 answers
// with one register unless the thread ends with it.
bool EuInterpreter::CountArrival(uint32_t descriptor, uint32_t mlen, uint32_t rlen, bool eot,
                                 uint32_t response) {
    const bool increment = (descriptor & 7u) == 5;
    const uint32_t answer = increment && !eot ? 1 : 0;
    if (mlen != 1 || rlen != answer || ((descriptor >> 14) & 1u) != 0) {
        return Fail("arrival counter message of " + std::to_string(mlen) + " and " +
                    std::to_string(rlen) + " registers, descriptor " + Hex(descriptor));
    }
    uint32_t& count = (*counters)[(descriptor >> 3) & 0x7ffu];
    if (!increment) {
        count = 0;
        return true;
    }
    uint32_t seen[2] = {geometryInstances ? 0 : count, 0};
    if (geometryInstances) {
        // One arrival for each half whose instance runs.
        const uint32_t enabled = ExecutionMask() >> firstChannel;
        for (uint32_t h = 0; h < 2; ++h)
            if (((enabled >> (4 * h)) & 15u) != 0) seen[h] = count++;
    } else {
        ++count;
    }
    if (answer != 0) {
        uint8_t* out = s.grf + response * kRegisterBytes;
        memset(out, 0, kRegisterBytes);
        memcpy(out, &seen[0], 4);
        if (geometryInstances) memcpy(out + 16, &seen[1], 4);
    }
    return true;
}

// Return-buffer entry writes: kind 0 writes rows of 8 dwords, kind 1 (the
// descriptor's bit 0) one register as 4-dword slots.
bool EuInterpreter::WriteEntries(uint32_t descriptor, uint32_t payload, uint32_t mlen) {
    const bool slots = (descriptor & 1u) != 0;
    if (mlen < 2) return Fail("entry write without data");
    if (slots && mlen != 2)
        return Fail("single-register entry write of " + std::to_string(mlen) + " registers");
    EntryPlace at;
    if (!EntryAddress(descriptor, payload, &at)) return false;
    // An interleaved write stores the half of each vertex whose four
    // channels are on and leaves the other's entry alone; a half with only
    // some channels on is refused. The offset of a half that is off (whose
    // header dword nothing defined) reaches no entry.
    bool halves[2] = {true, true};
    if (at.interleaved) {
        const uint32_t enabled = ExecutionMask() >> firstChannel;
        for (uint32_t h = 0; h < 2; ++h) {
            const uint32_t on = (enabled >> (4 * h)) & 15u;
            if (on != 0 && on != 15)
                return Fail("interleaved entry write with channels " + Hex(on) + " of half " +
                            std::to_string(h));
            halves[h] = on == 15;
        }
    }
    uint64_t reach = 0;
    for (uint32_t h = 0; h < (at.interleaved ? 2u : 1u); ++h)
        if (halves[h]) reach = std::max(reach, at.base[h]);
    if (!EntryEndInRange(at.unit * (reach + mlen - 1))) return false;
    // Bits 8-15 of the header's dword 5 enable the dwords of each 8-dword
    // data register (bits 8-11 the first vertex's four, 12-15 the second's):
    // a dword whose bit is off leaves the entry's word alone. From family 11
    // on the header carries no such mask.
    uint32_t enables = 0xffu;
    if (family < 11) {
        uint32_t word5 = 0;
        memcpy(&word5, s.grf + payload * kRegisterBytes + 20, 4);
        enables = (word5 >> 8) & 0xffu;
    }
    auto store = [this](uint32_t handle, uint64_t byte, const uint8_t* from, uint32_t dwords,
                        uint32_t on) {
        std::vector<uint8_t>& entry = (*entries)[handle];
        GrowUnwritten(entry, byte + 4 * dwords);
        for (uint32_t d = 0; d < dwords; ++d)
            if (((on >> d) & 1u) != 0) memcpy(entry.data() + byte + 4 * d, from + 4 * d, 4);
    };
    for (uint32_t j = 0; j + 1 < mlen; ++j) {
        const uint8_t* data = s.grf + (payload + 1 + j) * kRegisterBytes;
        if (at.interleaved) {
            if (halves[0])
                store(at.handles[0], at.unit * at.base[0] + 16 * j, data, 4, enables & 15u);
            if (halves[1])
                store(at.handles[1], at.unit * at.base[1] + 16 * j, data + 16, 4, enables >> 4);
        } else if (slots) {
            store(at.handles[0], at.unit * at.base[0], data, 4, enables & 15u);
        } else {
            store(at.handles[0], at.unit * (at.base[0] + j), data, 8, enables);
        }
    }
    return true;
}

// Return-buffer entry reads, the mirror of the writes: kind 2 reads rows,
// kind 3 one register from 4-dword slots. An interleaved read fills the
// low half of response register j from the first entry and the high half
// from the second, each 16 j bytes after its offset; a plain row read
// fills register j with row offset + j of the first entry, and a plain
// slot read, the mirror of the plain single-register write, fills the low
// half of its register from the first entry's slot (the high half reads
// the unwritten word). What was never written reads the unwritten word.
// The side-effect flag of families 9 and 10 (bit 15) marks a read that
// must not be dropped or merged; a lone thread's read returns the same
// data with it.
bool EuInterpreter::ReadEntries(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen,
                                uint32_t response) {
    const bool slots = (descriptor & 1u) != 0;
    if (mlen != 1) return Fail("entry read payload of " + std::to_string(mlen) + " registers");
    if (rlen == 0 || (slots && rlen != 1))
        return Fail("entry read response of " + std::to_string(rlen) + " registers");
    EntryPlace at;
    if (!EntryAddress(descriptor, payload, &at)) return false;
    // As for the writes, the offset of an interleaved half whose channels
    // are all off reaches no entry.
    uint64_t reach = at.base[0];
    if (at.interleaved) {
        const uint32_t enabled = ExecutionMask() >> firstChannel;
        reach = 0;
        for (uint32_t h = 0; h < 2; ++h)
            if (((enabled >> (4 * h)) & 15u) != 0) reach = std::max(reach, at.base[h]);
    }
    if (!EntryEndInRange(at.unit * (reach + rlen))) return false;
    if (geometryInstances) {
        // The handles this read reaches: both halves' when interleaved
        // (each whose channels are on), else the first.
        const uint32_t enabled = ExecutionMask() >> firstChannel;
        const bool release = family <= 10 && ((descriptor >> 15) & 1u) != 0;
        for (uint32_t h = 0; h < (at.interleaved ? 2u : 1u); ++h) {
            if (at.interleaved && ((enabled >> (4 * h)) & 15u) == 0) continue;
            const uint32_t handle = at.handles[h];
            if (releasedEntries.count(handle) != 0)
                return Fail("entry read of handle " + Hex(handle) +
                            " after an earlier thread released it");
        }
        for (uint32_t h = 0; release && h < (at.interleaved ? 2u : 1u); ++h)
            if (!at.interleaved || ((enabled >> (4 * h)) & 15u) != 0)
                releasingEntries.insert(at.handles[h]);
    }
    auto load = [this](uint32_t handle, uint64_t byte, uint8_t* to, uint32_t bytes) {
        for (uint32_t b = 0; b < bytes; ++b) to[b] = UnwrittenByte(byte + b);
        const auto found = entries->find(handle);
        if (found == entries->end() || byte >= found->second.size()) return;
        memcpy(to, found->second.data() + byte,
               std::min<uint64_t>(bytes, found->second.size() - byte));
    };
    // The header may be the response: read it all before writing.
    std::vector<uint8_t> out(rlen * kRegisterBytes);
    for (uint32_t j = 0; j < rlen; ++j) {
        uint8_t* data = out.data() + j * kRegisterBytes;
        if (at.interleaved) {
            load(at.handles[0], at.unit * at.base[0] + 16 * j, data, 16);
            load(at.handles[1], at.unit * at.base[1] + 16 * j, data + 16, 16);
        } else if (slots) {
            load(at.handles[0], at.unit * at.base[0], data, 16);
            for (uint32_t b = 16; b < kRegisterBytes; ++b) data[b] = UnwrittenByte(b);
        } else {
            load(at.handles[0], at.unit * (at.base[0] + j), data, kRegisterBytes);
        }
    }
    memcpy(s.grf + response * kRegisterBytes, out.data(), out.size());
    return true;
}
