/*
 * Describes files that could not be found, each with a callback that receives the replacement
 * path, and groups them in a list. A file is created, added to a list and later resolved through
 * zoz_missing_file_issue_callback. The list owns what is added to it, so destroying it releases
 * the files too.
 */
#include "zoz-internal.h"

/* path and source_name are private copies freed on release; src and data are plain pointers, with
   no reference taken. */
struct zoz_missing_file {
	char *path;
	char *source_name;
	zoz_missing_file_cb callback;
	enum zoz_missing_file_src src_type;
	void *src;
	void *data;
};

struct zoz_missing_files {
	DARRAY(struct zoz_missing_file *) files;
};

zoz_missing_files_t *zoz_missing_files_create(void)
{
	return bzalloc(sizeof(struct zoz_missing_files));
}

void zoz_missing_files_destroy(zoz_missing_files_t *files)
{
	if (!files)
		return;
	for (size_t i = 0; i < files->files.num; i++)
		zoz_missing_file_release(files->files.array[i]);
	da_free(files->files);
	bfree(files);
}

void zoz_missing_files_add_file(zoz_missing_files_t *files, zoz_missing_file_t *file)
{
	if (!files || !file)
		return;
	da_push_back(files->files, &file);
}

size_t zoz_missing_files_count(zoz_missing_files_t *files)
{
	return files ? files->files.num : 0;
}

zoz_missing_file_t *zoz_missing_files_get_file(zoz_missing_files_t *files, int idx)
{
	if (!files || idx < 0 || (size_t)idx >= files->files.num)
		return NULL;
	return files->files.array[idx];
}

void zoz_missing_files_append(zoz_missing_files_t *dst, zoz_missing_files_t *src)
{
	/* Appending a list to itself is refused, as the da_free below would drop the entries just
	   copied. */
	if (!dst || !src || dst == src)
		return;
	da_push_back_array(dst->files, src->files.array, src->files.num);
	/* Ownership has moved to dst, so src is emptied without releasing its files; the src list
	   itself must still be destroyed. */
	da_free(src->files);
}

zoz_missing_file_t *zoz_missing_file_create(const char *path, zoz_missing_file_cb callback,
					    enum zoz_missing_file_src src_type, void *src, void *data)
{
	struct zoz_missing_file *file = bzalloc(sizeof(*file));
	file->path = bstrdup(path ? path : "");
	file->callback = callback;
	file->src_type = src_type;
	file->src = src;
	file->data = data;
	/* Only a source has a name to copy. Other types get an empty string, so source_name is a
	   string for every file. */
	if (src_type == ZOZ_MISSING_FILE_SOURCE && src)
		file->source_name = bstrdup(zoz_source_get_name(src));
	else
		file->source_name = bstrdup("");
	return file;
}

void zoz_missing_file_release(zoz_missing_file_t *file)
{
	if (!file)
		return;
	bfree(file->path);
	bfree(file->source_name);
	bfree(file);
}

void zoz_missing_file_issue_callback(zoz_missing_file_t *file, const char *new_path)
{
	if (file && file->callback)
		file->callback(file->src, new_path ? new_path : "", file->data);
}

const char *zoz_missing_file_get_path(zoz_missing_file_t *file)
{
	return file ? file->path : NULL;
}

const char *zoz_missing_file_get_source_name(zoz_missing_file_t *file)
{
	return file ? file->source_name : NULL;
}

enum zoz_missing_file_src zoz_missing_file_get_type(zoz_missing_file_t *file)
{
	return file ? file->src_type : ZOZ_MISSING_FILE_SOURCE;
}

void *zoz_missing_file_get_source(zoz_missing_file_t *file)
{
	return file ? file->src : NULL;
}
