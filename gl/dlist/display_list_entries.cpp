#include "gl/dlist/display_list_entries.h"

#include <array>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

#include "dri/dispatch_records.h"
#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_array_draws.h"
#include "gl/dlist/list_batching.h"
#include "gl/dlist/list_buffers.h"
#include "gl/dlist/list_opcodes.h"
#include "os/allocation.h"

namespace {

constexpr int32_t kMaxCallDepth = 64;

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateInsideBeginEnd) != 0;
}

void InstallTable(GLContext* context, const DispatchRecord* record) {
    if (context->dlistHooks.installDispatch != nullptr) {
        context->dlistHooks.installDispatch(context, record);
    } else {
        context->currentDispatch = record;
    }
}

// Runs the command chain of a list with the list's GPU buffer as the running
// list's, then puts back the state of the caller.
void RunList(GLContext* context, const DisplayListObject* list) {
    DisplayListHooks& hooks = context->dlistHooks;
    const uint8_t executing = hooks.executing;
    BufferStore* const buffer = hooks.vertexStore;
    hooks.executing = 1;
    hooks.vertexStore = list->gpuBuffer;
    for (const uint8_t* block = list->chains[kCommandChain]; block != nullptr;
         block = ReadField<const uint8_t*>(block, 0)) {
        if (!ExecuteListBlock(context, block)) break;
    }
    hooks.executing = executing;
    hooks.vertexStore = buffer;
    hooks.skippingArrayDraw = 0;
}

// Takes a reference on the list of a name (null when it has none).
DisplayListObject* AcquireList(GLContext* context, GLuint name) {
    auto* list =
        static_cast<DisplayListObject*>(ObjectNamespace::Lookup(context->displayLists, name));
    if (list != nullptr) ++list->references;
    return list;
}

void ReleaseList(GLContext* context, DisplayListObject* list) {
    if (--list->references <= 0) DestroyDisplayListObject(list->descriptor, context, list);
}

