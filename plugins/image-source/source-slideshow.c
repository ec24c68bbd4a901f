/*
 * Plays a list of pictures as one video source with media controls. Settings build the list and
 * decode its first slide directly, while the tick and the controls go through show_slide_locked,
 * which posts a path to a worker thread. Both routes end in the same place: pending and dirty, set
 * under the mutex and turned into a texture by the next render. A generation number rises with
 * each slide change, so a decode that finishes too late is recognised and thrown away. Functions
 * ending in _locked expect the caller to hold the mutex.
 */
#include "zoz-module.h"
#include "zoz.h"
#include "zoz-source.h"
#include "zoz-video.h"
#include "callback/calldata.h"
#include "callback/proc.h"
#include "graphics/graphics.h"
#include "util/darray.h"
#include "util/base.h"
#include "util/dstr.h"
#include "util/platform.h"
#include "util/threading.h"

#include "image-file.h"

#include <stdlib.h>
#include <string.h>

/* Pictures from a list of files and folders, one after the other, cut from slide to slide.
 *
 * Settings decode the first slide on the caller's thread, so the size is known when update returns; later
 * slides (timed changes on the graphics thread, media controls) are decoded by a worker thread and shown once
 * ready. "files" entries are objects {"value": path} or bare path strings; a folder stands for its pictures in
 * name order. */

#define SLIDE_TIME_DEFAULT 8000
#define SLIDE_TIME_MIN 50
/* One hour in milliseconds: 60 * 60 * 1000. */
#define SLIDE_TIME_MAX 3600000

struct slideshow {
	zoz_source_t *source;

	/* Guards the list, the playback state, the pending picture and the worker's order. Decoding
	   and drawing happen outside it. */
	pthread_mutex_t mutex;
	DARRAY(char *) files;         /* playable pictures */
	DARRAY(char *) missing_paths; /* every missing path ever reported; kept for the callbacks' data */
	bool randomize;
	uint32_t slide_time;
	/* Index into files. It stays below files.num, and is 0 when the list is empty. */
	size_t cur;
	enum zoz_media_state state;
	/* Time since the current slide was chosen, not since it appeared, so the time spent decoding
	   counts as part of the slide's time. */
	float elapsed_ms;
	uint32_t seed;

	/* picture of the current slide */
	struct image_file pending;
	/* Set when pending holds something render has not taken over yet, including an empty picture
	   that means "show nothing". */
	bool dirty;
	uint64_t generation; /* bumped by every slide change; stale decodes are dropped */
	volatile long cx;
	volatile long cy;

	/* decoding worker */
	pthread_t thread;
	bool thread_started;
	os_event_t *wake;
	char *wanted; /* path to decode next, NULL when idle */
	/* The value of generation when wanted was posted. The worker compares it with the current one
	   once the decode is done. */
	uint64_t wanted_generation;
	bool stopping;

	gs_texture_t *texture; /* graphics thread */
};

static const char *slideshow_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("SlideShow");
}

static void free_list(char **list, size_t count)
{
	/* Frees the strings but not the array that holds them; callers follow up with da_free. */
	for (size_t i = 0; i < count; i++)
		bfree(list[i]);
}

static int compare_names(const void *a, const void *b)
{
	/* qsort passes pointers to the elements, which are themselves char pointers, hence the extra
	   dereference. The order is by byte value: "B.png" sorts before "a.png", and "10.png" before
	   "2.png". */
	return strcmp(*(char *const *)a, *(char *const *)b);
}

static bool is_folder(const char *path)
{
	os_dir_t *dir = os_opendir(path);
	os_closedir(dir);
	return dir != NULL;
}

/* Appends the pictures of `folder` (not its subfolders) in name order. */
static void add_folder(void *files_da, const char *folder)
{
	/* The list arrives as void * because each DARRAY(char *) declares its own anonymous type,
	   which a parameter could not name. */
	DARRAY(char *) *files = files_da;
	DARRAY(char *) found = {0};
	os_dir_t *dir = os_opendir(folder);
	struct os_dirent *ent;
	while (dir && (ent = os_readdir(dir)) != NULL) {
		if (ent->directory || !image_file_has_image_extension(ent->d_name))
			continue;
		struct dstr path = {0};
		dstr_printf(&path, "%s/%s", folder, ent->d_name);
		/* Pushes the string's buffer itself, so the list owns it from here on and path is
		   deliberately not freed. */
		da_push_back(found, &path.array);
	}
	os_closedir(dir);

	/* Directory order is arbitrary. Sorting this folder's finds on their own leaves entries added
	   earlier in their places. */
	if (found.num)
		qsort(found.array, found.num, sizeof(char *), compare_names);
	for (size_t i = 0; i < found.num; i++)
		da_push_back(*files, &found.array[i]);
	/* Frees the temporary array alone; its strings now belong to files_da. */
	da_free(found);
}

