// Program binaries of a program object: the section table of a save, the
// save into the application's buffer, the load (the whole binary is parsed
// and checked before the program's link is replaced) and the reload test of
// "ZIV_testProgramBinary".
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/program_binary.h"
#include "OpenGL/source/core/glsl/program/uniform_binary.h"
#include "OpenGL/source/core/glsl/program/uniform_binding.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/stage/stage_binary.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/transform_feedback_varyings.h"

namespace {

// The stage slots of the vertex-processing stages: vertex to geometry.
constexpr int32_t kVertexSlot = 0, kGeometrySlot = 3;


ProgramBinaryTarget TargetOf(const GLContext* context) {
    ProgramBinaryTarget target;
    if (context != nullptr) {
        target.coreFamily = static_cast<uint16_t>(context->device.platform.CoreFamily());
        target.device = static_cast<uint16_t>(context->device.platform.ProductFamily());
    }
    target.buildStamp = ProgramBinaryBuildStamp();
    return target;
}

void FillProgramPart(const ProgramObject* p, ProgramPart* part) {
    part->linkStatus = p->linkStatus;
    part->deletePending = p->deleteStatus != 0 ? 1 : 0;
    part->pipelineConfiguration = p->pipelineConfiguration;
    part->separable = p->separable;
    part->hiddenStages = p->hiddenStages;
    part->allowedDrawModes = p->allowedDrawModes;
    part->vertexAttribMask = p->vertexAttribMask;
    std::copy(std::begin(p->tessControlLayout), std::end(p->tessControlLayout),
              part->tessControlLayout);
    part->tessEvalLayout[0] = p->tessEvalPrimitiveMode;
    part->tessEvalLayout[1] = p->tessEvalSpacing;
    part->tessEvalLayout[2] = p->tessEvalVertexOrder;
    part->tessEvalLayout[3] = p->tessEvalPointMode;
    part->geometryLayout[0] = p->geometryInputType;
    part->geometryLayout[1] = p->geometryOutputType;
    part->geometryLayout[2] = p->geometryVerticesOut;
    part->geometryLayout[3] = p->geometryInvocations;
    part->infoLog = p->infoLog.text;
    part->infoLogLocation = p->infoLog.withLocation ? 1 : 0;
    part->infoLogCategory = p->infoLog.withCategory ? 1 : 0;
    part->fragDataLocations = p->fragDataLocations;
}

void FillStagePart(const ShaderSetObject* set, int32_t slot, StagePart* part) {
    part->stageSlot = slot;
    part->positionTransformFound = set->ir != nullptr ? set->ir->positionTransformFound : 0;
    part->attributes = set->activeAttributes;
    part->binaryWord = set->binaryWord;
    for (int which = 0; which < kListedVaryingTables; ++which) {
        if (const VaryingTable* table = set->ListedVaryings(which))
            part->listedVaryings[which] = table->entries;
    }
    part->builtinInputs = set->builtinInputs;
    part->builtinOutputs = set->fragmentBuiltinOutputs;
}

// The instance a save stores: the one used last, else the first made.
StageInstance* SavedInstance(const ShaderSetObject* set) {
    if (set->lastInstance != nullptr) return set->lastInstance;
    return set->instances.empty() ? nullptr : set->instances.front();
}

// Reads the stage's instance record into a new instance of the context,
// which the stage object holds whether or not the record was complete.
bool ReadStageInstance(GLContext* context, ShaderSetObject* set, const StagePart& part) {
    auto* instance = new (std::nothrow) StageInstance(context, set);
    if (instance == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    instance->stage = set->stage;
    instance->programType = ProgramTypeOfStage(set->stage);
    // The instance draws with the selections of the stage's subroutine
    // uniforms, as an instance the link made does.
    if (!GatherStageSubroutineUniforms(static_cast<int32_t>(set->stage), instance)) {
        delete instance;
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    try {
        set->instances.push_back(instance);
    } catch (const std::bad_alloc&) {
        delete instance;
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    const ContextStageKernels kernels(context);
    StageBinaryContext binary;
    binary.environment = kernels.Get();
    BinaryStream stream = BinaryStream::Reader(part.instanceRecord, part.instanceRecordSize);
    TransferStageInstance(&binary, &stream, instance);
    if (binary.outOfMemory) RecordGLError(context, GL_OUT_OF_MEMORY);
    return stream.ok && stream.remaining == 0;
}

// One section of a save in write or count mode.
void SerializeSavedSection(ProgramObject* p, GLContext* context,
                           const ProgramBinarySection& section, BinaryStream* stream) {
    switch (section.kind) {
        case kSectionProgram: {
            ProgramPart part;
            FillProgramPart(p, &part);
            SerializeProgramPart(stream, &part);
            break;
        }
        case kSectionUniforms:
            if (section.index == 8) {
                std::vector<SavedBuiltinUniform> records = CollectBuiltinUniforms(
                    *ContextUniformManagerOf(context), p->uniformManager->stateIds);
                SerializeBuiltinUniforms(stream, &records);
                break;
            }
            SerializeUniformManager(p->uniformManager, nullptr, stream);
            break;
        case kSectionTransformFeedback:
            if (stream->direction == BinaryDirection::kCount) {
                ProgramXfb::CountBinarySize(p->programXfb, &stream->counted);
            } else {
                ProgramXfb::WriteBinary(p->programXfb, stream);
            }
            break;
        case kSectionStage: {
            const int32_t slot = StageSlotOfSectionIndex(section.index);
            StagePart part;
            FillStagePart(p->stageSets[slot], slot, &part);
            SerializeStageSection(stream, &part);
            // A stage without a compiled kernel (one the back end does not
            // finish, or a program made without a device) stores no
            // instance record: its loaded stage draws as such a stage does.
            StageInstance* instance = SavedInstance(p->stageSets[slot]);
            if (instance == nullptr || instance->stageKernel == nullptr) break;
            StageBinaryContext binary;
            TransferStageInstance(&binary, stream, instance);
            break;
        }
        default:
            break;
    }
}

// The sections a save lists, with their sizes from a count pass.
std::vector<ProgramBinarySection> BuildSectionTable(ProgramObject* p, GLContext* context) {
    std::vector<ProgramBinarySection> table;
    auto add = [&](uint16_t kind, uint16_t index) {
        ProgramBinarySection section{kProgramBinarySectionBytes, kind, index, 0, 0, 0};
        BinaryStream counter = BinaryStream::Counter();
        SerializeSavedSection(p, context, section, &counter);
        section.payloadSize = counter.counted;
        section.offset = table.empty() ? 0 : table.back().offset + table.back().payloadSize;
        table.push_back(section);
    };
    add(kSectionProgram, 0);
    if (p->uniformManager != nullptr && UniformManagerInUse(*p->uniformManager)) {
        add(kSectionUniforms, 7);
        // The context's records of the built-ins the program reads.
        if (!p->uniformManager->stateIds.empty() && ContextUniformManagerOf(context) != nullptr) {
            add(kSectionUniforms, 8);
        }
    }
    if (p->programXfb != nullptr && ProgramXfb::HasVaryings(p->programXfb)) {
        add(kSectionTransformFeedback, 0);
    }
    for (int32_t slot = 0; slot < kProgramStageCount; ++slot) {
        if (p->stageSets[slot] != nullptr) add(kSectionStage, StageSectionIndex(slot));
    }
    return table;
}

uint64_t LengthOf(const std::vector<ProgramBinarySection>& table) {
    uint64_t length = kProgramBinaryHeaderBytes + kProgramBinaryTrailerBytes;
    for (const ProgramBinarySection& s : table) length += s.size + s.payloadSize;
    return length;
}

// The loaded uniform records (the program's and the built-ins it reads)
// are bound to the loaded stage instances, and the values they carry are
// copied into the instances' constant storage. A loaded program starts, as
// a linked one does, from its initial values (the initializers, else 0),
// not from the values the saved program was given; declared sampler units
// apply again. The push-constant words belong to the current program: the
// first draw of this one writes them.
void BindLoadedUniforms(ProgramObject* p, GLContext* context) {
    UniformManager* own = p->uniformManager;
    if (own == nullptr) return;
    for (UniformStorageSlot& slot : own->slots) {
        std::memcpy(slot.current, slot.reset, sizeof(slot.current));
    }
    for (UniformRecord& record : own->uniforms) {
        if (record.locked == 1) record.locked = 0;
    }
    const UniformBindContext binding = ContextUniformBinding(context);
    own->BindAllRecords(binding, p->stageSets);
    UniformManager* builtins = ContextUniformManagerOf(context);
    if (builtins != nullptr && !own->stateIds.empty()) {
        builtins->PushDirtyUniforms(binding, own->stateIds, p->stageSets);
    }
    for (const ShaderSetObject* set : p->stageSets) {
        if (set == nullptr) continue;
        for (StageInstance* instance : set->instances) instance->PushConstants(nullptr, 0);
    }
}

void ReportRefusal(ProgramObject* p, int32_t result) {
    InfoLog::AppendEntry(
        &p->infoLog, kProgramBinaryCategory, "", 0,
        result == kBinaryTruncated ? "Truncated shader binary." : "Invalid shader binary.");
}

}  // namespace

uint64_t ProgramObject::GetBinaryLength(GLContext* context) {
    return LengthOf(BuildSectionTable(this, context));
}

bool ProgramObject::GetBinary(GLContext* context, uint64_t length, GLenum* format, void* buffer) {
    CompilerLockHold lock;
    const std::vector<ProgramBinarySection> table = BuildSectionTable(this, context);
    if (LengthOf(table) != length || buffer == nullptr) return false;
    ProgramBinaryHeader header;
    FillProgramBinaryHeader(&header, table, TargetOf(context));
    auto* bytes = static_cast<uint8_t*>(buffer);
    BinaryStream stream = BinaryStream::Writer(bytes, length);
    BinaryStream::Field(&stream, &header);
    for (ProgramBinarySection section : table) BinaryStream::Field(&stream, &section);
    for (const ProgramBinarySection& section : table) {
        SerializeSavedSection(this, context, section, &stream);
    }
    if (stream.ok) {
        uint64_t checksum = ProgramBinaryChecksum(bytes, header.trailerOffset);
        BinaryStream::Field(&stream, &checksum);
    }
    if (format != nullptr) *format = kProgramBinaryFormat;
    blockBindingsPrepared = 0;
    return stream.ok && stream.remaining == 0;
}

bool ProgramObject::LoadBinary(GLContext* context, GLenum format, const void* bytes,
                               uint64_t length) {
    const bool loaded = LoadBinaryParts(context, format, bytes, length);
    // The previous link's stage sets are gone: the pipelines take the new.
    UpdatePipelines(context);
    return loaded;
}

bool ProgramObject::LoadBinaryParts(GLContext* context, GLenum format, const void* bytes,
                                    uint64_t length) {
    CompilerLockHold lock;
    auto image = std::unique_ptr<ProgramBinaryImage>(new (std::nothrow) ProgramBinaryImage());
    if (image == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    image->context = context;
    int32_t result = format == kProgramBinaryFormat && bytes != nullptr
                         ? ParseProgramBinary(static_cast<const uint8_t*>(bytes), length,
                                              TargetOf(context), image.get())
                         : kBinaryInvalid;
    // The context's built-in records are shared: they must agree with what
    // the binary was saved with before anything changes.
    UniformManager* builtins = ContextUniformManagerOf(context);
    if (result == kBinaryOk && !image->builtins.empty() && image->uniforms == nullptr) {
        result = kBinaryInvalid;  // built-in records without the uniforms that read them
    }
    if (result == kBinaryOk && builtins != nullptr && image->uniforms != nullptr &&
        !CheckBuiltinUniforms(*builtins, image->builtins, image->uniforms->stateIds)) {
        result = kBinaryInvalid;
    }
    // The transform-feedback part is read into a record of its own, so that
    // a refused one leaves nothing behind.
    ProgramXfb* xfb = nullptr;
    if (result == kBinaryOk && image->transformFeedback != nullptr) {
        xfb = CreateProgramXfb(this);
        if (xfb == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            result = kBinaryInvalid;
        } else {
            BinaryStream stream =
                BinaryStream::Reader(image->transformFeedback, image->transformFeedbackSize);
            if (!ProgramXfb::ReadBinary(xfb, context, &stream) || !stream.ok ||
                stream.remaining != 0 || !ProgramXfb::IsValid(xfb)) {
                result = kBinaryInvalid;
            }
        }
    }
    ResetLinkedState(context);
    linkStatus = 0;
    if (result != kBinaryOk) {
        DestroyProgramXfb(xfb);
        ReportRefusal(this, result);
        return false;
    }
    if (xfb != nullptr) {
        DestroyProgramXfb(programXfb);
        programXfb = xfb;
    }
    // The stage objects are made against the loaded uniforms.
    if (image->uniforms != nullptr) {
        delete uniformManager;
        uniformManager = image->uniforms.release();
        if (builtins != nullptr)
            AddBuiltinUniforms(builtins, image->builtins, uniformManager->stateIds);
    }
    const ProgramPart& part = image->program;
    // Flags of the live object stay: the delete-pending flag and the log's
    // prefixes are not taken from outside input.
    pipelineConfiguration = part.pipelineConfiguration;
    separable = part.separable;
    hiddenStages = part.hiddenStages;
    allowedDrawModes = part.allowedDrawModes;
    vertexAttribMask = part.vertexAttribMask;
    std::copy(std::begin(part.tessControlLayout), std::end(part.tessControlLayout),
              tessControlLayout);
    tessEvalPrimitiveMode = part.tessEvalLayout[0];
    tessEvalSpacing = part.tessEvalLayout[1];
    tessEvalVertexOrder = part.tessEvalLayout[2];
    tessEvalPointMode = static_cast<uint8_t>(part.tessEvalLayout[3]);
    geometryInputType = part.geometryLayout[0];
    geometryOutputType = part.geometryLayout[1];
    geometryVerticesOut = part.geometryLayout[2];
    geometryInvocations = part.geometryLayout[3];
    infoLog.text = part.infoLog;
    fragDataLocations = part.fragDataLocations;
    for (StagePart& stage : image->stages) {
        ShaderIR* ir = ShaderIR::Create();
        if (ir == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            ResetLinkedState(context);
            return false;
        }
        // The stage's layout values come from the program part.
        switch (stage.stageSlot) {
            case 0:
                ir->positionTransformFound = stage.positionTransformFound;
                break;
            case 1:
                ir->tcsInputArrayUsed = tessControlLayout[0];
                ir->tcsOutputVertices = tessControlLayout[1];
                break;
            case 2:
                ir->tesPrimitiveMode = tessEvalPrimitiveMode;
                ir->tesVertexSpacing = tessEvalSpacing;
                ir->tesVertexOrder = tessEvalVertexOrder;
                ir->tesPointMode = tessEvalPointMode;
                break;
            case 3:
                ir->gsInputPrimitive = geometryInputType;
                ir->gsOutputPrimitive = geometryOutputType;
                ir->gsMaxVertices = geometryVerticesOut;
                break;
            default:
                break;
        }
        ShaderSetLinkArguments arguments;
        arguments.uniformManager = uniformManager;
        arguments.bufferBlockTable = &bufferBlockTable;
        arguments.infoLog = &infoLog;
        arguments.verboseLog = &verboseLog;
        arguments.xfb = programXfb;
        arguments.transformFeedbackVaryingCount =
            programXfb != nullptr ? programXfb->varyingCount : 0;
        ShaderSetObject* set =
            CreateShaderSetObjectFromIR(static_cast<uint32_t>(stage.stageSlot), ir, arguments);
        if (set == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            ResetLinkedState(context);
            return false;
        }
        set->activeAttributes.Swap(&stage.attributes);
        set->binaryWord = stage.binaryWord;
        for (int which = 0; which < kListedVaryingTables; ++which)
            set->loadedVaryings[which].Restore(std::move(stage.listedVaryings[which]));
        set->builtinInputs = std::move(stage.builtinInputs);
        set->fragmentBuiltinOutputs = std::move(stage.builtinOutputs);
        stageSets[stage.stageSlot] = set;
        if (stage.instanceRecordSize != 0 && !ReadStageInstance(context, set, stage)) {
            ResetLinkedState(context);
            ReportRefusal(this, kBinaryInvalid);
            return false;
        }
    }
    // The last vertex-processing stage keeps the captured elements in its
    // entry, in the variants it compiles from now on as at the link.
    if (programXfb != nullptr && ProgramXfb::HasVaryings(programXfb)) {
        for (int32_t s = kGeometrySlot; s >= kVertexSlot; --s) {
            if (stageSets[s] == nullptr) continue;
            stageSets[s]->capturedElements = ProgramXfb::CapturedElements(programXfb);
            break;
        }
    }
    BindLoadedUniforms(this, context);
    linkStatus = part.linkStatus;
    blockBindingsPrepared = 0;
    if (linkStatus) ++linkGeneration;
    return true;
}

bool ProgramObject::TestBinaryRoundTrip(GLContext* context) {
    Revalidate(context);
    const uint64_t length = GetBinaryLength(context);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length]);
    bool saved = false;
    if (buffer != nullptr) saved = GetBinary(context, length, nullptr, buffer.get());
    ResetLinkedState(context);
    linkStatus = 0;
    if (!saved) return false;
    return LoadBinary(context, kProgramBinaryFormat, buffer.get(), length);
}
