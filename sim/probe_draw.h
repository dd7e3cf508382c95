// The probe's triangle: one glDrawArrays of three vertices on the bound
// context, flushed, and the commands of the batch that reached the kernel;
// the same with a GLSL program.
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
// Compiles, links and uses a GLSL vertex and fragment program, sets its
// uniform and draws a triangle with it; prints the info logs that are not
// empty, per stage the native code size of the compiled kernel the batch
// runs or that the built-in kernel draws it, and the batch's command names.
// Nothing is printed when the context has no shader entry points.
void PrintGlslTriangle(int fd);
// Compiles a glBegin/glEnd triangle into a display list, calls it twice,
// flushes and prints the batches' byte count and command names. Nothing is
// printed when the context has no display-list entry points.
void PrintListTriangle(int fd);
// Compiles ARB vertex and fragment programs with glProgramStringARB and
// prints, per program, "compiled" or the error position and string; then
// draws with the compiled pair off the drawable and prints, per stage,
// whether a compiled kernel drew it and its native code size. Nothing is
// printed when the context has no ARB programs.
void PrintArbPrograms(int fd);
// The colour clears of the batches captured from `first` on: each fast
// clear and resolve with its rectangle over the auxiliary surface's block
// grid, or the number of rectangle clears.
void PrintClearPaths(int fd, size_t first);
// Blits a 64 x 32 colour renderbuffer into another at half size with
// linear filtering, flushes and prints the batch's byte count and command
// names; the window-system framebuffer is bound again afterwards. Nothing
// is printed when the context has no framebuffer-object entry points.
void PrintFramebufferBlit(int fd);
