// Subroutines in the code emission pass: the shared return values and
// parameter registers of each group of subroutine types, the calls through
// subroutine uniforms and the bodies of the implementations, which the
// pass emits after main.
#include <algorithm>

#include "OpenGL/source/core/glsl/backend/p_traverser_allocate.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_codegen.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_preliminary.h"
#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"
#include "OpenGL/source/core/glsl/semantic/operators.h"

namespace {

std::string Text(const PoolString* s) {
    return s != nullptr ? std::string(s->data(), s->size()) : std::string();
}

// The parameter symbols of a function definition (its first child).
std::vector<GlslSymbolNode*> Parameters(GlslAggregateNode* definition) {
    std::vector<GlslSymbolNode*> out;
    if (definition == nullptr || definition->children.empty() || definition->children[0] == nullptr)
        return out;
    GlslAggregateNode* list = definition->children[0]->AsAggregate();
    if (list == nullptr) return out;
    for (GlslNode* child : list->children)
        if (child != nullptr && child->AsSymbol() != nullptr) out.push_back(child->AsSymbol());
    return out;
}

}  // namespace

void CodeEmissionTraverser::PrepareSubroutineValues() {
    const StageSubroutineArea* area = preliminary_->subroutines.stageArea;
    if (area == nullptr || area->uniforms.empty()) return;
    const size_t typeCount = area->types.size();
    std::vector<bool> typeSeen(typeCount, false), functionSeen(area->functions.size(), false);
    subroutineValues_.assign(typeCount, SubroutineValues{});
    for (const auto& entry : area->types) {
        if (errorCode != 0) return;
        const size_t first = static_cast<size_t>(entry->typeIndex);
        if (entry->typeIndex < 0 || first >= typeCount || typeSeen[first]) continue;
        typeSeen[first] = true;
        auto record = preliminary_->subroutines.types.find(entry->name);
        if (record == preliminary_->subroutines.types.end() ||
            record->second.implementations.empty())
            continue;
        GlslAggregateNode* definition = record->second.implementations[0];
        SubroutineValues shared;
        if (definition->type.basicType != kBasicVoid) {
            shared.returnValue = MakeTemporary(&definition->type);
        } else {
            auto* scalar = static_cast<GlslType*>(PoolAllocate(sizeof(GlslType)));
            if (scalar == nullptr) {
                Fail(kBackEndNoSpace);
                return;
            }
            GlslType::Construct(scalar, 0, kBasicFloat, kQualTemporary, 1, 1, 0);
            shared.returnValue = MakeTemporary(scalar);
        }
        if (shared.returnValue == nullptr) return;
        shared.returnValue->MarkFunctionResult();
        // Every parameter has its value, out parameters too, so that the
        // n-th parameter of each implementation binds to the n-th value and
        // out arguments can be copied back after the call.
        for (GlslSymbolNode* p : Parameters(definition)) {
            ExpressionValue* v = ExpressionValue::CreateVariable(
                &values, p->registerNumber, &p->type, nullptr, nullptr, Text(p->name));
            if (v == nullptr) {
                Fail(kBackEndNoSpace);
                return;
            }
            shared.parameters.push_back(v);
            shared.qualifiers.push_back(p->type.qualifier);
        }
        std::vector<size_t> stack{first};
        while (!stack.empty()) {
            const size_t t = stack.back();
            stack.pop_back();
            subroutineValues_[t] = shared;
            for (int32_t f : area->types[t]->functions) {
                const size_t fi = static_cast<size_t>(f);
                if (f < 0 || fi >= functionSeen.size() || functionSeen[fi]) continue;
                functionSeen[fi] = true;
                for (int32_t u : area->functions[fi]->types) {
                    const size_t ui = static_cast<size_t>(u);
                    if (u < 0 || ui >= typeCount || typeSeen[ui]) continue;
                    typeSeen[ui] = true;
                    stack.push_back(ui);
                }
            }
        }
    }
}

const CodeEmissionTraverser::SubroutineValues* CodeEmissionTraverser::SubroutineSlot(
    size_t type) const {
    return type < subroutineValues_.size() && subroutineValues_[type].returnValue != nullptr
               ? &subroutineValues_[type]
               : nullptr;
}

