#include "OpenGL/source/core/glsl/builtin_tables.h"

#include <new>

#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"

namespace {

void Copy(const OperationDescriptor& entry, const GlslType* resultType, OperationDescriptor* out) {
    out->operationCode = entry.operationCode;
    out->form = entry.form;
    out->operationClass = entry.operationClass;
    out->samplingVariant = entry.samplingVariant;
    out->flag = entry.flag;
    out->constantArgument = entry.constantArgument;
    out->resultType = resultType;
}

OperationDescriptor Make(int32_t operationCode, const OperationValues& v) {
    OperationDescriptor d;
    d.operationCode = operationCode;
    d.form = v.form;
    d.operationClass = v.operationClass;
    d.samplingVariant = v.samplingVariant;
    d.flag = v.flag;
    return d;
}

}  // namespace

void OperatorTable::Add(OperatorTable* table, int32_t op, int32_t operationCode,
                        const OperationValues& values) {
    table->entries.emplace(op, Make(operationCode, values));
}

int32_t OperatorTable::Find(const OperatorTable* table, int32_t op, const GlslType* resultType,
                            OperationDescriptor* out) {
    auto found = table->entries.find(op);
    if (found == table->entries.end()) return 5;
    Copy(found->second, resultType, out);
    return 0;
}

void BuiltinFunctionTable::AddSignature(BuiltinFunctionTable* table, const std::string& key,
                                        int32_t operationCode, const OperationValues& values) {
    table->signatures.emplace(key, Make(operationCode, values));
}

namespace {

enum OperatorMap : int32_t { kMapAggregate, kMapBinary, kMapUnary };

struct OperatorRow {
    int32_t map, op, code, form, operationClass;
};

constexpr OperatorRow kOperatorRows[] = {
#define OPERATOR(map, op, code, form, cls) {kMap##map, op, code, form, cls},
#include "OpenGL/source/core/glsl/builtin_operators.def"
#undef OPERATOR
};

struct SignatureRow {
    const char* key;
    int32_t code, operationClass, samplingVariant;
    uint8_t flag;
};

constexpr SignatureRow kSignatureRows[] = {
#define BUILTIN_SIGNATURE(key, code, cls, variant, flag) {key, code, cls, variant, flag},
#include "OpenGL/source/core/glsl/builtin_signatures.def"
#undef BUILTIN_SIGNATURE
};

void FillOperatorMap(OperatorTable* table, int32_t map) {
    table->entries.clear();
    for (const OperatorRow& row : kOperatorRows) {
        if (row.map == map) {
            OperatorTable::Add(table, row.op, row.code, {row.form, row.operationClass, 0, 0});
        }
    }
}

}  // namespace

void FillBuiltinFunctionTable(BuiltinFunctionTable* table) {
    FillOperatorMap(&table->aggregates, kMapAggregate);
    table->signatures.clear();
    for (const SignatureRow& row : kSignatureRows) {
        BuiltinFunctionTable::AddSignature(
            table, row.key, row.code,
            {kFormPlain, row.operationClass, row.samplingVariant, row.flag});
    }
}

void FillBinaryOperatorTable(OperatorTable* table) {
    FillOperatorMap(table, kMapBinary);
}

void FillUnaryOperatorTable(OperatorTable* table) {
    FillOperatorMap(table, kMapUnary);
}

bool InitBuiltinOperationTables(BuiltinOperationTables* tables) {
    new (tables) BuiltinOperationTables();
    try {
        FillBuiltinFunctionTable(&tables->functions);
        FillBinaryOperatorTable(&tables->binary);
        FillUnaryOperatorTable(&tables->unary);
    } catch (const std::bad_alloc&) {
        tables->~BuiltinOperationTables();
        return false;
    }
    return true;
}

int32_t LookupUnaryOperation(const OperatorTable* table, const GlslUnaryNode* node,
                             OperationDescriptor* out) {
    return OperatorTable::Find(table, node->op, &node->type, out);
}

int32_t LookupBinaryOperation(const OperatorTable* table, const GlslBinaryNode* node,
                              OperationDescriptor* out) {
    return OperatorTable::Find(table, node->op, &node->type, out);
}

int32_t LookupAggregateOperation(const BuiltinFunctionTable* table, const GlslAggregateNode* node,
                                 OperationDescriptor* out) {
    if (node->op != EOpFunctionCall) {
        return OperatorTable::Find(&table->aggregates, node->op, &node->type, out);
    }
    auto found = table->signatures.find(std::string_view(node->name.data(), node->name.size()));
    if (found != table->signatures.end()) Copy(found->second, &node->type, out);
    return 0;
}
