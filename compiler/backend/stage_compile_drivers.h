// The creators of the per-stage compile drivers, in plain types: the compile
// entries reach them without the emitter's headers.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"

class BackEndComputeProgram;
class BackEndGeometryProgram;
class BackEndFragmentProgram;
class BackEndProgram;
class CompileDriver;
struct BackendContext;
struct BackEndPlatformRecord;
struct FragmentTranslationKey;
struct GeometryDriverKey;
struct TessEvalDriverKey;
struct VertexDriverKey;

// 2 without a program or context (nothing created); 4 for a core family
// without a fragment driver; otherwise the driver's Run status, with the
// driver in *out on success.
CompilerStatus CreateFragmentCompileDriver(const BackendContext* context, const uint32_t* limits,
                                           BackEndFragmentProgram* program, uint32_t entryWord,
                                           uint32_t dispatchRequest,
                                           const FragmentTranslationKey* key,
                                           const BackEndPlatformRecord& platform,
                                           CompileDriver** out);
void ReleaseFragmentCompileDriver(CompileDriver** slot);

// Core families 9 and 10 only (4 otherwise, *out untouched); 4 without
// memory; otherwise the driver's Run status, the driver in *out on success.
CompilerStatus CreateVertexCompileDriver9(const BackendContext* context, BackEndProgram* program,
                                          const uint32_t* limits, const VertexDriverKey* key,
                                          CompileDriver** out,
                                          const BackEndPlatformRecord& platform);
void ReleaseVertexCompileDriver(CompileDriver** slot);

// 6 without a program or context, or for a core family without a compute
// driver; 4 without memory; otherwise the driver's Run status, the driver in
// *out on success.
CompilerStatus CreateComputeCompileDriver(const BackendContext* context, const uint32_t* limits,
                                          BackEndComputeProgram* program, const uint8_t* key,
                                          CompileDriver** out,
                                          const BackEndPlatformRecord& platform);
void ReleaseComputeCompileDriver(CompileDriver** slot);

// Core families 9 and 10 (4 otherwise, *out null); 2 without limits; 4
// without memory; otherwise Run's status, the driver in *out on success.
CompilerStatus CreateTessEvalCompileDriver(const BackendContext* context, const uint32_t* limits,
                                           BackEndProgram* program, const TessEvalDriverKey* key,
                                           CompileDriver** out,
                                           const BackEndPlatformRecord& platform);
void ReleaseTessEvalCompileDriver(CompileDriver** holder);

// Core families 9 and 10 only (6 otherwise, no driver); 4 without memory;
// otherwise the driver's Run status, the driver in *out on success (cleared
// on failure).
CompilerStatus CreateGeometryCompileDriver(const BackendContext* context, const uint32_t* limits,
                                           const void* auxiliary, BackEndGeometryProgram* program,
                                           const void* further, const void* secondAuxiliary,
                                           const BackEndPlatformRecord& platform,
                                           const GeometryDriverKey* key, CompileDriver** out);
void ReleaseGeometryCompileDriver(CompileDriver** holder);
