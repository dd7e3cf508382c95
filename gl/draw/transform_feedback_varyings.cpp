#include "gl/draw/transform_feedback_varyings.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "OpenGL/source/core/glsl/program/link_tables.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "gl/core/gl_context.h"
#include "gl/draw/stream_output_operations.h"
#include "gl/draw/transform_feedback_object.h"

// The GL type enum of a varying (the register manager's mapping; its header
// cannot sit beside the context record's).
int32_t MapGlslTypeToGLEnum(int32_t componentType, int32_t vectorSize, int32_t rows);

namespace {

constexpr const char* kSpecialNames[5] = {"gl_NextBuffer", "gl_SkipComponents1",
                                          "gl_SkipComponents2", "gl_SkipComponents3",
                                          "gl_SkipComponents4"};

// The kind of a special name, or -1.
int SpecialKind(const char* name) {
    for (int k = 0; k < 5; ++k) {
        if (std::strcmp(name, kSpecialNames[k]) == 0) return k;
    }
    return -1;
}

const char* NameAt(const char* const* names, int32_t i) {
    return names != nullptr && names[i] != nullptr ? names[i] : "";
}

bool IsDoubleType(int32_t type) {
    return type == kTypeGlDouble || type == kTypeDouble;
}

uint32_t FirstComponent(uint32_t word) {
    return word & 0x3;
}

uint32_t PackedRegister(uint32_t word) {
    return (word >> 2) & 0x3FFFFF;
}

void FreeRecord(ProgramXfb* record, uint32_t i) {
    delete record->records[i];
    record->records[i] = nullptr;
}

// Declarations of one resolved varying.
class DeclarationWriter {
  public:
    DeclarationWriter(GLContext* context, const ProgramStageLayout& layout)
        : context_(context), layout_(layout) {}

    void Hole(uint32_t* d, uint32_t buffer, uint32_t components, uint32_t stream) {
        XfbSetDeclarationEntry(context_, (*d)++, buffer, 0, (1u << components) - 1, stream, 1,
                               layout_.registerOffsetFlag);
    }

    void Varying(uint32_t* d, uint32_t buffer, uint32_t stream, const VaryingEntry& v,
                 int32_t outer, int32_t element) {
        const XfbVaryingShape shape = ShapeOfVarying(v);
        const uint32_t r = static_cast<uint32_t>(shape.vectorSize);
        const uint32_t c = static_cast<uint32_t>(shape.columns);
        const uint32_t a = static_cast<uint32_t>(shape.arraySize);
        const std::vector<uint32_t>& w = v.words;
        const uint32_t base = outer >= 0 ? c * a * static_cast<uint32_t>(outer) : 0;
        uint32_t begin = base;
        uint32_t end = base + a * c;
        if (!shape.isDouble) {
            if (element >= 0) {
                begin = base + static_cast<uint32_t>(element) * c;
                end = begin + c;
            }
            end = std::min<uint32_t>(end, static_cast<uint32_t>(w.size()));
            if (c == 1) {
                for (uint32_t i = begin; i < end; ++i) {
                    const uint32_t mask = ((1u << r) - 1) << FirstComponent(w[i]);
                    Entry(*d, buffer, w[i], mask & 0xF, stream);
                    ++*d;
                }
                return;
            }
            // GL captures a matrix column by column, each column's
            // components in order: one entry per component, the columns'
            // words in turn.
            for (uint32_t e = begin; e + c <= end; e += c) {
                const uint32_t k0 = FirstComponent(w[e]);
                for (uint32_t j = 0; j < c; ++j) {
                    for (uint32_t k = k0; k < k0 + r; ++k) {
                        Entry(*d, buffer, w[e + j], (1u << k) & 0xF, stream);
                        ++*d;
                    }
                }
            }
            return;
        }
        if (element >= 0) {
            begin = base + static_cast<uint32_t>(element) * 2 * c;
            end = begin + 2 * c;
        }
        end = std::min<uint32_t>(end, static_cast<uint32_t>(w.size()));
        if (c == 1) {
            for (uint32_t p = begin; p < end; ++p) {
                if ((p - begin) % 2 != 0) continue;
                const uint32_t k0 = FirstComponent(w[p]);
                const auto has = [&](uint32_t k) { return k >= k0 && k < k0 + r; };
                const uint32_t first = (has(0) ? 0x3u : 0u) | (has(1) ? 0xCu : 0u);
                const uint32_t second = (has(2) ? 0x3u : 0u) | (has(3) ? 0xCu : 0u);
                if (first != 0) Entry((*d)++, buffer, w[p], first, stream);
                if (second != 0 && p + 1 < w.size())
                    Entry((*d)++, buffer, w[p + 1], second, stream);
            }
            return;
        }
        for (uint32_t e = begin; e + 2 * c <= end; e += 2 * c) {
            const uint32_t k0 = FirstComponent(w[e]);
            for (uint32_t k = k0; k < k0 + r; ++k) {
                const uint32_t t = k >= 2 ? e + 1 : e;
                const uint32_t mask = (k % 2 == 0) ? 0x3 : 0xC;
                for (uint32_t j = 0; j < c && t + 2 * j < end; ++j) {
                    Entry(*d + j, buffer, w[t + 2 * j], mask, stream);
                }
                *d += c;
            }
        }
    }

