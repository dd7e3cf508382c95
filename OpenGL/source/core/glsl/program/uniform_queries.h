// The answers about a linked program's uniforms, uniform blocks and shader
// storage blocks below the GL entry points. Nothing records a GL error: the
// uniform operations return a status the entry points turn into one, and
// the lookups return -1 (or a stride of 0) for no match.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/buffer_block_table.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/program/uniform_store.h"

enum UniformQueryStatus : int32_t {
    kUniformQueryOk = 0,
    kUniformQueryInvalidValue = 3,  // GL_INVALID_VALUE
    kUniformQueryInvalidEnum = 4,   // GL_INVALID_ENUM
};

// The std140 matrix stride of a matrix type (the double matrices by the
// length of the vectors that make them up), 0 for every other type.
int32_t MatrixStrideOf(uint32_t glType, bool rowMajor);

// The name a uniform is reported under: its key with "[0]" for arrays.
std::string ReportedUniformName(const UniformRecord& record);

// Active uniform `index` (the program's uniforms by their first element,
// then the built-in state uniforms the program reads, from the context's
// built-in manager `builtins` when given). bufSize is at least 0; each out
// may be null.
int32_t GetActiveUniform(const UniformManager& manager, uint32_t index, int32_t bufSize,
                         int32_t* length, int32_t* size, uint32_t* type, char* name,
                         const UniformManager* builtins = nullptr);
// How many of the context's built-in uniforms (`builtins`, may be null)
// the program of `manager` reads.
uint32_t CountBuiltinUniforms(const UniformManager& manager, const UniformManager* builtins);
// One value of `pname` per index into params; all indices are checked
// before anything is written. Indices past the program's own uniforms name
// the built-in ones of `builtins` it reads, as in GetActiveUniform.
int32_t GetActiveUniformsiv(const UniformManager& manager, int32_t count, const uint32_t* indices,
                            GLenum pname, int32_t* params,
                            const UniformManager* builtins = nullptr);
// The name of the index-th active uniform record in location order.
int32_t GetActiveUniformName(const UniformManager& manager, uint32_t index, int32_t bufSize,
                             int32_t* length, char* name);
// The active uniforms as glGetActiveUniform, GL_ACTIVE_UNIFORMS and the
// GL_UNIFORM resources number them: one per uniform (its first element), in
// record order.
std::vector<const UniformRecord*> ActiveUniformResources(const UniformManager& manager);
// The longest name glGetActiveUniform reports for the program's own active
// uniforms, + 1 for the terminator; 0 with none.
int32_t LongestActiveUniformName(const UniformManager& manager);
// glGetActiveAtomicCounterBufferiv's answer about atomic counter buffer
// `bufferIndex` (below the buffer count): one value, or the list of its
// counters' active uniform indices (counted into *count when given);
// kUniformQueryInvalidEnum for another pname, nothing written.
int32_t GetAtomicCounterBufferParameter(const UniformManager& manager, uint32_t bufferIndex,
                                        GLenum pname, int32_t* values, int32_t* count);
// The number of active records at locations below `location`, -1 when the
// location holds no active record.
int32_t GetActiveIndex(const UniformManager& manager, int32_t location);
// One answer about block `blockIndex` into params (a list for the active
// uniform indices, counted into *written when given).
int32_t GetActiveUniformBlockiv(const UniformManager& manager, uint32_t blockIndex, GLenum pname,
                                int32_t* params, int32_t* written);

// The subroutine answers and selections of one stage (0 to 5). Each returns
// 0, a GL error code, or kSubroutineNoOutput when the output buffer is null
// (nothing written, no error).
inline constexpr int32_t kSubroutineNoOutput = 3;

// The location of a subroutine uniform name: "u" or "u[0]" for the first
// element of an array, "u[N]" for element N (-1 beyond the array), -1 for
// an unknown name or a malformed suffix.
int32_t GetSubroutineUniformLocation(const UniformManager& manager, int32_t stage,
                                     const char* name);
