#include "gl/pixel/paths/depth_stencil_jobs.h"

#include "gl/pixel/convert/conversion_tables.h"
#include "gl/pixel/paths/pixel_operation.h"

namespace {

constexpr int16_t kKeep = -1;
constexpr uint16_t kAny = 0xFFFF;

// What a rule tests: a token of the source or destination side (one of
// two values; kAny for the second when there is one), or nothing.
enum class Side : uint8_t { kSource, kDestination, kAlways };

// One rule: its condition and the fields it sets (kKeep: unchanged). The
// stencil runs' "always" rule also chooses the clamp by the destination's
// component type.
struct Rule {
    DepthStencilDirection direction;
    uint8_t formatClass;
    Side side;
    uint16_t token[2];
    bool uberShader;
    int16_t unpack, sourceArrangement, destinationArrangement, pack;
    int16_t sourceRow, destinationRow, sourceOverride, destinationOverride;
    int16_t writeDisable;  // x, y, z, w in bits 3, 2, 1, 0; kKeep unchanged
    int16_t sourceToken, destinationToken;
    bool clampByType;
};

using D = DepthStencilDirection;
constexpr Side kS = Side::kSource, kD = Side::kDestination, kA = Side::kAlways;
constexpr int16_t K = kKeep;

// Write disables x, y, z, w as bits 3-0.
constexpr int16_t Wd(int x, int y, int z, int w) {
    return static_cast<int16_t>(x << 3 | y << 2 | z << 1 | w);
}

// clang-format off
constexpr Rule kRules[] = {
    // dir         cls side tokens      uber  unp  sArr dArr pack sRow dRow sOvr dOvr wd              sTok dTok clamp
    {D::kToTexture, 26, kS, {299, kAny}, true,  58,  K,   K,   K,   35,  K,   203, K,   K,              K,   K,   false},
    {D::kToTexture, 26, kS, {300, kAny}, true,  K,   K,   K,   K,   K,   K,   133, K,   K,              K,   K,   false},
    {D::kToTexture, 26, kS, {298, kAny}, true,  K,   K,   K,   K,   35,  K,   217, K,   K,              K,   K,   false},
    // 32-bit integer words scale to depth as on the draw path (the source's
    // own unpack would saturate them).
    {D::kToTexture, 26, kS, {294, kAny}, true,  K,   K,   K,   K,   34,  K,   K,   K,   K,              K,   K,   false},
    {D::kToTexture, 26, kS, {295, kAny}, true,  K,   K,   K,   K,   33,  K,   K,   K,   K,              K,   K,   false},
    {D::kToTexture, 26, kD, {424, 425},  true,  K,   K,   K,   56,  K,   35,  K,   203, Wd(0, 0, 0, 1), K,   K,   false},
    {D::kToTexture, 26, kD, {427, kAny}, true,  K,   K,   K,   K,   K,   K,   K,   135, Wd(0, 1, 1, 1), K,   K,   false},
    {D::kToTexture, 25, kS, {299, kAny}, true,  59,  K,   K,   K,   K,   K,   203, K,   K,              K,   K,   false},
    {D::kToTexture, 25, kS, {300, kAny}, true,  K,   23,  K,   K,   K,   K,   135, K,   K,              K,   K,   false},
    {D::kToTexture, 25, kD, {424, 425},  true,  K,   K,   K,   57,  K,   K,   K,   203, Wd(1, 1, 1, 0), K,   K,   false},
    {D::kToTexture, 25, kD, {427, kAny}, false, K,   K,   29,  57,  K,   K,   K,   135, Wd(1, 0, 1, 1), K,   K,   false},

    {D::kFromTexture, 26, kS, {424, 425},  false, K, K,   K,   K,   K,   K,   217, K,   K,              K,   K,   false},
    {D::kFromTexture, 26, kS, {427, kAny}, false, K, K,   K,   K,   K,   K,   136, K,   K,              K,   K,   false},
    {D::kFromTexture, 26, kD, {295, kAny}, true,  K, K,   K,   K,   K,   K,   K,   215, Wd(0, 1, 1, 1), K,   K,   false},
    {D::kFromTexture, 26, kD, {298, kAny}, true,  K, K,   K,   56,  K,   35,  K,   203, Wd(0, 0, 0, 1), K,   K,   false},
    {D::kFromTexture, 26, kD, {299, kAny}, true,  K, K,   29,  61,  K,   35,  K,   203, Wd(1, 0, 0, 0), K,   K,   false},
    {D::kFromTexture, 26, kD, {300, kAny}, true,  K, K,   K,   K,   K,   K,   K,   135, Wd(0, 1, 1, 1), K,   K,   false},
    {D::kFromTexture, 25, kS, {424, 425},  true,  0, 23,  K,   K,   K,   K,   218, K,   K,              K,   K,   false},
    {D::kFromTexture, 25, kS, {427, kAny}, true,  K, 23,  K,   K,   K,   K,   135, K,   K,              K,   K,   false},
    {D::kFromTexture, 25, kD, {299, kAny}, true,  K, K,   29,  57,  K,   K,   K,   203, Wd(0, 1, 1, 1), K,   K,   false},
    {D::kFromTexture, 25, kD, {300, kAny}, false, K, K,   29,  57,  K,   K,   K,   135, Wd(1, 0, 1, 1), K,   K,   false},

    {D::kRead, 26, kS, {424, 425},  true,  K, K,  K,  K,  K, 35, 217, K,   K,              K,   K, false},
    {D::kRead, 26, kD, {295, kAny}, true,  K, K,  K,  K,  K, 33, K,   K,   K,              K,   K, false},
    {D::kRead, 26, kD, {294, kAny}, true,  K, K,  K,  K,  K, 34, K,   K,   K,              K,   K, false},
    {D::kRead, 26, kD, {299, kAny}, true,  K, K,  29, 61, K, 35, K,   203, Wd(1, 0, 0, 0), K,   K, false},
    {D::kRead, 26, kD, {300, kAny}, true,  K, K,  K,  K,  K, K,  K,   135, Wd(0, 1, 1, 1), K,   K, false},
    {D::kRead, 25, kA, {kAny, kAny}, true, K, K,  K,  K,  K, K,  K,   K,   K,              K,   K, true},
    {D::kRead, 25, kS, {424, 425},  false, 0, K,  K,  K,  K, K,  323, K,   K,              428, K, false},
    {D::kRead, 25, kS, {427, kAny}, true,  K, 23, K,  K,  K, K,  135, K,   K,              K,   K, false},
    {D::kRead, 25, kD, {299, kAny}, false, K, K,  29, 57, K, K,  K,   203, Wd(0, 1, 1, 1), K,   K, false},
    {D::kRead, 25, kD, {300, kAny}, false, K, K,  29, 57, K, K,  K,   135, Wd(1, 0, 1, 1), K,   K, false},

    {D::kDraw, 26, kS, {294, kAny}, true,  K,  K,  K, K,  34, K,  K,   K,   K,              K, K,   false},
    {D::kDraw, 26, kS, {295, kAny}, true,  K,  K,  K, K,  33, K,  K,   K,   K,              K, K,   false},
    {D::kDraw, 26, kS, {298, kAny}, false, K,  K,  K, K,  K,  K,  217, K,   K,              K, K,   false},
    {D::kDraw, 26, kS, {299, kAny}, true,  58, 14, K, K,  35, K,  203, K,   K,              K, K,   false},
    {D::kDraw, 26, kD, {424, 425},  true,  K,  K,  K, 56, K,  35, K,   203, Wd(0, 0, 0, 1), K, K,   false},
    {D::kDraw, 25, kA, {kAny, kAny}, true, K,  K,  K, K,  K,  K,  K,   K,   K,              K, K,   true},
    {D::kDraw, 25, kS, {285, 286},  false, K,  K,  K, K,  K,  K,  215, K,   K,              K, K,   false},
    {D::kDraw, 25, kS, {299, kAny}, false, 59, 14, K, K,  K,  K,  203, K,   K,              K, K,   false},
    {D::kDraw, 25, kD, {424, 425},  false, K,  K,  K, 57, K,  K,  K,   323, K,              K, 428, false},
};
// clang-format on

bool Matches(const Rule& rule, uint32_t token) {
    return token == rule.token[0] || (rule.token[1] != kAny && token == rule.token[1]);
}

void Set(int32_t* field, int16_t value) {
    if (value != kKeep) *field = value;
}

// Clamp body 26 passes float values through; body 68 masks integers to
// the destination type's range.
void ClampByComponentType(PixelOperation* job) {
    const FormatTokenDescriptor* d = DescribeFormatToken(job->destinationToken);
    const uint32_t type = d != nullptr ? d->componentType : 5;
    if (type == 6 || type == 7) {
        job->selections[3] = 26;
        return;
    }
    job->selections[3] = 68;
    switch (type) {
        case 0:
            job->integerMask = 0x7F;
            break;
        case 1:
            job->integerMask = 0xFF;
            break;
        case 2:
            job->integerMask = 0x7FFF;
            break;
        case 3:
            job->integerMask = 0xFFFF;
            break;
        case 4:
            job->integerMask = 0x7FFFFFFF;
            break;
        case 8:
            job->integerMask = 1;
            break;
        default:
            job->integerMask = static_cast<int32_t>(0xFFFFFFFFu);
            break;
    }
}

}  // namespace

