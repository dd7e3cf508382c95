#include "OpenGL/source/core/glsl/program/program_binary.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "OpenGL/source/core/glsl/program/name_table_binary.h"
#include "OpenGL/source/core/glsl/program/uniform_binary.h"
#include "compiler/il/il_hash.h"
#include "gl/core/gl_error.h"

namespace {

// The last word is the revision of the stage records' images: it goes up
// whenever their layout changes, so a binary of an earlier layout is
// refused as invalid (and the application links again) instead of being
// read at the wrong offsets. 3367: a uniform record carries the elements
// its stages read, a stage part the varyings its program interface lists,
// a varying's descriptor the inner size of an array of arrays. 3368: a
// varying's flags mark a member of a block without an instance name, a
// variant's sampler unit carries whether its comparison result lies in alpha.
// 3369: a fragment kernel carries its texture-coordinate input move, a
// uniform record the mask of the elements its stages read. 3370: the program
// part carries which tessellation stage is the linker's pass-through one.
constexpr uint16_t kFormatWords[7] = {1, 1, 1, 0, 0, 2013, 3370};
constexpr uint16_t kStageIndexOfSlot[6] = {1, 3, 4, 2, 5, 6};
constexpr uint64_t kFixedBytes = kProgramBinaryHeaderBytes + kProgramBinaryTrailerBytes;

bool KnownSection(uint16_t kind, uint16_t index) {
    switch (kind) {
        case kSectionProgram:
        case kSectionTransformFeedback:
            return index == 0;
        case kSectionUniforms:
            return index == 7 || index == 8;
        case kSectionStage:
            return index >= 1 && index <= 6;
        default:
            return false;
    }
}

void SerializeWords(BinaryStream* stream, int32_t* words, int count) {
    for (int i = 0; i < count; ++i) BinaryStream::Field(stream, &words[i]);
}

// Runs `serialize` over exactly the payload: the section must use all of it.
template <typename F>
bool ReadPayload(const uint8_t* payload, uint64_t size, F&& serialize) {
    BinaryStream stream = BinaryStream::Reader(payload, size);
    serialize(&stream);
    return stream.ok && stream.remaining == 0;
}

}  // namespace

uint16_t StageSectionIndex(int32_t stageSlot) {
    return stageSlot >= 0 && stageSlot < 6 ? kStageIndexOfSlot[stageSlot] : 0;
}

int32_t StageSlotOfSectionIndex(uint16_t index) {
    for (int32_t slot = 0; slot < 6; ++slot) {
        if (kStageIndexOfSlot[slot] == index) return slot;
    }
    return -1;
}

uint64_t ProgramBinaryChecksum(const uint8_t* bytes, uint64_t span) {
    // The words are copied out: the span has no alignment.
    std::vector<uint32_t> words(span / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes, words.size() * 4);
    return ILWordHash(words.data(), static_cast<uint32_t>(words.size()));
}

void FillProgramBinaryHeader(ProgramBinaryHeader* header,
                             const std::vector<ProgramBinarySection>& sections,
                             const ProgramBinaryTarget& target) {
    uint64_t table = 0;
    for (const ProgramBinarySection& s : sections) table += s.size + s.payloadSize;
    *header = {};
    std::copy(std::begin(kFormatWords), std::end(kFormatWords), header->formatWords);
    header->coreFamily = target.coreFamily;
    header->headerSize = kProgramBinaryHeaderBytes;
    header->device = target.device;
    header->tableOffset = kProgramBinaryHeaderBytes;
    header->sectionSize = kProgramBinarySectionBytes;
    header->buildStampLow = static_cast<uint16_t>(target.buildStamp);
    header->sectionCount = static_cast<uint32_t>(sections.size());
    header->trailerOffset = static_cast<uint32_t>(kProgramBinaryHeaderBytes + table);
    header->trailerSize = kProgramBinaryTrailerBytes;
    header->buildStampHigh = static_cast<uint16_t>(target.buildStamp >> 16);
    header->totalSize = header->trailerOffset + kProgramBinaryTrailerBytes;
}

