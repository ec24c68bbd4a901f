/* The graphics context: entering and leaving, render-target, viewport, projection, matrix and blend state, texture
 * renders, immediate-mode vertices and the translation of draws into backend requests. Pixel work is done by the
 * backend behind `struct gs_exports`. */

#include "graphics/effect-internal.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/darray.h"
#include "util/threading.h"

#include <math.h>
#include <string.h>

/* Limits how many contexts can be suspended beneath the current one on a thread: eight saved
   entries plus the running one allow a chain of nine switches, and the tenth is refused. */
#define MAX_NESTED_CONTEXTS 8

/* lock_mutex guards only the two ticket counters and the waiting count. The drawing state below
   them is protected by owning the context, that is, by having entered it. */
struct graphics_subsystem {
	const struct gs_exports *exports;
	gs_device_t *device;

	/* The context lock is a ticket lock: a thread that leaves and enters again at once (a render loop running
	 * late) queues behind the threads already waiting instead of taking the lock straight back. */
	pthread_mutex_t lock_mutex;
	pthread_cond_t lock_cond;
	/* The lock is free while next_ticket equals now_serving. With now_serving 5 and next_ticket 8,
	   ticket 5 owns the context while 6 and 7 wait in that order. */
	uint64_t next_ticket;
	uint64_t now_serving;
	/* Counted only while a thread is blocked in lock_acquire, which lets lock_release skip the
	   broadcast when nobody waits. */
	int waiting;
	long depth; /* entries of the owning thread; touched only by the owner */

	/* Borrowed. NULL means there is nothing to draw into, and clears and draws are then dropped
	   without an error. */
	gs_texture_t *target;
	enum gs_color_space space;

	struct gs_rect viewport;
	DARRAY(struct gs_rect) viewport_stack;
	struct matrix4 projection;
	DARRAY(struct matrix4) projection_stack;
	/* Holds at least one element from reset_state onwards, because gs_matrix_pop refuses to remove
	   the last one; top_matrix relies on this. */
	DARRAY(struct matrix4) matrix_stack; /* last element is the current model matrix */
	bool scissor_enabled;
	struct gs_rect scissor;

	struct gs_blend_state blend;
	DARRAY(struct gs_blend_state) blend_stack;
	bool linear_srgb;
	bool framebuffer_srgb;

	/* Collects immediate-mode vertices until gs_render_stop draws them or gs_render_save takes a
	   copy; both empty it. */
	DARRAY(struct vec2) verts;
	gs_vertbuffer_t *vertbuffer;

	/* Indexed by enum gs_base_effect with GS_EFFECT_FADE as the highest value, so loops over it
	   include that value. */
	gs_effect_t *base_effects[GS_EFFECT_FADE + 1];
	gs_effect_t *cur_effect;

	struct repeat_log *repeat; /* of the texture render being drawn, when it skips repeats */
};

/* An immutable-style snapshot of collected vertices; the points are its own copy and are freed
   with it. */
struct gs_vertex_buffer {
	struct vec2 *points;
	size_t num;
};

/* One clear or draw into a texture render, kept to compare the next render's with; the vertices are its own. */
struct repeat_op {
	bool clear;
	struct vec4 color;
	/* Set for clears. A draw keeps its clip rectangle in call.clip instead. */
	struct gs_rect clip;
	struct gs_draw_call call;
	/* The sampled texture's generation when the draw was made. The pointer alone would not reveal
	   new contents, nor a new texture placed at the same address. */
	uint64_t texture_generation;
	/* Owned once the op sits in a log, but borrowed from the caller while the op is only being
	   compared. call.verts is NULL in a kept op, so run_op has to put this pointer back. */
	struct vec2 *verts;
};

/* What a texture render that skips repeats drew last time, and how far the render being drawn matches it. */
struct repeat_log {
	/* Only clears and draws into this texture go through the log; those into another target set
	   during the same render go straight to the backend. */
	gs_texture_t *target;
	DARRAY(struct repeat_op) ops;
	uint64_t target_generation; /* the texture's after the last render; 0: nothing to compare with */
	size_t matched;             /* ops of the last render this render repeated so far, none of them drawn */
	bool comparing;             /* every op of this render so far repeated the last render's */
	bool foreign;               /* this render holds an op that cannot be compared */
};

/* A render goes through begin, end and reset: `rendering` is set between begin and end, and
   `rendered` blocks another begin until gs_texrender_reset. The prev_ fields hold what was current
   at begin, which is what lets renders nest. */
struct gs_texture_render {
	gs_texture_t *texture;
	enum gs_color_format format;
	uint32_t cx, cy;
	enum gs_color_space space;
	bool rendered;
	bool rendering;
	gs_texture_t *prev_target;
	enum gs_color_space prev_space;
	/* NULL unless repeat skipping is enabled; owned here, while the context borrows it during the
	   render. */
	struct repeat_log *repeat;
	struct repeat_log *prev_repeat;
};

/* The thread's stack of contexts. thread_depth counts entries of the current level only, while
   g->depth counts the owner's entries over all levels. Entering A, A, B, A leaves A with 2 and B
   with 1 in the saved arrays, the current A at level depth 1 and A's own depth at 3. */
static __thread graphics_t *thread_graphics;
static __thread int thread_depth;
static __thread graphics_t *thread_saved[MAX_NESTED_CONTEXTS];
static __thread int thread_saved_depth[MAX_NESTED_CONTEXTS];
static __thread int thread_saved_count;
static __thread int thread_refused; /* entries refused for nesting too deep: their leaves undo nothing */

/* ---- module names ---- */

bool gs_module_name_valid(const char *module)
{
	if (!module)
		return false;
	size_t base = strlen(GS_MODULE_NAME);
	if (strncmp(module, GS_MODULE_NAME, base) != 0)
		return false;
	/* Only the bare module name or that name with one of the two library suffixes passes; any
	   other text after the prefix is rejected. */
	const char *ext = module + base;
	return *ext == '\0' || strcmp(ext, ".so") == 0 || strcmp(ext, ".dll") == 0;
}

const char *gs_get_device_name(void)
{
	return gs_cpu_exports.device_get_name();
}

/* ---- context ---- */

graphics_t *gs_context_current(void)
{
	return thread_graphics;
}

gs_effect_t *gs_context_get_effect(graphics_t *graphics)
{
	return graphics->cur_effect;
}

void gs_context_set_effect(graphics_t *graphics, gs_effect_t *effect)
{
	graphics->cur_effect = effect;
}

/* Returns NULL for a value outside the table. The cast to int lets the lower bound work even where
   the enum type is unsigned. */
gs_effect_t *gs_context_get_base_effect(graphics_t *graphics, enum gs_base_effect type)
{
	if ((int)type < 0 || (int)type > GS_EFFECT_FADE)
		return NULL;
	return graphics->base_effects[type];
}

/* Must run with `g` entered, since gs_reset_blend_state works on the thread's current context. It
   pushes the bottom matrix, so it belongs to creation only: a second run would add another level
   instead of resetting. */
static void reset_state(graphics_t *g)
{
	struct matrix4 identity;
	matrix4_identity(&identity);
	g->projection = identity;
	da_push_back(g->matrix_stack, &identity);
	gs_reset_blend_state();
}

/* Leaves *pgraphics NULL on every failure after the argument check and undoes the completed steps
   in reverse order. The caller receives the context only once its state and built-in effects have
   been set up. */
int gs_create(graphics_t **pgraphics, const char *module, uint32_t adapter)
{
	if (!pgraphics)
		return GS_ERROR_FAIL;
	*pgraphics = NULL;
	if (!gs_module_name_valid(module)) {
		blog(LOG_WARNING, "graphics module '%s' is not available", module ? module : "(null)");
		return GS_ERROR_MODULE_NOT_FOUND;
	}

	graphics_t *g = bzalloc(sizeof(*g));
	g->exports = &gs_cpu_exports;
	if (pthread_mutex_init_value(&g->lock_mutex) != 0) {
		bfree(g);
		return GS_ERROR_FAIL;
	}
	if (pthread_cond_init(&g->lock_cond, NULL) != 0) {
		pthread_mutex_destroy(&g->lock_mutex);
		bfree(g);
		return GS_ERROR_FAIL;
	}
	int ret = g->exports->device_create(&g->device, adapter);
	if (ret != GS_SUCCESS) {
		pthread_cond_destroy(&g->lock_cond);
		pthread_mutex_destroy(&g->lock_mutex);
		bfree(g);
		return ret;
	}

	/* State setup and effect creation need a current context, hence the enter and leave around
	   them. */
	gs_enter_context(g);
	reset_state(g);
	for (int i = 0; i <= GS_EFFECT_FADE; i++)
		g->base_effects[i] = gs_effect_create_builtin(g, (enum gs_base_effect)i);
	gs_leave_context();

	blog(LOG_INFO, "graphics: %s initialised", g->exports->device_get_name());
	*pgraphics = g;
	return GS_SUCCESS;
}