// The list name of element i of a glCallLists array.
GLuint CallListsName(GLenum type, const uint8_t* bytes, GLsizei i, GLuint base) {
    switch (type) {
        case GL_BYTE:
            return base + static_cast<GLuint>(static_cast<int8_t>(bytes[i]));
        case GL_UNSIGNED_BYTE:
            return base + bytes[i];
        case GL_SHORT:
            return base + static_cast<GLuint>(ReadField<int16_t>(bytes, 2 * i));
        case GL_UNSIGNED_SHORT:
            return base + ReadField<uint16_t>(bytes, 2 * i);
        case GL_INT:
        case GL_UNSIGNED_INT:
            return base + ReadField<uint32_t>(bytes, 4 * i);
        case GL_FLOAT: {
            const float sum = ReadField<float>(bytes, 4 * i) + static_cast<float>(base);
            // Sums no 64-bit integer holds (and NaN) name no list.
            if (!(sum > -9.0e18f && sum < 9.0e18f)) return 0;
            return static_cast<GLuint>(static_cast<int64_t>(sum));
        }
        case GL_2_BYTES: {
            const uint8_t* b = bytes + 2 * i;
            return base + b[0] * 256u + b[1];
        }
        case GL_3_BYTES: {
            const uint8_t* b = bytes + 3 * i;
            return base + ((uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2]);
        }
        default: {
            const uint8_t* b = bytes + 4 * i;
            return base +
                   ((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
        }
    }
}

// Under the namespace lock: drops the old list of the name and stores the
// main record under it.
DisplayListObject* StoreCompiledList(GLContext* context) {
    ObjectNamespace* ns = context->displayLists;
    DisplayListCompileState& state = context->dlistCompile;
    RecursiveLockGuard guard(ns->lock);
    const uint32_t name = state.compilingName;
    ObjectNamespace::DeleteNames(ns, context, name, 1);
    if (!ObjectNamespace::InsertNew(ns, context, GetDisplayListKind(), name)) return nullptr;
    auto* list = static_cast<DisplayListObject*>(ObjectNamespace::Lookup(ns, name));
    if (list == nullptr) return nullptr;
    for (int i = 0; i < 4; ++i) list->chains[i] = state.main.chains[i].first;
    list->gpuBuffer = state.listBuffer;
    state.listBuffer = nullptr;
    return list;
}

struct NamedListEntry {
    const char* name;
    ListEntry entry;
};

template <typename Fn>
ListEntry Entry(Fn* function) {
    return reinterpret_cast<ListEntry>(function);
}

const NamedListEntry kImmediateEntries[] = {
    {"glCallList", Entry(&gl::glCallList)},       {"glCallLists", Entry(&gl::glCallLists)},
    {"glDeleteLists", Entry(&gl::glDeleteLists)}, {"glEndList", Entry(&gl::glEndList)},
    {"glGenLists", Entry(&gl::glGenLists)},       {"glIsList", Entry(&gl::glIsList)},
    {"glListBase", Entry(&gl::glListBase)},       {"glNewList", Entry(&gl::glNewList)},
};

void RunDeferredError(GLContext* context, const uint8_t* node) {
    RecordGLError(context, ReadField<uint32_t>(node, 4));
}

void RunArrayRestore(GLContext* context, const uint8_t*) {
    static const int slot = FindGLSlot("glPopClientAttrib");
    reinterpret_cast<void (*)()>(SlotEntry(ListExecRecord(context), slot))();
}

// The executor's handler of every opcode; null where the list stops.
const std::array<ListNodeHandler, kListOpcodeCount>& NodeHandlers() {
    static const std::array<ListNodeHandler, kListOpcodeCount> kHandlers = [] {
        std::array<ListNodeHandler, kListOpcodeCount> table{};
        for (int opcode = 0; opcode < kListCommandCount; ++opcode) {
            if (ListOpcodeIsExecuted(opcode)) table[opcode] = ListCommand(opcode).run;
        }
        table[kBatchDrawOpcode] = RunBatchDraw;
        table[kVertexBatchOpcode] = ReplayVertexBatch;
        table[kArraySetOpcode] = ReplayArraySet;
        table[kArrayRestoreOpcode] = RunArrayRestore;
        table[kDeferredErrorOpcode] = RunDeferredError;
        return table;
    }();
    return kHandlers;
}

}  // namespace

// Bytes per element of a glCallLists type, 0 for a type it does not take.
uint32_t CallListsElementBytes(GLenum type) {
    switch (type) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE:
            return 1;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT:
        case GL_2_BYTES:
            return 2;
        case GL_3_BYTES:
            return 3;
        case GL_INT:
        case GL_UNSIGNED_INT:
        case GL_FLOAT:
        case GL_4_BYTES:
            return 4;
        default:
            return 0;
    }
}

void SaveCallLists(GLsizei n, GLenum type, const void* lists) {
    GLContext* context = GetCurrentContext();
    const uint32_t element = CallListsElementBytes(type);
    if (n == 0 || element == 0) {
        RecordDeferredError(context, GL_INVALID_ENUM);
        return;
    }
    // A negative count is refused when the list runs, as the immediate
    // command refuses it.
    if (n < 0) {
        RecordDeferredError(context, GL_INVALID_VALUE);
        return;
    }
    // No array to copy: nothing is recorded.
    if (lists == nullptr) return;
    const uint64_t bytes = uint64_t{element} * static_cast<uint64_t>(n);
    uint8_t* node = AppendListNode(context, 12 + bytes, kOp_glCallLists);
    if (node == nullptr) return;
    WriteField<int32_t>(node, 4, n);
    WriteField<uint32_t>(node, 8, type);
    std::memcpy(node + 12, lists, bytes);
    const uint64_t end = 12 + bytes;
    if (end % 4 != 0) std::memset(node + end, 0, 4 - end % 4);
}

