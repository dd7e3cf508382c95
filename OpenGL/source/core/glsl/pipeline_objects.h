// Program pipeline objects: a program object whose six stages are borrowed
// from separable linked programs, with the operations below
// glUseProgramStages, glActiveShaderProgram, glBindProgramPipeline,
// glDeleteProgramPipelines and the pipeline queries.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "OpenGL/source/core/glsl/p_program_objects.h"

class PipelineObject : public ProgramObject {
  public:
    explicit PipelineObject(uint32_t name);
    ~PipelineObject() override;
    void GetParameteriv(GLContext* context, GLenum pname, GLint* params) override;
    void GetParameterfv(GLContext* context, GLenum pname, GLfloat* params) override;

    // Installs `program` (null: removes) in every stage of `stages` (GL
    // stage bits), each installation holding a reference; the new validate
    // status. `refresh` keeps the programs' pipeline sets as they are.
    bool SetStages(GLContext* context, uint32_t stages, bool refresh, ProgramObject* program);
    // After `program` was relinked or reloaded: its stages are taken again,
    // also the pass-through stages borrowed from it.
    void RefreshProgram(GLContext* context, ProgramObject* program);
    bool UsesProgram(const ProgramObject* program) const;
    // The first present stage program among geometry, tessellation
    // evaluation, tessellation control and vertex; 0 when none.
    uint32_t GetLastVertexStageProgramName() const;
    void RebuildMergedState(GLContext* context);
    // Whether the stages may run together: every stage program separable
    // and active for all the stages it holds, and the stage combination
    // allowed. A failure appends its reason to the pipeline's log.
    bool CheckStages(GLContext* context);
    // glValidateProgramPipeline: every distinct stage program must be
    // separable and pass its sampler checks, whose messages go to the
    // pipeline's log (not cleared first); the programs' own status and log
    // stay as they were.
    void Validate(GLContext* context);
    // 0 with the answer, or GL_INVALID_ENUM.
    GLenum QueryPipelineParameter(GLenum pname, GLint* value) const;

    uint8_t mergedStateValid = 0;
    // The outcome of the last stage check: a failed validation of the
    // programs' samplers does not stop the next validation.
    uint8_t stagesPassed = 0;
    ProgramObject* stagePrograms[kProgramStageCount] = {};
    ProgramObject* activeProgram = nullptr;  // no reference

  private:
    void ShareTessellationStages(uint32_t stages, ProgramObject* program);
};

// The GL stage bit of a stage index and the stage bits of a mask.
uint32_t StageBitOfStage(int32_t stage);

// The operations below the pipeline entry points; errors are recorded on the
// context.
void GenProgramPipelinesWithContext(GLContext* context, GLsizei n, GLuint* pipelines);
void DeleteProgramPipelinesWithContext(GLContext* context, GLsizei n, const GLuint* pipelines);
void BindProgramPipelineWithContext(GLContext* context, GLuint pipeline);
// The glUseProgram fallback to the bound pipeline: as the bind, also while a
// program object is current.
void RebindPipeline(GLContext* context, GLuint pipeline);
void UseProgramStagesWithContext(GLContext* context, GLuint pipeline, GLbitfield stages,
                                 GLuint program);
void ActiveShaderProgramWithContext(GLContext* context, GLuint pipeline, GLuint program);
GLboolean IsProgramPipelineWithContext(GLContext* context, GLuint pipeline);
void GetProgramPipelineivWithContext(GLContext* context, GLuint pipeline, GLenum pname,
                                     GLint* params);
// GL_INVALID_OPERATION for a name without a pipeline object; else at most
// bufSize - 1 characters of the log, terminated, and the length.
void GetProgramPipelineInfoLogWithContext(GLContext* context, GLuint pipeline, GLsizei bufSize,
                                          GLsizei* length, GLchar* infoLog);
// GL_INVALID_OPERATION for a name without a pipeline object; a pipeline
// whose stages failed their last check does not validate.
void ValidateProgramPipelineWithContext(GLContext* context, GLuint pipeline);
// The entry point of a pipeline command (also by its EXT name), or null.
void (*FindPipelineEntryPoint(const char* name))();
// The pipeline of a name, made on its first use; null after
// GL_INVALID_OPERATION (never generated) or GL_OUT_OF_MEMORY.
PipelineObject* LookupOrCreatePipeline(GLContext* context, GLuint pipeline);