/* Entering first waits for the current owner and for threads queued earlier. The effects go while
   the context is current, the stacks and the device after it is left. A loaded vertex buffer is
   only borrowed and stays with its creator. */
void gs_destroy(graphics_t *g)
{
	if (!g)
		return;
	gs_enter_context(g);
	for (int i = 0; i <= GS_EFFECT_FADE; i++)
		gs_effect_free(g->base_effects[i]);
	gs_leave_context();

	da_free(g->viewport_stack);
	da_free(g->projection_stack);
	da_free(g->matrix_stack);
	da_free(g->blend_stack);
	da_free(g->verts);
	g->exports->device_destroy(g->device);
	pthread_cond_destroy(&g->lock_cond);
	pthread_mutex_destroy(&g->lock_mutex);
	bfree(g);
}

/* Waits for the turn of a new ticket; threads get the lock in the order they asked for it. */
static void lock_acquire(graphics_t *g)
{
	pthread_mutex_lock(&g->lock_mutex);
	/* Tickets are handed out under the mutex, which fixes the order. A ticket equal to now_serving
	   means that nobody holds the lock or waits for it, so the thread goes on without blocking. */
	uint64_t ticket = g->next_ticket++;
	if (ticket != g->now_serving) {
		g->waiting++;
		/* Rechecked after each wake-up, because the broadcast wakes every waiter and only one of
		   them has its turn. */
		while (ticket != g->now_serving)
			pthread_cond_wait(&g->lock_cond, &g->lock_mutex);
		g->waiting--;
	}
	pthread_mutex_unlock(&g->lock_mutex);
	/* Set outside the mutex, which is fine because depth belongs to the owner and this thread has
	   just become it. */
	g->depth = 1;
}

/* Passes the turn to the next ticket. The wake-up is a broadcast because signalling a single
   thread could pick one whose turn has not come, and the right one would sleep on. */
static void lock_release(graphics_t *g)
{
	pthread_mutex_lock(&g->lock_mutex);
	g->now_serving++;
	/* Woken under the mutex: the next owner may destroy the context as soon as it runs. */
	if (g->waiting > 0)
		pthread_cond_broadcast(&g->lock_cond);
	pthread_mutex_unlock(&g->lock_mutex);
}

int gs_context_waiting(graphics_t *g)
{
	if (!g)
		return 0;
	pthread_mutex_lock(&g->lock_mutex);
	int waiting = g->waiting;
	pthread_mutex_unlock(&g->lock_mutex);
	return waiting;
}

/* True when the calling thread holds `g`, as its current context or one it entered before another. */
static bool thread_holds(const graphics_t *g)
{
	if (thread_graphics == g)
		return true;
	for (int i = 0; i < thread_saved_count; i++) {
		if (thread_saved[i] == g)
			return true;
	}
	return false;
}

void gs_enter_context(graphics_t *g)
{
	if (!g)
		return;
	/* Entering the current context again only counts up and never touches the mutex; each such
	   entry needs its own gs_leave_context. */
	if (thread_graphics == g) {
		g->depth++;
		thread_depth++;
		return;
	}
	if (thread_graphics) {
		/* A refused entry leaves the previous context current, so calls made before the matching
		   leave act on that one. thread_refused makes that leave a no-op and keeps the pairs
		   balanced. */
		if (thread_saved_count >= MAX_NESTED_CONTEXTS) {
			blog(LOG_ERROR, "gs_enter_context: too many different contexts nested on one thread");
			thread_refused++;
			return;
		}
		thread_saved[thread_saved_count] = thread_graphics;
		thread_saved_depth[thread_saved_count] = thread_depth;
		thread_saved_count++;
	}
	/* The context may already be held further down this thread's stack, as in A, B, A. Taking a
	   new ticket then would wait for a turn that only this same thread can give up, so just the
	   depth is raised. */
	if (thread_holds(g))
		g->depth++;
	else
		lock_acquire(g);
	thread_graphics = g;
	thread_depth = 1;
}

void gs_leave_context(void)
{
	/* Refused entries are the innermost ones, so their leaves come first and must not undo a real
	   entry. */
	if (thread_refused > 0) {
		thread_refused--;
		return;
	}
	graphics_t *g = thread_graphics;
	if (!g) {
		blog(LOG_WARNING, "gs_leave_context: no context entered on this thread");
		return;
	}
	/* The lock goes only when the last entry on any level is undone. In A, B, A the first leave
	   brings A's depth from 2 to 1: A stays locked and B becomes current again. */
	if (--g->depth == 0)
		lock_release(g);
	if (--thread_depth > 0)
		return;
	/* The level is used up, so the context suspended by it comes back with its own entry count. */
	if (thread_saved_count > 0) {
		thread_saved_count--;
		thread_graphics = thread_saved[thread_saved_count];
		thread_depth = thread_saved_depth[thread_saved_count];
	} else {
		thread_graphics = NULL;
	}
}

graphics_t *gs_get_context(void)
{
	return thread_graphics;
}

/* The calling thread's context, logging a call made outside one. */
static graphics_t *ctx(const char *func)
{
	graphics_t *g = thread_graphics;
	if (!g)
		blog(LOG_DEBUG, "%s: called outside a graphics context", func);
	return g;
}

/* Declares the local `g` used by the rest of the function. The argument is the value returned
   without a context and is left empty in void functions. */
#define CTX_OR_RETURN(...)             \
	graphics_t *g = ctx(__func__); \
	if (!g)                        \
		return __VA_ARGS__;

/* ---- textures ---- */

static inline const struct gs_exports *obj_exports(const void *obj)
{
	/* Works only on objects that start with struct gs_object_header. Calls on existing textures
	   and stage surfaces find their backend here and so need no current context. */
	return ((const struct gs_object_header *)obj)->exports;
}

/* Shared by all contexts, so no two changes get the same number even across textures. It is raised
   atomically because different contexts can be in use on different threads, and the first value
   handed out is 1, which leaves 0 for unknown. */
static uint64_t generation_counter;

/* Marks the texture's contents as (possibly) changed. */
static void touch(gs_texture_t *tex)
{
	if (tex)
		((struct gs_object_header *)tex)->generation =
			__atomic_add_fetch(&generation_counter, 1, __ATOMIC_RELAXED);
}

static uint64_t generation_of(const gs_texture_t *tex)
{
	/* 0 for NULL as well as for textures with unknown contents; callers treat both as not
	   comparable. */
	return tex ? ((const struct gs_object_header *)tex)->generation : 0;
}

gs_texture_t *gs_texture_create(uint32_t width, uint32_t height, enum gs_color_format color_format, uint32_t levels,
				const uint8_t **data, uint32_t flags)
{
	CTX_OR_RETURN(NULL);
	/* Only data[0] is used, and a NULL `data` creates the texture without an initial image. */
	UNUSED_PARAMETER(levels); /* one level: nothing samples mip maps */
	gs_texture_t *tex =
		g->exports->texture_create(g->device, width, height, color_format, data ? data[0] : NULL, 0, flags);
	touch(tex);
	return tex;
}

/* Takes no generation number, because the owner of the memory can write to it without any graphics
   call. Draws that sample such a texture are therefore not skipped as repeats. */
gs_texture_t *gs_texture_wrap_pixels(uint32_t width, uint32_t height, enum gs_color_format format, void *pixels,
				     uint32_t linesize)
{
	CTX_OR_RETURN(NULL);
	return g->exports->texture_wrap(g->device, width, height, format, pixels, linesize);
}

