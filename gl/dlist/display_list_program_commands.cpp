// The display-list entries of the program commands lists record:
// glUseProgram, glUseProgramObjectARB, glUniformSubroutinesuiv, every
// glUniform* setter and the float and integer glProgramUniform* forms. A
// compile entry appends the call's node; a compile-and-execute entry runs the
// command's immediate entry and then the compile slot; a handler replays a
// node through the immediate entry.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <vector>

#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "gl/core/current_context.h"
#include "gl/dlist/display_list_entries.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_opcodes.h"

namespace {

// The opcode, the dispatch slot and the immediate entry of one command,
// looked up by its GL name once.
struct CommandLinks {
    int opcode;
    int slot;
    ListEntry exec;
};

CommandLinks LinksOf(const char* name) {
    return {FindListOpcode(name), ListCommandSlot(name), FindProgramEntryPoint(name)};
}

template <typename Fn>
Fn As(ListEntry entry) {
    return reinterpret_cast<Fn>(entry);
}

// A node with `words` leading 32-bit words and `n` values of T from the
// next offset that suits T.
template <typename T>
constexpr uint32_t ValueOffset(uint32_t words) {
    const uint32_t end = 4 + 4 * words;
    return (end + alignof(T) - 1) / alignof(T) * alignof(T);
}

template <typename T>
void SaveValues(const CommandLinks& links, const uint32_t* words, uint32_t wordCount,
                const T* values, uint32_t valueCount) {
    const uint32_t offset = ValueOffset<T>(wordCount);
    uint8_t* node = AppendListNode(
        GetCurrentContext(), offset + valueCount * static_cast<uint32_t>(sizeof(T)), links.opcode);
    if (node == nullptr) return;
    for (uint32_t i = 0; i < wordCount; ++i) WriteField<uint32_t>(node, 4 + 4 * i, words[i]);
    if (valueCount != 0) std::memcpy(node + offset, values, valueCount * sizeof(T));
}

// A count entry: `words` leading words (the count among them), a transpose
// byte word when `hasFlag`, and count x elementBytes of copied values. A
// count of 0 or below records GL_INVALID_ENUM; an array the node cannot hold
// records GL_OUT_OF_MEMORY.
void SaveArray(const CommandLinks& links, const uint32_t* words, uint32_t wordCount, GLsizei count,
               bool hasFlag, GLboolean flag, const void* values, uint32_t elementBytes) {
    GLContext* context = GetCurrentContext();
    if (count <= 0) {
        RecordDeferredError(context, GL_INVALID_ENUM);
        return;
    }
    const uint32_t offset = 4 + 4 * (wordCount + (hasFlag ? 1 : 0));
    const uint64_t bytes = uint64_t{elementBytes} * static_cast<uint64_t>(count);
    if (offset + bytes > kMaxListNodeBytes) {
        RecordDeferredError(context, GL_OUT_OF_MEMORY);
        return;
    }
    uint8_t* node = AppendListNode(context, static_cast<uint32_t>(offset + bytes), links.opcode);
    if (node == nullptr) return;
    for (uint32_t i = 0; i < wordCount; ++i) WriteField<uint32_t>(node, 4 + 4 * i, words[i]);
    if (hasFlag) WriteField<uint32_t>(node, 4 + 4 * wordCount, flag);
    std::memcpy(node + offset, values, bytes);
}

// The values of an array node, aligned for T (doubles sit at offsets that
// are multiples of 4 only).
template <typename T>
const T* NodeValues(const uint8_t* node, uint32_t offset, size_t count, std::vector<T>* copy) {
    if (alignof(T) <= 4) return reinterpret_cast<const T*>(node + offset);
    copy->resize(count);
    std::memcpy(copy->data(), node + offset, count * sizeof(T));
    return copy->data();
}

template <typename T>
constexpr bool IsRecordedProgramForm() {
    // Only the float and signed-integer glProgramUniform* forms are recorded.
    return std::is_same_v<T, GLfloat> || std::is_same_v<T, GLint>;
}

// Bytes of one matrix: columns (the first character of the setter suffix)
// x rows values.
template <typename T>
constexpr uint32_t MatrixElementBytes(const char* suffix, uint32_t rows) {
    return static_cast<uint32_t>(suffix[0] - '0') * rows * static_cast<uint32_t>(sizeof(T));
}

// Arguments of the scalar forms.
#define PELO7_ARGS_1(T) T v0
#define PELO7_ARGS_2(T) T v0, T v1
#define PELO7_ARGS_3(T) T v0, T v1, T v2
#define PELO7_ARGS_4(T) T v0, T v1, T v2, T v3
#define PELO7_VALUES_1 v0
#define PELO7_VALUES_2 v0, v1
#define PELO7_VALUES_3 v0, v1, v2
#define PELO7_VALUES_4 v0, v1, v2, v3
#define PELO7_READ_1(T, o) ReadField<T>(node, o)
#define PELO7_READ_2(T, o) PELO7_READ_1(T, o), ReadField<T>(node, o + sizeof(T))
#define PELO7_READ_3(T, o) PELO7_READ_2(T, o), ReadField<T>(node, o + 2 * sizeof(T))
#define PELO7_READ_4(T, o) PELO7_READ_3(T, o), ReadField<T>(node, o + 3 * sizeof(T))

#define PELO7_LINKS(name) static const CommandLinks links = LinksOf(#name)

#define PELO7_UNPAREN(...) __VA_ARGS__

// Defines Save_name, CompileExec_name and Run_name of one command. `Fn` is
// the entry's type, `params` its parameter list and `args` the argument
// names; `save` records the call and `run` replays a node (reading `node`),
// both parenthesised.
#define PELO7_LIST_COMMAND(name, Fn, params, args, save, run)             \
    [[maybe_unused]] void Save_##name params {                            \
        PELO7_LINKS(name);                                                \
        PELO7_UNPAREN save                                                \
    }                                                                     \
    [[maybe_unused]] void CompileExec_##name params {                     \
        PELO7_LINKS(name);                                                \
        GLContext* context = GetCurrentContext();                         \
        As<PELO7_UNPAREN Fn>(links.exec) args;                            \
        As<PELO7_UNPAREN Fn>(CompileSlotEntry(context, links.slot)) args; \
    }                                                                     \
    [[maybe_unused]] void Run_##name(GLContext*, const uint8_t* node) {   \
        PELO7_LINKS(name);                                                \
        PELO7_UNPAREN run                                                 \
    }

