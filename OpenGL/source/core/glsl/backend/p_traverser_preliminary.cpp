#include "OpenGL/source/core/glsl/backend/p_traverser_preliminary.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/backend/back_end_log.h"
#include "OpenGL/source/core/glsl/semantic/symbol_table.h"

namespace {

constexpr const char* kSource = "OpenGL/source/core/glsl/p_traverser_preliminary";

// Constant indices from 2^31 on never index anything; implicit sizes stop at
// a bound that keeps the per-array index bytes small.
constexpr uint32_t kLargestConstantIndex = 0x7FFFFFFFu;
constexpr uint32_t kLargestImplicitArraySize = 1u << 24;

std::string NameOf(const PoolString& name) {
    return std::string(name.data(), name.size());
}
std::string NameOf(const PoolString* name) {
    return name != nullptr ? NameOf(*name) : std::string();
}

bool IsFragmentOutput(int32_t qualifier) {
    return (qualifier >= 65 && qualifier <= 68) || qualifier == 71;
}

bool IsSamplerType(int32_t basicType) {
    return basicType >= 7 && basicType <= 47;
}

// The limit of a built-in array that is bounded by its qualifier, or 0.
int32_t BoundedBuiltinLimit(int32_t qualifier) {
    switch (qualifier) {
        case 61:
        case 62:
        case 31:
        case 32:
            return 8;
        case kQualSampleMaskIn:
        case kQualSampleMask:
            return 1;
        default:
            return 0;
    }
}

// A child with no precision takes its parent's, unless the parent is a
// boolean made from values of another type (a comparison, a conversion, a
// boolean built-in): a boolean has no precision to hand down, and such a
// child keeps none (the code generator runs it at full precision).
void TakePrecision(GlslNode* child, const GlslType& parent) {
    GlslTypedNode* typed = child != nullptr ? child->AsTyped() : nullptr;
    if (typed == nullptr || typed->type.precision != 0) return;
    if (parent.basicType == kBasicBool && typed->type.basicType != kBasicBool) return;
    typed->type.precision = parent.precision;
}

uint32_t FirstConstantWord(GlslNode* node) {
    GlslConstantNode* constant = node != nullptr ? node->AsConstant() : nullptr;
    if (constant == nullptr || constant->values == nullptr) return 0;
    return constant->values[0].u;
}

// The name of the member that a member selection of `symbol` picks, or empty.
std::string SelectedMemberName(const GlslSymbolNode* symbol, GlslNode* indexNode) {
    const PoolPtrVector* members = symbol->type.members;
    const uint32_t index = FirstConstantWord(indexNode);
    if (members == nullptr || index >= members->size()) return std::string();
    const GlslType* member = (*members)[index];
    if (member == nullptr || member->names == nullptr) return std::string();
    return NameOf(member->names->memberName);
}

int32_t ArrayElementCount(const GlslType& type) {
    if (type.arraySizes == nullptr || type.arraySizes->empty()) return 0;
    int64_t product = 1;
    for (int32_t size : *type.arraySizes) {
        if (size < 0) return 0;
        product = std::min<int64_t>(product * size, INT32_MAX);
    }
    return static_cast<int32_t>(product);
}

}  // namespace