  private:
    void Entry(uint32_t d, uint32_t buffer, uint32_t word, uint32_t mask, uint32_t stream) {
        const uint32_t packed = PackedRegister(word);
        int32_t reg = packed < layout_.outputMap.size() ? layout_.outputMap[packed] : -1;
        if (reg < 0) reg = 0;
        XfbSetDeclarationEntry(context_, d, buffer, static_cast<uint32_t>(reg), mask, stream, 0,
                               layout_.registerOffsetFlag);
    }

    GLContext* context_;
    const ProgramStageLayout& layout_;
};

}  // namespace

const char* XfbSpecialName(uint32_t kind) {
    return kind < 5 ? kSpecialNames[kind] : "";
}

std::vector<uint32_t> ProgramXfb::CapturedElements(const ProgramXfb* record) {
    std::vector<uint32_t> words;
    for (const VaryingEntry* v : record->records) {
        if (v != nullptr) words.insert(words.end(), v->words.begin(), v->words.end());
    }
    return words;
}

XfbVaryingShape ShapeOfVarying(const VaryingEntry& entry) {
    const VariableDescriptor& d = entry.descriptor;
    XfbVaryingShape shape{};
    // Matrices keep their columns in the vector size and their rows apart.
    if (d.rows > 1) {
        shape.vectorSize = d.rows;
        shape.columns = std::max(d.vectorSize, 1);
    } else {
        shape.vectorSize = std::clamp(d.vectorSize, 1, 4);
        shape.columns = 1;
    }
    shape.vectorSize = std::clamp(shape.vectorSize, 1, 4);
    shape.columns = std::clamp(shape.columns, 1, 4);
    shape.arraySize = std::max(d.elementCount, 1);
    shape.isDouble = IsDoubleType(d.componentType);
    return shape;
}

void ProgramXfb::Init(ProgramXfb* record, ProgramObject* program) {
    std::fill(std::begin(record->strides), std::end(record->strides), 0u);
    record->declarationCount = 0;
    std::fill(std::begin(record->declarationsPerStream), std::end(record->declarationsPerStream),
              0u);
    record->bufferMode = GL_INTERLEAVED_ATTRIBS;
    for (VaryingListEntry& entry : record->entries) entry = {};
    record->count = 0;
    record->varyingCount = 0;
    std::fill(std::begin(record->bufferUsed), std::end(record->bufferUsed), uint8_t{0});
    std::fill(std::begin(record->bufferStream), std::end(record->bufferStream), 0u);
    record->bufferCount = 0;
    std::fill(std::begin(record->records), std::end(record->records), nullptr);
    std::fill(std::begin(record->outerIndex), std::end(record->outerIndex), -1);
    std::fill(std::begin(record->elementIndex), std::end(record->elementIndex), -1);
    record->resolvedCount = 0;
    record->componentCount = 0;
    record->needsResolve = 0;
    record->owner = program;
    record->activeUseCount = 0;
}

void ProgramXfb::DestroyNames(ProgramXfb* record) {
    for (std::string& name : record->names) std::string().swap(name);
    for (uint32_t i = 0; i < kXfbRecordCount; ++i) FreeRecord(record, i);
}

ProgramXfb* CreateProgramXfb(ProgramObject* program) {
    auto* record = new (std::nothrow) ProgramXfb();
    if (record != nullptr) ProgramXfb::Init(record, program);
    return record;
}

void DestroyProgramXfb(ProgramXfb* record) {
    if (record == nullptr) return;
    ProgramXfb::DestroyNames(record);
    delete record;
}

int32_t GetMaxTransformFeedbackVaryingLength(const ProgramXfb* record) {
    if (record == nullptr || record->count == 0) return 0;
    size_t longest = 0;
    for (uint32_t i = 0; i < record->count; ++i) {
        longest = std::max(longest, record->names[i].size());
    }
    return static_cast<int32_t>(longest + 1);
}

