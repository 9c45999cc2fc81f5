// strndup() and asprintf() share their names with the C library's. With
// glibc, C++ sees them declared noexcept, and a definition must be declared
// noexcept as well.
#ifndef TARNSTR_LIBC_NAMES_H
#define TARNSTR_LIBC_NAMES_H

#if defined(__GLIBC__)
#  define TARNSTR_LIBC_NOEXCEPT noexcept
#else
#  define TARNSTR_LIBC_NOEXCEPT
#endif

#endif
