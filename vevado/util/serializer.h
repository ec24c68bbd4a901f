/*
 * Lets code read and emit binary data without knowing where the bytes live: the owner fills a
 * struct with callbacks and a context pointer, and inline helpers forward to them. The fixed-width
 * writers split values into bytes with shifts, so the output does not depend on the host's byte
 * order, and all of them end in s_write. Wider and floating-point writers build on the narrower
 * integer ones.
 */
#pragma once

/* Byte stream over callbacks, with little- and big-endian writers. */

#include "c99defs.h"
#include <string.h>

VEVADO_EXTERN_C_BEGIN

enum serialize_seek_type {
	SERIALIZE_SEEK_START,
	SERIALIZE_SEEK_CURRENT,
	SERIALIZE_SEEK_END,
};

/* `data` is handed unchanged to each callback as its first argument. A callback may be NULL when
   the stream lacks that ability; the helpers below check before calling. */
struct serializer {
	void *data;
	size_t (*read)(void *data, void *buf, size_t size);
	size_t (*write)(void *data, const void *buf, size_t size);
	int64_t (*seek)(void *data, int64_t offset, enum serialize_seek_type seek_type);
	int64_t (*get_pos)(void *data);
};

/* A zero size or NULL buffer returns 0 without reaching the callback. */
static inline size_t s_read(struct serializer *s, void *data, size_t size)
{
	return (s && s->read && data && size) ? s->read(s->data, data, size) : 0;
}

static inline size_t s_write(struct serializer *s, const void *data, size_t size)
{
	return (s && s->write && data && size) ? s->write(s->data, data, size) : 0;
}

/* New position, or -1 when the stream cannot seek there. */
static inline int64_t serializer_seek(struct serializer *s, int64_t offset, enum serialize_seek_type seek_type)
{
	return (s && s->seek) ? s->seek(s->data, offset, seek_type) : -1;
}

/* Current position, or -1 when the stream has none. */
static inline int64_t serializer_get_pos(struct serializer *s)
{
	return (s && s->get_pos) ? s->get_pos(s->data) : -1;
}

static inline void s_w8(struct serializer *s, uint8_t u8)
{
	s_write(s, &u8, 1);
}

static inline void s_wl16(struct serializer *s, uint16_t u16)
{
	uint8_t b[2] = {(uint8_t)u16, (uint8_t)(u16 >> 8)};
	s_write(s, b, sizeof(b));
}

/* The top byte of `u24` is dropped: 0x12345678 is written as 78 56 34. */
static inline void s_wl24(struct serializer *s, uint32_t u24)
{
	uint8_t b[3] = {(uint8_t)u24, (uint8_t)(u24 >> 8), (uint8_t)(u24 >> 16)};
	s_write(s, b, sizeof(b));
}

static inline void s_wl32(struct serializer *s, uint32_t u32)
{
	uint8_t b[4] = {(uint8_t)u32, (uint8_t)(u32 >> 8), (uint8_t)(u32 >> 16), (uint8_t)(u32 >> 24)};
	s_write(s, b, sizeof(b));
}

static inline void s_wl64(struct serializer *s, uint64_t u64)
{
	/* The low half goes first so that both 32-bit writes together form one little-endian value. */
	s_wl32(s, (uint32_t)u64);
	s_wl32(s, (uint32_t)(u64 >> 32));
}

static inline void s_wlf(struct serializer *s, float f)
{
	uint32_t u32;
	/* Copying the bits avoids a conversion and an aliasing violation; 1.0f becomes 0x3F800000,
	   written as 00 00 80 3F. */
	memcpy(&u32, &f, sizeof(u32));
	s_wl32(s, u32);
}

static inline void s_wld(struct serializer *s, double d)
{
	uint64_t u64;
	memcpy(&u64, &d, sizeof(u64));
	s_wl64(s, u64);
}

static inline void s_wb16(struct serializer *s, uint16_t u16)
{
	uint8_t b[2] = {(uint8_t)(u16 >> 8), (uint8_t)u16};
	s_write(s, b, sizeof(b));
}

static inline void s_wb24(struct serializer *s, uint32_t u24)
{
	uint8_t b[3] = {(uint8_t)(u24 >> 16), (uint8_t)(u24 >> 8), (uint8_t)u24};
	s_write(s, b, sizeof(b));
}

static inline void s_wb32(struct serializer *s, uint32_t u32)
{
	uint8_t b[4] = {(uint8_t)(u32 >> 24), (uint8_t)(u32 >> 16), (uint8_t)(u32 >> 8), (uint8_t)u32};
	s_write(s, b, sizeof(b));
}

static inline void s_wb64(struct serializer *s, uint64_t u64)
{
	/* High half first here, the mirror of s_wl64. */
	s_wb32(s, (uint32_t)(u64 >> 32));
	s_wb32(s, (uint32_t)u64);
}

static inline void s_wbf32(struct serializer *s, float f)
{
	uint32_t u32;
	memcpy(&u32, &f, sizeof(u32));
	s_wb32(s, u32);
}

static inline void s_wbd(struct serializer *s, double d)
{
	uint64_t u64;
	memcpy(&u64, &d, sizeof(u64));
	s_wb64(s, u64);
}

VEVADO_EXTERN_C_END
