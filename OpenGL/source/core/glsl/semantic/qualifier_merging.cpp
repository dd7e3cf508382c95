// Merging of qualifier sequences and layout lists, left to right, with the
// rules that take a second value silently, with a warning, or refuse it;
// and the image format table the layout formats index.
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/image_formats.h"

namespace {

constexpr ImageFormatInfo kImageFormats[] = {
    {"", 0, 0, 0, 0, 0, 0},
#define IMAGE_FORMAT(row, name, cls, imageClass, components, bytes, format, type) \
    {name, cls, imageClass, components, bytes, format, type},
#include "OpenGL/source/core/glsl/semantic/image_formats.inc"
#undef IMAGE_FORMAT
};
static_assert(sizeof(kImageFormats) / sizeof(kImageFormats[0]) == kImageFormatCount + 1);

const char* InterpolationName(int32_t code) {
    switch (code) {
        case 0:
            return "";
        case 1:
            return "smooth";
        case 2:
            return "flat";
        case 3:
            return "noperspective";
        default:
            return "invalid";
    }
}

const char* MemoryQualifierName(int32_t bits) {
    switch (bits) {
        case 1:
            return "coherent";
        case 2:
            return "volatile";
        case 4:
            return "restrict";
        case 8:
            return "readonly";
        case 16:
            return "writeonly";
        default:
            return "";
    }
}

constexpr int32_t kStorageConst = 1;
constexpr int32_t kStorageConstIn = 2;
constexpr int32_t kStorageIn = 3;
constexpr int32_t kStorageUniform = 6;

}  // namespace

const ImageFormatInfo* GetImageFormatInfo(int32_t row) {
    return row >= 0 && row <= kImageFormatCount ? &kImageFormats[row] : nullptr;
}

int GlslParseContext::UpdateLayoutValue(int32_t* current, int32_t incoming, int32_t unset,
                                        int32_t location, const char* name) {
    if (*current != unset) {
        const std::string text = *current == incoming
                                     ? std::string("redundant ") + name + " layout qualifier"
                                     : std::string("inconsistent ") + name +
                                           " layout qualifier; using the last specified one";
        Warning(location, text.c_str(), name, "%s", "");
    }
    *current = incoming;
    return 0;
}

int GlslParseContext::MergeLayoutValue(int32_t* current, int32_t incoming, int32_t unset,
                                       int32_t location, const char* name, bool lastWins) {
    if (incoming == unset) return 0;
    if (lastWins) return UpdateLayoutValue(current, incoming, unset, location, name);
    const bool given = *current != unset;
    if (given) Error(location, (std::string("inconsistent qualifiers: ") + name).c_str(), "", "%s", "");
    *current = incoming;
    return given ? 1 : 0;
}

int GlslParseContext::MergeLayoutValue(uint8_t* current, uint8_t incoming, uint8_t unset,
                                       int32_t location, const char* name, bool lastWins) {
    int32_t wide = *current;
    const int result = MergeLayoutValue(&wide, incoming, unset, location, name, lastWins);
    *current = static_cast<uint8_t>(wide);
    return result;
}

