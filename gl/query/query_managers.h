// The per-context manager of performance queries.
#pragma once

struct GLContext;

// Allocates the manager into the context; failure records GL_OUT_OF_MEMORY
// and leaves it null.
void CreatePerformanceQueryManager(GLContext* context);
void DestroyPerformanceQueryManager(GLContext* context);
