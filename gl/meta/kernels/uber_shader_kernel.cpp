#include "gl/meta/kernels/uber_shader_kernel.h"

#include <iterator>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/shader_container.h"
#include "gl/meta/kernels/internal_kernel_skeleton.h"

namespace {

// Opcodes the uber shader uses beyond the common set.
enum : uint32_t {
    kAdd = 12,
    kDivide = 19,
    kMaximum = 36,
    kMinimum = 37,
    kMultiply = 38,
    kPower = 42,
    kFloor = 45,
    kSign = 49,
    kSignedMinimum = 86,
    kUnsignedMaximum = 93,
    kUnsignedMinimum = 94,
    kFloatToUnsigned = 145,
    kSignedToFloat = 150,
    kUnsignedToFloat = 159,
    kSaturatingConversion = 163,
    kOr = 211,
    kCompareEqual = 217,
    kCallInterface = 255,
    kBodyBegin = 256,
    kBodyEnd = 257,
};

constexpr uint32_t kCompareKindEqual = 2;
constexpr uint32_t kOne = 0x3F800000;  // 1.0f
constexpr uint32_t kHalf = 0x3F000000;
constexpr uint32_t kMinusOne = 0xBF800000;
constexpr uint32_t kTwo = 0x40000000;
constexpr uint32_t kSharedExponentMaximum = 0x477F8000;  // 65408.0f

constexpr uint32_t kT = kILRegTemporary;
constexpr uint32_t kC = kILRegConstantRegister;

constexpr uint32_t kInterface0[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                    13, 58, 59, 62, 63, 66, 67, 69, 86, 87, 88, 89, 100};
constexpr uint32_t kInterface1[] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
constexpr uint32_t kInterface2[] = {24, 25, 70, 71, 72, 73, 74, 75, 76,
                                    77, 78, 79, 80, 81, 82, 83, 84, 85};
constexpr uint32_t kInterface3[] = {26, 27, 28, 68, 96, 97, 98, 99};
constexpr uint32_t kInterface4[] = {29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 101};
constexpr uint32_t kInterface5[] = {39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,  53, 54,
                                    55, 56, 57, 60, 61, 64, 65, 90, 91, 92, 93, 94, 95, 102, 103};

constexpr UberShaderInterfaceTables kInterfaces[kUberShaderInterfaceCount] = {
    {kInterface0, std::size(kInterface0)}, {kInterface1, std::size(kInterface1)},
    {kInterface2, std::size(kInterface2)}, {kInterface3, std::size(kInterface3)},
    {kInterface4, std::size(kInterface4)}, {kInterface5, std::size(kInterface5)},
};

constexpr uint32_t kBodyOrder[kUberShaderBodyCount] = {
    0,  1,  100, 2,  3,  4,  5,  6,  7,  8,   9,  10,  11, 12, 13, 66, 67, 62, 63, 87,  86,
    88, 89, 58,  59, 69, 14, 15, 16, 17, 18,  19, 20,  21, 22, 23, 24, 25, 70, 79, 75,  76,
    77, 78, 71,  72, 74, 80, 81, 73, 82, 83,  84, 85,  26, 27, 28, 96, 97, 98, 99, 68,  29,
    30, 31, 32,  33, 34, 35, 36, 37, 38, 101, 39, 103, 40, 41, 42, 43, 44, 45, 46, 47,  48,
    49, 50, 51,  52, 53, 54, 55, 64, 65, 90,  91, 92,  93, 94, 95, 56, 61, 57, 60, 102,
};

// Instruction shorthands for the bodies: registers by file and number,
// swizzles and masks by code.
class Writer {
  public:
    explicit Writer(InternalKernelFrame* f) : f_(f) {}

    // dst = op(sources); each source is given by Src/Const/Vec/Scalar calls
    // between Op and Emit.
    Writer& Op(uint32_t opcode, uint32_t number, uint32_t mask = kMaskXYZW, uint32_t flags = 0,
               uint32_t compareKind = 0) {
        KernelOp(f_, opcode, kT, number, mask, flags, compareKind);
        return *this;
    }
    Writer& OpTo(uint32_t opcode, uint32_t file, uint32_t number, uint32_t mask,
                 uint32_t compareKind = 0) {
        KernelOp(f_, opcode, file, number, mask, 0, compareKind);
        return *this;
    }
    // An instruction without a destination.
    Writer& Bare(uint32_t opcode) {
        ILBuilder::Begin(&f_->builder, opcode, 0);
        return *this;
    }
    Writer& Second(uint32_t number, uint32_t mask) {
        KernelSecondDestination(f_, kT, number, mask);
        return *this;
    }
    Writer& R(uint32_t number, uint32_t swizzle = kSwXYZW) {
        KernelSrc(f_, kT, number, swizzle);
        return *this;
    }
    Writer& C(uint32_t number, uint32_t swizzle = kSwXYZW) {
        KernelSrc(f_, kC, number, swizzle);
        return *this;
    }
    Writer& In(uint32_t swizzle = kSwXYZW) {
        KernelSrc(f_, kILRegInput, kKernelInputTexCoord, swizzle);
        return *this;
    }
    Writer& Res(uint32_t number) {
        KernelSrc(f_, kILRegTextureResource, number);
        return *this;
    }
    Writer& Vec(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
        KernelVector(f_, x, y, z, w);
        return *this;
    }
    Writer& Imm(uint32_t value) {
        KernelScalar(f_, value);
        return *this;
    }
    Writer& Predicate(uint32_t swizzle) {
        ILBuilder::SetPredicate(&f_->builder, 0, swizzle, true);
        return *this;
    }
    void Emit() { KernelEmit(f_); }