/* Path of element `idx` of a "files" array: {"value": path} or a bare string; NULL for anything else. */
static const char *entry_path(zoz_data_array_t *array, size_t idx, zoz_data_t **holder)
{
	*holder = zoz_data_array_item(array, idx);
	/* The returned text belongs to the holder or the array, so the caller must copy it before
	   releasing either. */
	if (*holder)
		return zoz_data_get_string(*holder, "value");
	return zoz_data_array_item_string(array, idx);
}

/* ---- the decoding worker ---- */

static void *decode_thread(void *arg)
{
	struct slideshow *ss = arg;
	os_set_thread_name("slideshow-decode");

	for (;;) {
		/* Signals are not counted. Several slide changes during one decode may give a single
		   wake-up, which is enough because wanted holds just the newest path. */
		os_event_wait(ss->wake);

		pthread_mutex_lock(&ss->mutex);
		if (ss->stopping) {
			pthread_mutex_unlock(&ss->mutex);
			break;
		}
		/* Taking the path out of wanted makes this thread its owner, so a slide change during the
		   decode cannot free it. */
		char *path = ss->wanted;
		uint64_t generation = ss->wanted_generation;
		ss->wanted = NULL;
		pthread_mutex_unlock(&ss->mutex);
		if (!path)
			continue;

		struct image_file image = {0};
		image_file_load(&image, path);
		bfree(path);

		pthread_mutex_lock(&ss->mutex);
		/* If slide 3 was posted as generation 7 and the user skips on during its decode,
		   generation is 8 by now: 7 != 8, and the picture of slide 3 is freed instead of replacing
		   the newer one. */
		if (generation == ss->generation) {
			image_file_free(&ss->pending);
			/* A failed load is stored as well. Its empty image clears the texture and sets the
			   size to 0 x 0, so the slide stays blank until the next change. */
			ss->pending = image;
			ss->dirty = true;
			os_atomic_set_long(&ss->cx, (long)image.cx);
			os_atomic_set_long(&ss->cy, (long)image.cy);
		} else {
			image_file_free(&image);
		}
		pthread_mutex_unlock(&ss->mutex);
	}
	return NULL;
}

/* Makes slide `idx` current and has its picture decoded by the worker (or nothing shown without files); mutex
 * held. */
static void show_slide_locked(struct slideshow *ss, size_t idx)
{
	/* Bumping first makes any decode still running stale, also when the list is empty and nothing
	   new is posted. */
	ss->generation++;
	ss->elapsed_ms = 0.0f;
	/* An order the worker has not picked up yet is replaced, so skipping quickly through slides
	   does not decode each one on the way. */
	bfree(ss->wanted);
	ss->wanted = NULL;

	if (!ss->files.num) {
		ss->cur = 0;
		image_file_free(&ss->pending);
		ss->dirty = true;
		os_atomic_set_long(&ss->cx, 0);
		os_atomic_set_long(&ss->cy, 0);
		return;
	}
	/* The old picture stays on screen from here until the worker delivers the new one; pending and
	   the size are left alone. */
	ss->cur = idx % ss->files.num;
	ss->wanted = bstrdup(ss->files.array[ss->cur]);
	ss->wanted_generation = ss->generation;
	os_event_signal(ss->wake);
}

static size_t random_other_index(struct slideshow *ss)
{
	/* With a single slide there is no other one, and the modulo below would divide by zero. */
	if (ss->files.num < 2)
		return 0;
	/* A cheap LCG is enough to shuffle slides; it never picks the slide on screen again. */
	ss->seed = ss->seed * 1103515245u + 12345u;
	/* Draws from one slot fewer than there are slides, then steps over the current one. With 5
	   slides and cur 2, pick is 0 to 3: 0 and 1 stay as they are, 2 becomes 3 and 3 becomes 4. The
	   shift drops the low bits, which are the weakest in this kind of generator. */
	size_t pick = (size_t)((ss->seed >> 8) % (uint32_t)(ss->files.num - 1));
	return pick >= ss->cur ? pick + 1 : pick;
}

