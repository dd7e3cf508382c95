#include "tests/compiler/il/fuzz/il_fuzz_input.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_table_serialization.h"

namespace {

// Decodes instruction after instruction; every accepted instruction must
// re-encode to exactly the bytes it was read from in size.
void DecodeStream(const uint8_t* data, uint32_t size) {
    ILInstruction record;
    record.Init();
    uint32_t offset = 0;
    while (offset < size) {
        uint32_t consumed = 0;
        if (record.Decode(data + offset, size - offset, &consumed) != kStatusOk) break;
        if (consumed == 0 || consumed > size - offset) abort();
        std::vector<uint8_t> out(consumed);
        uint32_t written = 0;
        if (record.Encode(out.data(), consumed, &written) != kStatusOk || written != consumed)
            abort();
        record.Hash();
        offset += consumed;
    }
    record.Destroy();
}

void MaterializeList(const uint8_t* data, uint32_t size) {
    ILInstructionList* list = nullptr;
    if (ILInstructionList::Create(&list) != kStatusOk) return;
    if (size != 0) {
        uint8_t* space = list->stream.Reserve(size);
        if (space != nullptr) {
            memcpy(space, data, size);
            list->encodedCount = 1;
            list->Materialize();
            list->Hash();
            list->Serialize();
        }
    }
    ILInstructionList::Release(&list);
}

// Reads a table, then writes it back into a buffer of the size its size
// function reports.
template <typename T, typename Read, typename Size, typename Write>
void ReadTable(T* table, const uint8_t* data, uint32_t size, Read read, Size sizer, Write write) {
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    uint32_t counter = 0;
    read(table, cursor, remaining, counter);
    if (counter + remaining != size) abort();
    uint32_t bytes = 0;
    sizer(table, bytes);
    std::vector<uint8_t> out(bytes + 1);
    uint8_t* writeCursor = out.data();
    uint32_t written = 0;
    write(table, writeCursor, written);
    if (written != bytes) abort();
}

template <typename T>
void WithTable(uint32_t capacity, const uint8_t* data, uint32_t size,
               void (*run)(T*, const uint8_t*, uint32_t)) {
    T* table = nullptr;
    if (CreateRegisterTable(capacity, &table) != kStatusOk) return;
    run(table, data, size);
    ReleaseIndexSet(&table);
}

}  // namespace

void RunILFuzzInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return;
    const uint8_t selector = data[0];
    const uint8_t* body = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    switch (selector % 8) {
        case 0:
            DecodeStream(body, length);
            break;
        case 1:
            MaterializeList(body, length);
            break;
        case 2:
            WithTable<ILInputTable>(
                16, body, length, [](ILInputTable* t, const uint8_t* d, uint32_t n) {
                    ReadTable(t, d, n, ReadInputTable, SizeInputTable, WriteInputTable);
                });
            break;
        case 3:
            WithTable<ILOutputTable>(
                16, body, length, [](ILOutputTable* t, const uint8_t* d, uint32_t n) {
                    ReadTable(t, d, n, ReadOutputTable, SizeOutputTable, WriteOutputTable);
                });
            break;
        case 4:
            WithTable<ILIndexedTempTable>(
                2, body, length, [](ILIndexedTempTable* t, const uint8_t* d, uint32_t n) {
                    ReadTable(t, d, n, ReadIndexedTempTable, SizeIndexedTempTable,
                              WriteIndexedTempTable);
                });
            break;
        case 5:
            WithTable<ILResourceTable>(
                128, body, length, [](ILResourceTable* t, const uint8_t* d, uint32_t n) {
                    ReadTable(t, d, n, ReadResourceTable, SizeResourceTable, WriteResourceTable);
                });
            break;
        case 6: {
            ILIndexPool* pool = nullptr;
            if (CreateIndexPool(4, &pool) != kStatusOk) break;
            ReadTable(static_cast<ILIndexSet*>(pool), body, length, ReadIndexSet, SizeIndexSet,
                      WriteIndexSet);
            pool->Finalize();
            ReleaseIndexSet(&pool);
            break;
        }
        default: {
            ILIndexRange* range = nullptr;
            if (CreateIndexRange(&range) != kStatusOk) break;
            ReadTable(range, body, length, ReadIndexRange, SizeIndexRange, WriteIndexRange);
            ReleaseIndexSet(&range);
            break;
        }
    }
}