GLenum ProgramXfb::SetVaryings(ProgramXfb* record, int32_t count, const char* const* names,
                               GLenum mode, bool specialNames) {
    if (count < 0 || count > static_cast<int32_t>(kXfbMaxNames)) return GL_INVALID_VALUE;
    if (mode != GL_INTERLEAVED_ATTRIBS && mode != GL_SEPARATE_ATTRIBS) return GL_INVALID_ENUM;
    if (mode == GL_SEPARATE_ATTRIBS) {
        if (count > static_cast<int32_t>(kXfbMaxSeparate)) return GL_INVALID_VALUE;
        if (specialNames) {
            for (int32_t i = 0; i < count; ++i) {
                if (SpecialKind(NameAt(names, i)) >= 0) return GL_INVALID_OPERATION;
            }
        }
    } else if (specialNames) {
        int nextBuffers = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (SpecialKind(NameAt(names, i)) == 0 && ++nextBuffers > 3) {
                return GL_INVALID_OPERATION;
            }
        }
    }
    record->count = static_cast<uint32_t>(count);
    record->varyingCount = 0;
    std::fill(std::begin(record->bufferUsed), std::end(record->bufferUsed), uint8_t{0});
    std::fill(std::begin(record->bufferStream), std::end(record->bufferStream), 0u);
    if (mode == GL_INTERLEAVED_ATTRIBS) {
        uint32_t j = 0;
        for (int32_t i = 0; i < count; ++i) {
            const char* name = NameAt(names, i);
            const uint32_t index = static_cast<uint32_t>(i);
            if (!specialNames) {
                const uint32_t nameIndex = record->varyingCount++;
                record->entries[index] = {kXfbVarying, nameIndex, 0};
                record->names[nameIndex] = name;
                record->bufferUsed[0] = 1;
                continue;
            }
            record->names[index] = name;
            const int kind = SpecialKind(name);
            if (kind == 0) {
                ++j;
                record->entries[index] = {kXfbNextBuffer, index, j};
            } else if (kind > 0) {
                record->entries[index] = {static_cast<uint32_t>(kind), index, j};
                record->bufferUsed[j] = 1;
            } else {
                record->entries[index] = {kXfbVarying, index, j};
                record->bufferUsed[j] = 1;
                ++record->varyingCount;
            }
        }
        record->bufferCount = 0;
        for (uint32_t b = 0; b < kXfbMaxBuffers; ++b) {
            if (record->bufferUsed[b] != 0) record->bufferCount = b + 1;
        }
    } else {
        record->bufferCount = static_cast<uint32_t>(count);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t index = static_cast<uint32_t>(i);
            record->entries[index] = {kXfbVarying, index, index};
            record->names[index] = NameAt(names, i);
            record->bufferUsed[index] = 1;
            ++record->varyingCount;
        }
    }
    record->resolvedCount = 0;
    record->bufferMode = mode;
    return 0;
}

GLenum ProgramXfb::GetVarying(const ProgramXfb* record, GLuint index, GLsizei bufSize,
                              GLsizei* length, GLsizei* size, GLenum* type, GLchar* name) {
    if (bufSize < 0) return GL_INVALID_VALUE;
    if (index >= record->count) {
        if (bufSize > 0 && name != nullptr) name[0] = 0;
        if (length != nullptr) *length = 0;
        return GL_INVALID_VALUE;
    }
    const VaryingListEntry& entry = record->entries[index];
    std::string_view text;
    GLsizei varyingSize = 0;
    GLenum varyingType = GL_NONE;
    if (entry.kind < kXfbVarying) {
        text = kSpecialNames[entry.kind];
        varyingSize = static_cast<GLsizei>(entry.kind);
    } else {
        const uint32_t n = entry.nameIndex;
        const VaryingEntry* v = n < kXfbRecordCount ? record->records[n] : nullptr;
        if (v == nullptr) return GL_INVALID_OPERATION;
        const XfbVaryingShape shape = ShapeOfVarying(*v);
        if (record->elementIndex[n] != -1) {
            varyingSize = 1;
        } else {
            varyingSize = shape.arraySize;
            if (shape.isDouble) varyingSize /= 2;
        }
        const VariableDescriptor& d = v->descriptor;
        varyingType =
            static_cast<GLenum>(MapGlslTypeToGLEnum(d.componentType, d.vectorSize, d.rows));
        // A structure member is reported as it was named.
        text = record->elementIndex[n] < 0 && (v->flags & 1) == 0
                   ? std::string_view(v->name)
                   : std::string_view(record->names[n]);
    }
    GLsizei copied = 0;
    if (bufSize > 0) {
        copied =
            static_cast<GLsizei>(std::min<size_t>(text.size(), static_cast<size_t>(bufSize) - 1));
        if (name != nullptr) {
            std::memcpy(name, text.data(), static_cast<size_t>(copied));
            name[copied] = 0;
        }
    }
    if (length != nullptr) *length = copied;
    if (size != nullptr) *size = varyingSize;
    if (type != nullptr) *type = varyingType;
    return 0;
}

