// The GL entry points of program pipeline objects: thin fronts that take the
// current context and hand the work to the pipeline workers. Each is also
// reached by its EXT name.
#include <GL/gl.h>
#include <GL/glext.h>

#include <iterator>

#include "OpenGL/source/core/glsl/pipeline_objects.h"
#include "OpenGL/source/core/glsl/program_entry_checks.h"
#include "gl/core/current_context.h"

using namespace program_entry;

namespace gl_pipeline {

void glGenProgramPipelines(GLsizei n, GLuint* pipelines) {
    if (GLContext* context = GetCurrentContext())
        GenProgramPipelinesWithContext(context, n, pipelines);
}

void glDeleteProgramPipelines(GLsizei n, const GLuint* pipelines) {
    if (GLContext* context = GetCurrentContext()) {
        DeleteProgramPipelinesWithContext(context, n, pipelines);
    }
}

void glBindProgramPipeline(GLuint pipeline) {
    if (GLContext* context = GetCurrentContext()) BindProgramPipelineWithContext(context, pipeline);
}

void glUseProgramStages(GLuint pipeline, GLbitfield stages, GLuint program) {
    if (GLContext* context = GetCurrentContext()) {
        UseProgramStagesWithContext(context, pipeline, stages, program);
    }
}

void glActiveShaderProgram(GLuint pipeline, GLuint program) {
    if (GLContext* context = GetCurrentContext()) {
        ActiveShaderProgramWithContext(context, pipeline, program);
    }
}

GLboolean glIsProgramPipeline(GLuint pipeline) {
    GLContext* context = GetCurrentContext();
    return context != nullptr ? IsProgramPipelineWithContext(context, pipeline) : GL_FALSE;
}

void glGetProgramPipelineiv(GLuint pipeline, GLenum pname, GLint* params) {
    if (GLContext* context = GetCurrentContext()) {
        GetProgramPipelineivWithContext(context, pipeline, pname, params);
    }
}

void glGetProgramPipelineInfoLog(GLuint pipeline, GLsizei bufSize, GLsizei* length,
                                 GLchar* infoLog) {
    if (GLContext* context = GetCurrentContext()) {
        GetProgramPipelineInfoLogWithContext(context, pipeline, bufSize, length, infoLog);
    }
}

void glValidateProgramPipeline(GLuint pipeline) {
    if (GLContext* context = GetCurrentContext())
        ValidateProgramPipelineWithContext(context, pipeline);
}

}  // namespace gl_pipeline

namespace {

// Sorted by name.
const NamedEntry kEntries[] = {
    {"glActiveShaderProgram", Entry(&gl_pipeline::glActiveShaderProgram)},
    {"glActiveShaderProgramEXT", Entry(&gl_pipeline::glActiveShaderProgram)},
    {"glBindProgramPipeline", Entry(&gl_pipeline::glBindProgramPipeline)},
    {"glBindProgramPipelineEXT", Entry(&gl_pipeline::glBindProgramPipeline)},
    {"glDeleteProgramPipelines", Entry(&gl_pipeline::glDeleteProgramPipelines)},
    {"glDeleteProgramPipelinesEXT", Entry(&gl_pipeline::glDeleteProgramPipelines)},
    {"glGenProgramPipelines", Entry(&gl_pipeline::glGenProgramPipelines)},
    {"glGenProgramPipelinesEXT", Entry(&gl_pipeline::glGenProgramPipelines)},
    {"glGetProgramPipelineInfoLog", Entry(&gl_pipeline::glGetProgramPipelineInfoLog)},
    {"glGetProgramPipelineInfoLogEXT", Entry(&gl_pipeline::glGetProgramPipelineInfoLog)},
    {"glGetProgramPipelineiv", Entry(&gl_pipeline::glGetProgramPipelineiv)},
    {"glGetProgramPipelineivEXT", Entry(&gl_pipeline::glGetProgramPipelineiv)},
    {"glIsProgramPipeline", Entry(&gl_pipeline::glIsProgramPipeline)},
    {"glIsProgramPipelineEXT", Entry(&gl_pipeline::glIsProgramPipeline)},
    {"glUseProgramStages", Entry(&gl_pipeline::glUseProgramStages)},
    {"glUseProgramStagesEXT", Entry(&gl_pipeline::glUseProgramStages)},
    {"glValidateProgramPipeline", Entry(&gl_pipeline::glValidateProgramPipeline)},
    {"glValidateProgramPipelineEXT", Entry(&gl_pipeline::glValidateProgramPipeline)},
};

}  // namespace

void (*FindPipelineEntryPoint(const char* name))() {
    return FindNamedEntry(std::begin(kEntries), std::end(kEntries), name);
}