/* Moves one slide and wraps at both ends: with 4 slides, next from 3 gives 0 and previous from 0
   gives 3. In random mode both directions pick a new random slide, as no history is kept. The
   playback state is left as it is. */
static void step_locked(struct slideshow *ss, bool forward)
{
	if (!ss->files.num)
		return;
	size_t idx;
	if (ss->randomize)
		idx = random_other_index(ss);
	else if (forward)
		idx = (ss->cur + 1) % ss->files.num;
	else
		idx = ss->cur ? ss->cur - 1 : ss->files.num - 1;
	show_slide_locked(ss, idx);
}

/* ---- settings ---- */

static void slideshow_update(void *data, zoz_data_t *settings)
{
	struct slideshow *ss = data;
	/* The new list is built without the mutex, since reading folders and decoding can take long
	   and render needs the lock. */
	DARRAY(char *) files = {0};

	zoz_data_array_t *array = zoz_data_get_array(settings, "files");
	size_t count = zoz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *holder;
		const char *path = entry_path(array, i, &holder);
		if (path && *path) {
			/* Folders are expanded at this moment; pictures added to one later appear after the
			   next update. Paths that do not exist are skipped here and reported by
			   slideshow_missing_files. */
			if (is_folder(path)) {
				add_folder(&files, path);
			} else if (os_file_exists(path)) {
				char *copy = bstrdup(path);
				da_push_back(files, &copy);
			}
		}
		zoz_data_release(holder);
	}
	zoz_data_array_release(array);

	long long slide_time = zoz_data_get_int(settings, "slide_time");
	/* Clamped as a long long before the cast, so a negative or huge setting cannot wrap: -1
	   becomes 50. */
	if (slide_time < SLIDE_TIME_MIN)
		slide_time = SLIDE_TIME_MIN;
	if (slide_time > SLIDE_TIME_MAX)
		slide_time = SLIDE_TIME_MAX;

	/* The first slide is decoded here so the source has its size when update returns. */
	struct image_file first = {0};
	if (files.num)
		image_file_load(&first, files.array[0]);

	pthread_mutex_lock(&ss->mutex);
	/* Compares the expanded lists, in order. A change to slide time or randomize alone must not
	   throw the show back to its first slide. */
	bool same = files.num == ss->files.num;
	for (size_t i = 0; same && i < files.num; i++)
		same = strcmp(files.array[i], ss->files.array[i]) == 0;

	ss->randomize = zoz_data_get_bool(settings, "randomize");
	ss->slide_time = (uint32_t)slide_time;

	/* Same pictures: the new list and the decoded first slide are dropped, and the current slide,
	   its timer and any running decode carry on. */
	if (same) {
		free_list(files.array, files.num);
		da_free(files);
		image_file_free(&first);
	} else {
		free_list(ss->files.array, ss->files.num);
		da_free(ss->files);
		/* Moves the array and its strings into ss. The local list must not be freed after this. */
		ss->files.da = files.da;

		/* Does by hand what show_slide_locked does, because the picture is already decoded and
		   needs no worker. The bump keeps a decode from the old list from overwriting it. */
		ss->generation++;
		bfree(ss->wanted);
		ss->wanted = NULL;
		ss->cur = 0;
		ss->elapsed_ms = 0.0f;
		image_file_free(&ss->pending);
		ss->pending = first;
		ss->dirty = true;
		os_atomic_set_long(&ss->cx, (long)first.cx);
		os_atomic_set_long(&ss->cy, (long)first.cy);
		/* A user's stop or pause outlives a change of the list. Other states follow it: playing
		   with pictures, none without. */
		if (ss->state != ZOZ_MEDIA_STATE_STOPPED && ss->state != ZOZ_MEDIA_STATE_PAUSED)
			ss->state = ss->files.num ? ZOZ_MEDIA_STATE_PLAYING : ZOZ_MEDIA_STATE_NONE;
	}
	pthread_mutex_unlock(&ss->mutex);
}

static void slideshow_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_bool(settings, "randomize", false);
	zoz_data_set_default_int(settings, "slide_time", SLIDE_TIME_DEFAULT);
}

