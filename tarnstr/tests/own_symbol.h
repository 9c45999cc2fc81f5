// The library's own definition of a function whose name the C library (or
// a sanitizer runtime, which intercepts it) also defines. Looking the name
// up in the library's handle finds the library's definition first; calling
// through the pointer also keeps the compiler from applying what it knows
// of the C library's function of that name.
#ifndef TARNSTR_TESTS_OWN_SYMBOL_H
#define TARNSTR_TESTS_OWN_SYMBOL_H

#include <dlfcn.h>

#include <tarnstr.h>

// Present when LeakSanitizer's runtime is linked in. The dynamic loader
// keeps what dlopen() allocates where the leak checker does not look.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

inline void *open_loaded(const char *file)
{
    if (__lsan_disable != nullptr)
        __lsan_disable();
    void *library = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)  // a static library is part of the program
        library = dlopen(nullptr, RTLD_NOW);
    if (__lsan_enable != nullptr)
        __lsan_enable();
    return library;
}

// The library's handle, opened once and kept: the library stays loaded for
// the whole program anyway.
inline void *library_handle(Dl_info &info)
{
    if (dladdr(reinterpret_cast<void *>(&MemMallocEx), &info) == 0)
        return nullptr;
    static void *const library = open_loaded(info.dli_fname);
    return library;
}

template <typename Function>
Function own_symbol(const char *name)
{
    Dl_info info{};
    void *library = library_handle(info);
    void *symbol = library != nullptr ? dlsym(library, name) : nullptr;
    Dl_info found{};
    if (symbol == nullptr || dladdr(symbol, &found) == 0 || found.dli_fbase != info.dli_fbase)
        return nullptr;  // not defined by the library itself
    return reinterpret_cast<Function>(symbol);
}

#endif
