#pragma once

/* Whether the engine offers an encoder type. */

/* True when the engine lists a registered encoder type whose id equals `id` exactly; false for null. */
bool EncoderTypeRegistered(const char *id);
