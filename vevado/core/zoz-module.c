/*
 * Finds plug-in libraries in a list of folders, opens them and keeps those that start in a linked
 * list on the global zoz. Folders and allowed names are registered first; zoz_load_all_modules2
 * then sorts the file names of each folder and passes them singly to the step that opens, checks
 * and starts a library. Post-load hooks run in a separate pass, and free_zoz_modules takes
 * everything down. The remaining functions answer questions about one module and build its data,
 * config and locale paths.
 */
#define _GNU_SOURCE /* dladdr */

#include "zoz-internal.h"
#include "util/dstr.h"
#include "util/platform.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#define MODULE_EXTENSION ".so"

/* ---- names and paths ---- */

static const char *file_name_of(const char *path)
{
	/* The result points into path, so it is valid only as long as that string; a path without a
	   slash comes back whole. */
	const char *slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

/* "libqlor-mask.so" -> "qlor-mask"; caller frees. */
static char *module_name_from_file(const char *file)
{
	size_t len = strlen(file);
	size_t ext_len = strlen(MODULE_EXTENSION);

	/* Both cuts need something left over. "libqlor-mask.so" shrinks from 15 characters to 12 to 9,
	   while "lib.so" becomes "lib" and stays so, because 3 is not above 3. */
	if (len > ext_len && strcmp(file + len - ext_len, MODULE_EXTENSION) == 0)
		len -= ext_len;
	if (len > 3 && strncmp(file, "lib", 3) == 0) {
		file += 3;
		len -= 3;
	}
	return bstrdup_n(file, len);
}

/* `data` with every "%module%" replaced by `name`; caller frees. */
static char *resolve_data_path(const char *data, const char *name)
{
	static const char token[] = "%module%";
	const size_t token_len = sizeof(token) - 1;
	struct dstr out;

	dstr_init(&out);
	if (data) {
		const char *pos;
		while ((pos = strstr(data, token)) != NULL) {
			dstr_ncat(&out, data, (size_t)(pos - data));
			dstr_cat(&out, name);
			/* Searching goes on after the token, so inserted names are not scanned again. With
			   name "x", "/a/%module%/b" becomes "/a/x/b". */
			data = pos + token_len;
		}
		dstr_cat(&out, data);
	}
	/* The array can still be NULL if nothing was appended; an empty copy gives the caller a string
	   to free in that case too. */
	return out.array ? out.array : bstrdup("");
}

static bool is_module_file(const char *file)
{
	/* Something must precede the extension and it must come last, so ".so" alone and "libx.so.1"
	   are both refused. */
	size_t len = strlen(file);
	size_t ext_len = strlen(MODULE_EXTENSION);
	return len > ext_len && strcmp(file + len - ext_len, MODULE_EXTENSION) == 0;
}

/* The folder holding the engine library, found through one of its own symbols. */
static char *engine_library_dir(void)
{
	/* dladdr maps the address of this function to the file it was loaded from, so the folder
	   follows the library wherever it is installed. NULL makes the caller skip the built-in
	   modules. */
	Dl_info info;
	if (!dladdr((void *)engine_library_dir, &info) || !info.dli_fname)
		return NULL;

	const char *slash = strrchr(info.dli_fname, '/');
	if (!slash)
		return NULL;
	return bstrdup_n(info.dli_fname, (size_t)(slash - info.dli_fname));
}

/* ---- module list ---- */

static struct zoz_module *find_module(const char *name)
{
	if (!zoz || !name)
		return NULL;
	for (struct zoz_module *module = zoz->first_module; module; module = module->next) {
		if (strcmp(module->mod_name, name) == 0)
			return module;
	}
	return NULL;
}

/* Walking by the address of each link makes an empty list no special case. Adding at the tail
   keeps load order, which zoz_post_load_modules follows and free_zoz_modules reverses. */
static void append_module(struct zoz_module *module)
{
	struct zoz_module **tail = &zoz->first_module;
	while (*tail)
		tail = &(*tail)->next;
	*tail = module;
}

/* An empty list allows every module; one entry is enough to shut out all others. Names are
   compared in trimmed form, "qlor-mask" and not "libqlor-mask.so". */
static bool is_safe_module(const char *name)
{
	if (!zoz->safe_modules.num)
		return true;
	for (size_t i = 0; i < zoz->safe_modules.num; i++) {
		if (strcmp(zoz->safe_modules.array[i], name) == 0)
			return true;
	}
	return false;
}

/* Also runs on modules that failed part way, so the flags tell how far loading got: unload needs a
   successful load, free_locale an earlier set_locale. Both are code inside the library and must
   run before dlclose. */
static void free_module(struct zoz_module *module)
{
	if (module->module) {
		if (module->locale_set && module->free_locale)
			module->free_locale();
		if (module->loaded && module->unload)
			module->unload();
		dlclose(module->module);
	}
	bfree(module->mod_name);
	bfree(module->file);
	bfree(module->bin_path);
	bfree(module->data_path);
	bfree(module);
}

static void add_failure(struct zoz_module_failure_info *mfi, const char *file)
{
	if (!mfi)
		return;
	/* The same file name can fail in several folders but is listed once. */
	for (size_t i = 0; i < mfi->count; i++) {
		if (strcmp(mfi->failed_modules[i], file) == 0)
			return;
	}
	mfi->failed_modules = brealloc(mfi->failed_modules, sizeof(char *) * (mfi->count + 1));
	mfi->failed_modules[mfi->count++] = bstrdup(file);
}

/* dlsym gives a void pointer, so it is stored through a void** view of the function pointer field.
   An export the library lacks leaves NULL, which is why the fields are tested before use. */
#define LOAD_EXPORT(module, field, symbol) *(void **)(&(module)->field) = dlsym((module)->module, symbol)

/* Opens, checks and loads one module file; failures go to `mfi` by file name. */
static void load_module_file(const char *bin_path, const char *data, struct zoz_module_failure_info *mfi)
{
	const char *file = file_name_of(bin_path);
	char *name = module_name_from_file(file);

	/* The first module loaded under a name wins and later copies are skipped without counting as
	   failures. A module that failed was not appended, so it does not block a copy in a later
	   folder. */
	if (find_module(name)) {
		blog(LOG_DEBUG, "Module '%s' already loaded, skipping '%s'", name, bin_path);
		bfree(name);
		return;
	}
	if (!is_safe_module(name)) {
		blog(LOG_INFO, "Skipping module '%s', not on the safe module list", name);
		bfree(name);
		return;
	}

	struct zoz_module *module = bzalloc(sizeof(*module));
	/* The module owns name from here on. Later error exits go through fail, where free_module
	   releases it. */
	module->mod_name = name;
	module->file = bstrdup(file);
	module->bin_path = bstrdup(bin_path);
	module->data_path = resolve_data_path(data, name);

	/* Local binding keeps each module's own helpers (zoz_current_module, ...) private to it. */
	module->module = dlopen(bin_path, RTLD_NOW | RTLD_LOCAL);
	if (!module->module) {
		const char *error = dlerror();
		blog(LOG_WARNING, "Module '%s' could not be opened: %s", bin_path, error ? error : "unknown error");
		goto fail;
	}

	LOAD_EXPORT(module, load, "zoz_module_load");
	LOAD_EXPORT(module, unload, "zoz_module_unload");
	LOAD_EXPORT(module, post_load, "zoz_module_post_load");
	LOAD_EXPORT(module, set_locale, "zoz_module_set_locale");
	LOAD_EXPORT(module, get_string, "zoz_module_get_string");
	LOAD_EXPORT(module, free_locale, "zoz_module_free_locale");
	LOAD_EXPORT(module, ver, "zoz_module_ver");
	LOAD_EXPORT(module, set_pointer, "zoz_module_set_pointer");
	LOAD_EXPORT(module, name, "zoz_module_name");
	LOAD_EXPORT(module, description, "zoz_module_description");

	if (!module->load) {
		blog(LOG_WARNING, "Module '%s' does not export zoz_module_load", bin_path);
		goto fail;
	}
	if (module->ver) {
		uint32_t ver = module->ver();
		/* The major number is in the top 8 bits, the minor in the next 8 and the patch in the low
		   16, so 0x1E010002 reads as 30.1.2. Only a higher major is refused; a newer minor still
		   loads. */
		if ((ver >> 24) > LIBVEVADO_API_MAJOR_VER) {
			blog(LOG_WARNING, "Module '%s' needs a newer engine (API %u.%u.%u)", bin_path, ver >> 24,
			     (ver >> 16) & 0xFF, ver & 0xFFFF);
			goto fail;
		}
	}

	/* The module gets its handle and locale before load runs, so load can already use them. */
	if (module->set_pointer)
		module->set_pointer(module);
	if (module->set_locale) {
		module->set_locale(zoz->locale);
		module->locale_set = true;
	}

	if (!module->load()) {
		blog(LOG_WARNING, "Failed to initialize module '%s'", file);
		goto fail;
	}
	module->loaded = true;
	/* Joining the list only after load succeeds keeps modules that did not start out of lookups
	   and enumeration. */
	append_module(module);
	blog(LOG_INFO, "Loaded module '%s'", file);
	return;

fail:
	add_failure(mfi, file);
	free_module(module);
}

/* qsort passes pointers to the elements, which are themselves char pointers, hence the extra
   level. The order is by byte, so "Z.so" sorts before "a.so". */
static int compare_names(const void *a, const void *b)
{
	return strcmp(*(char *const *)a, *(char *const *)b);
}

/* Loads every module file in `bin` in name order, so start-up does not depend on folder order. */
static void load_modules_in(const char *bin, const char *data, struct zoz_module_failure_info *mfi)
{
	os_dir_t *dir = os_opendir(bin);
	if (!dir)
		return;

	/* Sorting needs the full list, so names are copied and the folder is closed before any library
	   is opened. */
	DARRAY(char *) files;
	da_init(files);

	struct os_dirent *entry;
	while ((entry = os_readdir(dir)) != NULL) {
		if (entry->directory || !is_module_file(entry->d_name))
			continue;
		char *file = bstrdup(entry->d_name);
		da_push_back(files, &file);
	}
	os_closedir(dir);

	if (files.num)
		qsort(files.array, files.num, sizeof(char *), compare_names);

	for (size_t i = 0; i < files.num; i++) {
		struct dstr path;
		/* "/opt/mods" and "/opt/mods/" both lead to "/opt/mods/a.so". */
		dstr_init_copy(&path, bin);
		if (path.len && path.array[path.len - 1] != '/')
			dstr_cat_ch(&path, '/');
		dstr_cat(&path, files.array[i]);
		load_module_file(path.array, data, mfi);
		dstr_free(&path);
		bfree(files.array[i]);
	}
	da_free(files);
}

/* ---- loader API ---- */

void zoz_add_module_path(const char *bin, const char *data)
{
	if (!zoz) {
		blog(LOG_WARNING, "zoz_add_module_path called before zoz_startup");
		return;
	}
	if (!bin || !*bin)
		return;

	/* Both strings are copied and freed in free_zoz_modules. data is a template, filled in for
	   each module when it loads. */
	struct zoz_module_path *path = da_push_back_new(zoz->module_paths);
	path->bin = bstrdup(bin);
	path->data = bstrdup(data ? data : "");
}

void zoz_add_safe_module(const char *name)
{
	if (!zoz) {
		blog(LOG_WARNING, "zoz_add_safe_module called before zoz_startup");
		return;
	}
	if (!name || !*name)
		return;

	char *copy = bstrdup(name);
	da_push_back(zoz->safe_modules, &copy);
}

void zoz_load_all_modules2(struct zoz_module_failure_info *mfi)
{
	/* Cleared before the engine check, so the struct can be freed after an early return as well.
	   Old contents are overwritten, not released, so free a used struct before passing it again. */
	if (mfi) {
		mfi->failed_modules = NULL;
		mfi->count = 0;
	}
	if (!zoz) {
		blog(LOG_WARNING, "zoz_load_all_modules2 called before zoz_startup");
		return;
	}

	for (size_t i = 0; i < zoz->module_paths.num; i++)
		load_modules_in(zoz->module_paths.array[i].bin, zoz->module_paths.array[i].data, mfi);

	/* The engine's own modules sit beside its library; user paths come first so they win. */
	char *lib_dir = engine_library_dir();
	if (lib_dir) {
		struct dstr bin, data;
		/* A library in "/usr/lib" gives the module folder "/usr/lib/vevado-plugins" and the data
		   template "/usr/lib/../share/vevado-plugins/%module%". */
		dstr_init_copy(&bin, lib_dir);
		dstr_cat(&bin, "/vevado-plugins");
		dstr_init_copy(&data, lib_dir);
		dstr_cat(&data, "/../share/vevado-plugins/%module%");
		load_modules_in(bin.array, data.array, mfi);
		dstr_free(&bin);
		dstr_free(&data);
		bfree(lib_dir);
	}
}

void zoz_module_failure_info_free(struct zoz_module_failure_info *mfi)
{
	if (!mfi)
		return;
	for (size_t i = 0; i < mfi->count; i++)
		bfree(mfi->failed_modules[i]);
	bfree(mfi->failed_modules);
	mfi->failed_modules = NULL;
	mfi->count = 0;
}

void zoz_post_load_modules(void)
{
	if (!zoz)
		return;
	/* Called after loading, this lets a hook find modules that were loaded after its own. Nothing
	   records the pass, so a second call runs the hooks again. */
	for (struct zoz_module *module = zoz->first_module; module; module = module->next) {
		if (module->post_load)
			module->post_load();
	}
}

void zoz_log_loaded_modules(void)
{
	if (!zoz)
		return;
	blog(LOG_INFO, "  Loaded Modules:");
	for (struct zoz_module *module = zoz->first_module; module; module = module->next)
		blog(LOG_INFO, "    %s", module->file);
}

zoz_module_t *zoz_get_module(const char *name)
{
	return find_module(name);
}

void *zoz_get_module_lib(zoz_module_t *module)
{
	return module ? module->module : NULL;
}

void zoz_enum_modules(void (*callback)(void *param, zoz_module_t *module), void *param)
{
	if (!zoz || !callback)
		return;
	for (struct zoz_module *module = zoz->first_module; module; module = module->next)
		callback(param, module);
}

/* Modules are unloaded newest first, so a module never outlives one it was loaded after. */
void free_zoz_modules(void)
{
	if (!zoz)
		return;

	DARRAY(struct zoz_module *) order;
	da_init(order);
	for (struct zoz_module *module = zoz->first_module; module; module = module->next)
		da_push_back(order, &module);
	/* The list is emptied before the first unload, so unload code that looks up another module
	   gets NULL instead of one already freed. */
	zoz->first_module = NULL;

	for (size_t i = order.num; i > 0; i--)
		free_module(order.array[i - 1]);
	da_free(order);

	for (size_t i = 0; i < zoz->module_paths.num; i++) {
		bfree(zoz->module_paths.array[i].bin);
		bfree(zoz->module_paths.array[i].data);
	}
	da_free(zoz->module_paths);

	for (size_t i = 0; i < zoz->safe_modules.num; i++)
		bfree(zoz->safe_modules.array[i]);
	da_free(zoz->safe_modules);
}

/* ---- services for modules ---- */

const char *zoz_module_get_name(const zoz_module_t *module)
{
	if (!module)
		return NULL;
	/* The name exported by the library is preferred; the trimmed file name is used when that
	   export is absent or returns NULL. */
	if (module->name) {
		const char *name = module->name();
		if (name)
			return name;
	}
	return module->mod_name;
}

const char *zoz_module_get_file_name(const zoz_module_t *module)
{
	return module ? module->file : NULL;
}

const char *zoz_module_get_description(const zoz_module_t *module)
{
	return module && module->description ? module->description() : NULL;
}

const char *zoz_get_module_binary_path(const zoz_module_t *module)
{
	return module ? module->bin_path : NULL;
}

const char *zoz_get_module_data_path(const zoz_module_t *module)
{
	return module ? module->data_path : NULL;
}

const char *zoz_module_get_locale_text(const zoz_module_t *module, const char *lookup_string)
{
	/* Starting from the key means that a text get_string does not fill in shows up as its own key. */
	const char *out = lookup_string;
	if (module && module->get_string && lookup_string)
		module->get_string(lookup_string, &out);
	return out;
}

char *zoz_find_module_file(zoz_module_t *module, const char *file)
{
	if (!module || !file || !module->data_path || !*module->data_path)
		return NULL;

	struct dstr path;
	dstr_init_copy(&path, module->data_path);
	if (path.len && path.array[path.len - 1] != '/' && *file != '/')
		dstr_cat_ch(&path, '/');
	dstr_cat(&path, file);

	/* The path goes to the caller, who must bfree it; NULL also covers a file that does not exist. */
	if (os_file_exists(path.array))
		return path.array;
	dstr_free(&path);
	return NULL;
}

char *zoz_module_get_config_path(zoz_module_t *module, const char *name)
{
	if (!module || !zoz || !zoz->module_config_path)
		return NULL;

	/* With config folder "/cfg" and module "x", name "a.json" gives "/cfg/x/a.json" and a NULL
	   name gives "/cfg/x/". Existence is not checked, and the caller frees the result. */
	struct dstr path;
	dstr_init_copy(&path, zoz->module_config_path);
	if (path.len && path.array[path.len - 1] != '/')
		dstr_cat_ch(&path, '/');
	dstr_cat(&path, module->mod_name);
	dstr_cat_ch(&path, '/');
	if (name)
		dstr_cat(&path, name);
	return path.array;
}

/* Locale ids come from user settings and end up in a path, so only plain ids are accepted. */
static bool valid_locale_id(const char *locale)
{
	/* "pt-BR" passes, while "../x" fails at its first character because dots and slashes are not
	   allowed. */
	if (!*locale)
		return false;
	for (const char *c = locale; *c; c++) {
		bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
			     *c == '-' || *c == '_';
		if (!plain)
			return false;
	}
	return true;
}

static char *locale_file(zoz_module_t *module, const char *locale)
{
	struct dstr file;

	if (!valid_locale_id(locale)) {
		blog(LOG_WARNING, "Ignoring invalid locale id for module '%s'", module->file);
		return NULL;
	}
	/* "de-DE" becomes "locale/de-DE.ini" in the data folder of the module. NULL can mean a refused
	   id or an absent file. */
	dstr_init_copy(&file, "locale/");
	dstr_cat(&file, locale);
	dstr_cat(&file, ".ini");
	char *path = zoz_find_module_file(module, file.array);
	dstr_free(&file);
	return path;
}

lookup_t *zoz_module_load_locale(zoz_module_t *module, const char *default_locale, const char *locale)
{
	if (!module || !default_locale)
		return NULL;

	/* The default language is the base and must load; without it there is no lookup at all. */
	lookup_t *lookup = NULL;
	char *path = locale_file(module, default_locale);
	if (path) {
		lookup = text_lookup_create(path);
		bfree(path);
	}
	if (!lookup) {
		blog(LOG_WARNING, "Failed to load '%s' text for module: '%s'", default_locale, module->file);
		return NULL;
	}

	if (!locale || strcmp(locale, default_locale) == 0)
		return lookup;

	/* The requested language is added to the same lookup. If its file is absent or unreadable, the
	   caller still gets the default texts. */
	path = locale_file(module, locale);
	if (path) {
		if (!text_lookup_add(lookup, path))
			blog(LOG_WARNING, "Failed to load '%s' text for module: '%s'", locale, module->file);
		bfree(path);
	}
	return lookup;
}