    // Common forms.
    void Move(uint32_t dst, uint32_t mask, uint32_t src, uint32_t swizzle = kSwXYZW,
              uint32_t flags = 0) {
        Op(kIlMove, dst, mask, flags).R(src, swizzle).Emit();
    }
    void MoveVec(uint32_t dst, uint32_t mask, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
        Op(kIlMove, dst, mask).Vec(x, y, z, w).Emit();
    }
    void MoveImm(uint32_t dst, uint32_t mask, uint32_t value) {
        Op(kIlMove, dst, mask).Imm(value).Emit();
    }
    // dst = op(a, b) over temporaries.
    void Two(uint32_t opcode, uint32_t dst, uint32_t mask, uint32_t a, uint32_t sa, uint32_t b,
             uint32_t sb, uint32_t flags = 0) {
        Op(opcode, dst, mask, flags).R(a, sa).R(b, sb).Emit();
    }
    // dst = op(a, constant c).
    void WithConst(uint32_t opcode, uint32_t dst, uint32_t mask, uint32_t a, uint32_t sa,
                   uint32_t c, uint32_t sc = kSwXYZW) {
        Op(opcode, dst, mask).R(a, sa).C(c, sc).Emit();
    }
    void WithImm(uint32_t opcode, uint32_t dst, uint32_t mask, uint32_t a, uint32_t sa,
                 uint32_t value, uint32_t flags = 0) {
        Op(opcode, dst, mask, flags).R(a, sa).Imm(value).Emit();
    }
    void One(uint32_t opcode, uint32_t dst, uint32_t mask, uint32_t a, uint32_t sa = kSwXYZW) {
        Op(opcode, dst, mask).R(a, sa).Emit();
    }
    // dst = load(t<resource>, address).
    void Load(uint32_t dst, uint32_t mask, uint32_t address, uint32_t swizzle, uint32_t resource) {
        Op(kIlLoadTexel, dst, mask).R(address, swizzle).Res(resource).Emit();
    }
    // F(rA, rB): the source texel at the fragment's integer coordinates.
    void Fetch(uint32_t a, uint32_t b) {
        Op(kIlFloatToInteger, a).In().Emit();
        Load(b, kMaskXYZW, a, kSwXYZW, 0);
    }
    // F3: three consecutive single-channel elements into r34.xyz.
    void FetchThree() {
        Op(kIlFloatToInteger, 29).In().Emit();
        Op(kIlSignedMultiply, 31).Second(30, kMaskXYZW).R(29).Vec(3, 1, 0, 1).Emit();
        Load(32, kMaskXYZW, 30, kSwXYZW, 0);
        Move(34, kMaskX, 32);
        WithImm(kIlIntegerAdd, 30, kMaskX, 30, kSwXYZW, 1);
        Load(35, kMaskXYZW, 30, kSwXYZW, 0);
        Move(34, kMaskY, 35, kSwXXXX);
        WithImm(kIlIntegerAdd, 30, kMaskX, 30, kSwXYZW, 1);
        Load(37, kMaskXYZW, 30, kSwXYZW, 0);
        Move(34, kMaskZ, 37, kSwXXXX);
    }
    void Call(uint32_t interface) {
        Bare(kCallInterface);
        ILBuilder::SetTargetNumber(&f_->builder, interface);
        KernelScalar(f_, 0);
        KernelScalar(f_, 0);
        KernelEmit(f_);
    }
    void Begin(uint32_t body) {
        Bare(kBodyBegin);
        ILBuilder::SetTargetNumber(&f_->builder, body);
        KernelEmit(f_);
    }
    void End() { Bare(kBodyEnd).Emit(); }

