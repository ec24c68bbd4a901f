#define _GNU_SOURCE
#include "platform.h"
#include "platform-internal.h"
#include "base.h"
#include "bmem.h"
#include "threading.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Crash-safe file replacement.
 *
 * The old file is kept as the backup through a hard link made BEFORE the new
 * content is renamed into place, and the link only replaces the previous backup
 * after that rename succeeded. So every failure can be undone: until the last
 * rename the target and the previous backup are untouched, and if that rename
 * fails the link still holds the old file and is renamed back over the target. */

static volatile long fault_step = OS_SAFE_WRITE_NO_FAULT;

void os_set_safe_write_fault(int step)
{
	os_atomic_store_long(&fault_step, step);
}

static bool injected_fault(enum os_safe_write_step step)
{
	if (os_atomic_load_long(&fault_step) != step)
		return false;
	errno = EIO;
	return true;
}

static char *path_with_ext(const char *path, const char *ext)
{
	size_t path_len = strlen(path), ext_len = strlen(ext);
	char *out = bmalloc(path_len + ext_len + 2);

	memcpy(out, path, path_len);
	out[path_len] = '.';
	memcpy(out + path_len + 1, ext, ext_len + 1);
	return out;
}

/* A rename is durable only once the folder holding the entry is synced. File
 * systems that cannot sync folders answer EINVAL; nothing more can be done there. */
static void sync_parent_folder(const char *path)
{
	const char *slash = strrchr(path, '/');
	char *folder = slash ? bstrdup_n(path, slash == path ? 1 : (size_t)(slash - path)) : bstrdup(".");
	int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);

	if (fd >= 0) {
		if (fsync(fd) != 0 && errno != EINVAL)
			blog(LOG_WARNING, "os_safe_replace_file: could not sync folder '%s': %s", folder,
			     strerror(errno));
		close(fd);
	}
	bfree(folder);
}

/* Makes `staged` a second name of the current target, or a copy where the file
 * system has no hard links. */
static bool stage_backup(const char *path, const char *staged)
{
	if (injected_fault(OS_SAFE_WRITE_LINK_BACKUP))
		return false;

	unlink(staged);
	if (link(path, staged) == 0)
		return true;
	if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != ENOTSUP && errno != ENOSYS)
		return false;
	return os_copyfile(path, staged) == 0;
}

static bool safe_replace(const char *path, const void *prefix, size_t prefix_size, const void *data, size_t size,
			 const char *temp_ext, const char *backup_ext)
{
	char *temp_path = NULL, *backup_path = NULL, *staged_path = NULL;
	const char *failed_step = NULL;
	struct stat target;
	bool target_exists, staged = false;
	int fd, err;

	if (!path || !*path || !temp_ext || !*temp_ext || (!data && size)) {
		blog(LOG_WARNING, "os_safe_replace_file: invalid arguments");
		return false;
	}

	target_exists = stat(path, &target) == 0;
	temp_path = path_with_ext(path, temp_ext);
	if (backup_ext && *backup_ext) {
		backup_path = path_with_ext(path, backup_ext);
		staged_path = path_with_ext(backup_path, temp_ext);
	}

	fd = injected_fault(OS_SAFE_WRITE_OPEN_TEMP) ? -1
						     : open(temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0) {
		failed_step = "create";
		goto fail_no_temp;
	}
	/* A replaced file keeps its permissions; a new one stays private (0600). */
	if (target_exists)
		fchmod(fd, target.st_mode & 07777);

	if (injected_fault(OS_SAFE_WRITE_WRITE_TEMP) || !os_write_all(fd, prefix, prefix_size) ||
	    !os_write_all(fd, data, size)) {
		failed_step = "write";
		goto fail_close;
	}
	if (injected_fault(OS_SAFE_WRITE_SYNC_TEMP) || fsync(fd) != 0) {
		failed_step = "sync";
		goto fail_close;
	}
	if (close(fd) != 0 || injected_fault(OS_SAFE_WRITE_CLOSE_TEMP)) {
		failed_step = "close";
		goto fail;
	}

	if (backup_path && target_exists) {
		if (!stage_backup(path, staged_path)) {
			failed_step = "back up";
			goto fail;
		}
		staged = true;
	}

	if (injected_fault(OS_SAFE_WRITE_RENAME_TEMP) || rename(temp_path, path) != 0) {
		failed_step = "rename";
		goto fail;
	}

	if (staged && (injected_fault(OS_SAFE_WRITE_RENAME_BACKUP) || rename(staged_path, backup_path) != 0)) {
		err = errno;
		/* Put the old file back so a failed save changes nothing. */
		if (rename(staged_path, path) != 0) {
			blog(LOG_ERROR, "os_safe_replace_file: could not restore '%s' after a failed backup: %s", path,
			     strerror(errno));
			unlink(staged_path);
		}
		errno = err;
		failed_step = "keep a backup of";
		goto fail_no_temp;
	}

	sync_parent_folder(path);
	bfree(temp_path);
	bfree(backup_path);
	bfree(staged_path);
	return true;

fail_close:
	err = errno;
	close(fd);
	errno = err;
fail:
	err = errno;
	unlink(temp_path);
	if (staged)
		unlink(staged_path);
	errno = err;
fail_no_temp:
	blog(LOG_WARNING, "os_safe_replace_file: could not %s '%s': %s", failed_step, path, strerror(errno));
	bfree(temp_path);
	bfree(backup_path);
	bfree(staged_path);
	return false;
}

bool os_safe_replace_file(const char *path, const void *data, size_t size, const char *temp_ext, const char *backup_ext)
{
	return safe_replace(path, NULL, 0, data, size, temp_ext, backup_ext);
}

bool os_quick_write_utf8_file_safe(const char *path, const char *str, size_t len, bool marker, const char *temp_ext,
				   const char *backup_ext)
{
	static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
	return safe_replace(path, bom, marker ? sizeof(bom) : 0, str, len, temp_ext, backup_ext);
}
