/*
 * Implements the platform layer on POSIX calls, with Linux's /proc and /sys behind the processor
 * and memory figures. Whole-file reads go through os_fread_utf8, which the /proc and /sys readers
 * reuse, and the descriptor-based writers share os_write_all. Path builders return new strings for
 * the caller to free, while the fixed-buffer variants hand those strings to copy_path_out, which
 * consumes them. The numeric locale and the physical core count are set up once per process
 * through pthread_once.
 */
#define _GNU_SOURCE
#include "platform.h"
#include "platform-internal.h"
#include "base.h"
#include "bmem.h"
#include "threading.h"
#include "utf8.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#ifndef VEVADO_INSTALL_PREFIX
/* Fallback for builds that define no prefix; os_get_program_files_path needs a string literal
   here. */
#define VEVADO_INSTALL_PREFIX "/usr/local"
#endif

/* ---- files ---- */

FILE *os_fopen(const char *path, const char *mode)
{
	if (!path || !mode)
		return NULL;
	return fopen(path, mode);
}

int64_t os_fgetsize(FILE *file)
{
	struct stat st;

	/* fstat leaves the file position alone, but does not count data still in the stream's buffer. */
	if (!file || fstat(fileno(file), &st) != 0)
		return -1;
	return (int64_t)st.st_size;
}

int64_t os_get_file_size(const char *path)
{
	struct stat st;

	if (!path || stat(path, &st) != 0)
		return -1;
	return (int64_t)st.st_size;
}

size_t os_fread_utf8(FILE *file, char **pstr)
{
	size_t capacity = 4096, len = 0;
	char *buf;

	if (!pstr)
		return 0;
	*pstr = NULL;
	if (!file)
		return 0;

	/* Read until end of file rather than trusting the size: files under /proc
	 * report 0 bytes and others may grow while being read. */
	buf = bmalloc(capacity);
	for (;;) {
		size_t got;

		/* Keeps room for one data byte and the terminator; otherwise fread would be asked for 0
		   bytes and look like end of file. After a full first read, 4096 - 4095 is 1, so the
		   buffer grows to 8192. */
		if (capacity - len < 2) {
			capacity *= 2;
			buf = brealloc(buf, capacity);
		}
		got = fread(buf + len, 1, capacity - len - 1, file);
		len += got;
		if (got == 0)
			break;
	}
	/* *pstr stays NULL on a read error, which tells it apart from an empty file: that also returns
	   0 but gives an allocated "". */
	if (ferror(file)) {
		bfree(buf);
		return 0;
	}
	buf[len] = 0;

	if (len >= 3 && (unsigned char)buf[0] == 0xEF && (unsigned char)buf[1] == 0xBB &&
	    (unsigned char)buf[2] == 0xBF) {
		/* Drops the UTF-8 byte order mark; the + 1 moves the terminator along. */
		memmove(buf, buf + 3, len - 3 + 1);
		len -= 3;
	}

	*pstr = buf;
	return len;
}

char *os_quick_read_utf8_file(const char *path)
{
	FILE *file = os_fopen(path, "rb");
	char *str = NULL;

	if (!file)
		return NULL;
	/* The returned length is not needed: `str` stays NULL on failure and is "" for an empty file. */
	os_fread_utf8(file, &str);
	fclose(file);
	return str;
}

