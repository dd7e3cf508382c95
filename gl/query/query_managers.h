// The per-context managers of queries and of performance queries.
#pragma once

struct GLContext;

// Each allocates its manager into the context; failure records
// GL_OUT_OF_MEMORY and leaves it null.
void CreateQueryManager(GLContext* context);
void CreatePerformanceQueryManager(GLContext* context);
void DestroyQueryManager(GLContext* context);
void DestroyPerformanceQueryManager(GLContext* context);
