// The probe's triangle: one glDrawArrays of three vertices on the bound
// context, flushed, and the commands of the batch that reached the kernel.
#pragma once

// Draws and prints the captured batch's byte count and command names.
// Nothing is printed when the context has no glDrawArrays or glFlush.
void PrintTriangleDraw(int fd);
