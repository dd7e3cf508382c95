// Call-site records: the call-site map, the recording, correction and
// clearing of positions, the conversion of a far call site into an add to the
// instruction pointer, and the distance tables written into the program.
#include "compiler/native/call_site_records.h"

#include <new>
#include <utility>
#include <vector>

#include "compiler/native/native_code_emitter.h"

CallSiteMap::~CallSiteMap() {
    for (uint32_t i = 0; i < buckets.count; ++i) delete buckets.data[i];
    buckets.FreeStorage();
}

bool CallSiteMap::Insert(uint64_t key, uint32_t value) {
    if (buckets.count == 0) return false;
    const uint32_t hash = Hash(key);
    const uint32_t index = hash % buckets.count;
    Bucket* bucket = buckets.data[index];
    if (bucket == nullptr) {
        bucket = new (std::nothrow) Bucket();
        if (bucket == nullptr) return false;
        buckets.data[index] = bucket;
    }
    if (bucket->InsertBefore(bucket->Begin(), CallSiteEntry{key, hash, value}) == nullptr) {
        if (bucket->count == 0) {
            delete bucket;
            buckets.data[index] = nullptr;
        }
        return false;
    }
    ++entryCount;
    return true;
}

bool CallSiteMap::Find(uint64_t key, uint32_t* value) const {
    if (buckets.count == 0) return false;
    const uint32_t hash = Hash(key);
    const Bucket* bucket = buckets.data[hash % buckets.count];
    if (bucket == nullptr) return false;
    for (const Bucket::Node* n = bucket->Begin(); n != bucket->End(); n = n->next) {
        if (n->value.hash == hash && n->value.key == key) {
            *value = n->value.value;
            return true;
        }
    }
    return false;
}

bool CallSiteMap::RemoveKey(uint64_t key, uint32_t* value) {
    if (buckets.count == 0) return false;
    const uint32_t hash = Hash(key);
    const uint32_t index = hash % buckets.count;
    Bucket* bucket = buckets.data[index];
    if (bucket == nullptr) return false;
    for (Bucket::Node* n = bucket->Begin(); n != bucket->End(); n = n->next) {
        if (n->value.hash == hash && n->value.key == key) {
            *value = n->value.value;
            bucket->Remove(n);
            --entryCount;
            if (bucket->count == 0) {
                delete bucket;
                buckets.data[index] = nullptr;
            }
            return true;
        }
    }
    return false;
}

CallSiteRecord* NativeCodeEmitter::SelectedCallSiteRecord() {
    return selectedVariant < 3 ? &callSiteRecords[selectedVariant] : nullptr;
}

CompilerStatus NativeCodeEmitter::RecordCallSite(uint32_t interfaceId, uint32_t callSiteId) {
    CallSiteRecord* record = SelectedCallSiteRecord();
    if (record == nullptr) return kStatusFailed;
    const uint32_t position = CodeSize() / 16 * 2;
    return record->callSites.Insert(CallSiteMap::Key(callSiteId, interfaceId), position)
               ? kStatusOk
               : kStatusFailed;
}

CompilerStatus NativeCodeEmitter::RecordEntryPoint(uint32_t subroutineId) {
    CallSiteRecord* record = SelectedCallSiteRecord();
    if (record == nullptr) return kStatusFailed;
    return record->entryPoints.Insert(subroutineId, CodeSize() / 16 * 2) ? kStatusOk
                                                                         : kStatusFailed;
}