ExpressionValue* CodeEmissionTraverser::EmitSubroutineCall(GlslAggregateNode* node,
                                                           ExpressionValue* destination) {
    OperationDescriptor d;
    if (int32_t code = LookupAggregateOperation(&tables_->functions, node, &d)) {
        Fail(code);
        return nullptr;
    }
    const StageSubroutineArea* area = preliminary_->subroutines.stageArea;
    GlslNode* callee = node->children.empty() ? nullptr : node->children.back();
    GlslSymbolNode* uniform = callee != nullptr ? callee->AsSymbol() : nullptr;
    GlslNode* indexNode = nullptr;
    if (uniform == nullptr && callee != nullptr && callee->AsBinary() != nullptr &&
        callee->AsBinary()->left != nullptr) {
        uniform = callee->AsBinary()->left->AsSymbol();
        indexNode = callee->AsBinary()->right;
    }
    if (area == nullptr || uniform == nullptr) {
        Fail(kBackEndBadArgument);
        return nullptr;
    }
    // The name of the first element: "u", "u[0]", "u[0][0]" ...
    const std::string name = Text(uniform->name);
    std::string first = name;
    if (uniform->type.arraySizes != nullptr)
        for (size_t k = 0; k < uniform->type.arraySizes->size(); ++k) first += "[0]";
    const int32_t u = area->uniformNames.Find(first);
    if (u < 0 || static_cast<size_t>(u) >= area->uniforms.size() ||
        area->uniforms[static_cast<size_t>(u)]->type == nullptr) {
        Fail(kBackEndBadArgument);
        return nullptr;
    }
    const SubroutineValues* slot = SubroutineSlot(
        static_cast<size_t>(area->uniforms[static_cast<size_t>(u)]->type->typeIndex));
    if (slot == nullptr) {
        Fail(kBackEndBadArgument);
        return nullptr;
    }
    // The element of a uniform array is an int register or an immediate.
    ExpressionValue* index = nullptr;
    if (indexNode != nullptr) {
        ExpressionValue* walked = Walk(indexNode, nullptr);
        if (walked == nullptr) return nullptr;
        if (walked->registerId == 0) {
            index = walked;
        } else {
            index = MakeTemporary(&intType_);
            Assign(index, walked);
            ExpressionValue::Destroy(walked);
        }
    } else {
        index = ExpressionValue::CreateIntConstant(&values, 0);
        if (index != nullptr) {
            const uint32_t zero = 0;
            index->SetUintImmediates(1, &zero);
        }
    }
    const uint32_t callNumber = subroutineCallCounts_[name]++;
    ExpressionValue* uniformNumber = ExpressionValue::CreateIntConstant(&values, 0);
    ExpressionValue* callValue = ExpressionValue::CreateIntConstant(&values, 0);
    if (index == nullptr || uniformNumber == nullptr || callValue == nullptr) {
        Fail(kBackEndNoSpace);
        return nullptr;
    }
    const uint32_t uniformWord = static_cast<uint32_t>(u);
    uniformNumber->SetUintImmediates(1, &uniformWord);
    callValue->SetUintImmediates(1, &callNumber);
    // Arguments into the shared parameters (not out ones), the call, then
    // out and inout parameters back into their arguments.
    const size_t argumentCount = node->children.size() - 1;
    std::vector<ExpressionValue*> arguments(argumentCount, nullptr);
    for (size_t j = 0; j < argumentCount && errorCode == 0; ++j) {
        arguments[j] = Walk(node->children[j], nullptr);
        if (j < slot->parameters.size() && slot->qualifiers[j] != kQualParamOut)
            Assign(slot->parameters[j], arguments[j]);
        FlushPendingIncrements();
    }
    ExpressionValue* target = nullptr;
    if (node->type.basicType == kBasicVoid) target = MakeTemporary(slot->returnValue->type);
    if (errorCode == 0) {
        ExpressionValue* extra = EmitOperation(d, target, {uniformNumber, index, callValue});
        ExpressionValue::Destroy(extra);
    }
    for (size_t j = 0; j < argumentCount; ++j) {
        const int32_t q = j < slot->qualifiers.size() ? slot->qualifiers[j] : kQualParamIn;
        if ((q == kQualParamOut || q == kQualParamInOut) && arguments[j] != nullptr)
            Assign(arguments[j], slot->parameters[j]);
        ExpressionValue::Destroy(arguments[j]);
    }
    ExpressionValue::Destroy(target);
    for (ExpressionValue* v : {uniformNumber, index, callValue}) ExpressionValue::Destroy(v);
    if (node->type.basicType == kBasicVoid || errorCode != 0) return nullptr;
    // The shared return value is read at once, before another call
    // overwrites it.
    if (destination != nullptr) {
        Assign(destination, slot->returnValue);
        return nullptr;
    }
    ExpressionValue* result = MakeTemporary(slot->returnValue->type);
    Assign(result, slot->returnValue);
    return result;
}

void CodeEmissionTraverser::EmitSubroutineBody(GlslAggregateNode* node) {
    const StageSubroutineArea* area = preliminary_->subroutines.stageArea;
    if (area == nullptr) return;
    const int32_t f = area->functionNames.Find(std::string(node->name.data(), node->name.size()));
    if (f < 0 || static_cast<size_t>(f) >= area->functions.size() ||
        area->functions[static_cast<size_t>(f)]->types.empty())
        return;
    OperationDescriptor d;
    if (int32_t code = LookupAggregateOperation(&tables_->functions, node, &d)) {
        Fail(code);
        return;
    }
    const SubroutineValues* slot =
        SubroutineSlot(static_cast<size_t>(area->functions[static_cast<size_t>(f)]->types[0]));
    if (slot == nullptr) {
        Fail(kBackEndBadArgument);
        return;
    }
    ExpressionValue* r = slot->returnValue;
    returnValues_.push_back(r);
    ExpressionValue* body = ExpressionValue::CreateIntConstant(&values, 0);
    if (body == nullptr) {
        Fail(kBackEndNoSpace);
        return;
    }
    body->SetUintImmediates(1, &currentBodyNumber_);
    ExpressionValue* target = node->type.basicType == kBasicVoid ? MakeTemporary(r->type) : nullptr;
    ExpressionValue::Destroy(EmitOperation(d, target, {body}));
    const std::vector<GlslSymbolNode*> parameters = Parameters(node);
    const size_t bound = std::min(parameters.size(), slot->parameters.size());
    for (size_t j = 0; j < bound; ++j)
        values.BindArgumentValue(parameters[j]->registerNumber, slot->parameters[j]);
    if (node->children.size() > 1 && errorCode == 0)
        ExpressionValue::Destroy(Walk(node->children[1], nullptr));
    FlushPendingIncrements();
    for (size_t j = 0; j < bound; ++j) values.UnbindArgumentValue(parameters[j]->registerNumber);
    returnValues_.pop_back();
    ExpressionValue::Destroy(target);
    ExpressionValue::Destroy(body);
}