static zoz_properties_t *slideshow_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();
	zoz_properties_add_bool(props, "randomize", zoz_module_text("SlideShow.Randomize"));
	zoz_property_t *p = zoz_properties_add_int(props, "slide_time", zoz_module_text("SlideShow.SlideTime"),
						   SLIDE_TIME_MIN, SLIDE_TIME_MAX, 50);
	zoz_property_int_set_suffix(p, " ms");

	struct dstr filter = {0};
	dstr_printf(&filter, "%s (*.bmp *.tga *.png *.jpeg *.jpg *.jxr *.gif *.psd *.webp *.tif *.tiff);;%s (*.*)",
		    zoz_module_text("BrowsePath.Images"), zoz_module_text("BrowsePath.AllFiles"));
	zoz_properties_add_editable_list(props, "files", zoz_module_text("SlideShow.Files"),
					 ZOZ_EDITABLE_LIST_TYPE_FILES_AND_URLS, filter.array, NULL);
	dstr_free(&filter);
	return props;
}

/* ---- procedures ---- */

static void proc_current_index(void *data, calldata_t *cd)
{
	struct slideshow *ss = data;
	pthread_mutex_lock(&ss->mutex);
	/* Counts from 0. The value is copied out so the lock is released before calldata is touched. */
	long long idx = (long long)ss->cur;
	pthread_mutex_unlock(&ss->mutex);
	calldata_set_int(cd, "current_index", idx);
}

static void proc_total_files(void *data, calldata_t *cd)
{
	struct slideshow *ss = data;
	pthread_mutex_lock(&ss->mutex);
	long long total = (long long)ss->files.num;
	pthread_mutex_unlock(&ss->mutex);
	calldata_set_int(cd, "total_files", total);
}

/* ---- life cycle ---- */

static void *slideshow_create(zoz_data_t *settings, zoz_source_t *source)
{
	struct slideshow *ss = bzalloc(sizeof(*ss));
	ss->source = source;
	/* Seeds from the clock so that two shows do not shuffle alike. The cast keeps the low 32 bits,
	   the fast-changing part. */
	ss->seed = (uint32_t)os_gettime_ns();
	pthread_mutex_init_value(&ss->mutex);
	/* The mutex and the event must exist before the thread starts, as it waits on one and locks
	   the other straight away. */
	if (os_event_init(&ss->wake, OS_EVENT_TYPE_AUTO) == 0)
		ss->thread_started = pthread_create(&ss->thread, NULL, decode_thread, ss) == 0;
	if (!ss->thread_started)
		blog(LOG_WARNING, "slideshow '%s': cannot start its decoding thread", zoz_source_get_name(source));

	proc_handler_t *ph = zoz_source_get_proc_handler(source);
	proc_handler_add(ph, "void current_index(out int current_index)", proc_current_index, ss);
	proc_handler_add(ph, "void total_files(out int total_files)", proc_total_files, ss);

	/* Runs after the thread is started but does not depend on it: the first slide is decoded on
	   this thread, so even a show without a worker has a picture. */
	slideshow_update(ss, settings);
	return ss;
}

static void slideshow_destroy(void *data)
{
	struct slideshow *ss = data;
	if (ss->thread_started) {
		pthread_mutex_lock(&ss->mutex);
		/* Set before the signal, so the worker finds it on waking. If it is in the middle of a
		   decode, the join waits until that is finished. */
		ss->stopping = true;
		pthread_mutex_unlock(&ss->mutex);
		os_event_signal(ss->wake);
		pthread_join(ss->thread, NULL);
	}
	/* After the join nothing else uses the event, the wanted path or pending, so the rest is freed
	   without the lock. */
	os_event_destroy(ss->wake);

	if (ss->texture) {
		zoz_enter_graphics();
		gs_texture_destroy(ss->texture);
		zoz_leave_graphics();
	}
	image_file_free(&ss->pending);
	bfree(ss->wanted);
	free_list(ss->files.array, ss->files.num);
	da_free(ss->files);
	free_list(ss->missing_paths.array, ss->missing_paths.num);
	da_free(ss->missing_paths);
	pthread_mutex_destroy(&ss->mutex);
	bfree(ss);
}

static uint32_t slideshow_get_width(void *data)
{
	struct slideshow *ss = data;
	return (uint32_t)os_atomic_load_long(&ss->cx);
}

static uint32_t slideshow_get_height(void *data)
{
	struct slideshow *ss = data;
	return (uint32_t)os_atomic_load_long(&ss->cy);
}

