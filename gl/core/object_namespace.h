// The name table of one GL object kind: generated names kept as merged
// ranges, small names indexed directly, larger ones hashed, and the labels of
// names whose object does not exist yet.
#pragma once

#include <cstdint>
#include <unordered_map>

struct GLContext;
struct RecursiveLock;
class ObjectKindDescriptor;

// How a namespace lets go of the objects of its kind.
struct ObjectNamespaceKind {
    // Drops the namespace's reference on an object, destroying it at the last.
    void (*release)(GLContext* context, void* object);
    // The object's owned label slot, or null when the kind keeps no label.
    char** (*labelSlot)(void* object);
};

// A run [first, end) of generated names; 64-bit so that the top name fits.
struct NameRange {
    NameRange* next;
    uint64_t first;
    uint64_t end;
};

struct ObjectNamespace {
    int32_t shareCount;
    RecursiveLock* lock;  // the DriverLock, or null for no locking
    const ObjectNamespaceKind* kind;
    NameRange* ranges;
    void** direct;
    uint32_t directSize;
    std::unordered_map<uint32_t, void*> objects;
    std::unordered_map<uint32_t, char*> labels;

    ObjectNamespace(const ObjectNamespaceKind* kind, uint32_t directSize);
    ~ObjectNamespace();
    ObjectNamespace(const ObjectNamespace&) = delete;
    ObjectNamespace& operator=(const ObjectNamespace&) = delete;

    // A new namespace with the direct size of "ZIV_maxDirectNamesDbaseSize";
    // null when it cannot be allocated.
    static ObjectNamespace* Create(const ObjectNamespaceKind* kind);
    static ObjectNamespace* Create(const ObjectNamespaceKind* kind, uint32_t directSize);

    // First of `count` consecutive new names (lowest gap first), or 0.
    static uint32_t GenNames(ObjectNamespace* ns, uint32_t count);
    // Marks one name generated; false when it already was or memory ran out.
    static bool ReserveName(ObjectNamespace* ns, uint32_t name);
    static bool IsGenerated(ObjectNamespace* ns, uint32_t name);
    static void* Lookup(ObjectNamespace* ns, uint32_t name);
    static bool InsertNew(ObjectNamespace* ns, GLContext* context, ObjectKindDescriptor* descriptor,
                          uint32_t name);
    static void RemoveName(ObjectNamespace* ns, GLContext* context, uint32_t name);
    static void DeleteNames(ObjectNamespace* ns, GLContext* context, uint32_t first,
                            uint32_t count);
    static void Clear(ObjectNamespace* ns, GLContext* context);

    // The label of a name: the object's, or the pending one of a generated
    // name (name 0 counts as generated); null when the name was never
    // generated, "" when it has none.
    static const char* GetLabel(ObjectNamespace* ns, uint32_t name);
    // Takes an owned text (null removes the label); false, leaving the text
    // with the caller, when the name was never generated.
    static bool SetLabel(ObjectNamespace* ns, uint32_t name, char* text);

    // One more context uses the namespace.
    static void Share(ObjectNamespace* ns);
    // One context less; the last one clears and deletes it (the pointer is
    // then dangling). Null is ignored.
    static void Release(ObjectNamespace* ns, GLContext* context);
};

// The body of the glGen* entry points: reserves n consecutive names and
// writes them out; GL_INVALID_VALUE for n < 0, GL_OUT_OF_MEMORY without a
// namespace or free names.
void GenerateNamesForEntry(GLContext* context, ObjectNamespace* ns, int32_t n, uint32_t* names);

// The release rules of the kinds this code knows; the others hold no objects
// yet and release nothing.
const ObjectNamespaceKind& PlainNamespaceKind();
const ObjectNamespaceKind& DisplayListNamespaceKind();
const ObjectNamespaceKind& TransformFeedbackNamespaceKind();