int32_t FindPairedRegisterRecord(const PairedRegisterList& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

static void SetRegister(PairedRegisterList* list, const std::string& name, int32_t number,
                        const GlslType* type, int32_t PairedRegisterRecord::*numberField,
                        const GlslType* PairedRegisterRecord::*typeField) {
    const int32_t index = FindPairedRegisterRecord(*list, name);
    if (index < 0) return;
    (*list)[index].*numberField = number;
    (*list)[index].*typeField = type;
}

void SetFirstRegister(PairedRegisterList* list, const std::string& name, int32_t number,
                      const GlslType* type) {
    SetRegister(list, name, number, type, &PairedRegisterRecord::firstRegister,
                &PairedRegisterRecord::firstType);
}

void SetSecondRegister(PairedRegisterList* list, const std::string& name, int32_t number,
                       const GlslType* type) {
    SetRegister(list, name, number, type, &PairedRegisterRecord::secondRegister,
                &PairedRegisterRecord::secondType);
}

static void AddPairedRecord(PairedRegisterList* list, const std::string& name) {
    if (FindPairedRegisterRecord(*list, name) >= 0) return;
    PairedRegisterRecord record;
    record.name = name;
    list->push_back(std::move(record));
}

const FunctionRecord* FunctionMap::Find(std::string_view name) const {
    auto found = records_.find(name);
    return found != records_.end() ? &found->second : nullptr;
}

FunctionRecord* FunctionMap::FindEntry(std::string_view name) {
    auto found = records_.find(name);
    return found != records_.end() ? &found->second : nullptr;
}

const std::vector<FunctionCallSite>* FunctionMap::FindCallSites(std::string_view name) const {
    const FunctionRecord* record = Find(name);
    return record != nullptr ? &record->callSites : nullptr;
}

GlslNode* FunctionMap::FindBody(std::string_view name) const {
    const FunctionRecord* record = Find(name);
    return record != nullptr ? record->body : nullptr;
}

PoolNodeVector* FunctionMap::FindParameters(std::string_view name) const {
    const FunctionRecord* record = Find(name);
    return record != nullptr ? record->parameters : nullptr;
}

const FunctionCallSite* FunctionRecord::FindCallSite(const GlslAggregateNode* call) const {
    for (const FunctionCallSite& site : callSites) {
        if (site.call == call) return &site;
    }
    return nullptr;
}

const FunctionCallSite* FunctionMap::FindCallSite(const GlslAggregateNode* call) const {
    const FunctionRecord* record = Find(std::string_view(call->name.data(), call->name.size()));
    return record != nullptr ? record->FindCallSite(call) : nullptr;
}

bool FunctionMap::GetCallBinding(const GlslAggregateNode* call, CallBinding* out) const {
    const FunctionCallSite* site = FindCallSite(call);
    if (site == nullptr) return false;
    out->arguments = site->arguments;
    out->parameters = FindParameters(NameOf(call->name));
    out->bindings = &site->bindings;
    return true;
}

PreliminaryTraverser::PreliminaryTraverser(InfoLog* programLog, InfoLog* verboseLog,
                                           int32_t stageKind)
    : BackEndTraverser(programLog, verboseLog), stageKind(stageKind) {}

void PreliminaryTraverser::BeginTraversal(GlslNode* root) {
    GlslAggregateNode* aggregate = root != nullptr ? root->AsAggregate() : nullptr;
    if (aggregate == nullptr) return;
    if (aggregate->op == EOpFunctionDefinition) {
        RegisterFunction(aggregate);
        return;
    }
    for (GlslNode* child : aggregate->children) {
        GlslAggregateNode* definition = child != nullptr ? child->AsAggregate() : nullptr;
        if (definition == nullptr) continue;
        if (definition->op == EOpSubroutineDefinition) {
            RegisterSubroutineImplementation(definition);
        } else if (definition->op == EOpFunctionDefinition && definition->children.size() == 2) {
            RegisterFunction(definition);
        }
    }
    // GLSL refuses static recursion: a cycle of calls among functions that
    // main never reaches fails the link as well.
    if (CallGraphHasCycle()) {
        ReportToLog(programLog, "GLSL Linker", kSource, 1142, "Function call recursion detected.");
        errorCode = kBackEndShaderError;
    }
}

namespace {

// The names of the user functions a body calls, in no particular order.
// The tree is walked with a stack of its own: expressions nest deeply.
std::vector<std::string> CalledFunctions(GlslNode* body) {
    std::vector<std::string> names;
    std::vector<GlslNode*> open = {body};
    const auto push = [&open](GlslNode* n) {
        if (n != nullptr) open.push_back(n);
    };
    while (!open.empty()) {
        GlslNode* node = open.back();
        open.pop_back();
        switch (node->GetKind()) {
            case kNodeUnary:
                push(static_cast<GlslUnaryNode*>(node)->operand);
                break;
            case kNodeBinary:
                push(static_cast<GlslBinaryNode*>(node)->left);
                push(static_cast<GlslBinaryNode*>(node)->right);
                break;
            case kNodeAggregate: {
                auto* a = static_cast<GlslAggregateNode*>(node);
                if (a->op == EOpFunctionCall) names.emplace_back(a->name.data(), a->name.size());
                for (GlslNode* child : a->children) push(child);
                break;
            }
            case kNodeSelection: {
                auto* s = static_cast<GlslSelectionNode*>(node);
                push(s->condition);
                push(s->trueBranch);
                push(s->falseBranch);
                break;
            }
            case kNodeLoop: {
                auto* l = static_cast<GlslLoopNode*>(node);
                push(l->body);
                push(l->test);
                push(l->terminal);
                break;
            }
            case kNodeBranch:
                push(static_cast<GlslBranchNode*>(node)->expression);
                break;
            case kNodeSwitch:
                push(static_cast<GlslSwitchNode*>(node)->condition);
                push(static_cast<GlslSwitchNode*>(node)->body);
                break;
            case kNodeCase:
                push(static_cast<GlslCaseNode*>(node)->expression);
                break;
            case kNodeInitializerList:
                for (GlslNode* e : static_cast<GlslInitializerListNode*>(node)->elements) push(e);
                break;
            default:
                break;
        }
    }
    return names;
}

}  // namespace

bool PreliminaryTraverser::CallGraphHasCycle() {
    // Depth-first over the defined functions: 1 on the current path, 2 done.
    std::map<std::string, std::vector<std::string>> calls;
    for (auto& [name, function] : functions.Records())
        if (function.body != nullptr) calls[std::string(name)] = CalledFunctions(function.body);
    std::map<std::string, int> state;
    for (const auto& [start, unused] : calls) {
        if (state[start] != 0) continue;
        // Each frame: a function and the next of its callees to visit.
        std::vector<std::pair<const std::string*, size_t>> path = {{&start, 0}};
        state[start] = 1;
        while (!path.empty()) {
            auto& [name, next] = path.back();
            const std::vector<std::string>& callees = calls[*name];
            if (next == callees.size()) {
                state[*name] = 2;
                path.pop_back();
                continue;
            }
            const std::string& callee = callees[next++];
            if (calls.find(callee) == calls.end()) continue;
            const int seen = state[callee];
            if (seen == 1) return true;
            if (seen == 0) {
                state[callee] = 1;
                path.push_back({&callee, 0});
            }
        }
    }
    return false;
}

void PreliminaryTraverser::RegisterFunction(GlslAggregateNode* definition) {
    if (definition->children.size() < 2) return;
    FunctionRecord& record = functions.Entry(NameOf(definition->name));
    GlslAggregateNode* parameters =
        definition->children[0] != nullptr ? definition->children[0]->AsAggregate() : nullptr;
    record.parameters = parameters != nullptr ? &parameters->children : nullptr;
    record.body = definition->children[1];
}

void PreliminaryTraverser::RegisterSubroutineImplementation(GlslAggregateNode* definition) {
    auto* typeList = static_cast<PoolVector<GlslFunction*>*>(definition->laterPointer);
    if (typeList != nullptr) {
        for (GlslFunction* type : *typeList) {
            if (type == nullptr) continue;
            subroutines.types[NameOf(type->name)].implementations.push_back(definition);
        }
    }
    if (subroutines.implementations.count(definition) == 0)
        subroutines.implementationOrder.push_back(definition);
    subroutines.implementations[definition] = SubroutineImplementationState{};
}

void PreliminaryTraverser::RecordCall(const std::string& caller, FunctionRecord* callee,
                                      GlslAggregateNode* call) {
    functions.Entry(caller).outgoingCalls.insert(call);
    callee->callSites.push_back({call, &call->children, {}});
}

// Recorded under main and under every callee being walked, so that a
// function's set covers whatever the functions it calls reference.
void PreliminaryTraverser::RecordSymbolUse(int32_t symbolId) {
    if (currentFunction.empty()) return;
    if (currentRecord == nullptr) currentRecord = &functions.Entry(currentFunction);
    currentRecord->referencedSymbols.insert(symbolId);
    for (FunctionRecord* record : callRecords) record->referencedSymbols.insert(symbolId);
}

void PreliminaryTraverser::ClassifySymbol(const GlslSymbolNode* node) {
    const GlslType& type = node->type;
    if (IsFragmentOutput(type.qualifier) && reading != 0) {
        AddPairedRecord(&readFragmentOutputs, NameOf(node->name));
    } else if (type.qualifier == 3 && type.rows > 1 && type.basicType == kBasicDouble) {
        AddPairedRecord(&doubleMatrixAttributes, NameOf(node->name));
    }
}

void* PreliminaryTraverser::VisitSymbol(GlslSymbolNode* node, void*) {
    RecordSymbolUse(node->symbolId);
    if (node != indexedOperand) NoteWholeArrayUse(node);
    node->written = writing != 0;
    node->read = reading != 0;
    ClassifySymbol(node);
    return nullptr;
}

void* PreliminaryTraverser::VisitUnary(GlslUnaryNode* node, void* context) {
    TakePrecision(node->operand, node->type);
    if (node->op >= EOpPostIncrement && node->op <= EOpPreDecrement) {
        const uint8_t savedWriting = writing, savedReading = reading;
        writing = reading = 1;
        Walk(node->operand, context);
        writing = savedWriting;
        reading = savedReading;
    } else {
        Walk(node->operand, context);
    }
    return nullptr;
}

void* PreliminaryTraverser::VisitBranch(GlslBranchNode* node, void* context) {
    if (node->expression == nullptr) return nullptr;
    const uint8_t savedReading = reading;
    reading = 1;
    Walk(node->expression, context);
    reading = savedReading;
    return nullptr;
}

void PreliminaryTraverser::ReportOutOfRange(const std::string& key, const char* which) {
    ReportToLog(programLog, "Traverser", kSource, 1512, key + "'s " + which + " is out of range.");
    errorCode = kBackEndShaderError;
}

// False when the index was reported out of range.
bool PreliminaryTraverser::RecordConstantIndex(const std::string& key, const GlslSymbolNode* symbol,
                                               uint32_t index) {
    if (index > kLargestConstantIndex) {
        ReportOutOfRange(key, "index");
        return false;
    }
    if (index >= kLargestImplicitArraySize) {
        ReportOutOfRange(key, "array size");
        return false;
    }
    const uint32_t size = index + 1;
    auto sized = implicitArraySizes.find(key);
    if (sized == implicitArraySizes.end()) {
        implicitArraySizes[key] = static_cast<int32_t>(size);
    } else if (static_cast<uint32_t>(sized->second) < size) {
        sized->second = static_cast<int32_t>(size);
    }
    auto slot = constantIndexSlots.find(key);
    if (slot == constantIndexSlots.end()) {
        slot = constantIndexSlots.emplace(key, static_cast<int32_t>(constantIndexUse.size())).first;
        constantIndexUse.emplace_back();
    }
    if (slot->second != -1) {
        std::vector<uint8_t>& used = constantIndexUse[slot->second];
        if (used.size() < size) used.resize((index + 16) / 16 * 16, 0);
        used[index] = 1;
    }
    const int32_t limit = BoundedBuiltinLimit(symbol->type.qualifier);
    if (limit != 0 && static_cast<int32_t>(size) > limit) {
        ReportOutOfRange(key, "index");
        return false;
    }
    return true;
}

void PreliminaryTraverser::NoteWholeArrayUse(const GlslSymbolNode* symbol) {
    if (symbol->type.arraySizes != nullptr && !symbol->type.arraySizes->empty())
        wholeArrayUses.insert(NameOf(symbol->name));
}

int32_t PreliminaryTraverser::ReadElementBound(const std::string& key) const {
    if (wholeArrayUses.count(key) != 0) return 0;
    auto slot = constantIndexSlots.find(key);
    if (slot == constantIndexSlots.end() || slot->second == -1) return 0;
    auto sized = implicitArraySizes.find(key);
    return sized != implicitArraySizes.end() ? std::max(sized->second, 0) : 0;
}

uint64_t PreliminaryTraverser::ReadElementMask(const std::string& key) const {
    if (wholeArrayUses.count(key) != 0) return 0;
    auto slot = constantIndexSlots.find(key);
    if (slot == constantIndexSlots.end() || slot->second == -1) return 0;
    const std::vector<uint8_t>& used = constantIndexUse[static_cast<size_t>(slot->second)];
    // An array of arrays counts flat elements: those read through both
    // subscripts, else every element of each outer element read.
    auto nested = arrayOfArraysUses.find(key);
    const bool flat = nested != arrayOfArraysUses.end() && nested->second.inner > 0;
    if (flat && nested->second.coveredUses == nested->second.outerUses) {
        uint64_t mask = 0;
        const std::vector<uint8_t>& elements = nested->second.flat;
        for (size_t e = 0; e < elements.size(); ++e) {
            if (elements[e] == 0) continue;
            if (e >= 64) return 0;
            mask |= uint64_t{1} << e;
        }
        return mask;
    }
    const size_t run = flat ? static_cast<size_t>(nested->second.inner) : 1;
    uint64_t mask = 0;
    for (size_t i = 0; i < used.size(); ++i) {
        if (used[i] == 0) continue;
        for (size_t e = i * run; e < (i + 1) * run; ++e) {
            if (e >= 64) return 0;
            mask |= uint64_t{1} << e;
        }
    }
    return mask;
}

bool PreliminaryTraverser::IsArrayOfArrays(const GlslType& type) {
    return type.blockArraySizes == nullptr && type.arraySizes != nullptr &&
           type.arraySizes->size() == 2 && (*type.arraySizes)[1] > 0;
}

void PreliminaryTraverser::NoteArrayOfArraysElement(const GlslSymbolNode* array,
                                                    GlslNode* outerIndex,
                                                    const GlslBinaryNode* node) {
    ArrayOfArraysUse& use = arrayOfArraysUses[NameOf(array->name)];
    use.inner = (*array->type.arraySizes)[1];
    const uint32_t outer = FirstConstantWord(outerIndex);
    if (outer >= 64) return;
    const size_t first = static_cast<size_t>(outer) * static_cast<size_t>(use.inner);
    const size_t end = first + static_cast<size_t>(use.inner);
    if (use.flat.size() < end) use.flat.resize(end, 0);
    if (node->op == EOpIndexDirect) {
        const uint32_t inner = FirstConstantWord(node->right);
        if (inner >= static_cast<uint32_t>(use.inner)) return;
        use.flat[first + inner] = 1;
    } else {
        std::fill(use.flat.begin() + static_cast<std::ptrdiff_t>(first),
                  use.flat.begin() + static_cast<std::ptrdiff_t>(end), uint8_t{1});
    }
    ++use.coveredUses;
}

bool PreliminaryTraverser::RecordExpressionIndex(const std::string& key,
                                                 const GlslSymbolNode* symbol) {
    const GlslType& type = symbol->type;
    int32_t size;
    if (type.arraySizes != nullptr && !type.arraySizes->empty()) {
        if (stageKind == 1 && type.qualifier == 23) {
            size = 4;
        } else if (stageKind == 1 && type.qualifier == 24) {
            size = 2;
        } else {
            size = (*type.arraySizes)[0];
        }
        // The sample masks take one element at every sample count offered.
        if (size <= 0 && (type.qualifier == kQualSampleMaskIn || type.qualifier == kQualSampleMask))
            size = 1;
    } else if (type.arraySizes == nullptr && (type.columns > 1 || type.rows > 1)) {
        size = type.columns;
    } else {
        return true;
    }
    implicitArraySizes[key] = size;
    constantIndexSlots[key] = -1;
    const int32_t limit = BoundedBuiltinLimit(type.qualifier);
    if (limit != 0 && (size < 1 || size > limit)) {
        ReportOutOfRange(key, "array size");
        return false;
    }
    return true;
}

void* PreliminaryTraverser::VisitBinary(GlslBinaryNode* node, void* context) {
    // An index keeps a precision of its own, not the indexed element's.
    if (node->op != EOpIndexDirect && node->op != EOpIndexIndirect)
        TakePrecision(node->right, node->type);
    TakePrecision(node->left, node->type);

    // Only indexing records anything of the array it indexes.
    const bool indexing = node->op == EOpIndexDirect || node->op == EOpIndexIndirect;
    std::string key;
    const GlslSymbolNode* keySymbol = nullptr;
    if (GlslNode* left = indexing ? node->left : nullptr) {
        GlslBinaryNode* leftBinary = left->AsBinary();
        if (stageKind >= 1 && stageKind <= 3 && leftBinary != nullptr &&
            leftBinary->left != nullptr) {
            // Per-vertex arrays of these stages: the array under the outer index.
            GlslSymbolNode* inner = leftBinary->left->AsSymbol();
            if (inner != nullptr && (inner->type.blockArraySizes != nullptr ||
                                     inner->type.vertexArraySize != nullptr)) {
                key = NameOf(inner->name);
                keySymbol = inner;
            }
        } else {
            GlslTypedNode* typed = left->AsTyped();
            GlslSymbolNode* symbol = left->AsSymbol();
            if (typed != nullptr && typed->type.vertexArraySize != nullptr) {
            } else if (symbol != nullptr && symbol->type.blockArraySizes != nullptr) {
            } else if (leftBinary != nullptr &&
                       (leftBinary->op == EOpIndexDirect || leftBinary->op == EOpIndexIndirect) &&
                       leftBinary->left != nullptr && leftBinary->left->AsSymbol() != nullptr &&
                       leftBinary->left->AsSymbol()->type.blockArraySizes != nullptr) {
                // A member array of an array of blocks: its own index
                // comes under the block element's.
                keySymbol = leftBinary->left->AsSymbol();
                key = NameOf(keySymbol->name);
            } else if (leftBinary != nullptr && leftBinary->op == EOpIndexDirectStruct &&
                       leftBinary->left != nullptr && leftBinary->left->AsSymbol() != nullptr) {
                GlslSymbolNode* variable = leftBinary->left->AsSymbol();
                key =
                    NameOf(variable->name) + ";" + SelectedMemberName(variable, leftBinary->right);
                keySymbol = variable;
            } else if (symbol != nullptr) {
                key = NameOf(symbol->name);
                keySymbol = symbol;
                if (node->op == EOpIndexDirect && IsArrayOfArrays(symbol->type))
                    ++arrayOfArraysUses[key].outerUses;
            } else if (leftBinary != nullptr && leftBinary->op == EOpIndexDirect &&
                       leftBinary->left != nullptr && leftBinary->left->AsSymbol() != nullptr &&
                       IsArrayOfArrays(leftBinary->left->AsSymbol()->type)) {
                NoteArrayOfArraysElement(leftBinary->left->AsSymbol(), leftBinary->right, node);
            }
        }
    }
    if (keySymbol != nullptr) {
        if (node->op == EOpIndexDirect) {
            if (!RecordConstantIndex(key, keySymbol, FirstConstantWord(node->right))) {
                return nullptr;
            }
        } else if (node->op == EOpIndexIndirect) {
            if (!RecordExpressionIndex(key, keySymbol)) return nullptr;
        }
    }

    const uint8_t savedWriting = writing, savedReading = reading;
    if (node->op == EOpAssign) {
        writing = 1;
        Walk(node->left, context);
        writing = savedWriting;
        reading = 1;
        Walk(node->right, context);
        reading = savedReading;
    } else if (node->op >= EOpAddAssign && node->op <= EOpRightShiftAssign) {
        writing = reading = 1;
        Walk(node->left, context);
        writing = savedWriting;
        Walk(node->right, context);
        reading = savedReading;
    } else if (node->op >= EOpIndexDirect && node->op <= EOpVectorSwizzle) {
        const GlslNode* savedOperand = indexedOperand;
        indexedOperand = indexing ? node->left : nullptr;
        Walk(node->left, context);
        indexedOperand = savedOperand;
        writing = 0;
        reading = 1;
        Walk(node->right, context);
        writing = savedWriting;
        reading = savedReading;
    } else {
        writing = 0;
        reading = 1;
        Walk(node->left, context);
        Walk(node->right, context);
        writing = savedWriting;
        reading = savedReading;
    }
    return nullptr;
}

void* PreliminaryTraverser::VisitAggregate(GlslAggregateNode* node, void* context) {
    if (node->op == EOpSequence) {
        writing = reading = 0;
        WalkChildren(node->children, context);
        return nullptr;
    }
    if (node->type.precision != 0) {
        for (GlslNode* child : node->children) TakePrecision(child, node->type);
    }
    switch (node->op) {
        case EOpFunctionDefinition:
            if (NameOf(node->name) == "main(") {
                currentFunction = "main(";
                currentRecord = nullptr;
                WalkChildren(node->children, context);
            }
            return nullptr;
        case EOpSubroutineDefinition:
            return nullptr;
        case EOpFunctionCall:
            return VisitUserCall(node, context);
        case EOpSubroutineCall:
            VisitSubroutineCall(node, context);
            return nullptr;
        default:
            WalkChildren(node->children, context);
            return nullptr;
    }
}

void* PreliminaryTraverser::VisitUserCall(GlslAggregateNode* node, void* context) {
    FunctionRecord* callee =
        functions.FindEntry(std::string_view(node->name.data(), node->name.size()));
    if (callee == nullptr || callee->body == nullptr) {
        WalkChildren(node->children, context);
        return nullptr;
    }
    if (std::find(callStack.begin(), callStack.end(), node) != callStack.end()) {
        ReportToLog(programLog, "GLSL Linker", kSource, 1142, "Function call recursion detected.");
        errorCode = kBackEndShaderError;
        return nullptr;
    }
    callStack.push_back(node);
    const std::string caller =
        callStack.size() >= 2 ? NameOf(callStack[callStack.size() - 2]->name) : "main(";
    // Records stay where they are while others are added.
    RecordCall(caller, callee, node);
    callRecords.push_back(callee);
    PoolNodeVector* parameters = callee->parameters;
    GlslNode* body = callee->body;

    const uint8_t savedWriting = writing, savedReading = reading;
    for (size_t i = 0; i < node->children.size() && errorCode == 0; ++i) {
        int32_t qualifier = -1;
        if (parameters != nullptr && i < parameters->size() && (*parameters)[i] != nullptr &&
            (*parameters)[i]->AsTyped() != nullptr) {
            qualifier = (*parameters)[i]->AsTyped()->type.qualifier;
        }
        switch (qualifier) {
            case kQualParamOut:
                writing = 1;
                reading = 0;
                break;
            case kQualParamIn:
            case kQualParamConstIn:
                writing = 0;
                reading = 1;
                break;
            case kQualParamInOut:
                writing = reading = 1;
                break;
            default:
                break;
        }
        GlslNode* argument = node->children[i];
        GlslSymbolNode* symbol = argument != nullptr ? argument->AsSymbol() : nullptr;
        if (symbol == nullptr) {
            Walk(argument, context);
            continue;
        }
        NoteWholeArrayUse(symbol);
        if (qualifier == kQualParamIn || qualifier == kQualParamInOut ||
            qualifier == kQualParamConstIn) {
            ClassifySymbol(symbol);
        }
        symbol->written = writing != 0;
        symbol->read = reading != 0;
    }
    writing = savedWriting;
    reading = savedReading;
    void* result = errorCode == 0 ? Walk(body, context) : nullptr;
    callStack.pop_back();
    callRecords.pop_back();
    return result;
}

void PreliminaryTraverser::VisitSubroutineCall(GlslAggregateNode* node, void* context) {
    if (node->children.empty()) return;
    for (size_t i = 0; i + 1 < node->children.size(); ++i) {
        Walk(node->children[i], context);
        if (errorCode != 0) return;
    }
    GlslNode* selector = node->children.back();
    if (selector == nullptr) return;
    if (GlslBinaryNode* index = selector->AsBinary()) {
        Walk(index->right, context);
        if (errorCode != 0) return;
        selector = index->left;
    }
    GlslSymbolNode* uniform = selector != nullptr ? selector->AsSymbol() : nullptr;
    if (uniform == nullptr) return;
    const std::string typeName =
        uniform->type.names != nullptr ? NameOf(uniform->type.names->typeName) : std::string();
    SubroutineTypeRecord& type = subroutines.types[typeName];
    type.called = 1;
    SubroutineUniformUse& use = type.uniformUse[NameOf(uniform->name)];
    use.elementCount = ArrayElementCount(uniform->type);
    if (uniform->type.arraySizes != nullptr)
        use.arraySizes.assign(uniform->type.arraySizes->begin(), uniform->type.arraySizes->end());
    use.callCount += 1;

    for (GlslAggregateNode* implementation : type.implementations) {
        if (activeImplementations.count(implementation) != 0) {
            ReportToLog(programLog, "GLSL Linker", kSource, 1272,
                        "Potential for subroutine call recursion detected.");
            errorCode = kBackEndShaderError;
            return;
        }
    }
    // The list is copied: walking a body may add types to the map.
    const std::vector<GlslAggregateNode*> implementations = type.implementations;
    for (GlslAggregateNode* implementation : implementations)
        activeImplementations.insert(implementation);
    for (GlslAggregateNode* implementation : implementations) {
        subroutines.implementations[implementation].called = 1;
        if (implementation->children.size() >= 2) Walk(implementation->children[1], context);
        if (errorCode != 0) return;
    }
    for (GlslAggregateNode* implementation : implementations)
        activeImplementations.erase(implementation);
}

void PreliminaryTraverser::EndTraversal() {
    ComputeArgumentBindings();
}

void PreliminaryTraverser::ComputeArgumentBindings() {
    for (auto& [name, function] : functions.Records()) {
        for (FunctionCallSite& site : function.callSites) {
            std::set<int32_t> seen;
            site.bindings.clear();
            if (function.parameters == nullptr) continue;
            for (size_t i = 0; i < function.parameters->size(); ++i) {
                GlslNode* argumentNode = site.arguments != nullptr && i < site.arguments->size()
                                             ? (*site.arguments)[i]
                                             : nullptr;
                GlslSymbolNode* argument =
                    argumentNode != nullptr ? argumentNode->AsSymbol() : nullptr;
                GlslNode* parameterNode = (*function.parameters)[i];
                GlslTypedNode* parameter =
                    parameterNode != nullptr ? parameterNode->AsTyped() : nullptr;
                uint8_t bound = 0;
                if (argument != nullptr && parameter != nullptr) {
                    const int32_t qualifier = parameter->type.qualifier;
                    if (IsSamplerType(parameter->type.basicType) ||
                        qualifier == kQualParamConstIn) {
                        bound = 1;
                        seen.insert(argument->symbolId);
                    } else if (qualifier == kQualParamIn) {
                        bound = 0;
                    } else if (qualifier == kQualParamOut &&
                               IsFragmentOutput(argument->type.qualifier)) {
                        bound = 0;
                    } else if (function.referencedSymbols.count(argument->symbolId) == 0 &&
                               seen.count(argument->symbolId) == 0) {
                        bound = 1;
                        seen.insert(argument->symbolId);
                    }
                }
                site.bindings.push_back(bound);
            }
        }
    }
}
