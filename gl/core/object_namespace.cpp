#include "gl/core/object_namespace.h"

#include <cstring>
#include <new>
#include <vector>

#include "dri/settings.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "os/allocation.h"

namespace {
constexpr uint64_t kNameLimit = uint64_t{1} << 32;  // one past the largest name

NameRange* NewRange(NameRange* next, uint64_t first, uint64_t end) {
    auto* range = static_cast<NameRange*>(AllocateMemoryNoThrow(sizeof(NameRange), kNoThrow));
    if (range == nullptr) return nullptr;
    range->next = next;
    range->first = first;
    range->end = end;
    return range;
}

void ReleaseNothing(GLContext*, void*) {}

void ReleaseDisplayList(GLContext* context, void* object) {
    auto* list = static_cast<DisplayListObject*>(object);
    if (--list->references <= 0) DestroyDisplayListObject(list->descriptor, context, list);
}

constexpr ObjectNamespaceKind kPlainKind = {ReleaseNothing, nullptr};
char** DisplayListLabelSlot(void* object) {
    return &static_cast<DisplayListObject*>(object)->label;
}

constexpr ObjectNamespaceKind kDisplayListKind = {ReleaseDisplayList, DisplayListLabelSlot};
}  // namespace

// Defined with the transform feedback objects.
void ReleaseTransformFeedbackReference(GLContext* context, void* object);
char** TransformFeedbackLabelSlot(void* object);

const ObjectNamespaceKind& PlainNamespaceKind() {
    return kPlainKind;
}
const ObjectNamespaceKind& DisplayListNamespaceKind() {
    return kDisplayListKind;
}
const ObjectNamespaceKind& TransformFeedbackNamespaceKind() {
    static constexpr ObjectNamespaceKind kind = {ReleaseTransformFeedbackReference,
                                                 TransformFeedbackLabelSlot};
    return kind;
}

ObjectNamespace::ObjectNamespace(const ObjectNamespaceKind* kind, uint32_t directSize)
    : shareCount(1),
      lock(GetDriverLock()),
      kind(kind),
      ranges(nullptr),
      direct(nullptr),
      directSize(0),
      objects(10),
      labels(10) {
    objects.max_load_factor(1.0f);
    labels.max_load_factor(1.0f);
    if (directSize != 0) {
        direct = static_cast<void**>(AllocateArrayNoThrow(sizeof(void*) * directSize, kNoThrow));
        if (direct != nullptr) {
            std::memset(direct, 0, sizeof(void*) * directSize);
            this->directSize = directSize;
        }
    }
}

ObjectNamespace::~ObjectNamespace() {
    Clear(this, nullptr);
    FreeArray(direct);
}

ObjectNamespace* ObjectNamespace::Create(const ObjectNamespaceKind* kind) {
    const int32_t size = GetIntSetting(Setting::ZIV_maxDirectNamesDbaseSize);
    return Create(kind, size > 0 ? static_cast<uint32_t>(size) : 0);
}

ObjectNamespace* ObjectNamespace::Create(const ObjectNamespaceKind* kind, uint32_t directSize) {
    void* memory = AllocateMemoryNoThrow(sizeof(ObjectNamespace), kNoThrow);
    if (memory == nullptr) return nullptr;
    try {
        return new (memory) ObjectNamespace(kind, directSize);
    } catch (const std::bad_alloc&) {
        FreeMemory(memory);
        return nullptr;
    }
}

uint32_t ObjectNamespace::GenNames(ObjectNamespace* ns, uint32_t count) {
    RecursiveLockGuard guard(ns->lock);
    const uint64_t n = count;
    NameRange* head = ns->ranges;
    if (head == nullptr || n + 1 < head->first) {
        if (n + 1 > kNameLimit) return 0;
        NameRange* range = NewRange(head, 1, n + 1);
        if (range == nullptr) return 0;
        ns->ranges = range;
        return 1;
    }
    if (n + 1 == head->first) {
        head->first = 1;
        return 1;
    }
    for (NameRange* range = head; range != nullptr; range = range->next) {
        const uint64_t candidate = range->end;
        const uint64_t end = candidate + n;
        if (end >= kNameLimit) return 0;
        NameRange* next = range->next;
        if (next == nullptr || end < next->first) {
            range->end = end;
            return static_cast<uint32_t>(candidate);
        }
        if (end == next->first) {
            range->end = next->end;
            range->next = next->next;
            FreeMemory(next);
            return static_cast<uint32_t>(candidate);
        }
    }
    return 0;
}

