// Image loads, stores and atomics: one instruction each, with the image as
// a source (loads) or as a destination (stores, and the memory operand of
// atomics).
#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"
#include "OpenGL/source/core/glsl/codegen/operation_opcode_tables.h"
#include "OpenGL/source/core/glsl/codegen/operator_lowerer.h"
#include "OpenGL/source/core/glsl/codegen/pending_instruction.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/semantic/image_formats.h"

namespace {

void OnlyX(CodegenValue* v) {
    for (uint32_t c = 0; c < 4; ++c) v->enables[c] = c == 0;
}

void SelectX(CodegenValue* v) {
    for (int32_t& s : v->selectors) s = 0;
}

}  // namespace

int32_t ShaderCodeGenerator::EmitImageOperation(int32_t code, CodegenValue* result,
                                                CodegenValueList* arguments) {
    return lowerer_->LowerImageOperation(code, result, arguments);
}

int32_t OperatorLowerer::LowerImageOperation(int32_t code, CodegenValue* destination,
                                             CodegenValueList* arguments) {
    const int32_t opcode = OperationOpcode(code);
    const bool load = opcode == 307 || opcode == 342;
    const bool store = opcode == 308 || opcode == 343;
    const bool compareSwap = opcode == 330 || opcode == 347;
    const bool atomic = (opcode >= 324 && opcode <= 334) || (opcode >= 344 && opcode <= 353);
    if (!load && !store && !atomic) return 5;
    if (arguments == nullptr) return 5;
    CodegenValueList& args = *arguments;
    const bool multisample = opcode == 342 || opcode == 343 || opcode >= 344;
    // Arguments in GLSL order: image, coordinate, [sample], data...
    const size_t needed = (multisample ? 3 : 2) + (store || atomic ? 1 : 0) + (compareSwap ? 1 : 0);
    if (args.size() < needed || ((load || atomic) && destination == nullptr)) return 5;
    ILOperandDesc descs[8];
    if (destination != nullptr)
        if (int32_t s = generator->MakeDestinationOperand(destination, &descs[0])) return s;
    for (size_t i = 0; i < args.size() && i < 7; ++i)
        if (int32_t s = resources->MakeSourceOperand(args[i], &descs[i + 1])) return s;

    PendingInstruction p;
    p.opcode = opcode;
    const size_t data = multisample ? 3 : 2;
    auto source = [&](uint32_t n, size_t argument, bool selectX) {
        p.sources.Set(n, args[argument]);
        if (selectX) SelectX(&p.sources[n]);
        p.sourceDescs.Set(n, descs[argument + 1]);
    };
    if (load) {
        // A format code names a row of the format table.
        const ImageFormatInfo* format = GetImageFormatInfo(descs[1].descriptor.imageFormat);
        if (format == nullptr) return 3;
        p.destinations.Set(0, *destination);
        p.destinationDescs.Set(0, descs[0]);
        if (format->components >= 1 && format->components <= 3) {
            // Formats without alpha read alpha as one.
            const bool integer =
                format->formatClass == kImageFormatInt || format->formatClass == kImageFormatUint;
            CodegenValue alpha = *destination;
            for (uint32_t c = 0; c < 4; ++c) alpha.enables[c] = c == 3;
            CodegenValue one = Constant(integer ? 12 : 3);
            if (int32_t s = generator->EmitUnaryOperation(25, &alpha, &one)) return s;
            for (uint32_t c = 0; c < 4; ++c) p.destinations[0].enables[c] = c < 3;
        }
        source(0, 1, false);
        source(1, 0, false);
        if (multisample) source(2, 2, false);
        return generator->EmitPendingInstructions(&p, multisample ? 3 : 2, 1);
    }
    if (store) {
        p.destinations.Set(0, args[0]);
        for (bool& e : p.destinations[0].enables) e = true;
        p.destinationDescs.Set(0, descs[1]);
        source(0, 1, false);
        source(1, data, false);
        if (multisample) source(2, 2, false);
        return generator->EmitPendingInstructions(&p, multisample ? 3 : 2, 1);
    }
    p.destinations.Set(0, *destination);
    OnlyX(&p.destinations[0]);
    SelectX(&p.destinations[0]);
    p.destinationDescs.Set(0, descs[0]);
    p.destinations.Set(1, args[0]);
    OnlyX(&p.destinations[1]);
    p.destinationDescs.Set(1, descs[1]);
    ExpansionTemporary coordinate;
    if (opcode == 324 && args[1].componentType == kCodegenInt) {
        // An integer coordinate of an atomic add is read from a fresh
        // temporary.
        RegisterDescriptor shape;
        shape.componentType = kCodegenInt;
        shape.componentCount = 4;
        if (int32_t s = coordinate.Declare(resources, shape, nullptr, 4)) return s;
        if (int32_t s = generator->EmitUnaryOperation(25, &coordinate.destination, &args[1]))
            return s;
        p.sources.Set(0, coordinate.source);
        if (int32_t s = resources->MakeSourceOperand(coordinate.source, &p.sourceDescs[0]))
            return s;
    } else {
        source(0, 1, false);
    }
    uint32_t sources = 1;
    source(sources++, data, true);
    if (compareSwap) source(sources++, data + 1, true);
    if (multisample) source(sources++, 2, false);
    return generator->EmitPendingInstructions(&p, sources, 2);
}