gs_texture_t *gs_texture_create_from_file(const char *path)
{
	CTX_OR_RETURN(NULL);
	if (!path || !*path)
		return NULL;
	uint32_t w = 0, h = 0;
	uint8_t *rgba = gs_png_load(path, &w, &h);
	if (!rgba) {
		blog(LOG_WARNING, "gs_texture_create_from_file: could not load '%s'", path);
		return NULL;
	}
	/* The decoder's rows are tightly packed, four bytes a pixel, hence w * 4. The buffer is freed
	   straight after creation, so the texture cannot go on referring to it. */
	gs_texture_t *tex = g->exports->texture_create(g->device, w, h, GS_RGBA, rgba, w * 4, 0);
	touch(tex);
	bfree(rgba);
	return tex;
}

void gs_texture_destroy(gs_texture_t *tex)
{
	if (!tex)
		return;
	/* Drops the pointer from the calling thread's current context only, so that later draws there
	   find no target instead of freed memory. */
	graphics_t *g = thread_graphics;
	if (g && g->target == tex)
		g->target = NULL;
	obj_exports(tex)->texture_destroy(tex);
}

uint32_t gs_texture_get_width(const gs_texture_t *tex)
{
	return tex ? obj_exports(tex)->texture_get_width(tex) : 0;
}

uint32_t gs_texture_get_height(const gs_texture_t *tex)
{
	return tex ? obj_exports(tex)->texture_get_height(tex) : 0;
}

enum gs_color_format gs_texture_get_color_format(const gs_texture_t *tex)
{
	return tex ? obj_exports(tex)->texture_get_color_format(tex) : GS_UNKNOWN;
}

void gs_texture_set_image(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool flip)
{
	if (tex)
		obj_exports(tex)->texture_set_image(tex, data, linesize, flip);
	touch(tex);
}

/* Does not mark a change yet: the caller writes while the texture is mapped, and gs_texture_unmap
   takes the new generation once that is over. */
bool gs_texture_map(gs_texture_t *tex, uint8_t **ptr, uint32_t *linesize)
{
	if (!tex || !ptr || !linesize)
		return false;
	return obj_exports(tex)->texture_map(tex, ptr, linesize);
}

void gs_texture_unmap(gs_texture_t *tex)
{
	if (tex)
		obj_exports(tex)->texture_unmap(tex);
	touch(tex);
}

/* Copies whole textures of equal size only; a mismatch is logged and leaves dst alone.
   gs_copy_texture_region is the call for parts. */
void gs_copy_texture(gs_texture_t *dst, gs_texture_t *src)
{
	if (!dst || !src)
		return;
	if (gs_texture_get_width(dst) != gs_texture_get_width(src) ||
	    gs_texture_get_height(dst) != gs_texture_get_height(src)) {
		blog(LOG_WARNING, "gs_copy_texture: sizes differ");
		return;
	}
	obj_exports(dst)->texture_copy_region(dst, 0, 0, src, 0, 0, 0, 0);
	touch(dst);
}

void gs_copy_texture_region(gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y, gs_texture_t *src, uint32_t src_x,
			    uint32_t src_y, uint32_t src_w, uint32_t src_h)
{
	if (dst && src) {
		obj_exports(dst)->texture_copy_region(dst, dst_x, dst_y, src, src_x, src_y, src_w, src_h);
		touch(dst);
	}
}

/* Sharing is not supported here, so callers are told no and gs_texture_open_nt_shared always gives
   NULL. */
bool gs_shared_texture_available(void)
{
	return false;
}

gs_texture_t *gs_texture_open_nt_shared(uint32_t handle)
{
	UNUSED_PARAMETER(handle);
	return NULL;
}

void *gs_texture_get_pixels(gs_texture_t *tex, uint32_t *linesize)
{
	/* The caller may write through the pointer. */
	touch(tex);
	return tex ? obj_exports(tex)->texture_get_pixels(tex, linesize) : NULL;
}

const void *gs_texture_read_pixels(gs_texture_t *tex, uint32_t *linesize)
{
	/* Uses the same backend call as gs_texture_get_pixels but keeps the generation. Going through
	   the writable variant just to read would make dependent texture renders draw again for
	   nothing. */
	return tex ? obj_exports(tex)->texture_get_pixels(tex, linesize) : NULL;
}

void gs_texture_discard(gs_texture_t *tex)
{
	if (tex)
		obj_exports(tex)->texture_discard(tex);
	/* Discarded contents read as zero from now on, which counts as a change for whoever sampled
	   them before. */
	touch(tex);
}

enum gs_pixel_layout gs_texture_get_layout(const gs_texture_t *tex)
{
	return tex ? obj_exports(tex)->texture_get_layout(tex) : GS_LAYOUT_BGRA8;
}

void gs_texture_upload_bgra(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool flip)
{
	if (tex)
		obj_exports(tex)->texture_upload_bgra(tex, data, linesize, flip);
	touch(tex);
}

/* ---- stage surfaces ---- */

gs_stagesurf_t *gs_stagesurface_create(uint32_t width, uint32_t height, enum gs_color_format color_format)
{
	CTX_OR_RETURN(NULL);
	return g->exports->stagesurface_create(g->device, width, height, color_format);
}

void gs_stagesurface_destroy(gs_stagesurf_t *stage)
{
	if (stage)
		obj_exports(stage)->stagesurface_destroy(stage);
}

uint32_t gs_stagesurface_get_width(const gs_stagesurf_t *stage)
{
	return stage ? obj_exports(stage)->stagesurface_get_width(stage) : 0;
}

uint32_t gs_stagesurface_get_height(const gs_stagesurf_t *stage)
{
	return stage ? obj_exports(stage)->stagesurface_get_height(stage) : 0;
}

enum gs_color_format gs_stagesurface_get_color_format(const gs_stagesurf_t *stage)
{
	return stage ? obj_exports(stage)->stagesurface_get_color_format(stage) : GS_UNKNOWN;
}

void gs_stage_texture(gs_stagesurf_t *dst, gs_texture_t *src)
{
	if (dst && src)
		obj_exports(dst)->stage_texture(dst, src);
}

bool gs_stagesurface_map(gs_stagesurf_t *stage, uint8_t **data, uint32_t *linesize)
{
	if (!stage || !data || !linesize)
		return false;
	return obj_exports(stage)->stagesurface_map(stage, data, linesize);
}

void gs_stagesurface_unmap(gs_stagesurf_t *stage)
{
	if (stage)
		obj_exports(stage)->stagesurface_unmap(stage);
}

/* ---- render targets ---- */

void gs_set_render_target(gs_texture_t *tex, gs_zstencil_t *zstencil)
{
	gs_set_render_target_with_color_space(tex, zstencil, GS_CS_SRGB);
}

/* Changes the target and its colour space only. The viewport and projection stay as they were, so
   a caller switching targets sets them itself, as gs_texrender_begin does. */
void gs_set_render_target_with_color_space(gs_texture_t *tex, gs_zstencil_t *zstencil, enum gs_color_space space)
{
	CTX_OR_RETURN();
	UNUSED_PARAMETER(zstencil);
	g->target = tex;
	g->space = space;
}

gs_texture_t *gs_get_render_target(void)
{
	CTX_OR_RETURN(NULL);
	return g->target;
}

enum gs_color_space gs_get_color_space(void)
{
	CTX_OR_RETURN(GS_CS_SRGB);
	return g->space;
}

uint32_t gs_get_width(void)
{
	CTX_OR_RETURN(0);
	return gs_texture_get_width(g->target);
}

uint32_t gs_get_height(void)
{
	CTX_OR_RETURN(0);
	return gs_texture_get_height(g->target);
}

/* Shrinks `a` to the part shared with `b`, or returns false with `a` unchanged when they share no
   pixel; rectangles that only touch share none. For example (0, 0, 100, 50) and (90, -10, 30, 30)
   give (90, 0, 10, 20). The far edges are 64-bit because x + cx can exceed an int. */