bool ObjectNamespace::ReserveName(ObjectNamespace* ns, uint32_t name) {
    RecursiveLockGuard guard(ns->lock);
    const uint64_t value = name;
    NameRange** link = &ns->ranges;
    for (NameRange* range = ns->ranges; range != nullptr;
         link = &range->next, range = range->next) {
        if (range->first > value + 1) break;
        if (range->first == value + 1) {
            range->first = value;
            return true;
        }
        if (value < range->end) return false;
        if (value == range->end) {
            range->end = value + 1;
            NameRange* next = range->next;
            if (next != nullptr && next->first == range->end) {
                range->end = next->end;
                range->next = next->next;
                FreeMemory(next);
            }
            return true;
        }
    }
    NameRange* range = NewRange(*link, value, value + 1);
    if (range == nullptr) return false;
    *link = range;
    return true;
}

bool ObjectNamespace::IsGenerated(ObjectNamespace* ns, uint32_t name) {
    RecursiveLockGuard guard(ns->lock);
    for (NameRange* range = ns->ranges; range != nullptr; range = range->next) {
        if (range->first > name) break;
        if (name < range->end) return true;
    }
    return false;
}

void* ObjectNamespace::Lookup(ObjectNamespace* ns, uint32_t name) {
    RecursiveLockGuard guard(ns->lock);
    if (name < ns->directSize) return ns->direct[name];
    auto it = ns->objects.find(name);
    return it == ns->objects.end() ? nullptr : it->second;
}