void RunCallLists(GLContext* context, const uint8_t* node) {
    reinterpret_cast<void (*)(GLsizei, GLenum, const void*)>(
        ListExecEntry(context, kOp_glCallLists))(ReadField<int32_t>(node, 4),
                                                 ReadField<uint32_t>(node, 8), node + 12);
}

int RecordedListOpcode(const char* name) {
    const std::string_view n(name);
    int opcode = FindListOpcode(n);
    if (opcode >= 0) return ListCommand(opcode).name != nullptr ? opcode : -1;
    static constexpr struct {
        std::string_view alias;
        std::string_view command;
    } kIndexed[] = {{"glColorMaskIndexedEXT", "glColorMaski"},
                    {"glDisableIndexedEXT", "glDisablei"},
                    {"glEnableIndexedEXT", "glEnablei"}};
    for (const auto& row : kIndexed) {
        if (n == row.alias) opcode = FindListOpcode(row.command);
    }
    for (std::string_view suffix : {"ARB", "EXT", "NV", "SUN"}) {
        if (opcode < 0 && n.size() > suffix.size() && n.substr(n.size() - suffix.size()) == suffix)
            opcode = FindListOpcode(n.substr(0, n.size() - suffix.size()));
    }
    return opcode >= 0 && ListCommand(opcode).name != nullptr ? opcode : -1;
}

ListEntry FindDisplayListEntryPoint(const char* name) {
    for (const NamedListEntry& row : kImmediateEntries) {
        if (std::strcmp(row.name, name) == 0) return row.entry;
    }
    return nullptr;
}

ListEntry FindListCompileEntry(const char* name) {
    const int opcode = RecordedListOpcode(name);
    return opcode >= 0 ? ListCommand(opcode).save : nullptr;
}

ListEntry FindListCompileExecEntry(const char* name) {
    const int opcode = RecordedListOpcode(name);
    return opcode >= 0 ? ListCommand(opcode).compileExec : nullptr;
}

bool ExecuteListBlock(GLContext* context, const uint8_t* block) {
    const auto& handlers = NodeHandlers();
    const uint8_t* node = block + 8;
    for (;;) {
        const uint32_t header = ReadField<uint32_t>(node, 0);
        const int opcode = NodeOpcode(header);
        if (opcode >= kListOpcodeCount || handlers[opcode] == nullptr) return false;
        if (NodeSize(header) < 4) return false;
        if (context->dlistHooks.skippingArrayDraw != 0) {
            if (opcode == kOp_glEnd) context->dlistHooks.skippingArrayDraw = 0;
        } else {
            handlers[opcode](context, node);
        }
        node += NodeSize(header);
        if (ReadField<uint32_t>(node, 0) == kListBlockEnd) return true;
    }
}

namespace gl {

GLuint glGenLists(GLsizei range) {
    GLContext* context = GetCurrentContext();
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return 0;
    }
    if (range < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return 0;
    }
    if (range == 0) return 0;
    return ObjectNamespace::GenNames(context->displayLists, static_cast<uint32_t>(range));
}

void glDeleteLists(GLuint list, GLsizei range) {
    GLContext* context = GetCurrentContext();
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (range < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (range == 0) return;
    ObjectNamespace::DeleteNames(context->displayLists, context, list,
                                 static_cast<uint32_t>(range));
}

GLboolean glIsList(GLuint list) {
    GLContext* context = GetCurrentContext();
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return GL_FALSE;
    }
    if (list == 0) return GL_FALSE;
    return ObjectNamespace::IsGenerated(context->displayLists, list) ? GL_TRUE : GL_FALSE;
}

void glListBase(GLuint base) {
    GLContext* context = GetCurrentContext();
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    context->glState.listBase = base;
}