bool os_write_all(int fd, const void *data, size_t size)
{
	const char *pos = data;

	while (size) {
		/* write may take only part: if 4 of 10 bytes are accepted, the next round starts at byte 4
		   with 6 left. */
		ssize_t ret = write(fd, pos, size);
		if (ret < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		pos += ret;
		size -= (size_t)ret;
	}
	return true;
}

bool os_quick_write_utf8_file(const char *path, const char *str, size_t len, bool marker)
{
	static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
	bool success;
	int fd;

	/* A NULL `str` is accepted with length 0, which leaves an empty file or just the marker. */
	if (!path || (!str && len))
		return false;

	/* Mode 0600 applies only when the file is created; an existing file keeps its permissions and
	   loses its content here. */
	fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;

	success = (!marker || os_write_all(fd, bom, sizeof(bom))) && (!len || os_write_all(fd, str, len));
	/* Some file systems report a failed write only on close. */
	if (close(fd) != 0)
		success = false;
	return success;
}

bool os_file_exists(const char *path)
{
	return path && access(path, F_OK) == 0;
}

int os_unlink(const char *path)
{
	return path && unlink(path) == 0 ? 0 : -1;
}

int os_rmdir(const char *path)
{
	return path && rmdir(path) == 0 ? 0 : -1;
}

int os_rename(const char *old_path, const char *new_path)
{
	return old_path && new_path && rename(old_path, new_path) == 0 ? 0 : -1;
}

int os_copyfile(const char *file_in, const char *file_out)
{
	char buf[65536];
	struct stat st;
	bool success = true;
	int in, out;

	if (!file_in || !file_out)
		return -1;

	in = open(file_in, O_RDONLY | O_CLOEXEC);
	if (in < 0)
		return -1;
	if (fstat(in, &st) != 0) {
		close(in);
		return -1;
	}
	/* O_EXCL makes the copy fail if the target exists, so the unlink further down can only concern
	   a file this call created. The mask keeps permission bits only: 04755 becomes 0755. */
	out = open(file_out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
	if (out < 0) {
		close(in);
		return -1;
	}

	for (;;) {
		ssize_t got = read(in, buf, sizeof(buf));
		if (got < 0 && errno == EINTR)
			continue;
		/* 0 is the end of the input, a negative value an error. */
		if (got <= 0) {
			success = got == 0;
			break;
		}
		if (!os_write_all(out, buf, (size_t)got)) {
			success = false;
			break;
		}
	}

	close(in);
	if (close(out) != 0)
		success = false;
	/* A partial copy is not left behind. */
	if (!success)
		unlink(file_out);
	return success ? 0 : -1;
}

static bool is_directory(const char *path)
{
	struct stat st;
	/* stat follows links, so a link to a folder counts as a folder. */
	return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int os_mkdir(const char *path)
{
	if (!path || !*path)
		return MKDIR_ERROR;
	if (mkdir(path, 0755) == 0)
		return MKDIR_SUCCESS;
	/* A file of that name is not the folder the caller asked for. */
	if (errno == EEXIST && is_directory(path))
		return MKDIR_EXISTS;
	return MKDIR_ERROR;
}

int os_mkdirs(const char *path)
{
	char *copy;
	size_t len;
	int ret;

	if (!path || !*path)
		return MKDIR_ERROR;
	if (is_directory(path))
		return MKDIR_EXISTS;

	copy = bstrdup(path);
	len = strlen(copy);
	/* Trailing slashes go, but a lone "/" is kept. */
	while (len > 1 && copy[len - 1] == '/')
		copy[--len] = 0;

	/* Cuts the string at each slash to create the parents in order. For "/a/b" this makes "/a",
	   and the call after the loop makes "/a/b". Starting at the second character avoids an empty
	   path for the root. */
	for (char *pos = copy + 1; *pos; pos++) {
		if (*pos != '/')
			continue;
		*pos = 0;
		if (os_mkdir(copy) == MKDIR_ERROR) {
			bfree(copy);
			return MKDIR_ERROR;
		}
		*pos = '/';
	}

	/* The last component decides the result, so MKDIR_EXISTS is still possible if something else
	   created it meanwhile. */
	ret = os_mkdir(copy);
	bfree(copy);
	return ret;
}

/* ---- folders ---- */

struct os_dir {
	DIR *dir;
	char *path;
	/* Overwritten by each os_readdir call; the returned pointer is valid until the next call or
	   os_closedir. */
	struct os_dirent out;
};

os_dir_t *os_opendir(const char *path)
{
	struct os_dir *dir;
	DIR *handle;

	if (!path)
		return NULL;
	handle = opendir(path);
	if (!handle)
		return NULL;

	dir = bzalloc(sizeof(*dir));
	dir->dir = handle;
	dir->path = bstrdup(path);
	return dir;
}

struct os_dirent *os_readdir(os_dir_t *dir)
{
	struct dirent *entry;

	if (!dir)
		return NULL;

	do {
		entry = readdir(dir->dir);
		if (!entry)
			return NULL;
	} while (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0);

	/* A name too long for the buffer is cut, so the path built below uses entry->d_name. */
	snprintf(dir->out.d_name, sizeof(dir->out.d_name), "%s", entry->d_name);

	/* Some file systems leave the type unknown, and a link to a folder lists
	 * as a link: ask the file system then. */
	if (entry->d_type == DT_DIR) {
		dir->out.directory = true;
	} else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
		/* Two extra bytes for the slash and the terminator. */
		size_t size = strlen(dir->path) + strlen(entry->d_name) + 2;
		char *full = bmalloc(size);
		snprintf(full, size, "%s/%s", dir->path, entry->d_name);
		/* A link whose target is missing counts as no folder. */
		dir->out.directory = is_directory(full);
		bfree(full);
	} else {
		dir->out.directory = false;
	}
	return &dir->out;
}

void os_closedir(os_dir_t *dir)
{
	if (!dir)
		return;
	closedir(dir->dir);
	bfree(dir->path);
	bfree(dir);
}

/* ---- paths ---- */

/* "base" + "/" + name (name NULL: base alone) as a new string. */
static char *join_path(const char *base, const char *name)
{
	size_t base_len = strlen(base);
	size_t name_len = name ? strlen(name) : 0;
	/* Room for the slash and the terminator: "/etc" and "app" need 4 + 3 + 2 = 9 bytes. */
	char *out = bmalloc(base_len + name_len + 2);

	memcpy(out, base, base_len);
	if (name) {
		out[base_len] = '/';
		memcpy(out + base_len + 1, name, name_len);
		out[base_len + 1 + name_len] = 0;
	} else {
		out[base_len] = 0;
	}
	return out;
}

/* Copies a whole path into dst or fails: a cut path would name another file. */
static int copy_path_out(char *path, char *dst, size_t size)
{
	size_t len;

	/* `path` is freed on every way out, so callers can pass a fresh string straight in. */
	if (!dst || !size) {
		bfree(path);
		return -1;
	}
	/* From here on a failure leaves "" in `dst`. */
	dst[0] = 0;
	if (!path)
		return -1;

	len = strlen(path);
	/* The terminator must fit too: a path of 8 characters needs a size of 9. The length is
	   returned as int, hence the second limit. */
	if (len >= size || len > INT_MAX) {
		bfree(path);
		return -1;
	}
	memcpy(dst, path, len + 1);
	bfree(path);
	return (int)len;
}

/* The folder variables of the desktop base-directory rules hold absolute
 * paths only; anything else is to be ignored. */
static bool usable_env_dir(const char *value)
{
	return value && value[0] == '/';
}

char *os_get_config_path_ptr(const char *name)
{
	const char *config_home = getenv("XDG_CONFIG_HOME");
	const char *home;
	char *base, *path;

	if (usable_env_dir(config_home))
		return join_path(config_home, name);

	home = getenv("HOME");
	if (!usable_env_dir(home))
		return NULL;
	/* Without a usable XDG_CONFIG_HOME the base is ".config" in the home folder. */
	base = join_path(home, ".config");
	path = join_path(base, name);
	bfree(base);
	return path;
}

int os_get_config_path(char *dst, size_t size, const char *name)
{
	return copy_path_out(os_get_config_path_ptr(name), dst, size);
}

char *os_get_program_data_path_ptr(const char *name)
{
	const char *dirs = getenv("XDG_DATA_DIRS");

	/* The first usable entry of the colon-separated list wins. */
	while (dirs && *dirs) {
		const char *end = strchr(dirs, ':');
		size_t len = end ? (size_t)(end - dirs) : strlen(dirs);

		/* Empty and relative entries are passed over: "share:/opt/share:/usr" gives "/opt/share". */
		if (len && dirs[0] == '/') {
			char *base = bstrdup_n(dirs, len);
			char *path = join_path(base, name);
			bfree(base);
			return path;
		}
		dirs = end ? end + 1 : NULL;
	}
	/* Reached when the variable is unset or has no absolute entry. */
	return join_path("/usr/share", name);
}

int os_get_program_data_path(char *dst, size_t size, const char *name)
{
	return copy_path_out(os_get_program_data_path_ptr(name), dst, size);
}

char *os_get_program_files_path(const char *name)
{
	return join_path(VEVADO_INSTALL_PREFIX "/lib", name);
}

char *os_get_abs_path_ptr(const char *path)
{
	char *joined, *out;
	size_t out_len = 0;

	if (!path || !*path)
		return NULL;

	if (path[0] == '/') {
		joined = bstrdup(path);
	} else {
		/* With these arguments getcwd allocates the buffer with malloc, so it is released with
		   free and not bfree. */
		char *cwd = getcwd(NULL, 0);
		if (!cwd)
			return NULL;
		joined = join_path(cwd, path);
		free(cwd);
	}

	/* Lexical normalisation: walk the components, dropping "." and letting
	 * ".." remove the component before it (never above the root). */
	out = bmalloc(strlen(joined) + 2);
	/* `out` never ends in a slash between components. "/a/./b/../c" goes through "/a", "/a/b" and
	   back to "/a", and ends as "/a/c". */
	for (char *pos = joined; *pos;) {
		char *end = strchr(pos, '/');
		size_t len = end ? (size_t)(end - pos) : strlen(pos);

		if (len == 0 || (len == 1 && pos[0] == '.')) {
			/* empty component or "." */
		} else if (len == 2 && pos[0] == '.' && pos[1] == '.') {
			/* Removes the last name and then its slash; at the root out_len is 0 and nothing
			   happens. */
			while (out_len && out[out_len - 1] != '/')
				out_len--;
			if (out_len)
				out_len--;
		} else {
			out[out_len++] = '/';
			memcpy(out + out_len, pos, len);
			out_len += len;
		}
		pos += len;
		if (*pos == '/')
			pos++;
	}
	/* All components cancelled out, as in "/a/..", so the result is the root. */
	if (!out_len)
		out[out_len++] = '/';
	out[out_len] = 0;

	bfree(joined);
	return out;
}

size_t os_get_abs_path(const char *path, char *dst, size_t size)
{
	int len = copy_path_out(os_get_abs_path_ptr(path), dst, size);
	/* 0 can stand for failure because an absolute path has at least one character. */
	return len < 0 ? 0 : (size_t)len;
}

const char *os_get_path_extension(const char *path)
{
	const char *name, *dot;

	if (!path)
		return NULL;
	name = strrchr(path, '/');
	name = name ? name + 1 : path;
	/* Searching after the last slash keeps the dot in "/a.d/file" from counting. The result points
	   into `path` and includes the dot; for ".profile" it is the whole name. */
	dot = strrchr(name, '.');
	return dot;
}

uint64_t os_get_free_disk_space(const char *dir)
{
	struct statvfs info;

	/* A failed query must not read as "disk full": that would stop recordings. */
	if (!dir || statvfs(dir, &info) != 0)
		return UINT64_MAX;
	/* f_bavail counts the blocks open to ordinary users, in units of f_frsize. The casts keep the
	   product in 64 bits: 2,000,000 blocks of 4096 bytes are 8,192,000,000. */
	return (uint64_t)info.f_bavail * (uint64_t)info.f_frsize;
}

/* ---- text ---- */

size_t os_utf8_to_wcs(const char *str, size_t len, wchar_t *dst, size_t dst_size)
{
	size_t out_len;

	if (!str)
		return 0;
	/* Without a destination only the needed length is returned, terminator not counted. */
	if (!dst)
		return utf8_to_wchar(str, len, NULL, 0, 0);
	if (!dst_size)
		return 0;

	/* One element is held back for the terminator. */
	out_len = utf8_to_wchar(str, len, dst, dst_size - 1, 0);
	dst[out_len] = 0;
	return out_len;
}

size_t os_wcs_to_utf8(const wchar_t *str, size_t len, char *dst, size_t dst_size)
{
	size_t out_len;

	if (!str)
		return 0;
	if (!dst)
		return wchar_to_utf8(str, len, NULL, 0, 0);
	/* There is no room even for a terminator, so `dst` is left untouched. */
	if (!dst_size)
		return 0;

	out_len = wchar_to_utf8(str, len, dst, dst_size - 1, 0);
	dst[out_len] = 0;
	return out_len;
}

size_t os_utf8_to_wcs_ptr(const char *str, size_t len, wchar_t **pstr)
{
	size_t out_len;

	if (!pstr)
		return 0;
	*pstr = NULL;
	if (!str)
		return 0;

	/* The first call measures, the second fills a buffer of that size plus the terminator. */
	out_len = os_utf8_to_wcs(str, len, NULL, 0);
	/* No output from input that is not empty counts as failure and leaves *pstr NULL; an empty
	   string still gets an allocated result. */
	if (!out_len && (len || *str))
		return 0;
	*pstr = bmalloc((out_len + 1) * sizeof(wchar_t));
	out_len = os_utf8_to_wcs(str, len, *pstr, out_len + 1);
	return out_len;
}

size_t os_wcs_to_utf8_ptr(const wchar_t *str, size_t len, char **pstr)
{
	size_t out_len;

	if (!pstr)
		return 0;
	*pstr = NULL;
	if (!str)
		return 0;

	out_len = os_wcs_to_utf8(str, len, NULL, 0);
	/* The same rule as in os_utf8_to_wcs_ptr separates failure from an empty string. */
	if (!out_len && (len || *str))
		return 0;
	*pstr = bmalloc(out_len + 1);
	out_len = os_wcs_to_utf8(str, len, *pstr, out_len + 1);
	return out_len;
}

static pthread_once_t c_locale_once = PTHREAD_ONCE_INIT;
static locale_t c_locale;

static void init_c_locale(void)
{
	/* Only the number format is taken from the "C" locale. */
	c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
}

double os_strtod(const char *str)
{
	if (!str)
		return 0.0;
	/* Makes "1.5" read as 1.5 everywhere; in a locale with a decimal comma, plain strtod would
	   stop at the point and return 1. */
	pthread_once(&c_locale_once, init_c_locale);
	/* If the locale could not be created, parsing follows the process locale. */
	if (!c_locale)
		return strtod(str, NULL);
	return strtod_l(str, NULL, c_locale);
}

/* ---- time ---- */

uint64_t os_gettime_ns(void)
{
	struct timespec ts;
	/* The monotonic clock is not moved by changes to the system time, and os_sleepto_ns measures
	   against the same clock. */
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

struct timespec *os_nstime_to_timespec(uint64_t timestamp, struct timespec *storage)
{
	if (!storage)
		return NULL;
	/* 2,500,000,000 splits into 2 seconds and 500,000,000 nanoseconds. */
	storage->tv_sec = (time_t)(timestamp / 1000000000ULL);
	storage->tv_nsec = (long)(timestamp % 1000000000ULL);
	return storage;
}

void os_sleep_ms(uint32_t duration)
{
	struct timespec req = {.tv_sec = duration / 1000, .tv_nsec = (long)(duration % 1000) * 1000000L};
	struct timespec rem;

	/* A signal ends nanosleep early, with the remaining time in `rem`. */
	while (nanosleep(&req, &rem) != 0 && errno == EINTR)
		req = rem;
}

bool os_sleepto_ns(uint64_t time_target)
{
	struct timespec target;

	/* False tells the caller that the target had already passed and no sleep took place. */
	if (os_gettime_ns() >= time_target)
		return false;

	os_nstime_to_timespec(time_target, &target);
	/* The target is absolute, so restarting after a signal adds no delay. This call returns its
	   error number directly instead of setting errno. */
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, NULL) == EINTR)
		;
	return true;
}

/* ---- processor, memory, system ---- */

struct os_cpu_usage_info {
	/* The previous sample; a query measures from here and then replaces it. */
	uint64_t last_ticks;
	uint64_t last_time_ns;
	double ticks_per_sec;
	int cores;
};

/* User plus system time of this process in clock ticks, from /proc/self/stat. */
static bool read_process_ticks(uint64_t *ticks)
{
	unsigned long long utime, stime;
	char *stat = os_quick_read_utf8_file("/proc/self/stat");
	char *fields;
	int count;

	if (!stat)
		return false;

	/* The command name (field 2) may hold blanks and parentheses; the fixed
	 * fields start after its last ')'. utime and stime are fields 14 and 15. */
	fields = strrchr(stat, ')');
	count = fields ? sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime)
		       : 0;
	bfree(stat);
	/* sscanf does not count the skipped fields, so full success is 2. */
	if (count != 2)
		return false;
	*ticks = utime + stime;
	return true;
}

