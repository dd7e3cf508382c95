/* Entry points that the interposers (C) call into the simulator (C++). */
#ifndef PELO7_SIM_KERNEL_SIM_HOOKS_H
#define PELO7_SIM_KERNEL_SIM_HOOKS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Answers a request when fd is a simulated device: sets *handled and returns
 * 0, or -1 with errno set. *handled = 0 for any other fd. */
int simk_hook_ioctl(int fd, unsigned long request, void* arg, int* handled);

/* Forgets a simulated device that is about to be closed. */
void simk_hook_close(int fd);

/* Returns the path to open instead of path: buf holding the fixture path when
 * path lies under "/sys/bus/pci/devices" and a root is set, else path. */
const char* simk_hook_rewrite_path(const char* path, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* PELO7_SIM_KERNEL_SIM_HOOKS_H */