bool ObjectNamespace::InsertNew(ObjectNamespace* ns, GLContext* context,
                                ObjectKindDescriptor* descriptor, uint32_t name) {
    RecursiveLockGuard guard(ns->lock);
    const bool isDirect = name < ns->directSize;
    if (isDirect) {
        if (ns->direct[name] != nullptr) return false;
    } else {
        if (ns->objects.count(name) != 0) return false;
        try {
            ns->objects.emplace(name, nullptr);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    void* object = descriptor->Create(context, name);
    // Binding a name that was never generated makes it generated.
    if (object == nullptr || (!IsGenerated(ns, name) && !ReserveName(ns, name))) {
        if (object != nullptr) ns->kind->release(context, object);
        if (!isDirect) ns->objects.erase(name);
        return false;
    }
    auto label = ns->labels.find(name);
    if (label != ns->labels.end() && ns->kind->labelSlot != nullptr) {
        char** slot = ns->kind->labelSlot(object);
        FreeMemory(*slot);
        *slot = label->second;
        ns->labels.erase(label);
    }
    if (isDirect) {
        ns->direct[name] = object;
    } else {
        ns->objects[name] = object;
    }
    return true;
}

void ObjectNamespace::RemoveName(ObjectNamespace* ns, GLContext* context, uint32_t name) {
    RecursiveLockGuard guard(ns->lock);
    auto label = ns->labels.find(name);
    if (label != ns->labels.end()) {
        FreeMemory(label->second);
        ns->labels.erase(label);
    }
    void* object = nullptr;
    if (name < ns->directSize) {
        object = ns->direct[name];
        ns->direct[name] = nullptr;
    } else {
        auto it = ns->objects.find(name);
        if (it != ns->objects.end()) {
            object = it->second;
            ns->objects.erase(it);
        }
    }
    if (object != nullptr) ns->kind->release(context, object);
}

void ObjectNamespace::DeleteNames(ObjectNamespace* ns, GLContext* context, uint32_t first,
                                  uint32_t count) {
    RecursiveLockGuard guard(ns->lock);
    const uint64_t low = first;
    const uint64_t high = low + count;
    // The removed runs are noted first and their objects released after the
    // walk, so that a release cannot see a half-cut list.
    struct Run {
        uint64_t first, end;
    };
    Run runs[8];
    std::vector<Run> moreRuns;
    size_t runCount = 0;
    auto note = [&](uint64_t a, uint64_t b) {
        if (runCount < 8) {
            runs[runCount++] = {a, b};
            return;
        }
        try {
            moreRuns.push_back({a, b});
        } catch (const std::bad_alloc&) {
        }
    };
    NameRange** link = &ns->ranges;
    while (*link != nullptr) {
        NameRange* range = *link;
        if (range->end <= low) {
            link = &range->next;
            continue;
        }
        if (range->first >= high) break;
        const uint64_t cutFirst = range->first > low ? range->first : low;
        const uint64_t cutEnd = range->end < high ? range->end : high;
        note(cutFirst, cutEnd);
        if (low <= range->first) {
            if (range->end <= high) {
                *link = range->next;
                FreeMemory(range);
                continue;
            }
            range->first = high;
        } else if (high < range->end) {
            NameRange* tail = NewRange(range->next, high, range->end);
            if (tail == nullptr) {
                // Without a node for the upper part, keep the range whole:
                // the names stay generated and only the objects go.
                link = &range->next;
                continue;
            }
            range->end = low;
            range->next = tail;
            link = &tail->next;
            continue;
        } else {
            range->end = low;
        }
        link = &range->next;
    }
    auto removeRun = [&](const Run& run) {
        for (uint64_t name = run.first; name < run.end; ++name) {
            RemoveName(ns, context, static_cast<uint32_t>(name));
        }
    };
    for (size_t i = 0; i < runCount; ++i) removeRun(runs[i]);
    for (const Run& run : moreRuns) removeRun(run);
}

void ObjectNamespace::Clear(ObjectNamespace* ns, GLContext* context) {
    RecursiveLockGuard guard(ns->lock);
    while (ns->ranges != nullptr) {
        NameRange* next = ns->ranges->next;
        FreeMemory(ns->ranges);
        ns->ranges = next;
    }
    for (uint32_t name = 0; name < ns->directSize; ++name) {
        void* object = ns->direct[name];
        ns->direct[name] = nullptr;
        if (object != nullptr) ns->kind->release(context, object);
    }
    auto objects = std::move(ns->objects);
    ns->objects.clear();
    for (auto& [name, object] : objects) {
        if (object != nullptr) ns->kind->release(context, object);
    }
    for (auto& [name, text] : ns->labels) FreeMemory(text);
    ns->labels.clear();
}

const char* ObjectNamespace::GetLabel(ObjectNamespace* ns, uint32_t name) {
    RecursiveLockGuard guard(ns->lock);
    void* object = Lookup(ns, name);
    if (object != nullptr && ns->kind->labelSlot != nullptr) {
        const char* text = *ns->kind->labelSlot(object);
        return text != nullptr ? text : "";
    }
    if (name != 0 && object == nullptr && !IsGenerated(ns, name)) return nullptr;
    auto it = ns->labels.find(name);
    return it == ns->labels.end() ? "" : it->second;
}

bool ObjectNamespace::SetLabel(ObjectNamespace* ns, uint32_t name, char* text) {
    RecursiveLockGuard guard(ns->lock);
    void* object = Lookup(ns, name);
    if (object != nullptr && ns->kind->labelSlot != nullptr) {
        char** slot = ns->kind->labelSlot(object);
        FreeMemory(*slot);
        *slot = text;
        return true;
    }
    if (name != 0 && object == nullptr && !IsGenerated(ns, name)) return false;
    auto it = ns->labels.find(name);
    if (text == nullptr) {
        if (it != ns->labels.end()) {
            FreeMemory(it->second);
            ns->labels.erase(it);
        }
        return true;
    }
    if (it != ns->labels.end()) {
        FreeMemory(it->second);
        it->second = text;
        return true;
    }
    try {
        ns->labels.emplace(name, text);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ObjectNamespace::Share(ObjectNamespace* ns) {
    ++ns->shareCount;
}

void ObjectNamespace::Release(ObjectNamespace* ns, GLContext* context) {
    if (ns == nullptr) return;
    if (--ns->shareCount > 0) return;
    Clear(ns, context);
    ns->~ObjectNamespace();
    FreeMemory(ns);
}

void GenerateNamesForEntry(GLContext* context, ObjectNamespace* ns, int32_t n, uint32_t* names) {
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (n == 0) return;
    if (ns == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    RecursiveLockGuard guard(ns->lock);
    const uint32_t first = ObjectNamespace::GenNames(ns, static_cast<uint32_t>(n));
    if (first == 0) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    for (int32_t i = 0; i < n; ++i) names[i] = first + static_cast<uint32_t>(i);
}