static bool rect_intersect(struct gs_rect *a, const struct gs_rect *b)
{
	int x0 = a->x > b->x ? a->x : b->x;
	int y0 = a->y > b->y ? a->y : b->y;
	int64_t ax1 = (int64_t)a->x + a->cx, bx1 = (int64_t)b->x + b->cx;
	int64_t ay1 = (int64_t)a->y + a->cy, by1 = (int64_t)b->y + b->cy;
	int64_t x1 = ax1 < bx1 ? ax1 : bx1;
	int64_t y1 = ay1 < by1 ? ay1 : by1;
	if (x1 <= x0 || y1 <= y0)
		return false;
	a->x = x0;
	a->y = y0;
	a->cx = (int)(x1 - x0);
	a->cy = (int)(y1 - y0);
	return true;
}

/* The current target's area, less what the scissor (and, for draws, the viewport) excludes. */
static bool target_clip(graphics_t *g, bool with_viewport, struct gs_rect *clip)
{
	if (!g->target)
		return false;
	clip->x = 0;
	clip->y = 0;
	clip->cx = (int)gs_texture_get_width(g->target);
	clip->cy = (int)gs_texture_get_height(g->target);
	/* A false result means nothing can be drawn, and the clip rectangle is then not to be used, as
	   it may be only partly reduced. */
	if (with_viewport && !rect_intersect(clip, &g->viewport))
		return false;
	if (g->scissor_enabled && !rect_intersect(clip, &g->scissor))
		return false;
	return true;
}

/* ---- skipping repeated texture renders ---- */

static bool same_rect(const struct gs_rect *a, const struct gs_rect *b)
{
	return a->x == b->x && a->y == b->y && a->cx == b->cx && a->cy == b->cy;
}

static bool same_blend(const struct gs_blend_state *a, const struct gs_blend_state *b)
{
	/* Compared field by field because the struct has padding after the bool, whose bytes memcmp
	   would also compare. */
	return a->enabled == b->enabled && a->src_c == b->src_c && a->dest_c == b->dest_c && a->src_a == b->src_a &&
	       a->dest_a == b->dest_a && a->op == b->op && a->mode == b->mode;
}

static bool same_sampler(const struct gs_sampler_info *a, const struct gs_sampler_info *b)
{
	return a->filter == b->filter && a->address_u == b->address_u && a->address_v == b->address_v &&
	       a->address_w == b->address_w && a->max_anisotropy == b->max_anisotropy &&
	       a->border_color == b->border_color;
}

/* Whether a draw can be compared with a later one: its result depends on nothing but the call and the contents of
 * the texture it samples. */
static bool comparable(const struct gs_draw_call *call)
{
	if (call->shade.kind == GS_SHADE_SOLID)
		return true;
	/* Noise and kernel draws fail here, as do textures of unknown generation. A draw that samples
	   its own target is out too, because its result depends on what the target held before. */
	return call->shade.kind == GS_SHADE_TEXTURE && call->shade.texture && generation_of(call->shade.texture) &&
	       call->shade.texture != call->target;
}

/* Floats are compared by their bits, so 0.0 and -0.0 count as different, which costs a redraw but
   never skips a needed one. The kernel fields of the shade are left out because such draws do not
   get past comparable. */
static bool same_op(const struct repeat_op *a, const struct repeat_op *b)
{
	if (a->clear != b->clear)
		return false;
	if (a->clear)
		return same_rect(&a->clip, &b->clip) && memcmp(&a->color, &b->color, sizeof(a->color)) == 0;

	const struct gs_draw_call *x = &a->call, *y = &b->call;
	const struct gs_shade *p = &x->shade, *q = &y->shade;
	/* num_verts is checked before the vertices, so memcmp reads the same length from both arrays. */
	return x->target == y->target && same_rect(&x->clip, &y->clip) &&
	       memcmp(x->obj_to_px, y->obj_to_px, sizeof(x->obj_to_px)) == 0 &&
	       memcmp(x->obj_to_uv, y->obj_to_uv, sizeof(x->obj_to_uv)) == 0 && x->mode == y->mode &&
	       x->num_verts == y->num_verts && memcmp(a->verts, b->verts, sizeof(struct vec2) * x->num_verts) == 0 &&
	       same_blend(&x->blend, &y->blend) && p->kind == q->kind && p->texture == q->texture &&
	       a->texture_generation == b->texture_generation && same_rect(&p->region, &q->region) &&
	       same_sampler(&p->sampler, &q->sampler) && p->opaque == q->opaque &&
	       memcmp(&p->color, &q->color, sizeof(p->color)) == 0 && p->technique == q->technique;
}

/* Serves kept ops and ops still on the caller's stack alike. The target comes from the op itself,
   so replaying does not depend on what g->target is by then. */
static void run_op(graphics_t *g, const struct repeat_op *op)
{
	if (op->clear) {
		g->exports->device_clear(g->device, op->call.target, &op->clip, &op->color);
	} else {
		struct gs_draw_call call = op->call;
		call.verts = op->verts;
		g->exports->device_draw(g->device, &call);
	}
}

/* Keeps the first `from` ops and frees the vertices of the rest; 0 empties the log. */
static void free_ops(struct repeat_log *log, size_t from)
{
	for (size_t i = from; i < log->ops.num; i++)
		bfree(log->ops.array[i].verts);
	da_resize(log->ops, from);
}

/* The ops of the last render this one repeated so far were not drawn: draws them now, and goes on drawing. */
static void stop_comparing(graphics_t *g, struct repeat_log *log)
{
	if (!log->comparing)
		return;
	/* After a last render of A, B, C, a render of A, B, D skips A and B and then meets D. A and B
	   are drawn here, C is dropped from the log, and repeat_op draws D and appends it, leaving A,
	   B, D for next time. */
	log->comparing = false;
	for (size_t i = 0; i < log->matched; i++)
		run_op(g, &log->ops.array[i]);
	free_ops(log, log->matched);
}

/* Handles a clear or draw into the render's texture: skipped while it repeats the last render, else drawn and kept.
 * `op` holds borrowed vertices. */
static void repeat_op(graphics_t *g, struct repeat_log *log, struct repeat_op *op)
{
	if (log->comparing) {
		/* Running past the end of the old list is a difference too: a fourth op after a last
		   render of three makes the first three be drawn now. */
		if (log->matched < log->ops.num && same_op(&log->ops.array[log->matched], op)) {
			log->matched++;
			return;
		}
		stop_comparing(g, log);
	}
	run_op(g, op);
	if (!log->foreign) {
		struct repeat_op kept = *op;
		/* The vertices are duplicated because the originals do not outlive the call: draw_sprite
		   keeps them on its stack, and gs_render_stop empties its array afterwards. */
		kept.verts = op->clear ? NULL : bmemdup(op->verts, sizeof(struct vec2) * op->call.num_verts);
		kept.call.verts = NULL;
		da_push_back(log->ops, &kept);
	}
}

/* A draw into the render's texture that cannot be compared: drawn, and the render is not compared next time. */
static void foreign_op(graphics_t *g, struct repeat_log *log)
{
	/* The skipped ops must reach the texture before the foreign draw, which the caller makes after
	   this returns and which has to land on top of them. The log is emptied afterwards, and the
	   foreign flag stops repeat_op from filling it again in this render. */
	stop_comparing(g, log);
	log->foreign = true;
	free_ops(log, 0);
}

static void repeat_begin(struct repeat_log *log, gs_texture_t *target)
{
	log->target = target;
	/* Skipping is valid only if the texture still holds the last render's result. A write through
	   another call, or a texture recreated at a new size, has a different generation and forces a
	   full render. */
	log->comparing = log->target_generation && log->target_generation == generation_of(target);
	if (!log->comparing)
		free_ops(log, 0);
	log->matched = 0;
	log->foreign = false;
}

static void repeat_end(graphics_t *g, struct repeat_log *log, gs_texture_t *target)
{
	/* Returning without touch keeps the generation, so another texture render that samples this
	   texture can recognise its own draw as a repeat as well. */
	if (log->comparing && log->matched == log->ops.num)
		return; /* nothing drawn: the texture is as it was */
	/* Fewer ops than last time: the ones repeated so far are drawn after all. */
	stop_comparing(g, log);
	/* The new generation is taken before it is recorded, otherwise the next repeat_begin would
	   find a mismatch. A render with a foreign op records 0, which makes the next one draw in
	   full. */
	touch(target);
	log->target_generation = log->foreign ? 0 : generation_of(target);
}

