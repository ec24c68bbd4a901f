#pragma once

#include <stdbool.h>
#include <stddef.h>

/* Turns a user option string "key=value key2=value2" (tokens separated by white space; a bare key means
 * "key=1") into the ':'-joined list libx264 takes. Tokens with an empty or odd key, or with ':' inside the
 * value (which would smuggle in further options), are logged and skipped. Returns a bmalloc'd
 * string the caller frees, or NULL when no token is usable. */
char *x264_build_params(const char *options, const char *encoder_name);
