// The parsers of ARB vertex and fragment program text: declarations go into
// the context's symbol table, instructions into its instruction list, and
// every error into the context's compile state.
#pragma once

#include <cstdint>

struct GLContext;

// The opcodes of fragment instructions; the saturating form of each is the
// plain opcode plus 1 (KIL has none).
enum ArbFragmentOpcode : int32_t {
    kArbFpAbs = 0,
    kArbFpFlr = 2,
    kArbFpFrc = 4,
    kArbFpLit = 6,
    kArbFpMov = 8,
    kArbFpCos = 10,
    kArbFpEx2 = 12,
    kArbFpLg2 = 14,
    kArbFpRcp = 16,
    kArbFpRsq = 18,
    kArbFpScs = 20,
    kArbFpSin = 22,
    kArbFpAdd = 24,
    kArbFpDp3 = 26,
    kArbFpDp4 = 28,
    kArbFpDph = 30,
    kArbFpDst = 32,
    kArbFpMax = 34,
    kArbFpMin = 36,
    kArbFpMul = 38,
    kArbFpSge = 40,
    kArbFpSlt = 42,
    kArbFpSub = 44,
    kArbFpXpd = 46,
    kArbFpPow = 48,
    kArbFpCmp = 50,
    kArbFpLrp = 52,
    kArbFpMad = 54,
    kArbFpSwz = 56,
    kArbFpTex = 58,
    kArbFpTxp = 60,
    kArbFpTxb = 62,
    kArbFpKil = 64,
};

// The opcodes of vertex instructions.
enum ArbVertexOpcode : int32_t {
    kArbVpEx2 = 0,
    kArbVpExp = 1,
    kArbVpLg2 = 2,
    kArbVpLog = 3,
    kArbVpRcp = 4,
    kArbVpRsq = 5,
    kArbVpAbs = 6,
    kArbVpFlr = 7,
    kArbVpFrc = 8,
    kArbVpLit = 9,
    kArbVpMov = 10,
    kArbVpPow = 11,
    kArbVpAdd = 12,
    kArbVpDp3 = 13,
    kArbVpDp4 = 14,
    kArbVpDph = 15,
    kArbVpDst = 16,
    kArbVpMax = 17,
    kArbVpMin = 18,
    kArbVpMul = 19,
    kArbVpSge = 20,
    kArbVpSlt = 21,
    kArbVpSub = 22,
    kArbVpXpd = 23,
    kArbVpMad = 24,
    kArbVpArl = 25,
    kArbVpSwz = 26,
};

// Fragment program option bits.
inline constexpr uint32_t kArbFogLinearOption = 0x1;
inline constexpr uint32_t kArbFogExpOption = 0x2;
inline constexpr uint32_t kArbFogExp2Option = 0x4;
inline constexpr uint32_t kArbPrecisionNicestOption = 0x8;
inline constexpr uint32_t kArbPrecisionFastestOption = 0x10;
inline constexpr uint32_t kArbFragmentShadowOption = 0x20;
inline constexpr uint32_t kArbDrawBuffersOption = 0x40;
// GL_ARB_fragment_coord_conventions: fragment.position with its origin at the
// upper left, and at integer pixel centres.
inline constexpr uint32_t kArbOriginUpperLeftOption = 0x80;
inline constexpr uint32_t kArbPixelCenterIntegerOption = 0x100;

// Fragment texture targets as the parser gives them.
inline constexpr int32_t kArbTargetShadow1D = 5;
inline constexpr int32_t kArbTargetShadow2D = 6;
inline constexpr int32_t kArbTargetShadowRect = 7;

// Parse the text the context's lexer holds (after the header). They return
// 0 when the text was accepted, 1 on a syntax error, 2 when the parse ran
// out of memory; the compile fails whenever an error was reported.
int ParseArbFragmentProgram(GLContext* context);
int ParseArbVertexProgram(GLContext* context);