void gs_clear(uint32_t clear_flags, const struct vec4 *color, float depth, uint8_t stencil)
{
	CTX_OR_RETURN();
	UNUSED_PARAMETER(depth);
	UNUSED_PARAMETER(stencil);
	struct gs_rect clip;
	/* A clear covers the target less the scissor and ignores the viewport, hence the false. */
	if (!(clear_flags & GS_CLEAR_COLOR) || !color || !target_clip(g, false, &clip))
		return;
	struct repeat_log *log = g->repeat;
	/* No touch on this path: repeat_end takes one new generation for the whole render, and only if
	   something was drawn. */
	if (log && g->target == log->target) {
		struct repeat_op op = {.clear = true, .color = *color, .clip = clip};
		op.call.target = g->target;
		repeat_op(g, log, &op);
		return;
	}
	g->exports->device_clear(g->device, g->target, &clip, color);
	touch(g->target);
}

/* ---- texture renders ---- */

gs_texrender_t *gs_texrender_create(enum gs_color_format format, enum gs_zstencil_format zsformat)
{
	UNUSED_PARAMETER(zsformat);
	gs_texrender_t *tr = bzalloc(sizeof(*tr));
	tr->format = format;
	return tr;
}

void gs_texrender_destroy(gs_texrender_t *tr)
{
	if (!tr)
		return;
	gs_texture_destroy(tr->texture);
	gs_texrender_set_repeat_skip(tr, false);
	bfree(tr);
}

void gs_texrender_set_repeat_skip(gs_texrender_t *tr, bool enable)
{
	/* Refused during a render, because g->repeat then points to the log. Asking for the current
	   state is a no-op, so an existing log is not replaced. */
	if (!tr || tr->rendering || enable == (tr->repeat != NULL))
		return;
	if (enable) {
		tr->repeat = bzalloc(sizeof(*tr->repeat));
	} else {
		free_ops(tr->repeat, 0);
		da_free(tr->repeat->ops);
		bfree(tr->repeat);
		tr->repeat = NULL;
	}
}

uint64_t gs_texture_get_generation(const gs_texture_t *tex)
{
	return generation_of(tex);
}

bool gs_texrender_begin(gs_texrender_t *tr, uint32_t cx, uint32_t cy)
{
	return gs_texrender_begin_with_color_space(tr, cx, cy, GS_CS_SRGB);
}

/* On false no graphics state has been pushed, and gs_texrender_end must not be relied on to undo
   anything. That is also the answer while the last result has not been reset, so callers can use
   it to render once per reset. */
bool gs_texrender_begin_with_color_space(gs_texrender_t *tr, uint32_t cx, uint32_t cy, enum gs_color_space space)
{
	CTX_OR_RETURN(false);
	if (!tr || tr->rendered || tr->rendering || !cx || !cy)
		return false;
	/* The texture is reused while the size stays the same. A new size destroys it, so a pointer
	   obtained earlier from gs_texrender_get_texture is no longer valid after such a begin. */
	if (!tr->texture || gs_texture_get_width(tr->texture) != cx || gs_texture_get_height(tr->texture) != cy) {
		gs_texture_destroy(tr->texture);
		tr->texture = g->exports->texture_create(g->device, cx, cy, tr->format, NULL, 0, GS_RENDER_TARGET);
		if (!tr->texture)
			return false;
		touch(tr->texture);
	}
	tr->cx = cx;
	tr->cy = cy;
	tr->space = space;
	tr->prev_target = g->target;
	tr->prev_space = g->space;
	tr->prev_repeat = g->repeat;
	tr->rendering = true;
	/* Comes after the texture may have been recreated, because the comparison starts from the
	   generation of the texture drawn into now. */
	if (tr->repeat)
		repeat_begin(tr->repeat, tr->texture);
	g->repeat = tr->repeat;

	/* Viewport, projection and matrix are saved here and restored by gs_texrender_end. Scissor and
	   blend state are not, so the caller's settings also apply inside the render. */
	gs_viewport_push();
	gs_projection_push();
	gs_matrix_push();
	gs_matrix_identity();
	gs_set_render_target_with_color_space(tr->texture, NULL, space);
	gs_set_viewport(0, 0, (int)cx, (int)cy);
	gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
	return true;
}

void gs_texrender_end(gs_texrender_t *tr)
{
	CTX_OR_RETURN();
	if (!tr || !tr->rendering)
		return;
	/* May still draw: when this render had fewer ops than the last, the ones skipped so far are
	   executed here. */
	if (tr->repeat)
		repeat_end(g, tr->repeat, tr->texture);
	g->repeat = tr->prev_repeat;
	gs_set_render_target_with_color_space(tr->prev_target, NULL, tr->prev_space);
	gs_matrix_pop();
	gs_projection_pop();
	gs_viewport_pop();
	tr->rendering = false;
	tr->rendered = true;
}

/* Allows the next begin. The texture and its contents stay, so the last result can still be drawn
   or compared with. */
void gs_texrender_reset(gs_texrender_t *tr)
{
	if (tr)
		tr->rendered = false;
}

gs_texture_t *gs_texrender_get_texture(const gs_texrender_t *tr)
{
	return tr ? tr->texture : NULL;
}

enum gs_color_format gs_texrender_get_format(const gs_texrender_t *tr)
{
	return tr ? tr->format : GS_UNKNOWN;
}

/* ---- viewport, projection, matrices ---- */

void gs_ortho(float left, float right, float top, float bottom, float znear, float zfar)
{
	CTX_OR_RETURN();
	struct matrix4 *m = &g->projection;
	float rl = right - left, tb = top - bottom, fn = zfar - znear;
	/* A zero extent would divide by zero below; the previous projection stays in force. */
	if (rl == 0.0f || tb == 0.0f || fn == 0.0f) {
		blog(LOG_WARNING, "gs_ortho: empty projection");
		return;
	}
	/* For left 0, right 200, top 0, bottom 100 the scales are 0.01 and -0.02 and the offsets -1
	   and 1. The point (0, 0) goes to (-1, 1), the top left, and (200, 100) to (1, -1). */
	vec4_set(&m->x, 2.0f / rl, 0.0f, 0.0f, 0.0f);
	vec4_set(&m->y, 0.0f, 2.0f / tb, 0.0f, 0.0f);
	vec4_set(&m->z, 0.0f, 0.0f, 1.0f / fn, 0.0f);
	vec4_set(&m->t, -(right + left) / rl, -(top + bottom) / tb, -znear / fn, 1.0f);
}

void gs_set_viewport(int x, int y, int width, int height)
{
	CTX_OR_RETURN();
	g->viewport.x = x;
	g->viewport.y = y;
	g->viewport.cx = width;
	g->viewport.cy = height;
}

void gs_get_viewport(struct gs_rect *rect)
{
	CTX_OR_RETURN();
	if (rect)
		*rect = g->viewport;
}

void gs_viewport_push(void)
{
	CTX_OR_RETURN();
	da_push_back(g->viewport_stack, &g->viewport);
}

void gs_viewport_pop(void)
{
	CTX_OR_RETURN();
	/* A pop without a push is ignored and keeps the current viewport; the projection and blend
	   stacks behave the same way. */
	if (!g->viewport_stack.num)
		return;
	g->viewport = g->viewport_stack.array[g->viewport_stack.num - 1];
	da_pop_back(g->viewport_stack);
}

void gs_projection_push(void)
{
	CTX_OR_RETURN();
	da_push_back(g->projection_stack, &g->projection);
}

void gs_projection_pop(void)
{
	CTX_OR_RETURN();
	if (!g->projection_stack.num)
		return;
	g->projection = g->projection_stack.array[g->projection_stack.num - 1];
	da_pop_back(g->projection_stack);
}

void gs_set_scissor_rect(const struct gs_rect *rect)
{
	CTX_OR_RETURN();
	/* NULL switches the scissor off; the rectangle is copied, so the caller's need not outlive the
	   call. */
	g->scissor_enabled = rect != NULL;
	if (rect)
		g->scissor = *rect;
}

/* The pointer refers into the stack's array and must not be kept across a push, which can move
   that array. */
static struct matrix4 *top_matrix(graphics_t *g)
{
	return &g->matrix_stack.array[g->matrix_stack.num - 1];
}

