// EGL configs made from the driver's frame-buffer configs, their attributes
// and eglChooseConfig's matching and sorting.
#include <algorithm>
#include <tuple>

#include "sim/egl/egl_state.h"
#include "sim/loader/test_loader.h"

namespace egl {
namespace {

// Attribute numbers of the driver's getConfigAttrib beyond the test
// loader's list.
enum : unsigned {
    kLevel = 2,
    kConfigCaveat = 18,
    kMaxPbufferWidth = 34,
    kMaxPbufferHeight = 35,
    kMaxPbufferPixels = 36,
    kMaxSwapInterval = 41,
    kMinSwapInterval = 42,
};
constexpr unsigned kRenderTypeRgba = 0x1;
// Caveat bits of the driver's configs.
constexpr unsigned kCaveatSlow = 0x1;
constexpr unsigned kCaveatNonConformant = 0x2;
// Used when the driver answers no pbuffer limit.
constexpr EGLint kDefaultMaxPbufferSize = 16384;

EGLint RenderableTypes() {
    const unsigned mask = Dri2()->getAPIMask(Screen());
    EGLint types = 0;
    if (mask & ((1u << 0) | (1u << 3))) types |= EGL_OPENGL_BIT;
    if (mask & (1u << 1)) types |= EGL_OPENGL_ES_BIT;
    if (mask & (1u << 2)) types |= EGL_OPENGL_ES2_BIT;
    if (mask & (1u << 4)) types |= EGL_OPENGL_ES3_BIT_KHR;
    return types;
}

EGLint Attribute(const ScreenConfig* config, unsigned attribute) {
    unsigned value = 0;
    Core()->getConfigAttrib(config, attribute, &value);
    return static_cast<EGLint>(value);
}

auto VisibleKey(const Config& c) {
    return std::make_tuple(c.red, c.green, c.blue, c.alpha, c.bufferSize, c.depth, c.stencil,
                           c.samples, c.caveat);
}

}  // namespace

void MakeConfigs(Display* display) {
    display->configs.clear();
    const EGLint renderable = RenderableTypes();
    // Pbuffers are double-buffered surfaces of 4 bytes per pixel: the RGBA
    // configs of 24 or 32 bits with a back buffer, each set of the visible
    // attributes once (a config with an accumulation buffer, which EGL does
    // not show, only when none without one has them).
    std::vector<std::pair<int, std::unique_ptr<Config>>> found;
    for (const ScreenConfig* const* it = DriverConfigs(); it && *it; ++it) {
        const ScreenConfig* dri = *it;
        if ((Attribute(dri, kRenderType) & kRenderTypeRgba) == 0 ||
            Attribute(dri, kDoubleBuffer) == 0) {
            continue;
        }
        auto config = std::make_unique<Config>();
        config->dri = dri;
        config->red = Attribute(dri, kRedSize);
        config->green = Attribute(dri, kGreenSize);
        config->blue = Attribute(dri, kBlueSize);
        config->alpha = Attribute(dri, kAlphaSize);
        config->bufferSize = Attribute(dri, kBufferSize);
        if (config->bufferSize != 24 && config->bufferSize != 32) continue;
        config->depth = Attribute(dri, kDepthSize);
        config->stencil = Attribute(dri, kStencilSize);
        config->sampleBuffers = Attribute(dri, kSampleBuffers);
        config->samples = Attribute(dri, kSamples);
        const unsigned caveat = static_cast<unsigned>(Attribute(dri, kConfigCaveat));
        config->caveat = (caveat & kCaveatNonConformant) ? EGL_NON_CONFORMANT_CONFIG
                         : (caveat & kCaveatSlow)        ? EGL_SLOW_CONFIG
                                                         : EGL_NONE;
        config->level = Attribute(dri, kLevel);
        config->renderableType = renderable;
        config->maxPbufferWidth = Attribute(dri, kMaxPbufferWidth);
        config->maxPbufferHeight = Attribute(dri, kMaxPbufferHeight);
        config->maxPbufferPixels = Attribute(dri, kMaxPbufferPixels);
        if (config->maxPbufferWidth <= 0) config->maxPbufferWidth = kDefaultMaxPbufferSize;
        if (config->maxPbufferHeight <= 0) config->maxPbufferHeight = kDefaultMaxPbufferSize;
        if (config->maxPbufferPixels <= 0) {
            config->maxPbufferPixels = config->maxPbufferWidth * config->maxPbufferHeight;
        }
        config->minSwapInterval = Attribute(dri, kMinSwapInterval);
        config->maxSwapInterval =
            std::max(config->minSwapInterval, Attribute(dri, kMaxSwapInterval));
        const int accum = Attribute(dri, kAccumRedSize);
        auto same = std::find_if(found.begin(), found.end(), [&](const auto& entry) {
            return VisibleKey(*entry.second) == VisibleKey(*config);
        });
        if (same == found.end()) {
            found.emplace_back(accum, std::move(config));
        } else if (accum < same->first) {
            *same = {accum, std::move(config)};
        }
    }
    EGLint id = 1;
    for (auto& entry : found) {
        entry.second->id = id++;
        display->configs.push_back(std::move(entry.second));
    }
}

const Config* ConfigOf(Display* display, EGLConfig handle) {
    for (const auto& config : display->configs) {
        if (config.get() == handle) return config.get();
    }
    return nullptr;
}

bool ConfigAttribute(const Config& c, EGLint attribute, EGLint* value) {
    switch (attribute) {
        case EGL_BUFFER_SIZE:
            *value = c.bufferSize;
            return true;
        case EGL_RED_SIZE:
            *value = c.red;
            return true;
        case EGL_GREEN_SIZE:
            *value = c.green;
            return true;
        case EGL_BLUE_SIZE:
            *value = c.blue;
            return true;
        case EGL_ALPHA_SIZE:
            *value = c.alpha;
            return true;
        case EGL_LUMINANCE_SIZE:
            *value = 0;
            return true;
        case EGL_ALPHA_MASK_SIZE:
            *value = 0;
            return true;
        case EGL_BIND_TO_TEXTURE_RGB:
            *value = EGL_FALSE;
            return true;
        case EGL_BIND_TO_TEXTURE_RGBA:
            *value = EGL_FALSE;
            return true;
        case EGL_COLOR_BUFFER_TYPE:
            *value = EGL_RGB_BUFFER;
            return true;
        case EGL_CONFIG_CAVEAT:
            *value = c.caveat;
            return true;
        case EGL_CONFIG_ID:
            *value = c.id;
            return true;
        case EGL_CONFORMANT:
            *value = c.caveat == EGL_NON_CONFORMANT_CONFIG ? 0 : c.renderableType;
            return true;
        case EGL_DEPTH_SIZE:
            *value = c.depth;
            return true;
        case EGL_LEVEL:
            *value = c.level;
            return true;
        case EGL_MAX_PBUFFER_WIDTH:
            *value = c.maxPbufferWidth;
            return true;
        case EGL_MAX_PBUFFER_HEIGHT:
            *value = c.maxPbufferHeight;
            return true;
        case EGL_MAX_PBUFFER_PIXELS:
            *value = c.maxPbufferPixels;
            return true;
        case EGL_MAX_SWAP_INTERVAL:
            *value = c.maxSwapInterval;
            return true;
        case EGL_MIN_SWAP_INTERVAL:
            *value = c.minSwapInterval;
            return true;
        case EGL_NATIVE_RENDERABLE:
            *value = EGL_FALSE;
            return true;
        case EGL_NATIVE_VISUAL_ID:
            *value = 0;
            return true;
        case EGL_NATIVE_VISUAL_TYPE:
            *value = EGL_NONE;
            return true;
        case EGL_RENDERABLE_TYPE:
            *value = c.renderableType;
            return true;
        case EGL_SAMPLE_BUFFERS:
            *value = c.sampleBuffers;
            return true;
        case EGL_SAMPLES:
            *value = c.samples;
            return true;
        case EGL_STENCIL_SIZE:
            *value = c.stencil;
            return true;
        case EGL_SURFACE_TYPE:
            *value = EGL_PBUFFER_BIT;
            return true;
        case EGL_TRANSPARENT_TYPE:
            *value = EGL_NONE;
            return true;
        case EGL_TRANSPARENT_RED_VALUE:
        case EGL_TRANSPARENT_GREEN_VALUE:
        case EGL_TRANSPARENT_BLUE_VALUE:
            *value = 0;
            return true;
        default:
            return false;
    }
}

namespace {

enum class Match { kAtLeast, kExact, kMask, kIgnored };

struct Criterion {
    EGLint attribute;
    EGLint defaultValue;
    Match match;
};

// EGL's table of eglChooseConfig defaults and matching rules.
constexpr Criterion kCriteria[] = {
    {EGL_BUFFER_SIZE, 0, Match::kAtLeast},
    {EGL_RED_SIZE, 0, Match::kAtLeast},
    {EGL_GREEN_SIZE, 0, Match::kAtLeast},
    {EGL_BLUE_SIZE, 0, Match::kAtLeast},
    {EGL_LUMINANCE_SIZE, 0, Match::kAtLeast},
    {EGL_ALPHA_SIZE, 0, Match::kAtLeast},
    {EGL_ALPHA_MASK_SIZE, 0, Match::kAtLeast},
    {EGL_BIND_TO_TEXTURE_RGB, EGL_DONT_CARE, Match::kExact},
    {EGL_BIND_TO_TEXTURE_RGBA, EGL_DONT_CARE, Match::kExact},
    {EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER, Match::kExact},
    {EGL_CONFIG_CAVEAT, EGL_DONT_CARE, Match::kExact},
    {EGL_CONFIG_ID, EGL_DONT_CARE, Match::kExact},
    {EGL_CONFORMANT, 0, Match::kMask},
    {EGL_DEPTH_SIZE, 0, Match::kAtLeast},
    {EGL_LEVEL, 0, Match::kExact},
    {EGL_MATCH_NATIVE_PIXMAP, EGL_NONE, Match::kIgnored},
    {EGL_MAX_PBUFFER_WIDTH, 0, Match::kIgnored},
    {EGL_MAX_PBUFFER_HEIGHT, 0, Match::kIgnored},
    {EGL_MAX_PBUFFER_PIXELS, 0, Match::kIgnored},
    {EGL_MAX_SWAP_INTERVAL, EGL_DONT_CARE, Match::kExact},
    {EGL_MIN_SWAP_INTERVAL, EGL_DONT_CARE, Match::kExact},
    {EGL_NATIVE_RENDERABLE, EGL_DONT_CARE, Match::kExact},
    {EGL_NATIVE_VISUAL_ID, 0, Match::kIgnored},
    {EGL_NATIVE_VISUAL_TYPE, EGL_DONT_CARE, Match::kExact},
    {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, Match::kMask},
    {EGL_SAMPLE_BUFFERS, 0, Match::kAtLeast},
    {EGL_SAMPLES, 0, Match::kAtLeast},
    {EGL_STENCIL_SIZE, 0, Match::kAtLeast},
    {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, Match::kMask},
    {EGL_TRANSPARENT_TYPE, EGL_NONE, Match::kExact},
    {EGL_TRANSPARENT_RED_VALUE, EGL_DONT_CARE, Match::kExact},
    {EGL_TRANSPARENT_GREEN_VALUE, EGL_DONT_CARE, Match::kExact},
    {EGL_TRANSPARENT_BLUE_VALUE, EGL_DONT_CARE, Match::kExact},
};
constexpr size_t kCriterionCount = sizeof(kCriteria) / sizeof(kCriteria[0]);

int CriterionIndex(EGLint attribute) {
    for (size_t i = 0; i < kCriterionCount; ++i) {
        if (kCriteria[i].attribute == attribute) return static_cast<int>(i);
    }
    return -1;
}

int CaveatRank(EGLint caveat) {
    return caveat == EGL_NONE ? 0 : caveat == EGL_SLOW_CONFIG ? 1 : 2;
}

}  // namespace

bool ChooseConfigs(Display* display, const EGLint* attributes, std::vector<const Config*>* out) {
    EGLint wanted[kCriterionCount];
    for (size_t i = 0; i < kCriterionCount; ++i) wanted[i] = kCriteria[i].defaultValue;
    for (const EGLint* a = attributes; a != nullptr && a[0] != EGL_NONE; a += 2) {
        const int index = CriterionIndex(a[0]);
        if (index < 0) {
            SetError(EGL_BAD_ATTRIBUTE);
            return false;
        }
        wanted[index] = a[1];
    }
    const EGLint configId = wanted[CriterionIndex(EGL_CONFIG_ID)];
    out->clear();
    if (configId != EGL_DONT_CARE) {
        // A config id selects that config alone, whatever else is asked.
        for (const auto& config : display->configs) {
            if (config->id == configId) out->push_back(config.get());
        }
        return true;
    }
    for (const auto& config : display->configs) {
        bool matches = true;
        for (size_t i = 0; i < kCriterionCount && matches; ++i) {
            const EGLint want = wanted[i];
            if (kCriteria[i].match == Match::kIgnored || want == EGL_DONT_CARE) continue;
            EGLint have = 0;
            ConfigAttribute(*config, kCriteria[i].attribute, &have);
            switch (kCriteria[i].match) {
                case Match::kAtLeast:
                    matches = have >= want;
                    break;
                case Match::kExact:
                    matches = have == want;
                    break;
                case Match::kMask:
                    matches = (have & want) == want;
                    break;
                case Match::kIgnored:
                    break;
            }
        }
        if (matches) out->push_back(config.get());
    }
    // EGL's sort order: caveat, colour buffer type (one here), the larger
    // sum of the colour sizes asked for, then the smaller buffer size,
    // sample buffers, samples, depth and stencil sizes, then the id.
    auto asked = [&](EGLint attribute) {
        const EGLint value = wanted[CriterionIndex(attribute)];
        return value != 0 && value != EGL_DONT_CARE;
    };
    const bool r = asked(EGL_RED_SIZE), g = asked(EGL_GREEN_SIZE), b = asked(EGL_BLUE_SIZE),
               a = asked(EGL_ALPHA_SIZE);
    auto colorBits = [&](const Config* c) {
        return (r ? c->red : 0) + (g ? c->green : 0) + (b ? c->blue : 0) + (a ? c->alpha : 0);
    };
    std::stable_sort(out->begin(), out->end(), [&](const Config* x, const Config* y) {
        return std::make_tuple(CaveatRank(x->caveat), -colorBits(x), x->bufferSize,
                               x->sampleBuffers, x->samples, x->depth, x->stencil, x->id) <
               std::make_tuple(CaveatRank(y->caveat), -colorBits(y), y->bufferSize,
                               y->sampleBuffers, y->samples, y->depth, y->stencil, y->id);
    });
    return true;
}

}  // namespace egl
