#include "sim/loader/glapi.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {
thread_local void* t_current = nullptr;
std::atomic<size_t> g_nullSets{0};

// Hashed by name and looked up without building a string: a driver asks
// for every name of its tables again at each table it builds.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
template <typename Value>
using ByName = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

struct SlotMap {
    std::mutex mutex;
    ByName<int> slots;
    ByName<std::string> signatures;
    std::unordered_set<std::string, NameHash, std::equal_to<>> rejected;
    int next = 0;
};

SlotMap& Map() {
    static SlotMap map;
    return map;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void _glapi_set_dispatch(void* table) {
    if (table == nullptr) g_nullSets.fetch_add(1);
    t_current = table;
}

extern "C" __attribute__((visibility("default"))) unsigned _glapi_get_dispatch_table_size(void) {
    return glapi::kTableSize;
}

// A loader variant built without this function shows how the driver
// treats a loader that lacks one.
#ifndef PELO7_LOADER_WITHOUT_ADD_DISPATCH
extern "C" __attribute__((visibility("default"))) int _glapi_add_dispatch(const char* const* names,
                                                                          const char* signature) {
    if (names == nullptr || names[0] == nullptr) return -1;
    SlotMap& map = Map();
    std::lock_guard<std::mutex> lock(map.mutex);
    int slot = -1;
    for (const char* const* name = names; *name != nullptr; ++name) {
        if (map.rejected.find(*name) != map.rejected.end()) return -1;
        auto it = map.slots.find(*name);
        if (it != map.slots.end()) slot = it->second;
    }
    if (slot < 0) {
        if (map.next >= static_cast<int>(glapi::kTableSize)) return -1;
        slot = map.next++;
    }
    const char* const text = signature != nullptr ? signature : "";
    for (const char* const* name = names; *name != nullptr; ++name) {
        auto it = map.slots.find(*name);
        if (it == map.slots.end())
            map.slots.emplace(*name, slot);
        else
            it->second = slot;
        auto known = map.signatures.find(*name);
        if (known == map.signatures.end())
            map.signatures.emplace(*name, text);
        else if (known->second != text)
            known->second = text;
    }
    return slot;
}
#endif

namespace glapi {

void* CurrentTable() {
    return t_current;
}

size_t NullSetCount() {
    return g_nullSets.load();
}

int SlotOf(const std::string& name) {
    SlotMap& map = Map();
    std::lock_guard<std::mutex> lock(map.mutex);
    auto it = map.slots.find(name);
    return it == map.slots.end() ? -1 : it->second;
}

std::string SignatureOf(const std::string& name) {
    SlotMap& map = Map();
    std::lock_guard<std::mutex> lock(map.mutex);
    auto it = map.signatures.find(name);
    return it == map.signatures.end() ? std::string() : it->second;
}

void RejectName(const std::string& name) {
    SlotMap& map = Map();
    std::lock_guard<std::mutex> lock(map.mutex);
    map.rejected.insert(name);
}

void Reset() {
    SlotMap& map = Map();
    std::lock_guard<std::mutex> lock(map.mutex);
    map.slots.clear();
    map.signatures.clear();
    map.rejected.clear();
    map.next = 0;
    g_nullSets.store(0);
}

}  // namespace glapi