static void slideshow_tick(void *data, float seconds)
{
	struct slideshow *ss = data;
	pthread_mutex_lock(&ss->mutex);
	/* A single picture needs no timer; stepping would decode the same file again each time. */
	if (ss->state == ZOZ_MEDIA_STATE_PLAYING && ss->files.num > 1) {
		/* At 60 frames a second each tick adds about 16.7 ms, so 8000 ms take about 480 ticks. The
		   step resets the timer to 0, and what ran over is not carried into the next slide. */
		ss->elapsed_ms += seconds * 1000.0f;
		if (ss->elapsed_ms >= (float)ss->slide_time)
			step_locked(ss, true);
	}
	pthread_mutex_unlock(&ss->mutex);
}

static void slideshow_render(void *data, gs_effect_t *effect)
{
	struct slideshow *ss = data;

	pthread_mutex_lock(&ss->mutex);
	/* Uploads even while stopped, so the slide chosen by stop is already in the texture when
	   playback goes on. */
	if (ss->dirty) {
		gs_texture_destroy(ss->texture);
		ss->texture = NULL;
		if (ss->pending.pixels) {
			const uint8_t *planes[1] = {ss->pending.pixels};
			ss->texture = gs_texture_create(ss->pending.cx, ss->pending.cy, GS_RGBA, 1, planes, 0);
		}
		image_file_free(&ss->pending);
		ss->dirty = false;
	}
	/* Copied under the lock because the state can change from other threads while the sprite is
	   drawn. */
	bool stopped = ss->state == ZOZ_MEDIA_STATE_STOPPED;
	pthread_mutex_unlock(&ss->mutex);

	if (!ss->texture || stopped || !effect)
		return;
	gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), ss->texture);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(ss->texture, 0, 0, 0);
}

/* ---- media controls ---- */

static void slideshow_play_pause(void *data, bool pause)
{
	struct slideshow *ss = data;
	pthread_mutex_lock(&ss->mutex);
	if (ss->files.num) {
		/* Leaving the stopped state starts anew, at slide 0 or at a random one. Resuming from
		   pause keeps the slide and the time it has already been shown. */
		if (!pause && ss->state == ZOZ_MEDIA_STATE_STOPPED)
			show_slide_locked(ss, ss->randomize ? random_other_index(ss) : 0);
		ss->state = pause ? ZOZ_MEDIA_STATE_PAUSED : ZOZ_MEDIA_STATE_PLAYING;
	}
	pthread_mutex_unlock(&ss->mutex);
}

static void slideshow_restart(void *data)
{
	struct slideshow *ss = data;
	pthread_mutex_lock(&ss->mutex);
	if (ss->files.num) {
		show_slide_locked(ss, 0);
		ss->state = ZOZ_MEDIA_STATE_PLAYING;
	}
	pthread_mutex_unlock(&ss->mutex);
}

static void slideshow_stop(void *data)
{
	struct slideshow *ss = data;
	pthread_mutex_lock(&ss->mutex);
	if (ss->files.num) {
		/* Rewinds as well as stopping. Render draws nothing in this state, so slide 0 is made
		   ready but not shown. */
		show_slide_locked(ss, 0);
		ss->state = ZOZ_MEDIA_STATE_STOPPED;
	}
	pthread_mutex_unlock(&ss->mutex);
}

static void slideshow_next(void *data)
{
	struct slideshow *ss = data;
	pthread_mutex_lock(&ss->mutex);
	/* Works while paused or stopped too: the slide changes and the state does not. */
	step_locked(ss, true);
	pthread_mutex_unlock(&ss->mutex);
}

static void slideshow_previous(void *data)
{
	struct slideshow *ss = data;
	pthread_mutex_lock(&ss->mutex);
	step_locked(ss, false);
	pthread_mutex_unlock(&ss->mutex);
}

static enum zoz_media_state slideshow_get_state(void *data)
{
	struct slideshow *ss = data;
	pthread_mutex_lock(&ss->mutex);
	enum zoz_media_state state = ss->state;
	/* Without its decoding thread the show keeps its first slide and cannot move on: not "playing". */
	if (!ss->thread_started && ss->files.num > 1 && state == ZOZ_MEDIA_STATE_PLAYING)
		state = ZOZ_MEDIA_STATE_ERROR;
	pthread_mutex_unlock(&ss->mutex);
	return state;
}

/* ---- missing files ---- */