void AdjustDepthStencilRun(PixelOperation* job, DepthStencilDirection direction,
                           int32_t formatClass) {
    for (const Rule& rule : kRules) {
        if (rule.direction != direction || rule.formatClass != formatClass) continue;
        if (rule.side == Side::kSource && !Matches(rule, job->sourceToken)) continue;
        if (rule.side == Side::kDestination && !Matches(rule, job->destinationToken)) continue;
        if (rule.uberShader) job->kernelClass = 3;
        if (rule.clampByType) ClampByComponentType(job);
        Set(&job->selections[0], rule.unpack);
        Set(&job->selections[1], rule.sourceArrangement);
        Set(&job->selections[4], rule.destinationArrangement);
        Set(&job->selections[5], rule.pack);
        Set(&job->sourceRow, rule.sourceRow);
        Set(&job->destinationRow, rule.destinationRow);
        Set(&job->sourceOverride, rule.sourceOverride);
        Set(&job->destinationOverride, rule.destinationOverride);
        if (rule.writeDisable != kKeep)
            for (int c = 0; c < 4; ++c)
                job->writeDisable[c] = static_cast<uint8_t>(rule.writeDisable >> (3 - c) & 1);
        if (rule.sourceToken != kKeep) job->sourceToken = static_cast<uint32_t>(rule.sourceToken);
        if (rule.destinationToken != kKeep)
            job->destinationToken = static_cast<uint32_t>(rule.destinationToken);
    }
}

bool HasStencilHalf(const PixelOperation& job, DepthStencilDirection direction) {
    switch (direction) {
        case DepthStencilDirection::kToTexture:
            return job.destinationToken == 424 || job.destinationToken == 425 ||
                   job.destinationToken == 427;
        case DepthStencilDirection::kFromTexture:
            return job.destinationToken == 298 || job.destinationToken == 299 ||
                   job.destinationToken == 300;
        default:
            return true;
    }
}