os_cpu_usage_info_t *os_cpu_usage_info_start(void)
{
	struct os_cpu_usage_info *info = bzalloc(sizeof(*info));
	long hz = sysconf(_SC_CLK_TCK);

	info->ticks_per_sec = hz > 0 ? (double)hz : 100.0;
	info->cores = os_get_logical_cores();
	/* Takes the first sample, so the first query covers the time since start. */
	read_process_ticks(&info->last_ticks);
	info->last_time_ns = os_gettime_ns();
	return info;
}

double os_cpu_usage_info_query(os_cpu_usage_info_t *info)
{
	uint64_t ticks, now;
	double cpu_sec, wall_sec, percent;

	if (!info || !read_process_ticks(&ticks))
		return 0.0;

	now = os_gettime_ns();
	wall_sec = (double)(now - info->last_time_ns) / 1e9;
	cpu_sec = (double)(ticks - info->last_ticks) / info->ticks_per_sec;
	/* Stored before the check below, so the next query starts from this sample in any case. */
	info->last_ticks = ticks;
	info->last_time_ns = now;

	if (wall_sec <= 0.0)
		return 0.0;

	/* 100% means all cores busy: 200 ticks at 100 per second are 2 CPU seconds, which over 1
	   second on 4 cores gives 50. */
	percent = cpu_sec / wall_sec / (double)info->cores * 100.0;
	/* Tick granularity can overshoot on short intervals. */
	return percent > 100.0 ? 100.0 : percent;
}