CompilerStatus NativeCodeEmitter::MapCallSitePositions(
    const std::function<uint32_t(uint32_t)>& map) {
    CallSiteRecord* record = SelectedCallSiteRecord();
    if (record == nullptr) return kStatusOk;
    // Every entry is taken out and put back at its new position, so entries
    // of one key keep their relative order.
    if (record->entryPoints.entryCount != 0) {
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        try {
            entries.reserve(record->entryPoints.entryCount);
        } catch (const std::bad_alloc&) {
            return kStatusOutOfMemory;
        }
        record->entryPoints.ForEach(
            [&](uint32_t key, uint32_t value) { entries.emplace_back(key, value); });
        for (auto& [key, value] : entries) {
            uint32_t ignored;
            record->entryPoints.Remove(key, &ignored);
        }
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (!record->entryPoints.Insert(it->first, map(it->second * 8) / 8))
                return kStatusFailed;
    }
    if (record->callSites.entryCount != 0) {
        std::vector<CallSiteEntry> entries;
        try {
            entries.reserve(record->callSites.entryCount);
        } catch (const std::bad_alloc&) {
            return kStatusOutOfMemory;
        }
        record->callSites.ForEach([&](const CallSiteEntry& e) { entries.push_back(e); });
        for (const CallSiteEntry& e : entries) {
            uint32_t ignored;
            record->callSites.RemoveKey(e.key, &ignored);
        }
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (!record->callSites.Insert(it->key, map(it->value * 8) / 8)) return kStatusFailed;
    }
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::ApplyToCallSitePositions(const CodeMotionRecord& motion) {
    return MapCallSitePositions([&](uint32_t p) {
        ApplyToPosition(motion, &p);
        return p;
    });
}

CompilerStatus NativeCodeEmitter::ClearVariantRecord(uint32_t variant) {
    if (variant >= 3) return kStatusFailed;
    CallSiteRecord& record = callSiteRecords[variant];
    std::vector<uint32_t> keys;
    std::vector<uint64_t> sites;
    try {
        record.entryPoints.ForEach([&](uint32_t key, uint32_t) { keys.push_back(key); });
        record.callSites.ForEach([&](const CallSiteEntry& e) { sites.push_back(e.key); });
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    uint32_t ignored;
    for (uint32_t key : keys)
        if (!record.entryPoints.Remove(key, &ignored)) return kStatusFailed;
    for (uint64_t key : sites)
        if (!record.callSites.RemoveKey(key, &ignored)) return kStatusFailed;
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::ConvertCallSiteToRegisterJump(uint32_t position) {
    uint8_t* code = Code();
    const uint64_t at = uint64_t{position} * 8;
    if (code == nullptr || at + 16 > CodeSize()) return kStatusFailed;
    uint8_t* branch = code + at;
    reader->instruction = branch;
    if (reader->DecodeOpcode() != kOpBranchDiverge) return kStatusFailed;
    const uint32_t reg = reader->GetSourceRegister(0);
    const uint32_t sub = reader->GetSourceSubregister(0);
    NativeInstructionWriter* w = BeginAddToIP();
    const uint32_t ip = registerMap->Encode(0xa0, 0);
    w->SetSourceRegister(0, kFileArchitecture, ip, 0, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    // The operand the branch read, as a byte offset within its register.
    w->SetSourceRegister(1, kFileGeneral, reg, sub / WriterElementSize(kTypeUD), kTypeUD);
    EncodeSourceRegion(w, 1, 0, 1, 0);
    memcpy(branch, w->instruction, 16);
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::ProcessVariantRecord(NativeProgramView* program,
                                                      uint32_t variant) {
    if (variant >= 3 || program == nullptr) return kStatusFailed;
    NativeSubroutineTables* tables = program->GetSubroutineTables();
    if (tables == nullptr) return kStatusFailed;
    CallSiteRecord& record = callSiteRecords[variant];
    const int32_t family = CoreFamily();
    std::vector<int64_t> table;
    try {
        table.assign(tables->SubroutineCount(), 0);
    } catch (const std::bad_alloc&) {
        return kStatusFailed;
    }
    uint32_t lowest, highest;
    if (!tables->InterfaceRange(&lowest, &highest)) return kStatusOk;
    for (uint64_t i = lowest; i <= highest;) {
        if (!tables->IsInterfaceDeclared(static_cast<uint32_t>(i))) {
            ++i;
            continue;
        }
        NativeSubroutineInterface entry;
        if (!tables->Interface(static_cast<uint32_t>(i), &entry)) return kStatusFailed;
        for (uint32_t j = 0; j < entry.callSiteCount; ++j) {
            uint32_t p;
            const bool present =
                record.callSites.Find(CallSiteMap::Key(j, static_cast<uint32_t>(i)), &p);
            bool far = false;
            for (uint32_t k = 0; k < entry.functionTableCount; ++k) {
                const uint32_t s = entry.targets[j * entry.functionTableCount + k];
                if (!tables->IsSubroutineDeclared(s)) return kStatusFailed;
                int64_t d = -1;
                if (present) {
                    uint32_t q;
                    if (!record.entryPoints.Find(s, &q)) return kStatusFailed;
                    d = int64_t{q} - p;
                    if (family == 9 && !InRange(d) && !far) {
                        const CompilerStatus status = ConvertCallSiteToRegisterJump(p);
                        if (!StatusSucceeded(status)) return status;
                        far = true;
                        for (uint32_t earlier = 0; earlier < k; ++earlier) {
                            const uint32_t t = entry.targets[j * entry.functionTableCount + earlier];
                            if (t < table.size()) table[t] *= 8;
                        }
                    }
                    if (far) d *= 8;
                }
                try {
                    if (s >= table.size()) table.resize(s + 1, 0);
                } catch (const std::bad_alloc&) {
                    return kStatusFailed;
                }
                table[s] = d;
            }
        }
        for (uint32_t m = 0; m < entry.functionTableCount; ++m) {
            uint32_t count;
            const uint32_t* ids;
            uint32_t* words;
            if (!tables->FunctionTable(entry.functionTableIds[m], &count, &ids, &words))
                return kStatusFailed;
            for (uint32_t u = 0; u < count; ++u) {
                int64_t d = ids[u] < table.size() ? table[ids[u]] : 0;
                uint32_t& word = words[4 * u + variant];
                if (d == -1) {
                    // No recorded call site reaches this subroutine.
                    if (word != 0) continue;
                    d = 2;
                }
                if (family > 9) d *= 8;
                word = static_cast<uint32_t>(d);
            }
        }
        // An interface declared with array size 0 still occupies its index.
        i += entry.arraySize != 0 ? entry.arraySize : 1;
    }
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::ProcessVariantRecords(NativeProgramView* program) {
    CompilerStatus status = kStatusOk;
    for (uint32_t v = 0; v < 3 && StatusSucceeded(status); ++v)
        if (callSiteRecords[v].callSites.entryCount != 0) status = ProcessVariantRecord(program, v);
    return status;
}