uint32_t ProgramXfb::FindVaryingIndex(const ProgramXfb* record, const char* name) {
    if (name == nullptr || name[0] == 0 || SpecialKind(name) >= 0) return GL_INVALID_INDEX;
    const uint32_t limit = std::min<uint32_t>(record->count, kXfbRecordCount);
    for (uint32_t i = 0; i < limit; ++i) {
        if (record->names[i] == name) return i;
    }
    const char* bracket = std::strchr(name, '[');
    if (bracket != nullptr) {
        const std::string_view prefix(name, static_cast<size_t>(bracket - name));
        for (uint32_t i = 0; i < limit; ++i) {
            if (record->names[i] == prefix) return i;
        }
    }
    return GL_INVALID_INDEX;
}

bool ProgramXfb::ResolveVaryings(ProgramXfb* record, VaryingTable* table,
                                 const std::string* lookup, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (record->needsResolve == 0) return true;
    record->resolvedCount = 0;
    record->componentCount = 0;
    int64_t streams[kXfbMaxBuffers] = {-1, -1, -1, -1};
    if (record->count == 0) {
        record->needsResolve = 0;
        return true;
    }
    // The table entries resolved so far, to refuse one listed twice.
    const VaryingEntry* found[kXfbListSize] = {};
    uint32_t j = 0;
    for (uint32_t i = 0; i < record->count; ++i) {
        const VaryingListEntry& entry = record->entries[i];
        if (entry.kind == kXfbNextBuffer) {
            ++j;
            continue;
        }
        if (entry.kind < kXfbVarying) {
            record->componentCount += entry.kind;
            if (record->componentCount > kXfbMaxComponents) {
                return fail("Too many transform feedback components.");
            }
            continue;
        }
        if (entry.kind != kXfbVarying) continue;
        const uint32_t n = entry.nameIndex;
        if (n >= kXfbRecordCount || j >= kXfbMaxBuffers) {
            return fail("Too many transform feedback buffers.");
        }
        int32_t outer = -1;
        int32_t subscript = -1;
        int32_t elements = 0;
        const VaryingEntry* v =
            table != nullptr
                ? table->FindCaptureVarying(lookup != nullptr ? lookup[n] : record->names[n],
                                            &outer, &subscript, &elements)
                : nullptr;
        const std::string shown = lookup != nullptr ? lookup[n] : record->names[n];
        if (v == nullptr) {
            return fail("Transform feedback varying \"" + shown +
                        "\" is not an output of the last vertex processing stage.");
        }
        if (streams[j] == -1) {
            streams[j] = v->stream;
            record->bufferStream[j] = static_cast<uint32_t>(v->stream);
        } else if (streams[j] != v->stream) {
            return fail("Transform feedback varying \"" + shown +
                        "\" is in another vertex stream than the varyings before it in buffer " +
                        std::to_string(j) + ".");
        }
        for (uint32_t k = 0; k < i; ++k) {
            const uint32_t m = record->entries[k].nameIndex;
            if (record->entries[k].kind == kXfbVarying && found[m] == v &&
                record->outerIndex[m] == outer && record->elementIndex[m] == subscript) {
                return fail("Transform feedback varying \"" + shown + "\" is captured twice.");
            }
        }
        auto* copy = new (std::nothrow) VaryingEntry(*v);
        if (copy == nullptr) return fail("Out of memory.");
        FreeRecord(record, n);
        record->records[n] = copy;
        found[n] = v;
        record->outerIndex[n] = outer;
        record->elementIndex[n] = subscript;
        ++record->resolvedCount;
        const XfbVaryingShape shape = ShapeOfVarying(*v);
        uint32_t components = static_cast<uint32_t>(shape.columns * shape.vectorSize);
        if (subscript == -1) components *= static_cast<uint32_t>(std::max(elements, 1));
        record->componentCount += components;
        if (record->componentCount > kXfbMaxComponents) {
            return fail("Too many transform feedback components.");
        }
    }
    record->needsResolve = 0;
    return true;
}