void os_cpu_usage_info_destroy(os_cpu_usage_info_t *info)
{
	bfree(info);
}

uint64_t os_get_proc_resident_size(void)
{
	unsigned long long pages = 0;
	char *statm = os_quick_read_utf8_file("/proc/self/statm");
	long page_size = sysconf(_SC_PAGESIZE);
	int count;

	if (!statm)
		return 0;
	/* The second field is the resident size in pages; 2560 pages of 4096 bytes are 10,485,760
	   bytes. */
	count = sscanf(statm, "%*u %llu", &pages);
	bfree(statm);
	if (count != 1 || page_size <= 0)
		return 0;
	return (uint64_t)pages * (uint64_t)page_size;
}

int os_get_logical_cores(void)
{
	long count = sysconf(_SC_NPROCESSORS_ONLN);
	/* At least 1 is returned, so the division in os_cpu_usage_info_query never has a zero core
	   count. */
	return count > 0 ? (int)count : 1;
}

static pthread_once_t physical_cores_once = PTHREAD_ONCE_INIT;
static int physical_cores;

static bool read_sys_int(const char *path, long *value)
{
	char *text = os_quick_read_utf8_file(path);
	bool ok;

	if (!text)
		return false;
	ok = sscanf(text, "%ld", value) == 1;
	bfree(text);
	return ok;
}