int GlslParseContext::MergeLayoutQualifiers(GlslType* a, const GlslType* b, bool withFormat) {
    const int32_t loc = b->sourceLoc;
    if (withFormat) MergeLayoutValue(&a->imageFormat, b->imageFormat, 0, loc, "image format", true);
    if (b->blockLayout != 0) UpdateLayoutValue(&a->blockLayout, b->blockLayout, 0, loc, "memory");
    if (b->matrixLayout != 0) {
        UpdateLayoutValue(&a->matrixLayout, b->matrixLayout, 0, loc, "matrix");
    }
    if (b->layoutLocation != -1) {
        UpdateLayoutValue(&a->layoutLocation, b->layoutLocation, -1, loc, "location");
    }
    if (b->layoutIndex != -1) UpdateLayoutValue(&a->layoutIndex, b->layoutIndex, -1, loc, "index");
    MergeLayoutValue(&a->layoutBinding, b->layoutBinding, 255, loc, "binding", true);
    int32_t offset = a->layoutOffset;
    MergeLayoutValue(&offset, b->layoutOffset, 255, loc, "offset", true);
    a->layoutOffset = offset;
    int result = 0;
    result |= MergeLayoutValue(&a->primitiveMode, b->primitiveMode, -1, loc, "primitive mode", false);
    MergeLayoutValue(&a->primitiveType, b->primitiveType, -1, loc, "primitive type", true);
    result |= MergeLayoutValue(&a->vertexSpacing, b->vertexSpacing, -1, loc, "vertex spacing", false);
    result |= MergeLayoutValue(&a->vertexOrder, b->vertexOrder, -1, loc, "ordering", false);
    if (b->pointMode != 0) a->pointMode = 1;
    if (b->depthLayout != 0) UpdateLayoutValue(&a->depthLayout, b->depthLayout, 0, loc, "depth");
    if (b->layoutStream != -1) {
        UpdateLayoutValue(&a->layoutStream, b->layoutStream, -1, loc, "stream");
    }
    return result;
}

int GlslParseContext::MergeQualifiers(GlslType* a, const GlslType* b) {
    const int32_t loc = a->sourceLoc;
    int result = 0;
    auto error = [&](const char* reason) {
        Error(loc, reason, "", "%s", "");
        result = 1;
    };
    if (b->isInvariant != 0) a->isInvariant = 1;
    if (b->isSubroutine != 0) a->isSubroutine = 1;
    if (b->isPrecise != 0) a->isPrecise = 1;
    if (b->interpolation != 0) {
        if (a->interpolation == 0) {
            a->interpolation = b->interpolation;
        } else {
            Error(loc, "inconsistent qualifiers:", "",
                  "there are 2 interpolation qualifiers (%s, %s) in declaration while only one is "
                  "allowed",
                  InterpolationName(a->interpolation), InterpolationName(b->interpolation));
            result = 1;
        }
    }
    if (b->precision != 0) {
        if (a->precision != 0) {
            error("inconsistent qualifiers: precision");
        } else {
            a->precision = b->precision;
        }
    }
    if (b->storage != 0) {
        if (a->storage == 0) {
            a->storage = b->storage;
        } else if ((a->storage == kStorageConst && b->storage == kStorageIn) ||
                   (a->storage == kStorageIn && b->storage == kStorageConst)) {
            a->storage = kStorageConstIn;
        } else {
            error("inconsistent qualifiers: storage");
        }
    }
    if (b->auxiliary != 0) {
        if (a->auxiliary != 0) {
            error("inconsistent qualifiers: auxiliary storage");
        } else {
            a->auxiliary = b->auxiliary;
        }
    }
    if ((a->memoryQualifiers & b->memoryQualifiers) != 0) {
        Warning(b->sourceLoc, "redundant memory qualifier", MemoryQualifierName(b->memoryQualifiers),
                "%s", "");
    }
    a->memoryQualifiers |= b->memoryQualifiers;
    if (b->imageFormat != 0) {
        const char* name = GetImageFormatInfo(b->imageFormat)->name;
        if (a->imageFormat == b->imageFormat) {
            Warning(b->sourceLoc, "redundant layout format qualifier", name, "%s", "");
        } else if (a->imageFormat != 0) {
            Error(b->sourceLoc, "inconsistent layout format qualifier; using the last specified one",
                  name, "%s", "");
            result = 1;
        }
        a->imageFormat = b->imageFormat;
    }
    MergeLayoutQualifiers(a, b, false);
    if (profile == 0 && versionIndex >= 11 && a->storage == kStorageIn && a->isInvariant != 0) {
        Error(loc, "inputs cannot be declared invariant", "ES3.0", "%s", "");
        result = 1;
    }
    if (a->storage == kStorageUniform && a->interpolation != 0) {
        error("inconsistent qualifiers: interpolation cannot be set with uniform");
        return 1;
    }
    return result;
}