bool ProgramLayoutAgrees(uint32_t configuration, const int32_t tessControl[2],
                         const int32_t tessEval[4], const int32_t geometry[3]) {
    const bool noTessellation = tessControl[0] == -1 && tessControl[1] == -1 && tessEval[0] == -1 &&
                                tessEval[1] == -1 && tessEval[2] == -1 && tessEval[3] == 0;
    const bool geometryDefaults = geometry[0] == 4 && geometry[1] == 5 && geometry[2] == 0;
    switch (configuration) {
        case 0:
            return noTessellation && geometryDefaults;
        case 1:
            return noTessellation;
        case 2:
            return geometryDefaults;
        default:
            return true;
    }
}

void SerializeProgramPart(BinaryStream* stream, ProgramPart* part) {
    BinaryStream::Flag(stream, &part->linkStatus);
    BinaryStream::Flag(stream, &part->deletePending);
    BinaryStream::Field(stream, &part->pipelineConfiguration);
    if (stream->Reading() && part->pipelineConfiguration > 3) stream->ok = false;
    BinaryStream::Flag(stream, &part->separable);
    // At most one tessellation stage is the linker's: it stands for the other.
    BinaryStream::Field(stream, &part->hiddenStages);
    if (stream->Reading() && part->hiddenStages > 2) stream->ok = false;
    BinaryStream::Field(stream, &part->allowedDrawModes);
    BinaryStream::Field(stream, &part->vertexAttribMask);
    SerializeWords(stream, part->tessControlLayout, 2);
    SerializeWords(stream, part->tessEvalLayout, 4);
    SerializeWords(stream, part->geometryLayout, 4);
    BinaryStream::String(stream, &part->infoLog);
    BinaryStream::Flag(stream, &part->infoLogLocation);
    BinaryStream::Flag(stream, &part->infoLogCategory);
    SerializeFragDataLocationTable(stream, &part->fragDataLocations);
    if (stream->Reading() && stream->ok &&
        (part->tessEvalLayout[3] < 0 || part->tessEvalLayout[3] > 1 ||
         !ProgramLayoutAgrees(part->pipelineConfiguration, part->tessControlLayout,
                              part->tessEvalLayout, part->geometryLayout))) {
        stream->ok = false;
    }
}

void SerializeStageSection(BinaryStream* stream, StagePart* part) {
    if (part->stageSlot == 0) BinaryStream::Flag(stream, &part->positionTransformFound);
    SerializeAttribLocationTable(stream, &part->attributes);
    BinaryStream::Field(stream, &part->binaryWord);
    uint64_t inputs = part->builtinInputs.records.size();
    if (!BinaryStream::Count(stream, &inputs, 12)) return;
    if (stream->Reading()) part->builtinInputs.records.assign(static_cast<size_t>(inputs), {});
    for (InputNameRecord& record : part->builtinInputs.records) {
        BinaryStream::String(stream, &record.name);
        BinaryStream::Field(stream, &record.index);
    }
    uint64_t outputs = part->builtinOutputs.records.size();
    if (!BinaryStream::Count(stream, &outputs, 20)) return;
    if (stream->Reading()) part->builtinOutputs.records.assign(static_cast<size_t>(outputs), {});
    for (OutputNameRecord& record : part->builtinOutputs.records) {
        BinaryStream::String(stream, &record.name);
        BinaryStream::Field(stream, &record.index);
        BinaryStream::Field(stream, &record.type);
        BinaryStream::Field(stream, &record.arraySize);
        if (stream->Reading() && (record.index < 0 || record.arraySize < 1)) stream->ok = false;
    }
    if (!stream->ok) return;
    for (std::vector<VaryingEntry>& entries : part->listedVaryings) {
        uint64_t count = entries.size();
        // An entry's record holds at least its fixed fields.
        if (!BinaryStream::Count(stream, &count, 64)) return;
        if (stream->Reading()) entries.assign(static_cast<size_t>(count), VaryingEntry{});
        for (VaryingEntry& entry : entries) {
            if (stream->Reading()) {
                entry.ReadBinary(stream);
            } else {
                entry.WriteBinary(stream);
            }
            if (!stream->ok) return;
        }
    }
}