/* Counts distinct (package, core) pairs of the online processors. */
static void count_physical_cores(void)
{
	struct core_id {
		long package;
		long core;
	} *seen = NULL;
	size_t num = 0, capacity = 0;
	os_dir_t *dir = os_opendir("/sys/devices/system/cpu");
	struct os_dirent *entry;

	/* If the folder cannot be opened the loop is skipped, and the fallback at the end applies. */
	while (dir && (entry = os_readdir(dir)) != NULL) {
		char path[512];
		long package, core;
		bool known = false;

		/* Accepts "cpu0" or "cpu12" but not "cpufreq" or "cpuidle". */
		if (strncmp(entry->d_name, "cpu", 3) != 0 || entry->d_name[3] < '0' || entry->d_name[3] > '9')
			continue;

		snprintf(path, sizeof(path), "/sys/devices/system/cpu/%s/topology/physical_package_id", entry->d_name);
		if (!read_sys_int(path, &package))
			continue;
		snprintf(path, sizeof(path), "/sys/devices/system/cpu/%s/topology/core_id", entry->d_name);
		if (!read_sys_int(path, &core))
			continue;

		/* Hardware threads of one core share the same pair, so they count once. The package is
		   compared too because core ids can repeat between packages. */
		for (size_t i = 0; i < num && !known; i++)
			known = seen[i].package == package && seen[i].core == core;
		if (known)
			continue;

		if (num == capacity) {
			capacity = capacity ? capacity * 2 : 64;
			seen = brealloc(seen, capacity * sizeof(*seen));
		}
		seen[num].package = package;
		seen[num].core = core;
		num++;
	}
	os_closedir(dir);
	bfree(seen);

	/* Without readable topology the logical count stands in. */
	physical_cores = num ? (int)num : os_get_logical_cores();
}