void gs_matrix_push(void)
{
	CTX_OR_RETURN();
	/* Copied to a local first because the push may reallocate the array that top_matrix points
	   into. */
	struct matrix4 top = *top_matrix(g);
	da_push_back(g->matrix_stack, &top);
}

void gs_matrix_pop(void)
{
	CTX_OR_RETURN();
	if (g->matrix_stack.num <= 1) {
		blog(LOG_WARNING, "gs_matrix_pop: stack is empty");
		return;
	}
	da_pop_back(g->matrix_stack);
}

void gs_matrix_identity(void)
{
	CTX_OR_RETURN();
	matrix4_identity(top_matrix(g));
}

void gs_matrix_set(const struct matrix4 *matrix)
{
	CTX_OR_RETURN();
	if (matrix)
		*top_matrix(g) = *matrix;
}

void gs_matrix_get(struct matrix4 *dst)
{
	CTX_OR_RETURN();
	if (dst)
		*dst = *top_matrix(g);
}

void gs_matrix_mul(const struct matrix4 *matrix)
{
	CTX_OR_RETURN();
	/* The new matrix comes first in the product, so the latest call acts on object coordinates
	   before the earlier ones. After a translation by 10 and then a scale by 2, x = 1 lands at 12,
	   not at 22. */
	if (matrix)
		matrix4_mul(top_matrix(g), matrix, top_matrix(g));
}

void gs_matrix_translate3f(float x, float y, float z)
{
	struct matrix4 t;
	matrix4_identity(&t);
	vec4_set(&t.t, x, y, z, 1.0f);
	gs_matrix_mul(&t);
}

void gs_matrix_translate(const struct vec3 *pos)
{
	if (pos)
		gs_matrix_translate3f(pos->x, pos->y, pos->z);
}

void gs_matrix_scale3f(float x, float y, float z)
{
	struct matrix4 s;
	matrix4_identity(&s);
	s.x.x = x;
	s.y.y = y;
	s.z.z = z;
	gs_matrix_mul(&s);
}

void gs_matrix_scale(const struct vec3 *scale)
{
	if (scale)
		gs_matrix_scale3f(scale->x, scale->y, scale->z);
}

void gs_matrix_rotaa4f(float x, float y, float z, float angle)
{
	/* The rotation is built alone, from an identity, and then multiplied in, so it follows the
	   same order rule as translations and scales. */
	struct matrix4 r, identity;
	matrix4_identity(&identity);
	matrix4_rotate_aa4f(&r, &identity, x, y, z, angle);
	gs_matrix_mul(&r);
}

/* ---- blend and raster state ---- */

void gs_enable_blending(bool enable)
{
	CTX_OR_RETURN();
	g->blend.enabled = enable;
}

/* Uses the same pair of factors for colour and alpha, unlike the default state, whose source
   factors differ. */
void gs_blend_function(enum gs_blend_type src, enum gs_blend_type dest)
{
	gs_blend_function_separate(src, dest, src, dest);
}

void gs_blend_function_separate(enum gs_blend_type src_c, enum gs_blend_type dest_c, enum gs_blend_type src_a,
				enum gs_blend_type dest_a)
{
	CTX_OR_RETURN();
	g->blend.src_c = src_c;
	g->blend.dest_c = dest_c;
	g->blend.src_a = src_a;
	g->blend.dest_a = dest_a;
}

void gs_blend_op(enum gs_blend_op_type op)
{
	CTX_OR_RETURN();
	g->blend.op = op;
}

void gs_set_blend_mode(enum gs_blend_mode mode)
{
	CTX_OR_RETURN();
	g->blend.mode = mode;
}

void gs_blend_state_push(void)
{
	CTX_OR_RETURN();
	da_push_back(g->blend_stack, &g->blend);
}

void gs_blend_state_pop(void)
{
	CTX_OR_RETURN();
	if (!g->blend_stack.num)
		return;
	g->blend = g->blend_stack.array[g->blend_stack.num - 1];
	da_pop_back(g->blend_stack);
}

/* The default treats sources as straight alpha: colour is scaled by source alpha, but alpha itself
   is added with factor one. Half-transparent white over opaque black gives colour 0.5 and alpha
   0.5 + 0.5 = 1, so an opaque target stays opaque. */
void gs_reset_blend_state(void)
{
	CTX_OR_RETURN();
	g->blend.enabled = true;
	g->blend.src_c = GS_BLEND_SRCALPHA;
	g->blend.dest_c = GS_BLEND_INVSRCALPHA;
	g->blend.src_a = GS_BLEND_ONE;
	g->blend.dest_a = GS_BLEND_INVSRCALPHA;
	g->blend.op = GS_BLEND_OP_ADD;
	g->blend.mode = GS_BLEND_MODE_NORMAL;
}

void gs_set_cull_mode(enum gs_cull_mode mode)
{
	UNUSED_PARAMETER(mode);
}

/* Returns the previous setting so that a caller can put it back afterwards. */
bool gs_set_linear_srgb(bool linear_srgb)
{
	CTX_OR_RETURN(false);
	bool prev = g->linear_srgb;
	g->linear_srgb = linear_srgb;
	return prev;
}

bool gs_get_linear_srgb(void)
{
	CTX_OR_RETURN(false);
	return g->linear_srgb;
}

bool gs_framebuffer_srgb_enabled(void)
{
	CTX_OR_RETURN(false);
	return g->framebuffer_srgb;
}

void gs_enable_framebuffer_srgb(bool enable)
{
	CTX_OR_RETURN();
	g->framebuffer_srgb = enable;
}

/* ---- samplers ---- */

gs_samplerstate_t *gs_samplerstate_create(const struct gs_sampler_info *info)
{
	if (!info)
		return NULL;
	gs_samplerstate_t *s = bzalloc(sizeof(*s));
	s->info = *info;
	return s;
}

void gs_samplerstate_destroy(gs_samplerstate_t *samplerstate)
{
	bfree(samplerstate);
}

/* ---- drawing ---- */

/* Object space to target pixels: model, then projection, then the viewport (NDC y up maps to the top row). */
static void object_to_pixels(graphics_t *g, double out[6])
{
	struct matrix4 mp;
	matrix4_mul(&mp, top_matrix(g), &g->projection);
	/* NDC runs over two units, so half the viewport size is the scale. With the 200 x 100
	   projection of gs_ortho and an equal viewport, out[0] is 0.01 * 100 = 1 and out[3] is 0.02 *
	   50 = 1, both offsets are 0, and object units are pixels. */
	double hw = g->viewport.cx * 0.5, hh = g->viewport.cy * 0.5;
	out[0] = mp.x.x * hw;
	out[1] = -mp.x.y * hh;
	out[2] = mp.y.x * hw;
	out[3] = -mp.y.y * hh;
	out[4] = g->viewport.x + (mp.t.x + 1.0) * hw;
	out[5] = g->viewport.y + (1.0 - mp.t.y) * hh;

	/* Float matrices leave whole numbers a hair off; snapping them keeps 1:1 draws exact copies and edges on
	 * the pixels they were placed on. */
	for (int i = 0; i < 6; i++) {
		double r = round(out[i]);
		if (fabs(out[i] - r) < 1e-4)
			out[i] = r;
	}
}

bool gs_quad_pixel_size(uint32_t cx, uint32_t cy, uint32_t *px_cx, uint32_t *px_cy)
{
	CTX_OR_RETURN(false);
	double m[6];
	object_to_pixels(g, m);
	/* Rejects rotation, skew and mirroring. The negated comparisons also turn away NaN, which
	   would pass a plain `<= 0` test. */
	if (m[1] != 0.0 || m[2] != 0.0 || !(m[0] > 0.0) || !(m[3] > 0.0))
		return false;
	double x0 = m[4], y0 = m[5], x1 = m[4] + m[0] * cx, y1 = m[5] + m[3] * cy;
	/* Every edge has to be within 0.001 of a whole pixel, and the size limit keeps lround in
	   range. A 1920 x 1080 quad at scale 0.5 gives 960 x 540, while 1921 wide at that scale ends
	   on 960.5 and fails. */
	double corners[4] = {x0, y0, x1, y1};
	for (int i = 0; i < 4; i++)
		if (!(fabs(corners[i]) < 1e7) || fabs(corners[i] - round(corners[i])) > 1e-3)
			return false;
	long w = lround(x1 - x0), h = lround(y1 - y0);
	if (w <= 0 || h <= 0)
		return false;
	*px_cx = (uint32_t)w;
	*px_cy = (uint32_t)h;
	return true;
}

