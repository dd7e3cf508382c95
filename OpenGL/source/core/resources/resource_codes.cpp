#include "OpenGL/source/core/resources/resource_codes.h"

namespace {

constexpr int32_t kUsageCodes[] = {
#define USAGE_CODE(kind, code) code,
#include "OpenGL/source/core/resources/usage_codes.def"
#undef USAGE_CODE
};
constexpr int32_t kUsageKindCount = static_cast<int32_t>(sizeof(kUsageCodes) / sizeof(int32_t));

// Per sampling kind, the mode of each interpolation qualifier: A for the
// general and colour-like usages, B for the usages that default to
// perspective-correct interpolation.
constexpr int32_t kModesA[3][5] = {{1, 3, 2, 5, 0}, {1, 4, 2, 6, 0}, {1, 7, 2, 8, 0}};
constexpr int32_t kModesB[3][5] = {{3, 3, 3, 5, 3}, {4, 4, 4, 6, 4}, {7, 7, 7, 8, 7}};

}  // namespace

int32_t UsageCodeForKind(int32_t usageKind) {
    return usageKind >= 0 && usageKind < kUsageKindCount ? kUsageCodes[usageKind] : 0;
}

int32_t ComputeInterpolationMode(int32_t index, int32_t usage, int32_t kind) {
    if (kind < 0 || kind > 2 || usage > 47) return 1;
    const bool indexInRange = index >= 0 && index <= 4;
    switch (usage) {
        case 0:
            if (index == 0) return kModesA[kind][1];
            return indexInRange ? kModesA[kind][index] : 0;
        case 8:
        case 13:
        case 14:
        case 18:
        case 19:
            return indexInRange ? kModesA[kind][index] : 0;
        case 9:
        case 15:
        case 20:
            return indexInRange ? kModesB[kind][index] : 0;
        case 1:
            return 5;
        case 2:
        case 12:
        case 21:
        case 23:
        case 24:
        case 26:
        case 27:
        case 28:
            return 2;
        default:
            return usage >= 30 ? 2 : 1;
    }
}

namespace {

constexpr int32_t kTextureDimensionCodes[12] = {4, 4, 4, 6, 7, 4, 5, 5, 1, 4, 5, 8};

// Image shapes in type-code order (three codes each: float, signed,
// unsigned): 1D, 2D, 3D, 2D rectangle, cube, buffer, 1D array, 2D array,
// cube array, 2D multisample, 2D multisample array. Cube and cube-array
// images are declared as 2D arrays, buffer images as 1D.
constexpr int32_t kFirstImageType = 5183;
constexpr int32_t kImageDimensionCodes[11] = {2, 4, 6, 4, 5, 2, 3, 5, 5, 4, 5};
constexpr int32_t kImageReturnClasses[3] = {1, 5, 4};

constexpr int32_t kImageFormatCodes[] = {
#define IMAGE_FORMAT(word, code) code,
#include "OpenGL/source/core/resources/image_formats.def"
#undef IMAGE_FORMAT
};
static_assert(sizeof(kImageFormatCodes) / sizeof(int32_t) == kImageFormatCount);

}  // namespace

int32_t TextureDimensionCode(int32_t dimensionClass) {
    return dimensionClass >= 0 && dimensionClass < 12 ? kTextureDimensionCodes[dimensionClass] : 0;
}

int32_t SamplerReturnClass(int32_t samplerType) {
    if (samplerType >= 5155 && samplerType <= 5164) return 5;
    if (samplerType >= 5167 && samplerType <= 5176) return 4;
    if (samplerType >= 5135 && samplerType <= 5181) return 1;
    return 8;
}

bool ImageTypeCodes(int32_t imageType, int32_t* dimension, int32_t* returnClass) {
    const int32_t i = imageType - kFirstImageType;
    if (i < 0 || i >= 33) return false;
    *dimension = kImageDimensionCodes[i / 3];
    *returnClass = kImageReturnClasses[i % 3];
    return true;
}

int32_t ImageFormatCode(int32_t formatWord) {
    return formatWord >= 0 && formatWord < kImageFormatCount ? kImageFormatCodes[formatWord] : 0;
}