// The index of a subroutine name, unchanged, or -1.
int32_t GetSubroutineIndex(const UniformManager& manager, int32_t stage, const char* name);
// GL_UNIFORM_SIZE, GL_UNIFORM_NAME_LENGTH, GL_NUM_COMPATIBLE_SUBROUTINES or
// GL_COMPATIBLE_SUBROUTINES (the list, its length into *count when given)
// of subroutine uniform location `index`.
int32_t GetSubroutineUniformParameter(const UniformManager& manager, int32_t stage, uint32_t index,
                                      GLenum pname, int32_t* values, int32_t* count);
// glGetActiveSubroutineName and glGetActiveSubroutineUniformName: the name
// of subroutine `index`, respectively of subroutine uniform location `index`
// ("[i]" appended for an element of an array of two or more), at most
// bufSize - 1 characters and a terminating zero.
int32_t GetSubroutineNameAt(const UniformManager& manager, int32_t stage, uint32_t index,
                            int32_t bufSize, int32_t* length, char* name);
int32_t GetSubroutineUniformNameAt(const UniformManager& manager, int32_t stage, uint32_t index,
                                   int32_t bufSize, int32_t* length, char* name);
// The resource names of the subroutine interfaces: subroutine `index`, and
// subroutine uniform location `index` ("[0]" appended for an array, every
// element reporting the same name), copied into a buffer of bufSize (at
// least 1) bytes; kUniformQueryInvalidValue past the list.
int32_t GetSubroutineName(const UniformManager& manager, int32_t stage, uint32_t index,
                          int32_t bufSize, int32_t* length, char* name);
int32_t GetSubroutineUniformName(const UniformManager& manager, int32_t stage, uint32_t index,
                                 int32_t bufSize, int32_t* length, char* name);
// glUniformSubroutinesuiv: one subroutine index per location; every index is
// checked before any selection changes.
int32_t SetSubroutineSelections(UniformManager& manager, int32_t stage, int32_t count,
                                const uint32_t* indices);
// The subroutine index selected at `location` (unchanged without a selection).
int32_t GetSubroutineSelection(const UniformManager& manager, int32_t stage, int32_t location,
                               uint32_t* index);
// A glGetProgramStageiv answer.
int32_t GetStageSubroutineParameter(const UniformManager& manager, int32_t stage, GLenum pname,
                                    int32_t* value);
// The longest compatible list over the stage's subroutine uniform locations.
int32_t MaxCompatibleCount(const StageSubroutineArea& area);

// glGetUniform*: the value of the uniform at `location` converted to `type`
// (floats, integers, booleans and doubles each by their own kind), in GL
// column-major order, read from its storage slots only. 0, GL_INVALID_VALUE
// for a uniform without storage, or GL_INVALID_OPERATION for a location
// outside the table or a value of more than `byteLimit` bytes (nothing is
// written then).
GLenum ReadUniformValues(UniformManager& manager, int32_t location, UniformBaseType type,
                         uint64_t byteLimit, void* out);
// glGetUniformIndices: the active uniform index (as glGetActiveUniform
// counts them: one per uniform) of a uniform name, "name[i]" naming the
// array; -1 when none or when the uniform is inactive.
int32_t GetUniformIndex(const UniformManager& manager, const char* name);
// glGetUniformBlockIndex: the block of `name` ("B[]", "B[0]" and "B" also
// match a block "B[0]"), -1 when none.
int32_t GetUniformBlockIndex(const UniformManager& manager, const char* name);

// The index of `name` (or `name`[0]) among the block's variables, -1 when
// none or when the block is null.
int32_t FindBufferVariableIndex(const BufferVariableTable* block, const std::string& name);
// The in-use block of `name` (or `name`[0]), -1 when none.
int32_t FindStorageBlock(const BufferBlockTable& table, const std::string& name);
// A buffer variable's index over the variables of all blocks in block
// order: "Block.var" searched in its block, "var" in every block in use, and
// so is a dotted name whose first part names no block ("p[0].x" of a block
// without an instance name).
int32_t FindBufferVariable(const BufferBlockTable& table, const char* name);
// The matrix stride of the buffer variable of that index, 0 for none.
int32_t GetBufferVariableMatrixStride(const BufferBlockTable& table, uint32_t index);