/* The target pixels a 1:1 opaque draw of cx x cy at the origin would cover, when it lands on whole pixels inside what
 * may be drawn and the blend keeps the picture: the device's pixel under its top-left corner, NULL otherwise. */
static uint8_t *copy_target(graphics_t *g, uint32_t cx, uint32_t cy, uint32_t *linesize, uint32_t *px, uint32_t *py)
{
	if (!g->target || !g->exports->device_copy_target || !cx || !cy || cx > INT32_MAX || cy > INT32_MAX)
		return NULL;
	double m[6];
	object_to_pixels(g, m);
	/* Exact comparison works because object_to_pixels has snapped near-whole values. The magnitude
	   test keeps the casts below in range and rejects NaN. */
	if (m[0] != 1.0 || m[1] != 0.0 || m[2] != 0.0 || m[3] != 1.0 || !(fabs(m[4]) < 1e7) || !(fabs(m[5]) < 1e7) ||
	    m[4] != floor(m[4]) || m[5] != floor(m[5]))
		return NULL;
	struct gs_rect clip;
	if (!target_clip(g, true, &clip))
		return NULL;
	/* The picture must lie wholly inside the clip, since the caller writes all of its pixels
	   without clipping. A picture at x = -1 gets NULL even though most of it would be visible. */
	int64_t x = (int64_t)m[4], y = (int64_t)m[5];
	if (x < clip.x || y < clip.y || x + cx > (int64_t)clip.x + clip.cx || y + cy > (int64_t)clip.y + clip.cy)
		return NULL;
	uint8_t *pixels = g->exports->device_copy_target(g->device, g->target, &g->blend, (int)x, (int)y, (int)cx,
							 (int)cy, linesize);
	if (!pixels)
		return NULL;
	/* Written outside the draws a texture render compares: that render is drawn in full. */
	struct repeat_log *log = g->repeat;
	/* Skipped ops are drawn now, before the caller gets to write, so they cannot later cover the
	   copied picture. */
	if (log && g->target == log->target)
		foreign_op(g, log);
	/* Marked as changed in advance, because the caller writes directly through the pointer and
	   makes no further call that could record it. */
	touch(g->target);
	*px = (uint32_t)x;
	*py = (uint32_t)y;
	return pixels;
}

uint8_t *gs_opaque_copy_target(uint32_t cx, uint32_t cy, uint32_t *linesize)
{
	CTX_OR_RETURN(NULL);
	/* The sprite is drawn with the default effect: the one running, or the one a draw without a running effect
	 * takes. Any of its techniques samples the picture as it is, and any filter reads whole texels at 1:1. */
	if (g->cur_effect && g->cur_effect != gs_context_get_base_effect(g, GS_EFFECT_DEFAULT))
		return NULL;
	uint32_t x, y;
	return copy_target(g, cx, cy, linesize, &x, &y);
}

bool gs_kernel_copy_target(gs_effect_t *effect, uint32_t cx, uint32_t cy, struct gs_kernel_copy *copy)
{
	CTX_OR_RETURN(false);
	/* With an effect already running, a draw would use that one, so a different `effect` here
	   would describe the wrong result. */
	if (!effect || (g->cur_effect && g->cur_effect != effect))
		return false;
	struct gs_shade shade;
	double uv_scale[2];
	if (!gs_effect_build_shade(g, effect, NULL, &shade, uv_scale) || shade.kind != GS_SHADE_KERNEL)
		return false;
	const struct gs_kernel_info *k = shade.kernel;
	if (!k->render_bgra8 || !k->pixelwise_opaque || !k->techniques)
		return false;
	/* SIZE_MAX stands for not found in both searches. */
	size_t image = SIZE_MAX, technique = SIZE_MAX;
	for (size_t i = 0; i < k->num_params; i++) {
		if (k->params[i].type != GS_SHADER_PARAM_TEXTURE)
			continue;
		/* The first texture parameter called "image" may hold any texture, since the rows replace
		   it. Any other texture parameter must be empty, because gs_kernel_copy_rows supplies no
		   pixels for it. */
		if (image == SIZE_MAX && strcmp(k->params[i].name, "image") == 0)
			image = i;
		else if (shade.values[i].texture)
			return false;
	}
	for (size_t i = 0; k->techniques[i] && technique == SIZE_MAX; i++)
		if (strcmp(k->techniques[i], "Draw") == 0)
			technique = i;
	if (image == SIZE_MAX || technique == SIZE_MAX || !k->pixelwise_opaque(k->data, shade.values))
		return false;
	memset(copy, 0, sizeof(*copy));
	/* Kept as the last test because success has side effects: the target is marked as changed and
	   a comparing texture render falls back to drawing. After this point the caller has to write
	   the rows. */
	copy->pixels = copy_target(g, cx, cy, &copy->linesize, &copy->x, &copy->y);
	if (!copy->pixels)
		return false;
	copy->kernel = k;
	/* Taken over as a pointer, not copied, so the values must stay as they are until the last
	   gs_kernel_copy_rows call. */
	copy->values = shade.values;
	copy->image = image;
	copy->technique = technique;
	copy->cx = cx;
	copy->cy = cy;
	return true;
}

/* The picture can be done in bands: with cy = 1080, first = 270 and rows = 270 cover rows 270 to
   539. Rows beyond cy are left out, so the last band may ask for too many. */
void gs_kernel_copy_rows(const struct gs_kernel_copy *copy, uint32_t first, uint32_t rows, const uint8_t *in,
			 uint32_t in_linesize)
{
	const struct gs_kernel_info *k = copy->kernel;
	const uint8_t *inputs[16] = {0};
	/* One input pointer per kernel parameter, zeroed so that all but the image are NULL. The stack
	   array avoids an allocation for up to 16 parameters. */
	const uint8_t **row_inputs = k->num_params <= 16 ? inputs : bzalloc(sizeof(uint8_t *) * k->num_params);
	for (uint32_t r = 0; r < rows && first + r < copy->cy; r++) {
		struct gs_kernel_row8 row;
		memset(&row, 0, sizeof(row));
		uint32_t y = first + r;
		/* x and y are target pixels, while u and v are positions within the picture, sampled at
		   pixel centres. For cx = 4, u starts at 0.125 and steps by 0.25, giving 0.125, 0.375,
		   0.625 and 0.875. */
		row.row.x = copy->x;
		row.row.y = copy->y + y;
		row.row.width = copy->cx;
		row.row.u = 0.5f / (float)copy->cx;
		row.row.v = ((float)y + 0.5f) / (float)copy->cy;
		row.row.du = 1.0f / (float)copy->cx;
		row.row.technique = copy->technique;
		row.row.params = copy->values;
		/* Indexed by r, since `in` starts at the band's first row; the output below is indexed by
		   y, counted from the top of the whole picture. */
		row_inputs[copy->image] = in + (size_t)r * in_linesize;
		row.inputs = row_inputs;
		row.out = copy->pixels + (size_t)y * copy->linesize; /* every pixel of it written by the kernel */
		k->render_bgra8(k->data, &row);
	}
	if (row_inputs != inputs)
		bfree(row_inputs);
}

/* The common end of sprite and vertex draws. The caller has filled in shading, vertices, mode and
   texture mapping; the clip, target, blend state and pixel mapping are taken from the context
   here. A draw that is clipped away entirely goes no further and is not logged. */
static void submit(graphics_t *g, struct gs_draw_call *call)
{
	if (!target_clip(g, true, &call->clip))
		return;
	call->target = g->target;
	call->blend = g->blend;
	object_to_pixels(g, call->obj_to_px);
	struct repeat_log *log = g->repeat;
	if (log && g->target == log->target) {
		/* A comparable draw is handed over whole, and repeat_end marks the texture later.
		   Otherwise foreign_op brings the texture up to date first and the draw below runs as
		   usual. */
		if (comparable(call)) {
			struct repeat_op op = {.call = *call,
					       .texture_generation = generation_of(call->shade.texture),
					       .verts = (struct vec2 *)call->verts};
			repeat_op(g, log, &op);
			return;
		}
		foreign_op(g, log);
	}
	g->exports->device_draw(g->device, call);
	touch(g->target);
}

