// The library's own definition of a function whose name the C library (or
// a sanitizer runtime, which intercepts it) also defines. Looking the name
// up in the library's handle finds the library's definition first; calling
// through the pointer also keeps the compiler from applying what it knows
// of the C library's function of that name.
#ifndef TARNSTR_TESTS_OWN_SYMBOL_H
#define TARNSTR_TESTS_OWN_SYMBOL_H

#include <dlfcn.h>

#include <tarnstr.h>

template <typename Function>
Function own_symbol(const char *name)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&MemMallocEx), &info) == 0)
        return nullptr;
    void *library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return nullptr;
    void *symbol = dlsym(library, name);
    dlclose(library);
    Dl_info found{};
    if (symbol == nullptr || dladdr(symbol, &found) == 0 || found.dli_fbase != info.dli_fbase)
        return nullptr;  // not defined by the library itself
    return reinterpret_cast<Function>(symbol);
}

#endif