int32_t CheckProgramBinaryHeader(const uint8_t* bytes, uint64_t length,
                                 const ProgramBinaryTarget& target, ProgramBinaryImage* image) {
    ProgramBinaryHeader& h = image->header;
    if (length < kProgramBinaryHeaderBytes) return kBinaryTruncated;
    std::memcpy(&h, bytes, sizeof(h));
    const uint64_t total = h.totalSize;
    const uint64_t n = h.sectionCount;
    if (total > length) return kBinaryTruncated;
    if (!std::equal(std::begin(kFormatWords), std::end(kFormatWords), h.formatWords) ||
        h.headerSize != kProgramBinaryHeaderBytes || h.sectionSize != kProgramBinarySectionBytes ||
        h.trailerSize != kProgramBinaryTrailerBytes || h.tableOffset != kProgramBinaryHeaderBytes ||
        n == 0 || n > kProgramBinaryMaxSections ||
        total < kFixedBytes + kProgramBinarySectionBytes * n ||
        uint64_t{h.trailerOffset} != total - kProgramBinaryTrailerBytes) {
        return kBinaryInvalid;
    }
    // Native code runs only on the hardware and build it was made for.
    if (h.coreFamily != target.coreFamily || h.device != target.device ||
        (uint32_t{h.buildStampHigh} << 16 | h.buildStampLow) != target.buildStamp) {
        return kBinaryInvalid;
    }
    image->sections.resize(n);
    std::memcpy(image->sections.data(), bytes + kProgramBinaryHeaderBytes,
                n * kProgramBinarySectionBytes);
    std::set<std::pair<uint16_t, uint16_t>> seen;
    uint64_t sum = 0;
    uint64_t offset = 0;
    for (size_t i = 0; i < n; ++i) {
        const ProgramBinarySection& s = image->sections[i];
        if (s.size != kProgramBinarySectionBytes || !KnownSection(s.kind, s.index) ||
            (i == 0) != (s.kind == kSectionProgram) || !seen.insert({s.kind, s.index}).second ||
            s.payloadSize >= (uint64_t{1} << 32) || s.offset != offset) {
            return kBinaryInvalid;
        }
        offset += s.payloadSize;
        sum += s.size + s.payloadSize;
    }
    return sum == total - kFixedBytes ? kBinaryOk : kBinaryInvalid;
}

int32_t ParseProgramBinary(const uint8_t* bytes, uint64_t length, const ProgramBinaryTarget& target,
                           ProgramBinaryImage* image) {
    if (int32_t result = CheckProgramBinaryHeader(bytes, length, target, image)) return result;
    const uint64_t trailer = image->header.trailerOffset;
    uint64_t stored = 0;
    std::memcpy(&stored, bytes + trailer, sizeof(stored));
    if (stored != ProgramBinaryChecksum(bytes, trailer)) return kBinaryInvalid;
    const uint8_t* payload =
        bytes + kProgramBinaryHeaderBytes + image->sections.size() * kProgramBinarySectionBytes;
    for (const ProgramBinarySection& s : image->sections) {
        bool read = false;
        switch (s.kind) {
            case kSectionProgram:
                read = ReadPayload(payload, s.payloadSize, [&](BinaryStream* stream) {
                    SerializeProgramPart(stream, &image->program);
                });
                break;
            case kSectionUniforms:
                if (s.index == 8) {
                    read = ReadPayload(payload, s.payloadSize, [&](BinaryStream* stream) {
                        SerializeBuiltinUniforms(stream, &image->builtins);
                    });
                    break;
                }
                image->uniforms.reset(new (std::nothrow) UniformManager());
                if (image->uniforms == nullptr) {
                    if (image->context != nullptr) RecordGLError(image->context, GL_OUT_OF_MEMORY);
                    break;
                }
                read = ReadPayload(payload, s.payloadSize, [&](BinaryStream* stream) {
                    SerializeUniformManager(image->uniforms.get(), image->context, stream);
                });
                break;
            case kSectionTransformFeedback:
                image->transformFeedback = payload;
                image->transformFeedbackSize = s.payloadSize;
                read = true;
                break;
            case kSectionStage: {
                StagePart part;
                part.stageSlot = StageSlotOfSectionIndex(s.index);
                BinaryStream stream = BinaryStream::Reader(payload, s.payloadSize);
                SerializeStageSection(&stream, &part);
                part.instanceRecord = stream.cursor;
                part.instanceRecordSize = stream.remaining;
                read = stream.ok;
                if (read) image->stages.push_back(std::move(part));
                break;
            }
            default:
                break;
        }
        if (!read) return kBinaryInvalid;
        payload += s.payloadSize;
    }
    return kBinaryOk;
}