#define PELO7_UNIFORM_SCALAR(name, suffix, T, n)                                              \
    PELO7_LIST_COMMAND(                                                                       \
        name, (void (*)(GLint, PELO7_ARGS_##n(T))), (GLint location, PELO7_ARGS_##n(T)),      \
        (location, PELO7_VALUES_##n),                                                         \
        (const uint32_t words[1] = {static_cast<uint32_t>(location)};                         \
         const T values[n] = {PELO7_VALUES_##n}; SaveValues<T>(links, words, 1, values, n);), \
        (As<void (*)(GLint, PELO7_ARGS_##n(T))>(links.exec)(                                  \
             ReadField<GLint>(node, 4), PELO7_READ_##n(T, ValueOffset<T>(1)));))
#define PELO7_UNIFORM_VECTOR(name, suffix, T, n)                                                \
    PELO7_LIST_COMMAND(name, (void (*)(GLint, GLsizei, const T*)),                              \
                       (GLint location, GLsizei count, const T* values),                        \
                       (location, count, values),                                               \
                       (const uint32_t words[2] = {static_cast<uint32_t>(location),             \
                                                   static_cast<uint32_t>(count)};               \
                        SaveArray(links, words, 2, count, false, 0, values, n * sizeof(T));),   \
                       (const GLsizei count = ReadField<GLsizei>(node, 8); std::vector<T> copy; \
                        As<void (*)(GLint, GLsizei, const T*)>(links.exec)(                     \
                            ReadField<GLint>(node, 4), count,                                   \
                            NodeValues<T>(node, 12, static_cast<size_t>(count) * n, &copy));))
#define PELO7_UNIFORM_MATRIX(name, suffix, T, rows)                                               \
    PELO7_LIST_COMMAND(name, (void (*)(GLint, GLsizei, GLboolean, const T*)),                     \
                       (GLint location, GLsizei count, GLboolean transpose, const T* values),     \
                       (location, count, transpose, values),                                      \
                       (const uint32_t words[2] = {static_cast<uint32_t>(location),               \
                                                   static_cast<uint32_t>(count)};                 \
                        SaveArray(links, words, 2, count, true, transpose, values,                \
                                  MatrixElementBytes<T>(#suffix, rows));),                        \
                       (const GLsizei count = ReadField<GLsizei>(node, 8); std::vector<T> copy;   \
                        As<void (*)(GLint, GLsizei, GLboolean, const T*)>(links.exec)(            \
                            ReadField<GLint>(node, 4), count, node[12],                           \
                            NodeValues<T>(node, 16,                                               \
                                          static_cast<size_t>(count) *                            \
                                              (MatrixElementBytes<T>(#suffix, rows) / sizeof(T)), \
                                          &copy));))
#define PELO7_UNIFORM_PROGRAM_SCALAR(name, suffix, T, n)                                      \
    PELO7_LIST_COMMAND(                                                                       \
        name, (void (*)(GLuint, GLint, PELO7_ARGS_##n(T))),                                   \
        (GLuint program, GLint location, PELO7_ARGS_##n(T)),                                  \
        (program, location, PELO7_VALUES_##n),                                                \
        (const uint32_t words[2] = {program, static_cast<uint32_t>(location)};                \
         const T values[n] = {PELO7_VALUES_##n}; SaveValues<T>(links, words, 2, values, n);), \
        (As<void (*)(GLuint, GLint, PELO7_ARGS_##n(T))>(links.exec)(                          \
             ReadField<GLuint>(node, 4), ReadField<GLint>(node, 8),                           \
             PELO7_READ_##n(T, ValueOffset<T>(2)));))
#define PELO7_UNIFORM_PROGRAM_VECTOR(name, suffix, T, n)                                         \
    PELO7_LIST_COMMAND(name, (void (*)(GLuint, GLint, GLsizei, const T*)),                       \
                       (GLuint program, GLint location, GLsizei count, const T* values),         \
                       (program, location, count, values),                                       \
                       (const uint32_t words[3] = {program, static_cast<uint32_t>(location),     \
                                                   static_cast<uint32_t>(count)};                \
                        SaveArray(links, words, 3, count, false, 0, values, n * sizeof(T));),    \
                       (const GLsizei count = ReadField<GLsizei>(node, 12); std::vector<T> copy; \
                        As<void (*)(GLuint, GLint, GLsizei, const T*)>(links.exec)(              \
                            ReadField<GLuint>(node, 4), ReadField<GLint>(node, 8), count,        \
                            NodeValues<T>(node, 16, static_cast<size_t>(count) * n, &copy));))
#define PELO7_UNIFORM_PROGRAM_MATRIX(name, suffix, T, rows)
#define PELO7_UNIFORM_ALIAS(name, target)
#include "OpenGL/source/core/glsl/uniform_entry_points.inc"
#undef PELO7_UNIFORM_SCALAR
#undef PELO7_UNIFORM_VECTOR
#undef PELO7_UNIFORM_MATRIX
#undef PELO7_UNIFORM_PROGRAM_SCALAR
#undef PELO7_UNIFORM_PROGRAM_VECTOR
#undef PELO7_UNIFORM_PROGRAM_MATRIX
#undef PELO7_UNIFORM_ALIAS

PELO7_LIST_COMMAND(glUseProgram, (void (*)(GLuint)), (GLuint program), (program),
                   (const uint32_t words[1] = {program};
                    SaveValues<uint32_t>(links, words, 1, nullptr, 0);),
                   (As<void (*)(GLuint)>(links.exec)(ReadField<GLuint>(node, 4));))
PELO7_LIST_COMMAND(glUseProgramObjectARB, (void (*)(GLhandleARB)), (GLhandleARB program), (program),
                   (const uint32_t words[1] = {program};
                    SaveValues<uint32_t>(links, words, 1, nullptr, 0);),
                   (As<void (*)(GLhandleARB)>(links.exec)(ReadField<GLuint>(node, 4));))
PELO7_LIST_COMMAND(glUniformSubroutinesuiv, (void (*)(GLenum, GLsizei, const GLuint*)),
                   (GLenum shadertype, GLsizei count, const GLuint* indices),
                   (shadertype, count, indices),
                   (const uint32_t words[2] = {shadertype, static_cast<uint32_t>(count)};
                    SaveArray(links, words, 2, count, false, 0, indices, sizeof(GLuint));),
                   (As<void (*)(GLenum, GLsizei, const GLuint*)>(links.exec)(
                        ReadField<GLenum>(node, 4), ReadField<GLsizei>(node, 8),
                        reinterpret_cast<const GLuint*>(node + 12));))

template <typename Fn>
ListEntry Entry(Fn* function) {
    return reinterpret_cast<ListEntry>(function);
}

#define PELO7_ROW_OF(name)                                                 \
    ListCommandRow {                                                       \
#name, Entry(&Save_##name), Entry(&CompileExec_##name), Run_##name \
    }
#define PELO7_ROW(name) PELO7_ROW_OF(name),
#define PELO7_PROGRAM_ROW(name, T) \
    IsRecordedProgramForm<T>() ? PELO7_ROW_OF(name) : ListCommandRow{},
#define PELO7_UNIFORM_SCALAR(name, suffix, T, n) PELO7_ROW(name)
#define PELO7_UNIFORM_VECTOR(name, suffix, T, n) PELO7_ROW(name)
#define PELO7_UNIFORM_MATRIX(name, suffix, T, rows) PELO7_ROW(name)
#define PELO7_UNIFORM_PROGRAM_SCALAR(name, suffix, T, n) PELO7_PROGRAM_ROW(name, T)
#define PELO7_UNIFORM_PROGRAM_VECTOR(name, suffix, T, n) PELO7_PROGRAM_ROW(name, T)
#define PELO7_UNIFORM_PROGRAM_MATRIX(name, suffix, T, rows)
#define PELO7_UNIFORM_ALIAS(name, target)
const ListCommandRow kCommands[] = {
#include "OpenGL/source/core/glsl/uniform_entry_points.inc"
    PELO7_ROW(glUseProgram) PELO7_ROW(glUseProgramObjectARB) PELO7_ROW(glUniformSubroutinesuiv)};
#undef PELO7_UNIFORM_ALIAS
#define PELO7_UNIFORM_ALIAS(name, target) {#name, #target},
#undef PELO7_ROW
#undef PELO7_PROGRAM_ROW
#define PELO7_ROW(name)
#define PELO7_PROGRAM_ROW(name, T)

struct AliasRow {
    const char* alias;
    const char* target;
};
const AliasRow kAliases[] = {
#include "OpenGL/source/core/glsl/uniform_entry_points.inc"
};
#undef PELO7_ROW
#undef PELO7_PROGRAM_ROW
#undef PELO7_UNIFORM_SCALAR
#undef PELO7_UNIFORM_VECTOR
#undef PELO7_UNIFORM_MATRIX
#undef PELO7_UNIFORM_PROGRAM_SCALAR
#undef PELO7_UNIFORM_PROGRAM_VECTOR
#undef PELO7_UNIFORM_PROGRAM_MATRIX
#undef PELO7_UNIFORM_ALIAS

// The recorded commands, then an entry-only row for each alias name of one.
std::vector<ListCommandRow> BuildRows() {
    std::vector<ListCommandRow> rows;
    for (const ListCommandRow& row : kCommands) {
        if (row.name != nullptr) rows.push_back(row);
    }
    const size_t commandCount = rows.size();
    for (const AliasRow& alias : kAliases) {
        for (size_t i = 0; i < commandCount; ++i) {
            if (std::string_view(rows[i].name) != alias.target) continue;
            rows.push_back({alias.alias, rows[i].save, rows[i].compileExec, nullptr});
            break;
        }
    }
    return rows;
}

}  // namespace

const ListCommandRow* ProgramListCommands(size_t* count) {
    static const std::vector<ListCommandRow> kRows = BuildRows();
    *count = kRows.size();
    return kRows.data();
}