  private:
    InternalKernelFrame* f_;
};

// Interface 0: fetch and unpack into r1.
void UnpackOneUnsigned(Writer& w, bool luminance) {  // 4, 87
    w.MoveVec(63, kMaskXYZW, 0, 0, 0, kOne);
    w.Fetch(64, 65);
    w.One(kUnsignedToFloat, 68, kMaskX, 65);
    if (luminance) {
        w.WithConst(kDivide, 63, kMaskXYZ, 68, kSwXXXX, 2, kSwXXXX);
    } else {
        w.WithConst(kDivide, 63, kMaskX, 68, kSwXYZW, 2, kSwXYZW);
    }
    w.Move(1, kMaskXYZW, 63);
}

void UnpackOneSigned(Writer& w, bool luminance) {  // 8, 86
    w.MoveVec(94, kMaskXYZW, 0, 0, 0, kOne);
    w.Fetch(95, 96);
    w.One(kSignedToFloat, 99, kMaskX, 96);
    w.WithConst(kDivide, 100, kMaskX, 99, kSwXYZW, 2, kSwXYZW);
    w.WithImm(kMaximum, 101, kMaskXYZW, 100, kSwXXXX, kMinusOne);
    w.WithImm(kMinimum, 94, luminance ? kMaskXYZ : kMaskX, 101, kSwXYZW, kOne);
    w.Move(1, kMaskXYZW, 94);
}

void UnpackFourUnsigned(Writer& w) {  // 7 (result in r91)
    w.Fetch(87, 88);
    w.One(kUnsignedToFloat, 90, kMaskXYZW, 88);
    w.WithConst(kDivide, 91, kMaskXYZW, 90, kSwXYZW, 2);
    w.Move(1, kMaskXYZW, 91);
}

void UnpackFourSigned(Writer& w) {  // 11 (result in r124)
    w.MoveVec(124, kMaskXYZW, 0, 0, 0, kOne);
    w.Fetch(125, 126);
    w.One(kSignedToFloat, 129, kMaskXYZW, 126);
    w.WithConst(kDivide, 130, kMaskXYZW, 129, kSwXYZW, 2);
    w.WithImm(kMaximum, 131, kMaskXYZW, 130, kSwXYZW, kMinusOne);
    w.WithImm(kMinimum, 124, kMaskXYZW, 131, kSwXYZW, kOne);
    w.Move(1, kMaskXYZW, 124);
}

// Packed channels of one element: (value and mask) >> shift.
void UnpackPacked(Writer& w, uint32_t fetchA, uint32_t fetchB, uint32_t masked, uint32_t shifted,
                  uint32_t mask) {
    w.Fetch(fetchA, fetchB);
    w.WithConst(kIlAnd, masked, mask, fetchB, kSwXXXX, 0);
    w.WithConst(kIlShiftRightLogical, shifted, mask, masked, kSwXYZW, 1);
}

void WriteUnpackBody(Writer& w, uint32_t body) {
    switch (body) {
        case 0:
            w.Fetch(0, 1);
            break;
        case 100:
            w.Fetch(0, 1);
            w.MoveImm(1, kMaskW, 1);
            break;
        case 62:
            w.Fetch(0, 1);
            w.MoveVec(1, kMaskYZW, 0, 0, 0, kOne);
            break;
        case 63:
            w.Fetch(0, 1);
            w.MoveImm(1, kMaskYZ, 0);
            break;
        case 66:
            w.Fetch(0, 1);
            w.Move(1, kMaskYZ, 1, kSwXXXX);
            w.MoveImm(1, kMaskW, kOne);
            break;
        case 67:
            w.Fetch(0, 1);
            w.Move(1, kMaskW, 1, kSwYYYY);
            w.Move(1, kMaskYZ, 1, kSwXXXX);
            break;
        case 59:
            w.Fetch(246, 247);
            w.Move(1, kMaskXYZW, 247, kSwXXXX);
            break;
        case 69:
            w.Fetch(246, 247);
            w.One(kIlFloatToInteger, 247, kMaskX, 247);
            w.Move(1, kMaskXYZW, 247, kSwXXXX);
            break;
        case 58:
            w.Fetch(246, 247);
            w.WithConst(kIlShiftLeft, 1, kMaskXYZW, 247, kSwYZWX, 1);
            w.Two(kOr, 1, kMaskX, 1, kSwXYZW, 1, kSwYYYY);
            w.Two(kOr, 1, kMaskX, 1, kSwXYZW, 1, kSwZZZZ);
            w.One(kSignedToFloat, 1, kMaskXYZW, 1, kSwXXXX);
            w.WithConst(kDivide, 1, kMaskXYZW, 1, kSwXYZW, 2, kSwXXXX);
            break;
        case 1:
            w.FetchThree();
            w.MoveImm(34, kMaskW, kOne);
            w.Move(1, kMaskXYZW, 34);
            break;
        case 2:
            UnpackPacked(w, 41, 42, 45, 46, kMaskXYZ);
            w.One(kUnsignedToFloat, 48, kMaskXYZ, 46);
            w.WithConst(kDivide, 49, kMaskXYZ, 48, kSwXYZW, 2);
            w.MoveImm(49, kMaskW, kOne);
            w.Move(1, kMaskXYZW, 49);
            break;
        case 3:
            UnpackPacked(w, 52, 53, 56, 57, kMaskXYZW);
            w.One(kUnsignedToFloat, 59, kMaskXYZW, 57);
            w.WithConst(kDivide, 60, kMaskXYZW, 59, kSwXYZW, 2);
            w.Move(1, kMaskXYZW, 60);
            break;
        case 12:
            UnpackPacked(w, 242, 243, 244, 245, kMaskXYZ);
            w.MoveImm(245, kMaskW, 1);
            w.Move(1, kMaskXYZW, 245);
            break;
        case 13:
            UnpackPacked(w, 242, 243, 248, 249, kMaskXYZW);
            w.Move(1, kMaskXYZW, 249);
            break;
        case 4:
            UnpackOneUnsigned(w, false);
            break;
        case 87:
            UnpackOneUnsigned(w, true);
            break;
        case 5:
            w.MoveVec(71, kMaskXYZW, 0, 0, 0, kOne);
            w.Fetch(72, 73);
            w.One(kUnsignedToFloat, 76, kMaskXY, 73);
            w.WithConst(kDivide, 71, kMaskXY, 76, kSwXYZW, 2);
            w.Move(1, kMaskXYZW, 71);
            break;
        case 6:
            w.FetchThree();
            w.One(kUnsignedToFloat, 84, kMaskXYZ, 34);
            w.WithConst(kDivide, 79, kMaskXYZ, 84, kSwXYZW, 2);
            w.MoveImm(79, kMaskW, kOne);
            w.Move(1, kMaskXYZW, 79);
            break;
        case 7:
            UnpackFourUnsigned(w);
            break;
        case 88:
            UnpackFourUnsigned(w);
            w.Move(1, kMaskW, 91, kSwYYYY);
            w.Move(1, kMaskXYZ, 91, kSwXXXX);
            break;
        case 8:
            UnpackOneSigned(w, false);
            break;
        case 86:
            UnpackOneSigned(w, true);
            break;
        case 9:
            w.MoveVec(104, kMaskXYZW, 0, 0, 0, kOne);
            w.Fetch(105, 106);
            w.One(kSignedToFloat, 109, kMaskXY, 106);
            w.WithConst(kDivide, 110, kMaskXY, 109, kSwXYZW, 2);
            w.WithImm(kMaximum, 111, kMaskXY, 110, kSwXYZW, kMinusOne);
            w.WithImm(kMinimum, 104, kMaskXY, 111, kSwXYZW, kOne);
            w.Move(1, kMaskXYZW, 104);
            break;
        case 10:
            w.FetchThree();
            w.One(kSignedToFloat, 119, kMaskXYZ, 34);
            w.WithConst(kDivide, 120, kMaskXYZ, 119, kSwXYZW, 2);
            w.WithImm(kMaximum, 121, kMaskXYZ, 120, kSwXYZW, kMinusOne);
            w.WithImm(kMinimum, 114, kMaskXYZ, 121, kSwXYZW, kOne);
            w.MoveImm(114, kMaskW, kOne);
            w.Move(1, kMaskXYZW, 114);
            break;
        case 11:
            UnpackFourSigned(w);
            break;
        case 89:
            UnpackFourSigned(w);
            w.Move(1, kMaskW, 124, kSwYYYY);
            w.Move(1, kMaskXYZ, 124, kSwXXXX);
            break;
        default:
            break;
    }
}

// Interfaces 1 and 4: channel arrangements from `src` into `dst`.
void WriteArrangement(Writer& w, uint32_t src, uint32_t dst, uint32_t kind) {
    // kind: 0 copy, 1-4 one channel into x/y/z/w of (0, 0, 0, 1.0), 5 BGR
    // with alpha 1.0, else a swizzle code.
    constexpr uint32_t kOneChannelMask[] = {kMaskX, kMaskY, kMaskZ, kMaskW};
    if (kind == 0) {
        w.Move(dst, kMaskXYZW, src);
    } else if (kind <= 4) {
        w.MoveVec(dst, kMaskXYZW, 0, 0, 0, kOne);
        w.Move(dst, kOneChannelMask[kind - 1], src, kSwXXXX);
    } else if (kind == 5) {
        w.Move(dst, kMaskXYZW, src, kSwZYXW);
        w.MoveImm(dst, kMaskW, kOne);
    } else {
        w.Move(dst, kMaskXYZW, src, kind);
    }
}

uint32_t ArrangementKind(uint32_t body) {
    switch (body) {
        case 14:
        case 29:
            return 0;
        case 15:
        case 30:
            return 1;
        case 16:
        case 31:
            return 2;
        case 17:
        case 32:
            return 3;
        case 18:
        case 33:
            return 4;
        case 19:
        case 34:
            return 5;
        case 20:
        case 35:
            return kSwZYXW;
        case 21:
        case 36:
            return kSwWZYX;
        case 22:
        case 37:
            return kSwWXYZ;
        case 23:
        case 38:
            return kSwYXWZ;
        default:  // 101
            return kSwXWYZ;
    }
}

// Interface 2 helpers: r(260 + k) = int(r259.k x c10.k + 0.5), then each
// channel of r10 from the map texel of its own index.
void ColourMapLoads(Writer& w) {
    constexpr uint32_t kComponent[] = {kSwXXXX, kSwYYYY, kSwZZZZ, kSwWWWW};
    for (uint32_t k = 0; k < 4; ++k) {
        w.Op(kMultiply, 260 + k, kMaskX).R(259, kComponent[k]).C(10, kComponent[k]).Emit();
    }
    for (uint32_t k = 0; k < 4; ++k) w.WithImm(kAdd, 260 + k, kMaskX, 260 + k, kSwXYZW, kHalf);
    for (uint32_t k = 0; k < 4; ++k) w.One(kIlFloatToInteger, 260 + k, kMaskX, 260 + k);
    constexpr uint32_t kMask[] = {kMaskX, kMaskY, kMaskZ, kMaskW};
    for (uint32_t k = 0; k < 4; ++k) w.Load(10, kMask[k], 260 + k, kSwXYZW, 1);
}

// r10.k = load(t1, r259.kkkk).k for every channel.
void IndexToColourLoads(Writer& w) {
    constexpr uint32_t kComponent[] = {kSwXXXX, kSwYYYY, kSwZZZZ, kSwWWWW};
    constexpr uint32_t kMask[] = {kMaskX, kMaskY, kMaskZ, kMaskW};
    for (uint32_t k = 0; k < 4; ++k) w.Load(10, kMask[k], 259, kComponent[k], 1);
}

// r259 = int(sign(r8.s) x 0.5 + r8.s): a float index to the nearest integer.
void RoundIndex(Writer& w, uint32_t swizzle) {
    w.One(kSign, 259, kMaskXYZW, 8, swizzle);
    w.WithImm(kMultiply, 259, kMaskXYZW, 259, kSwXYZW, kHalf);
    w.Two(kAdd, 259, kMaskXYZW, 259, kSwXYZW, 8, swizzle);
    w.One(kIlFloatToInteger, 259, kMaskXYZW, 259);
}

// r259 = (src shifted by c8.x) + c9.x.
void ShiftOffset(Writer& w, uint32_t src, uint32_t swizzle, bool right, uint32_t dst) {
    w.WithConst(right ? kIlShiftRightLogical : kIlShiftLeft, 259, kMaskXYZW, src, swizzle, 8,
                kSwXXXX);
    w.WithConst(kIlIntegerAdd, dst, kMaskXYZW, 259, kSwXYZW, 9, kSwXXXX);
}

void WriteTransferBody(Writer& w, uint32_t body) {
    switch (body) {
        case 24:
            w.Move(10, kMaskXYZW, 8);
            break;
        case 25:
            w.Op(kMultiply, 173).C(3).R(8).Emit();
            w.WithConst(kAdd, 10, kMaskXYZW, 173, kSwXYZW, 4);
            break;
        case 70:
            w.Move(259, kMaskXYZW, 8, kSwXYZW, kILBuildSaturate);
            ColourMapLoads(w);
            break;
        case 79:
            w.Op(kMultiply, 173).C(3).R(8).Emit();
            w.Op(kAdd, 259, kMaskXYZW, kILBuildSaturate).R(173).C(4).Emit();
            ColourMapLoads(w);
            break;
        case 75:
        case 77:
            ShiftOffset(w, 8, kSwXYZW, body == 77, 10);
            break;
        case 76:
        case 78:
            RoundIndex(w, kSwXXXX);
            ShiftOffset(w, 259, kSwXYZW, body == 78, 10);
            break;
        case 71:
            w.WithConst(kIlAnd, 259, kMaskXYZW, 8, kSwXYZW, 10, kSwXXXX);
            w.Load(10, kMaskX, 259, kSwXYZW, 1);
            break;
        case 72:
            RoundIndex(w, kSwXYZW);
            w.WithConst(kIlAnd, 259, kMaskXYZW, 259, kSwXYZW, 10, kSwXXXX);
            w.Load(10, kMaskX, 259, kSwXYZW, 1);
            break;
        case 74:
            w.WithConst(kIlAnd, 259, kMaskXYZW, 8, kSwXXXX, 10);
            IndexToColourLoads(w);
            break;
        case 73:
            RoundIndex(w, kSwXXXX);
            w.WithConst(kIlAnd, 259, kMaskXYZW, 259, kSwXYZW, 10);
            IndexToColourLoads(w);
            break;
        case 80:
        case 81:
            ShiftOffset(w, 8, kSwXYZW, body == 81, 259);
            w.WithConst(kIlAnd, 259, kMaskXYZW, 259, kSwXXXX, 10);
            IndexToColourLoads(w);
            break;
        case 82:
        case 83:
            w.One(kIlFloatToInteger, 259, kMaskXYZW, 8, kSwXXXX);
            ShiftOffset(w, 259, kSwXYZW, body == 83, 259);
            w.WithConst(kIlAnd, 259, kMaskXYZW, 259, kSwXYZW, 10);
            IndexToColourLoads(w);
            break;
        case 84:
        case 85:
            ShiftOffset(w, 8, kSwXYZW, body == 85, 259);
            w.WithConst(kIlAnd, 259, kMaskXYZW, 259, kSwXYZW, 10, kSwXXXX);
            w.Load(10, kMaskX, 259, kSwXYZW, 1);
            break;
        default:
            break;
    }
}

void WriteClampBody(Writer& w, uint32_t body) {
    switch (body) {
        case 26:
            w.Move(14, kMaskXYZW, 12);
            break;
        case 27:
            w.Move(14, kMaskXYZW, 12, kSwXYZW, kILBuildSaturate);
            break;
        case 28:
            w.WithImm(kMaximum, 181, kMaskXYZW, 12, kSwXYZW, kMinusOne);
            w.WithImm(kMinimum, 14, kMaskXYZW, 181, kSwXYZW, kOne);
            break;
        case 96:
            w.WithConst(kUnsignedMaximum, 181, kMaskXYZW, 12, kSwXYZW, 12);
            w.WithConst(kUnsignedMinimum, 14, kMaskXYZW, 181, kSwXYZW, 13);
            break;
        case 97:
            w.WithConst(kIlSignedMaximum, 181, kMaskXYZW, 12, kSwXYZW, 12);
            w.WithConst(kUnsignedMinimum, 14, kMaskXYZW, 181, kSwXYZW, 13);
            break;
        case 98:
            w.Op(kSaturatingConversion, 181, kMaskXYZW, kILBuildSaturate).R(12).Emit();
            w.WithConst(kIlSignedMaximum, 181, kMaskXYZW, 181, kSwXYZW, 12);
            w.WithConst(kSignedMinimum, 14, kMaskXYZW, 181, kSwXYZW, 13);
            break;
        case 99:
            w.WithConst(kIlSignedMaximum, 181, kMaskXYZW, 12, kSwXYZW, 12);
            w.WithConst(kSignedMinimum, 14, kMaskXYZW, 181, kSwXYZW, 13);
            break;
        case 68:
            w.WithConst(kIlAnd, 14, kMaskXYZW, 12, kSwXYZW, 11, kSwXXXX);
            break;
        default:
            break;
    }
}

// Select3(rS): r22.x = channel (in1.z mod 3) of rS, with (0, 0, 0, 1.0)
// around it.
void SelectThree(Writer& w, uint32_t src) {
    w.Op(kFloatToUnsigned, 222, kMaskX).In(kSwZZZZ).Emit();
    w.Op(kIlUnsignedDivide, 224, kMaskX).Second(223, kMaskX).R(222).Imm(3).Emit();
    w.OpTo(kCompareEqual, kILRegPredicate, 0, kMaskXYZW, kCompareKindEqual)
        .R(223, kSwXXXX)
        .Vec(0, 1, 2, 3)
        .Emit();
    w.Move(226, kMaskXYZW, src, kSwXXXX);
    constexpr uint32_t kChannel[] = {kSwYYYY, kSwZZZZ, kSwWWWW};
    for (uint32_t swizzle : kChannel) {
        w.Op(kIlMove, 226).R(src, swizzle).Predicate(swizzle).Emit();
    }
    w.MoveVec(22, kMaskXYZW, 0, 0, 0, kOne);
    w.Move(22, kMaskX, 226);
}

// r256 = r20 x c5; r257 = uint or int of it.
void ScaleToInteger(Writer& w, uint32_t src, uint32_t swizzle, bool isSigned) {
    w.Op(kMultiply, 256).R(src, swizzle).C(5).Emit();
    w.One(isSigned ? uint32_t{kIlFloatToInteger} : uint32_t{kFloatToUnsigned}, 257, kMaskXYZW, 256);
}

// r239.x = sat(sat(r20.x + r20.y) + r20.z).
void LuminanceSum(Writer& w, uint32_t first) {
    w.Two(kAdd, first, kMaskX, 20, kSwXXXX, 20, kSwYYYY, kILBuildSaturate);
}

void WritePackBody(Writer& w, uint32_t body) {
    switch (body) {
        case 39:
            w.Move(22, kMaskXYZW, 20);
            break;
        case 103:
            w.Move(22, kMaskXYZW, 20);
            w.MoveImm(22, kMaskW, 1);
            break;
        case 53:
        case 64:
            w.MoveVec(22, kMaskXYZW, 0, 0, 0, kOne);
            w.Move(22, kMaskX, 20);
            break;
        case 65:
            w.MoveVec(22, kMaskXYZW, 0, 0, 0, kOne);
            w.Move(22, kMaskX, 20);
            w.Move(22, kMaskY, 20, kSwWWWW);
            break;
        case 54:
        case 55:
            LuminanceSum(w, 239);
            w.MoveVec(22, kMaskXYZW, 0, 0, 0, body == 54 ? kOne : 1);
            w.Two(kAdd, 22, kMaskX, 239, kSwXXXX, 20, kSwZZZZ, kILBuildSaturate);
            if (body == 55) w.Move(22, kMaskY, 20, kSwWWWW);
            break;
        case 57:
            w.Move(22, kMaskXYZW, 20, kSwXXXX);
            break;
        case 60:
            w.One(kUnsignedToFloat, 22, kMaskXYZW, 20);
            break;
        case 40:
            SelectThree(w, 20);
            break;
        case 41:
        case 42:
            w.Move(230, kMaskXYZW, 20, kSwXYZW, kILBuildSaturate);
            w.WithConst(kMultiply, 231, kMaskXYZW, 230, kSwXYZW, 5);
            w.WithImm(kAdd, 231, kMaskXYZW, 231, kSwXYZW, kHalf);
            w.One(kFloatToUnsigned, 232, kMaskXYZW, 231);
            w.WithConst(kIlShiftLeft, 233, kMaskXYZW, 232, kSwXYZW, 6);
            w.Two(kOr, 234, kMaskX, 233, kSwXXXX, 233, kSwYYYY);
            w.MoveVec(22, kMaskXYZW, 0, 0, 0, 1);
            if (body == 41) {
                w.Two(kOr, 22, kMaskX, 234, kSwXXXX, 233, kSwZZZZ);
            } else {
                w.Two(kOr, 235, kMaskX, 234, kSwXXXX, 233, kSwZZZZ);
                w.MoveVec(22, kMaskXYZW, 0, 0, 0, 1);
                w.Two(kOr, 22, kMaskX, 235, kSwXXXX, 233, kSwWWWW);
            }
            break;
        case 43:
        case 44:
            w.WithConst(kIlShiftLeft, 251, kMaskXYZW, 20, kSwXYZW, 6);
            w.WithConst(kIlAnd, 252, kMaskXYZW, 251, kSwXYZW, 7);
            w.Two(kOr, 253, kMaskX, 252, kSwXXXX, 252, kSwYYYY);
            w.MoveVec(22, kMaskXYZW, 0, 0, 0, 1);
            if (body == 43) {
                w.Two(kOr, 22, kMaskX, 253, kSwXXXX, 252, kSwZZZZ);
            } else {
                w.Two(kOr, 254, kMaskX, 253, kSwXXXX, 252, kSwZZZZ);
                w.Two(kOr, 22, kMaskX, 254, kSwXXXX, 252, kSwWWWW);
            }
            break;
        case 45:
        case 49:
            ScaleToInteger(w, 20, kSwXYZW, body == 49);
            w.MoveVec(258, kMaskXYZW, 0, 0, 0, 1);
            w.Move(258, kMaskX, 257);
            w.Move(22, kMaskXYZW, 258);
            break;
        case 46:
        case 50:
            ScaleToInteger(w, 20, kSwXYZW, body == 50);
            w.MoveVec(22, kMaskXYZW, 0, 0, 0, 1);
            w.Move(22, kMaskXY, 257);
            break;
        case 47:
        case 51:
            ScaleToInteger(w, 20, kSwXYZW, body == 51);
            SelectThree(w, 257);
            break;
        case 48:
        case 52:
            w.Op(kMultiply, 256).R(20).C(5).Emit();
            w.One(body == 52 ? uint32_t{kIlFloatToInteger} : uint32_t{kFloatToUnsigned}, 22,
                  kMaskXYZW, 256);
            break;
        case 90:
        case 91:
            LuminanceSum(w, 239);
            w.Two(kAdd, 239, kMaskX, 239, kSwXXXX, 20, kSwZZZZ, kILBuildSaturate);
            ScaleToInteger(w, 239, kSwXXXX, body == 91);
            w.MoveVec(22, kMaskXYZW, 0, 0, 0, 1);
            w.Move(22, kMaskX, 257);
            break;
        case 92:
        case 93:
            LuminanceSum(w, 239);
            w.Two(kAdd, 239, kMaskX, 239, kSwXXXX, 20, kSwZZZZ, kILBuildSaturate);
            w.Move(239, kMaskY, 20, kSwWWWW);
            ScaleToInteger(w, 239, kSwXYXY, body == 93);
            w.MoveVec(22, kMaskXYZW, 0, 0, 0, 1);
            w.Move(22, kMaskX, 257);
            w.Move(22, kMaskY, 257);
            break;
        case 94:
        case 95:
            w.Move(239, kMaskX, 20);
            w.Move(239, kMaskY, 20, kSwWWWW);
            ScaleToInteger(w, 239, kSwXYXY, body == 95);
            w.MoveVec(22, kMaskXYZW, 0, 0, 0, 1);
            w.Move(22, kMaskXY, 257);
            break;
        case 56:
        case 61:
            w.Op(kMultiply, 240).R(20, kSwXXXX).C(5, kSwXXXX).Emit();
            w.One(kFloatToUnsigned, 241, kMaskXYZW, 240);
            w.WithConst(kIlAnd, 22, kMaskXYZW, 241, kSwXYZW, 7);
            w.WithConst(kIlShiftRightLogical, 22, kMaskXYZW, 22, kSwXYZW, 6);
            if (body == 61) w.Move(22, kMaskXYZW, 22, kSwWXYZ);
            break;
        case 102:
            // Shared exponent 5-9-9-9: largest channel's exponent, rounded
            // mantissas, one step up when the largest rounds to 512.
            w.WithImm(kMaximum, 240, kMaskXYZW, 20, kSwXYZW, 0);
            w.WithImm(kMinimum, 240, kMaskXYZW, 240, kSwXYZW, kSharedExponentMaximum);
            w.Two(kMaximum, 241, kMaskX, 240, kSwXXXX, 240, kSwYYYY);
            w.Two(kMaximum, 241, kMaskX, 241, kSwXXXX, 240, kSwZZZZ);
            w.WithImm(kIlShiftRightLogical, 242, kMaskX, 241, kSwXXXX, 23);
            w.WithImm(kIlAnd, 242, kMaskX, 242, kSwXXXX, 255);
            w.WithImm(kIlIntegerAdd, 242, kMaskX, 242, kSwXXXX, 0u - 127u);
            w.WithImm(kIlSignedMaximum, 243, kMaskX, 242, kSwXXXX, 0u - 16u);
            w.WithImm(kIlIntegerAdd, 243, kMaskX, 243, kSwXXXX, 16);
            w.WithImm(kIlIntegerAdd, 244, kMaskX, 243, kSwXXXX, 0u - 24u);
            w.One(kSignedToFloat, 244, kMaskX, 244);
            w.Op(kPower, 244, kMaskX).Imm(kTwo).R(244, kSwXXXX).Emit();
            w.Two(kDivide, 246, kMaskX, 241, kSwXXXX, 244, kSwXXXX);
            w.WithImm(kAdd, 246, kMaskX, 246, kSwXXXX, kHalf);
            w.One(kIlFloatToInteger, 246, kMaskX, 246);
            w.Op(kCompareEqual, 247, kMaskX, 0, kCompareKindEqual).R(246, kSwXXXX).Imm(512).Emit();
            w.Bare(kIlIf).R(247, kSwXXXX);
            break;
        default:
            break;
    }
}

// The rest of body 102 after its if: the if's test kind, its body and the
// packed word.
void FinishSharedExponent(Writer& w, InternalKernelFrame* f) {
    ILBuilder::SetTokenField12(&f->builder, 2);
    w.Emit();
    w.WithImm(kMultiply, 244, kMaskX, 244, kSwXXXX, kTwo);
    w.WithImm(kIlIntegerAdd, 243, kMaskX, 243, kSwXXXX, 1);
    w.Bare(kIlEndIf).Emit();
    w.Two(kDivide, 248, kMaskXYZW, 240, kSwXYZW, 244, kSwXXXX);
    w.WithImm(kAdd, 248, kMaskXYZW, 248, kSwXYZW, kHalf);
    w.One(kFloor, 248, kMaskXYZW, 248);
    w.One(kIlFloatToInteger, 248, kMaskXYZ, 248);
    w.WithImm(kIlShiftLeft, 249, kMaskX, 243, kSwXXXX, 27);
    w.WithImm(kIlShiftLeft, 250, kMaskX, 248, kSwZZZZ, 18);
    w.Two(kOr, 249, kMaskX, 249, kSwXXXX, 250, kSwXXXX);
    w.WithImm(kIlShiftLeft, 250, kMaskX, 248, kSwYYYY, 9);
    w.Two(kOr, 249, kMaskX, 249, kSwXXXX, 250, kSwXXXX);
    w.Two(kOr, 22, kMaskX, 249, kSwXXXX, 248, kSwXXXX);
}

// The interface a body belongs to.
uint32_t InterfaceOf(uint32_t body) {
    for (uint32_t i = 0; i < kUberShaderInterfaceCount; ++i) {
        for (uint32_t k = 0; k < kInterfaces[i].count; ++k) {
            if (kInterfaces[i].tables[k] == body) return i;
        }
    }
    return kUberShaderInterfaceCount;
}

void WriteBody(Writer& w, InternalKernelFrame* f, uint32_t body) {
    w.Begin(body);
    switch (InterfaceOf(body)) {
        case 0:
            WriteUnpackBody(w, body);
            break;
        case 1:
            WriteArrangement(w, 4, 6, ArrangementKind(body));
            break;
        case 2:
            WriteTransferBody(w, body);
            break;
        case 3:
            WriteClampBody(w, body);
            break;
        case 4:
            WriteArrangement(w, 16, 18, ArrangementKind(body));
            break;
        default:
            WritePackBody(w, body);
            if (body == 102) FinishSharedExponent(w, f);
            break;
    }
    w.End();
}

}  // namespace