/* Draws a quad_w × quad_h quad showing the texels (x, y, cx, cy) of the sampled picture; zero sizes take the
 * picture's own. */
static void draw_sprite(graphics_t *g, gs_texture_t *tex, uint32_t flip, uint32_t quad_w, uint32_t quad_h, uint32_t x,
			uint32_t y, uint32_t cx, uint32_t cy)
{
	if (!g->target)
		return;

	struct gs_draw_call call;
	memset(&call, 0, sizeof(call));
	double uv_scale[2];
	if (!gs_effect_build_shade(g, g->cur_effect, tex, &call.shade, uv_scale))
		return;

	/* Sizes and the region refer to `tex`, or to the sampled picture when no texture was passed. */
	gs_texture_t *ref = tex ? tex : call.shade.texture;
	/* Solid or kernel shading may have no picture at all, and then both sizes are 0. */
	uint32_t tw = ref ? gs_texture_get_width(ref) : 0, th = ref ? gs_texture_get_height(ref) : 0;
	/* An empty region means the whole picture; a missing quad size below then means one object
	   unit per texel of that region. */
	if (!cx || !cy) {
		x = y = 0;
		cx = tw;
		cy = th;
	}
	if (!quad_w || !quad_h) {
		quad_w = cx;
		quad_h = cy;
	}
	/* Without a picture there is no size to fall back on, so the caller has to pass one. */
	if (!quad_w || !quad_h) {
		blog(LOG_WARNING, "gs_draw_sprite: a size is needed without a texture");
		return;
	}

	struct vec2 verts[4];
	/* Top left, top right, bottom left, bottom right: the order in which a strip's two triangles
	   fill the quad. */
	vec2_set(&verts[0], 0.0f, 0.0f);
	vec2_set(&verts[1], (float)quad_w, 0.0f);
	vec2_set(&verts[2], 0.0f, (float)quad_h);
	vec2_set(&verts[3], (float)quad_w, (float)quad_h);
	call.mode = GS_TRISTRIP;
	call.verts = verts;
	call.num_verts = 4;

	/* Texture coordinates: the region over the quad, mirrored by the flip bits, tiled by the scale. */
	double u0 = 0.0, v0 = 0.0, us = 1.0, vs = 1.0;
	/* In a 200 x 100 picture, x = 50 and cx = 100 give u0 = 0.25 and us = 0.5. Without a picture
	   the coordinates run from 0 to 1 over the quad. */
	if (tw && th) {
		u0 = (double)x / tw;
		v0 = (double)y / th;
		us = (double)cx / tw;
		vs = (double)cy / th;
	}
	/* Set only for a real crop, as an empty region stands for the whole texture. It limits what
	   the draw may read, which the coordinates alone do not do for a filter that also takes
	   neighbouring texels. */
	if (call.shade.kind == GS_SHADE_TEXTURE && call.shade.texture == ref && (x || y || cx != tw || cy != th)) {
		call.shade.region.x = (int)x;
		call.shade.region.y = (int)y;
		call.shade.region.cx = (int)cx;
		call.shade.region.cy = (int)cy;
	}
	/* Coordinate change per object unit: us = 0.5 over a quad 100 wide is 0.005 with a scale of 1. */
	double du = us / quad_w * uv_scale[0], dv = vs / quad_h * uv_scale[1];
	double bu = u0 * uv_scale[0], bv = v0 * uv_scale[1];
	/* Mirroring starts at the region's far edge and runs back: the example above starts at 0.75
	   and steps by -0.005 down to 0.25, so the same texels are shown reversed. */
	if (flip & GS_FLIP_U) {
		bu += us * uv_scale[0];
		du = -du;
	}
	if (flip & GS_FLIP_V) {
		bv += vs * uv_scale[1];
		dv = -dv;
	}
	double uv[6] = {du, 0.0, 0.0, dv, bu, bv};
	memcpy(call.obj_to_uv, uv, sizeof(uv));
	submit(g, &call);
}

void gs_draw_sprite_subregion(gs_texture_t *tex, uint32_t flip, uint32_t x, uint32_t y, uint32_t cx, uint32_t cy)
{
	CTX_OR_RETURN();
	/* Returns here because draw_sprite would take an empty region as the whole picture. */
	if (!cx || !cy)
		return;
	draw_sprite(g, tex, flip, cx, cy, x, y, cx, cy);
}

void gs_draw_sprite(gs_texture_t *tex, uint32_t flip, uint32_t width, uint32_t height)
{
	CTX_OR_RETURN();
	draw_sprite(g, tex, flip, width, height, 0, 0, 0, 0);
}

void gs_render_start(bool b_new)
{
	CTX_OR_RETURN();
	/* With false, vertices already collected stay and new ones are added after them. */
	if (b_new)
		da_resize(g->verts, 0);
}

void gs_vertex2f(float x, float y)
{
	CTX_OR_RETURN();
	struct vec2 v;
	vec2_set(&v, x, y);
	da_push_back(g->verts, &v);
}

void gs_vertex3f(float x, float y, float z)
{
	UNUSED_PARAMETER(z);
	gs_vertex2f(x, y);
}

void gs_vertex3v(const struct vec3 *v)
{
	if (v)
		gs_vertex2f(v->x, v->y);
}

/* Hands the collected vertices to the caller as a buffer to be freed with gs_vertexbuffer_destroy;
   NULL when none were collected. */
gs_vertbuffer_t *gs_render_save(void)
{
	CTX_OR_RETURN(NULL);
	if (!g->verts.num)
		return NULL;
	gs_vertbuffer_t *vb = bzalloc(sizeof(*vb));
	vb->num = g->verts.num;
	vb->points = bmemdup(g->verts.array, sizeof(struct vec2) * vb->num);
	da_resize(g->verts, 0);
	return vb;
}

static void draw_points(graphics_t *g, enum gs_draw_mode mode, const struct vec2 *points, size_t num)
{
	if (!g->target || !num)
		return;
	struct gs_draw_call call;
	memset(&call, 0, sizeof(call));
	double uv_scale[2];
	if (!gs_effect_build_shade(g, g->cur_effect, NULL, &call.shade, uv_scale))
		return;
	call.mode = mode;
	call.verts = points;
	call.num_verts = num;
	/* Vertices carry no texture coordinates of their own, so the position times the effect's scale
	   serves as one. */
	double uv[6] = {uv_scale[0], 0.0, 0.0, uv_scale[1], 0.0, 0.0};
	memcpy(call.obj_to_uv, uv, sizeof(uv));
	submit(g, &call);
}

void gs_render_stop(enum gs_draw_mode mode)
{
	CTX_OR_RETURN();
	/* The draw borrows the array, so it is emptied only afterwards. */
	draw_points(g, mode, g->verts.array, g->verts.num);
	da_resize(g->verts, 0);
}

void gs_vertexbuffer_destroy(gs_vertbuffer_t *vb)
{
	if (!vb)
		return;
	graphics_t *g = thread_graphics;
	/* Unloads the buffer if it is the one loaded in the calling thread's current context, so that
	   a later gs_draw there does not read freed memory. */
	if (g && g->vertbuffer == vb)
		g->vertbuffer = NULL;
	bfree(vb->points);
	bfree(vb);
}

void gs_load_vertexbuffer(gs_vertbuffer_t *vb)
{
	CTX_OR_RETURN();
	/* Borrowed: the buffer must outlive its use by gs_draw, and NULL unloads it. */
	g->vertbuffer = vb;
}

void gs_draw(enum gs_draw_mode draw_mode, uint32_t start_vert, uint32_t num_verts)
{
	CTX_OR_RETURN();
	gs_vertbuffer_t *vb = g->vertbuffer;
	if (!vb) {
		blog(LOG_WARNING, "gs_draw: no vertex buffer loaded");
		return;
	}
	if (start_vert >= vb->num)
		return;
	size_t avail = vb->num - start_vert;
	/* A count of 0 means all remaining vertices, and larger counts are cut. With 10 vertices and
	   start 4, counts 0, 3 and 20 draw 6, 3 and 6. */
	size_t n = num_verts && num_verts < avail ? num_verts : avail;
	draw_points(g, draw_mode, vb->points + start_vert, n);
}
