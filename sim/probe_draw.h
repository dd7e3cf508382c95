// The probe's triangle: one glDrawArrays of three vertices on the bound
// context, flushed, and the commands of the batch that reached the kernel.
#pragma once

#include <cstddef>

// Draws and prints the captured batch's byte count and command names.
// Nothing is printed when the context has no glDrawArrays or glFlush.
void PrintTriangleDraw(int fd);
// Draws a coloured triangle with glBegin/glEnd and one from a vertex buffer
// and prints the vertex element and vertex buffer packets that reached the
// kernel.
void PrintVertexTriangles(int fd);
// Draws a triangle, sets blending, the depth function, culling and the line
// width, draws again and prints the commands the second draw emitted.
void PrintStateChangeDraw(int fd);
// The colour clears of the batches captured from `first` on: each fast
// clear and resolve with its rectangle over the auxiliary surface's block
// grid, or the number of rectangle clears.
void PrintClearPaths(int fd, size_t first);
