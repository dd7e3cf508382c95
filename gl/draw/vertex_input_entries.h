// The entry points of vertex input, immediate mode and drawing by GL name,
// for the dispatch tables.
#pragma once

using VertexInputEntry = void (*)();

// The entry of a GL name, or null when this subsystem has none.
VertexInputEntry FindVertexInputEntry(const char* name);
