// The L3 cache partition in effect for the 3D pipeline: the index into the
// table of register values kept in the state shadow, and who chooses it.
#pragma once

#include <cstdint>

struct GLContext;

// Stores the index and marks the L3 configuration group dirty when it
// differs from the shadow's.
void SetHwL3ConfigIndex(GLContext* context, int32_t index);
// The use-program paths: the 3D layout. A linked program whose resources use
// the data port: the data-cache layout, else the 3D layout.
void SelectHwL3LayoutForProgram(GLContext* context, bool usesDataPort);