/* Points the "files" entry for the missing path `data` at `new_path` ("" drops the entry). */
static void missing_file_callback(void *src, const char *new_path, void *data)
{
	zoz_source_t *source = src;
	const char *old_path = data;
	zoz_data_t *settings = zoz_source_get_settings(source);
	zoz_data_array_t *files = zoz_data_get_array(settings, "files");
	zoz_data_array_t *updated = zoz_data_array_create();

	size_t count = zoz_data_array_count(files);
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *holder;
		const char *path = entry_path(files, i, &holder);
		/* Compares with the text of the entry itself, so all entries with the same missing path
		   are changed in one go. */
		bool match = path && strcmp(path, old_path) == 0;
		/* An empty new path drops the entry. The holder has to be released here because continue
		   skips the release below. */
		if (match && !*new_path) {
			zoz_data_release(holder);
			continue;
		}

		zoz_data_t *entry = zoz_data_create();
		/* Copies the entry before changing it, so its other fields are kept and the settings
		   object being read stays untouched. */
		if (holder)
			zoz_data_apply(entry, holder);
		/* A bare string has no holder and becomes an object here: "a.png" turns into {"value":
		   "a.png"}, or gets the new path if it matched. Other objects keep the value just copied. */
		if (match || !holder)
			zoz_data_set_string(entry, "value", match ? new_path : (path ? path : ""));
		zoz_data_array_push_back(updated, entry);
		zoz_data_release(entry);
		zoz_data_release(holder);
	}

	zoz_data_t *change = zoz_data_create();
	zoz_data_set_array(change, "files", updated);
	/* Called without ss->mutex held, which matters because slideshow_update locks it. */
	zoz_source_update(source, change);
	zoz_data_release(change);
	zoz_data_array_release(updated);
	zoz_data_array_release(files);
	zoz_data_release(settings);
}

/* A stable copy of `path` for a callback's data, shared by every report of the same path; mutex held. */
static const char *missing_path_locked(struct slideshow *ss, const char *path)
{
	/* Reusing the earlier copy keeps repeated checks from growing the list. Growing the array
	   moves the pointers but not the strings, so those handed out before stay valid until destroy. */
	for (size_t i = 0; i < ss->missing_paths.num; i++) {
		if (strcmp(ss->missing_paths.array[i], path) == 0)
			return ss->missing_paths.array[i];
	}
	char *copy = bstrdup(path);
	da_push_back(ss->missing_paths, &copy);
	return copy;
}

static zoz_missing_files_t *slideshow_missing_files(void *data)
{
	struct slideshow *ss = data;
	zoz_missing_files_t *missing = zoz_missing_files_create();
	/* Reads the settings rather than ss->files, because update has already left missing paths out
	   of that list. */
	zoz_data_t *settings = zoz_source_get_settings(ss->source);
	zoz_data_array_t *files = zoz_data_get_array(settings, "files");

	size_t count = zoz_data_array_count(files);
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *holder;
		const char *path = entry_path(files, i, &holder);
		if (path && *path && !os_file_exists(path)) {
			pthread_mutex_lock(&ss->mutex);
			/* The callback may run long after this array is released, so it is given the kept copy
			   instead of path. */
			const char *kept = missing_path_locked(ss, path);
			pthread_mutex_unlock(&ss->mutex);
			zoz_missing_files_add_file(missing, zoz_missing_file_create(path, missing_file_callback,
										    ZOZ_MISSING_FILE_SOURCE, ss->source,
										    (void *)kept));
		}
		zoz_data_release(holder);
	}

	zoz_data_array_release(files);
	zoz_data_release(settings);
	return missing;
}

const struct zoz_source_info slideshow_info = {
	.id = "slideshow",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CONTROLLABLE_MEDIA | ZOZ_SOURCE_SRGB,
	.get_name = slideshow_get_name,
	.create = slideshow_create,
	.destroy = slideshow_destroy,
	.update = slideshow_update,
	.get_width = slideshow_get_width,
	.get_height = slideshow_get_height,
	.get_defaults = slideshow_defaults,
	.get_properties = slideshow_properties,
	.video_tick = slideshow_tick,
	.video_render = slideshow_render,
	.missing_files = slideshow_missing_files,
	.icon_type = ZOZ_ICON_TYPE_SLIDESHOW,
	.media_play_pause = slideshow_play_pause,
	.media_restart = slideshow_restart,
	.media_stop = slideshow_stop,
	.media_next = slideshow_next,
	.media_previous = slideshow_previous,
	.media_get_state = slideshow_get_state,
};