UberShaderInterfaceTables UberShaderInterface(uint32_t interface) {
    if (interface >= kUberShaderInterfaceCount) return {nullptr, 0};
    return kInterfaces[interface];
}

const uint32_t* UberShaderBodyOrder() {
    return kBodyOrder;
}

ShaderContainerHandle* BuildUberShaderKernel() {
    InternalKernelFrame f{};
    if (!BeginInternalKernel(&f, 3)) return nullptr;
    ShaderContainer* c = f.handle->container;
    DeclareKernelTexCoord(&f, 0xF);
    DeclareTextureResource(c, 0, kResource2D, kReturnFloat);
    DeclareTextureResource(c, 1, 1, kReturnFloat);
    DeclareKernelOutput(&f, false, 0xF);
    DeclareKernelTemporaries(&f, kUberShaderTemporaryCount);
    for (uint32_t i = 0; i < kUberShaderConstantCount; ++i) DeclareRegisterType7(c, i);
    static constexpr uint32_t kBodies[kUberShaderBodyCount] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  17,  18,  19,  20,
        21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,  38,  39,  40,  41,
        42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58,  59,  60,  61,  62,
        63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,  80,  81,  82,  83,
        84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103,
    };
    for (uint32_t body : kBodies) DeclareSubroutineBody(c, body);
    for (uint32_t body : kBodies) DeclareSubroutineTable(c, body, 1, &kBodies[body]);
    for (uint32_t i = 0; i < kUberShaderInterfaceCount; ++i) {
        DeclareSubroutineInterface(c, i, 1, 1, kInterfaces[i].count, kInterfaces[i].tables);
    }

    Writer w(&f);
    // Main program: each step's result moves into the next step's input.
    constexpr uint32_t kResult[] = {1, 6, 10, 14, 18};
    constexpr uint32_t kNextInput[] = {4, 8, 12, 16, 20};
    for (uint32_t i = 0; i < kUberShaderInterfaceCount; ++i) {
        w.Call(i);
        if (i + 1 < kUberShaderInterfaceCount) {
            w.Move(kNextInput[i], kMaskXYZW, kResult[i]);
        } else {
            w.OpTo(kIlMove, kILRegOutput, 0, kMaskXYZW).R(22).Emit();
        }
    }
    for (uint32_t body : kBodyOrder) WriteBody(w, &f, body);
    return EndInternalKernel(&f);
}