int os_get_physical_cores(void)
{
	/* Counted on the first call only; processors switched on or off later do not change the
	   result. */
	pthread_once(&physical_cores_once, count_physical_cores);
	return physical_cores;
}

/* A "Key:   value kB" line of /proc/meminfo in bytes, 0 when absent. */
static uint64_t meminfo_bytes(const char *key)
{
	char *text = os_quick_read_utf8_file("/proc/meminfo");
	size_t key_len = strlen(key);
	uint64_t result = 0;

	if (!text)
		return 0;

	for (char *line = text; line && *line;) {
		char *next = strchr(line, '\n');
		/* The colon test keeps a key from matching a longer one that begins with the same letters. */
		if (strncmp(line, key, key_len) == 0 && line[key_len] == ':') {
			unsigned long long kb;
			/* The value is in units of 1024 bytes: 16384 becomes 16,777,216. */
			if (sscanf(line + key_len + 1, "%llu", &kb) == 1)
				result = (uint64_t)kb * 1024;
			break;
		}
		line = next ? next + 1 : NULL;
	}
	bfree(text);
	return result;
}

uint64_t os_get_sys_total_size(void)
{
	return meminfo_bytes("MemTotal");
}

uint64_t os_get_sys_free_size(void)
{
	/* The kernel's estimate of memory that programs can still obtain, which includes cache it can
	   reclaim. */
	return meminfo_bytes("MemAvailable");
}

bool os_get_emulation_status(void)
{
	return false;
}

/* ---- shared libraries ---- */

void *os_dlopen(const char *path)
{
	void *module;

	if (!path)
		return NULL;
	/* RTLD_NOW makes a missing symbol fail here instead of at its first use, and RTLD_LOCAL keeps
	   the module's symbols from resolving references in libraries loaded later. */
	module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (!module)
		blog(LOG_WARNING, "os_dlopen(%s): %s", path, dlerror());
	return module;
}

void *os_dlsym(void *module, const char *func)
{
	if (!module || !func)
		return NULL;
	return dlsym(module, func);
}

void os_dlclose(void *module)
{
	/* NULL is allowed, so the result of a failed os_dlopen can be passed in. */
	if (module)
		dlclose(module);
}
