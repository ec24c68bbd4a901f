/*
 * Expands a file name pattern against a calendar time and makes random version 4 UUID strings.
 * Names grow in one buffer: the pattern is expanded, the extension added, and unwanted characters
 * are replaced last, so the replacement covers all of it. The buffer's array is returned as the
 * result and belongs to the caller. UUID bytes come from fill_random, and if that fails the result
 * is NULL.
 */
#define _GNU_SOURCE
#include "platform.h"
#include "platform-internal.h"
#include "base.h"
#include "bmem.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

/* Output file names from a user pattern, and random UUIDs. */

struct name_buf {
	char *array;
	/* Excludes the terminator, while capacity has to include it. */
	size_t len;
	size_t capacity;
};

static void buf_append(struct name_buf *buf, const char *text, size_t len)
{
	/* With len 60 and capacity 64, adding 100 bytes needs 161, so the capacity goes to 128 and
	   then 256. Even a zero-length append allocates and terminates. */
	if (buf->len + len + 1 > buf->capacity) {
		size_t capacity = buf->capacity ? buf->capacity * 2 : 64;
		while (capacity < buf->len + len + 1)
			capacity *= 2;
		buf->array = brealloc(buf->array, capacity);
		buf->capacity = capacity;
	}
	memcpy(buf->array + buf->len, text, len);
	buf->len += len;
	buf->array[buf->len] = 0;
}

static void buf_append_num(struct name_buf *buf, const char *format, int value)
{
	char num[16];
	int len = snprintf(num, sizeof(num), format, value);
	buf_append(buf, num, (size_t)len);
}

/* Two-letter specifiers and the calendar field each one prints. */
static bool append_long_specifier(struct name_buf *buf, const char *spec, const struct tm *t, size_t *used)
{
	/* strncmp stops at the terminator, so a pattern that ends early is not read past its end. A
	   tm_year of 124 prints "2024" here and "24" for YY. */
	if (strncmp(spec, "CCYY", 4) == 0) {
		buf_append_num(buf, "%04d", t->tm_year + 1900);
		*used = 4;
		return true;
	}

	*used = 2;
	if (strncmp(spec, "YY", 2) == 0)
		buf_append_num(buf, "%02d", (t->tm_year + 1900) % 100);
	else if (strncmp(spec, "MM", 2) == 0)
		buf_append_num(buf, "%02d", t->tm_mon + 1);
	else if (strncmp(spec, "DD", 2) == 0)
		buf_append_num(buf, "%02d", t->tm_mday);
	else if (strncmp(spec, "hh", 2) == 0)
		buf_append_num(buf, "%02d", t->tm_hour);
	else if (strncmp(spec, "mm", 2) == 0)
		buf_append_num(buf, "%02d", t->tm_min);
	else if (strncmp(spec, "ss", 2) == 0)
		buf_append_num(buf, "%02d", t->tm_sec);
	else
		return false;
	return true;
}

static bool is_strftime_letter(char c)
{
	/* strchr also matches the terminator, so without the first test a '%' at the end of the
	   pattern would count as a specifier. */
	return c && strchr("aAbBdHImMpsSyYzZ", c) != NULL;
}

char *os_generate_formatted_filename_tm(const char *extension, bool space, const char *format, const struct tm *t)
{
	struct name_buf buf = {0};

	if (!format || !t)
		return NULL;

	for (const char *pos = format; *pos;) {
		size_t used;

		if (*pos != '%') {
			buf_append(&buf, pos++, 1);
			continue;
		}
		/* Long specifiers go first: "%mm" means minutes, whereas strftime's "%m" would print the
		   month and leave an "m". */
		if (append_long_specifier(&buf, pos + 1, t, &used)) {
			pos += 1 + used;
		} else if (pos[1] == '%') {
			buf_append(&buf, "%", 1);
			pos += 2;
		} else if (is_strftime_letter(pos[1])) {
			char spec[3] = {'%', pos[1], 0};
			char out[128];
			/* An empty result, possible for "%p" or "%Z", appends nothing. */
			size_t len = strftime(out, sizeof(out), spec, t);
			buf_append(&buf, out, len);
			pos += 2;
		} else {
			/* Unknown specifiers stay as written. */
			buf_append(&buf, pos++, 1);
		}
	}

	if (extension && *extension) {
		buf_append(&buf, ".", 1);
		buf_append(&buf, extension, strlen(extension));
	}
	/* An empty pattern without extension has allocated nothing yet; this makes the result "" and
	   gives the loop below a string to walk. */
	if (!buf.array)
		buf_append(&buf, "", 0);

	/* "/" and "\" are kept: patterns may name sub-folders, which the caller creates. */
	for (char *c = buf.array; *c; c++) {
		/* Expanded text is covered too: "%hh:%mm" at half past twelve ends up as "12_30". */
		if (*c == ' ' && !space)
			*c = '_';
		else if (strchr(":*?\"<>|", *c))
			*c = '_';
	}
	return buf.array;
}

char *os_generate_formatted_filename(const char *extension, bool space, const char *format)
{
	time_t now = time(NULL);
	struct tm local;

	if (!localtime_r(&now, &local))
		return NULL;
	return os_generate_formatted_filename_tm(extension, space, format, &local);
}

static bool fill_random(unsigned char *out, size_t size)
{
	size_t done = 0;
	int fd;

	/* getrandom may return fewer bytes than asked or be interrupted by a signal, so the rest is
	   requested again. */
	while (done < size) {
		ssize_t got = getrandom(out + done, size - done, 0);
		if (got < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		done += (size_t)got;
	}
	if (done == size)
		return true;

	/* Kernels without getrandom still have the device. */
	fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	/* The device fills the whole buffer again, replacing a partial result from getrandom. */
	done = 0;
	while (done < size) {
		ssize_t got = read(fd, out + done, size - done);
		if (got < 0 && errno == EINTR)
			continue;
		/* End of file must stop the loop as well, or it would never finish. */
		if (got <= 0)
			break;
		done += (size_t)got;
	}
	close(fd);
	return done == size;
}

char *os_generate_uuid(void)
{
	static const char hex[] = "0123456789abcdef";
	unsigned char bytes[16];
	char *out, *pos;

	if (!fill_random(bytes, sizeof(bytes))) {
		blog(LOG_ERROR, "os_generate_uuid: no random source");
		return NULL;
	}

	/* Only the high four bits change: 0xAB becomes 0x4B. */
	bytes[6] = (unsigned char)((bytes[6] & 0x0F) | 0x40); /* version 4 */
	bytes[8] = (unsigned char)((bytes[8] & 0x3F) | 0x80); /* RFC 4122 variant */

	/* 32 hex digits, 4 dashes and the terminator. */
	out = bmalloc(37);
	pos = out;
	for (size_t i = 0; i < sizeof(bytes); i++) {
		/* Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits. */
		if (i == 4 || i == 6 || i == 8 || i == 10)
			*pos++ = '-';
		*pos++ = hex[bytes[i] >> 4];
		*pos++ = hex[bytes[i] & 0x0F];
	}
	*pos = 0;
	return out;
}