void ProgramXfb::ComputeLayout(ProgramXfb* record) {
    std::fill(std::begin(record->strides), std::end(record->strides), 0u);
    std::fill(std::begin(record->declarationsPerStream), std::end(record->declarationsPerStream),
              0u);
    record->declarationCount = 0;
    for (uint32_t i = 0; i < record->count && i < kXfbListSize; ++i) {
        const VaryingListEntry& entry = record->entries[i];
        if (entry.kind == kXfbNextBuffer || entry.buffer >= kXfbMaxBuffers) continue;
        const uint32_t s = record->bufferStream[entry.buffer] % kXfbMaxBuffers;
        if (entry.kind < kXfbVarying) {
            ++record->declarationsPerStream[s];
            ++record->declarationCount;
            record->strides[entry.buffer] += 4 * entry.kind;
            continue;
        }
        const uint32_t n = entry.nameIndex;
        const VaryingEntry* v = n < kXfbRecordCount ? record->records[n] : nullptr;
        if (entry.kind != kXfbVarying || v == nullptr) continue;
        const XfbVaryingShape shape = ShapeOfVarying(*v);
        const uint32_t r = static_cast<uint32_t>(shape.vectorSize);
        const uint32_t c = static_cast<uint32_t>(shape.columns);
        const uint32_t a = static_cast<uint32_t>(shape.arraySize);
        uint32_t e = 1;
        if (shape.isDouble) {
            e = r <= 2 ? a / 2 : a;
        } else if (record->elementIndex[n] == -1) {
            e = a;
        }
        const uint32_t d = c == 1 ? e : c * r * e;
        record->declarationsPerStream[s] += d;
        record->declarationCount += d;
        const uint32_t bytesElements = shape.isDouble && r <= 2 ? 2 * e : e;
        record->strides[entry.buffer] += r * c * 4 * bytesElements;
    }
}

void ProgramXfb::EmitStreamOutputDeclarations(const ProgramXfb* record, GLContext* context) {
    const ProgramStageLayout& layout = record->stageLayout;
    if (layout.pipelineConfiguration < 0 || layout.pipelineConfiguration > 3) return;
    DeclarationWriter writer(context, layout);
    uint32_t d = 0;
    uint32_t s = 0;
    for (uint32_t i = 0; i < record->count && i < kXfbListSize; ++i) {
        const VaryingListEntry& entry = record->entries[i];
        if (entry.buffer >= kXfbMaxBuffers) continue;
        const uint32_t stream = record->bufferStream[entry.buffer];
        if (entry.kind == kXfbNextBuffer) {
            if (stream != s) {
                s = stream;
                d = 0;
            }
        } else if (entry.kind < kXfbVarying) {
            s = stream;
            writer.Hole(&d, entry.buffer, entry.kind, s);
        } else if (entry.kind == kXfbVarying) {
            const uint32_t n = entry.nameIndex;
            const VaryingEntry* v = n < kXfbRecordCount ? record->records[n] : nullptr;
            if (v == nullptr) continue;
            s = stream;
            writer.Varying(&d, entry.buffer, s, *v, record->outerIndex[n], record->elementIndex[n]);
        }
    }
}

void UpdateStreamOutputBufferStamps(const ProgramXfb* record, GLContext* context) {
    TransformFeedbackObject* object = context->boundTransformFeedback;
    if (object == nullptr || object->stampsChecked != 0) return;
    for (uint32_t i = 0; i < record->bufferCount && i < kXfbMaxBuffers; ++i) {
        TransformFeedbackBinding& binding = object->bindings[i];
        const uint32_t stamp =
            binding.capturedBuffer != nullptr ? binding.capturedBuffer->store.stamp : 0;
        if (binding.programmedStamp == stamp) continue;
        binding.programmedStamp = stamp;
        XfbMarkStreamOutputBufferDirty(context, i);
    }
    object->stampsChecked = 1;
}

void ProgramXfb::ProgramStreamOutput(ProgramXfb* record, GLContext* context) {
    UpdateStreamOutputBufferStamps(record, context);
    XfbSetDeclarationHeader(context, record->declarationsPerStream, record->declarationCount,
                            std::min<uint32_t>(record->bufferCount, kXfbMaxBuffers),
                            record->strides);
    EmitStreamOutputDeclarations(record, context);
    XfbSetProgramLayout(context, record->stageLayout.fromEntryStart != 0);
    context->streamOutputDeclarationStale = 0;
}