void glNewList(GLuint list, GLenum mode) {
    GLContext* context = GetCurrentContext();
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (list == 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    DisplayListCompileState& state = context->dlistCompile;
    if (state.compilingName != 0) {
        const char* label = ObjectNamespace::GetLabel(context->displayLists, state.compilingName);
        RecordGLErrorFormatted(context, GL_INVALID_OPERATION,
                               "glNewList called when display list %d, \"%s\" is already being "
                               "created",
                               static_cast<int>(state.compilingName),
                               label != nullptr ? label : "");
        return;
    }
    state.compilingName = list;
    state.compilingMode = mode;
    state.vertexBytes = 0;
    state.indexBytes = 0;
    InstallTable(context,
                 mode == GL_COMPILE ? &context->compileDispatch : &context->compileExecDispatch);
    state.current = &state.main;
    state.main = ListCompileRecord{};
    ResetVertexBatch(context);
}

void glEndList() {
    GLContext* context = GetCurrentContext();
    DisplayListCompileState& state = context->dlistCompile;
    if (InsideBeginEnd(context) || state.compilingName == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    FlushPendingBatch(context);
    BlockChain& commands = state.main.chains[kCommandChain];
    if (commands.write != nullptr) {
        std::memcpy(commands.write, &kListBlockEnd, sizeof(kListBlockEnd));
    }
    state.listBuffer = nullptr;
    if (GetBoolSetting(Setting::ZIV_useVBOInDisplayLists) &&
        (state.vertexBytes != 0 || state.indexBytes != 0)) {
        MoveListVertexData(context);
    }
    if (state.outOfMemory != 0 || StoreCompiledList(context) == nullptr) {
        state.outOfMemory = 0;
        RecordGLError(context, GL_OUT_OF_MEMORY);
        FreeCompileRecord(&state.main);
        ReleaseDisplayListBuffer(context, state.listBuffer);
        state.listBuffer = nullptr;
    }
    state.main = ListCompileRecord{};
    state.current = nullptr;
    state.compilingName = 0;
    state.compilingMode = 0;
    state.vertexBytes = 0;
    state.indexBytes = 0;
    InstallTable(context, &context->execDispatch);
}

void glCallList(GLuint list) {
    GLContext* context = GetCurrentContext();
    if (list == 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    int32_t& depth = context->dlistHooks.nestingDepth;
    if (depth >= kMaxCallDepth) return;
    ++depth;
    ObjectNamespace* ns = context->displayLists;
    DisplayListObject* object = nullptr;
    {
        RecursiveLockGuard guard(ns->lock);
        object = AcquireList(context, list);
    }
    if (object != nullptr) {
        RunList(context, object);
        RecursiveLockGuard guard(ns->lock);
        ReleaseList(context, object);
    }
    --depth;
}

void glCallLists(GLsizei n, GLenum type, const void* lists) {
    GLContext* context = GetCurrentContext();
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (n == 0) return;
    if (CallListsElementBytes(type) == 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    // No array to read: no list runs.
    if (lists == nullptr) return;
    std::vector<DisplayListObject*> objects;
    try {
        objects.reserve(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    const GLuint base = context->glState.listBase;
    const auto* bytes = static_cast<const uint8_t*>(lists);
    ObjectNamespace* ns = context->displayLists;
    {
        RecursiveLockGuard guard(ns->lock);
        for (GLsizei i = 0; i < n; ++i) {
            const GLuint name = CallListsName(type, bytes, i, base);
            if (name == 0) continue;
            if (DisplayListObject* object = AcquireList(context, name)) objects.push_back(object);
        }
    }
    int32_t& depth = context->dlistHooks.nestingDepth;
    if (depth < kMaxCallDepth) {
        ++depth;
        for (DisplayListObject* object : objects) RunList(context, object);
        --depth;
    }
    RecursiveLockGuard guard(ns->lock);
    for (DisplayListObject* object : objects) ReleaseList(context, object);
}

}  // namespace gl
