/* Interposers for the calls that reach the kernel: ioctl and close on
 * simulated devices, and the path-taking open functions for the PCI files.
 * Everything else goes to the next definition (libc). Written in C so that
 * the definitions match libc's declarations exactly (no noexcept clash). */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include "sim/kernel/sim_hooks.h"

/* Resolves the next definition of a symbol once; interposers can run before
 * any constructor, so the pointer starts null and is filled on first use. */
#define REAL(type, name)                                          \
    static type real_##name;                                      \
    if (!__atomic_load_n(&real_##name, __ATOMIC_ACQUIRE)) {       \
        type found_ = (type)dlsym(RTLD_NEXT, #name);              \
        __atomic_store_n(&real_##name, found_, __ATOMIC_RELEASE); \
    }

typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*close_fn)(int);
typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*open2_fn)(const char*, int);
typedef int (*openat2_fn)(int, const char*, int);
typedef FILE* (*fopen_fn)(const char*, const char*);
typedef DIR* (*opendir_fn)(const char*);

static int needs_mode(int flags) {
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int handled = 0;
    int rc = simk_hook_ioctl(fd, request, arg, &handled);
    if (handled) return rc;
    REAL(ioctl_fn, ioctl);
    return real_ioctl(fd, request, arg);
}

int close(int fd) {
    simk_hook_close(fd);
    REAL(close_fn, close);
    return real_close(fd);
}

/* Declares mode and reads it from the arguments after flags when flags
 * create a file; only a variadic function's own body can do this. */
#define OPTIONAL_MODE(mode, flags) \
    mode_t mode = 0;               \
    if (needs_mode(flags)) {       \
        va_list ap;                \
        va_start(ap, flags);       \
        mode = va_arg(ap, mode_t); \
        va_end(ap);                \
    }

#define DEFINE_OPEN(name)                                                               \
    int name(const char* path, int flags, ...) {                                        \
        OPTIONAL_MODE(mode, flags);                                                     \
        char buf[PATH_MAX];                                                             \
        REAL(open_fn, name);                                                            \
        return real_##name(simk_hook_rewrite_path(path, buf, sizeof buf), flags, mode); \
    }

#define DEFINE_OPENAT(name)                                                                    \
    int name(int dirfd, const char* path, int flags, ...) {                                    \
        OPTIONAL_MODE(mode, flags);                                                            \
        char buf[PATH_MAX];                                                                    \
        REAL(openat_fn, name);                                                                 \
        return real_##name(dirfd, simk_hook_rewrite_path(path, buf, sizeof buf), flags, mode); \
    }

#define DEFINE_OPEN2(name)                                                        \
    int name(const char* path, int flags) {                                       \
        char buf[PATH_MAX];                                                       \
        REAL(open2_fn, name);                                                     \
        return real_##name(simk_hook_rewrite_path(path, buf, sizeof buf), flags); \
    }

#define DEFINE_OPENAT2(name)                                                             \
    int name(int dirfd, const char* path, int flags) {                                   \
        char buf[PATH_MAX];                                                              \
        REAL(openat2_fn, name);                                                          \
        return real_##name(dirfd, simk_hook_rewrite_path(path, buf, sizeof buf), flags); \
    }

#define DEFINE_FOPEN(name)                                                       \
    FILE* name(const char* path, const char* mode) {                             \
        char buf[PATH_MAX];                                                      \
        REAL(fopen_fn, name);                                                    \
        return real_##name(simk_hook_rewrite_path(path, buf, sizeof buf), mode); \
    }

DEFINE_OPEN(open)
DEFINE_OPEN(open64)
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)
DEFINE_OPEN2(__open_2)
DEFINE_OPEN2(__open64_2)
DEFINE_OPENAT2(__openat_2)
DEFINE_OPENAT2(__openat64_2)
DEFINE_FOPEN(fopen)
DEFINE_FOPEN(fopen64)

DIR* opendir(const char* path) {
    char buf[PATH_MAX];
    REAL(opendir_fn, opendir);
    return real_opendir(simk_hook_rewrite_path(path, buf, sizeof buf));
}
