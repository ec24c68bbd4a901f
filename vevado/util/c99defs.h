/*
 * Picks the compiler's own attributes for exports, printf checks, deprecation and inlining where
 * GNU C is available, and empty or plain fallbacks elsewhere.
 */
#pragma once

/* Common definitions shared by every engine header. */

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>
#include <stdarg.h>
#include <sys/types.h>

#define UNUSED_PARAMETER(param) (void)param

#if defined(__GNUC__)
#define EXPORT __attribute__((visibility("default")))
/* f and a are the 1-based positions of the format and of the first checked argument, as in
   PRINTFATTR(2, 3) on blog. */
#define PRINTFATTR(f, a) __attribute__((__format__(__printf__, f, a)))
#define DEPRECATED __attribute__((deprecated))
#define FORCE_INLINE inline __attribute__((always_inline))
#else
#define EXPORT
#define PRINTFATTR(f, a)
#define DEPRECATED
#define FORCE_INLINE inline
#endif

#ifdef __cplusplus
#define VEVADO_EXTERN_C_BEGIN extern "C" {
#define VEVADO_EXTERN_C_END }
#else
#define VEVADO_EXTERN_C_BEGIN
#define VEVADO_EXTERN_C_END
#endif
