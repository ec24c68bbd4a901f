/*
 * Turns an item's placement settings into its draw and box matrices, and keeps them valid when the
 * canvas, the source size or the parent changes. A setter takes the scene lock, brings relative
 * values to the current canvas, changes settings and recomputes. For a group's member this runs on
 * into the group, which shifts its members and its own item so the picture stays in place, and so
 * on up through nested groups. Readers refresh stale matrices before copying them out. Per-item
 * and per-group counters can defer this; skipped work stays pending until they return to zero.
 */
#include "core/scene-internal.h"

#include <float.h>

/* Item geometry. The draw transform maps source pixels (uncropped coordinates; the drawn region starts at
 * the crop's top-left) onto the parent scene; the box transform maps the unit square onto the item's box.
 * Both end with: alignment offset within the box, rotation about the alignment point, translation to pos. */

/* 0 when `align` has `low` (left/top), 1 when it has `high` (right/bottom), else 0.5 (centre). */
static float align_factor(uint32_t align, uint32_t low, uint32_t high)
{
	/* The low bit wins when both are set, so left together with right acts as left. */
	if (align & low)
		return 0.0f;
	if (align & high)
		return 1.0f;
	return 0.5f;
}

/* Scale that fits a cw x ch picture into bounds bx x by by `type`; both factors positive. */
static void fit_bounds(enum zoz_bounds_type type, float cw, float ch, float bx, float by, float *fx, float *fy)
{
	/* An axis without size gets factor 1 instead of a division by zero. A 400 x 100 picture in a
	   200 x 200 box gives sx 0.5 and sy 2: the inner fit takes 0.5, the outer fit takes 2. */
	float sx = cw > 0.0f ? bx / cw : 1.0f;
	float sy = ch > 0.0f ? by / ch : 1.0f;

	switch (type) {
	case ZOZ_BOUNDS_STRETCH:
		*fx = sx;
		*fy = sy;
		return;
	case ZOZ_BOUNDS_SCALE_OUTER:
		*fx = *fy = fmaxf(sx, sy);
		return;
	case ZOZ_BOUNDS_SCALE_TO_WIDTH:
		*fx = *fy = sx;
		return;
	case ZOZ_BOUNDS_SCALE_TO_HEIGHT:
		*fx = *fy = sy;
		return;
	case ZOZ_BOUNDS_MAX_ONLY:
		/* Shrinks but never enlarges: 100 x 100 in a 200 x 200 box keeps factor 1, while 400 x 100
		   has to shrink to 0.5. */
		if (cw > bx || ch > by) {
			*fx = *fy = fminf(sx, sy);
		} else {
			*fx = *fy = 1.0f;
		}
		return;
	/* The caller handles ZOZ_BOUNDS_NONE before it gets here; the label and the default make other
	   values behave like the inner fit. */
	case ZOZ_BOUNDS_SCALE_INNER:
	case ZOZ_BOUNDS_NONE:
	default:
		*fx = *fy = fminf(sx, sy);
		return;
	}
}

/* Rebuilds both matrices, box_scale and draw_crop from the settings and the present source size.
   It leaves update_pending alone and does not touch the parent group; scene_item_update_transform
   does both. */
void scene_item_compute_transform(struct zoz_scene_item *item)
{
	const struct zoz_transform_info *info = &item->info;
	uint32_t width = zoz_source_get_width(item->source);
	uint32_t height = zoz_source_get_height(item->source);
	/* The size used here is kept so that scene_item_size_changed can tell when the source has
	   outgrown these matrices. */
	item->last_cx = width;
	item->last_cy = height;

	/* Order is left, top, right, bottom, in source pixels. Negative values count as zero, and a
	   crop wider than the source leaves a width of zero rather than a negative one. */
	float crop[4] = {(float)(item->crop.left > 0 ? item->crop.left : 0),
			 (float)(item->crop.top > 0 ? item->crop.top : 0),
			 (float)(item->crop.right > 0 ? item->crop.right : 0),
			 (float)(item->crop.bottom > 0 ? item->crop.bottom : 0)};
	float cw = fmaxf((float)width - crop[0] - crop[2], 0.0f);
	float ch = fmaxf((float)height - crop[1] - crop[3], 0.0f);

	struct matrix4 draw, box;
	float box_w, box_h;

	if (info->bounds_type != ZOZ_BOUNDS_NONE) {
		float bx = info->bounds.x, by = info->bounds.y;
		float fx, fy;
		fit_bounds(info->bounds_type, cw, ch, bx, by, &fx, &fy);

		float rx = align_factor(info->bounds_alignment, ZOZ_ALIGN_LEFT, ZOZ_ALIGN_RIGHT);
		float ry = align_factor(info->bounds_alignment, ZOZ_ALIGN_TOP, ZOZ_ALIGN_BOTTOM);
		float dw = cw * fx, dh = ch * fy;

		/* What overflows the box is cut on the side facing away from the alignment. */
		if (info->crop_to_bounds && dw > bx && fx > 0.0f) {
			/* Crop is in source pixels, so the overflow is divided by the scale. Example: a 400 x
			   100 picture filling a 200 x 100 box by the outer fit has fx 1 and dw 400, so cut is
			   200; centred it takes 100 from each side, right-aligned (rx 1) all 200 from the
			   left. */
			float cut = (dw - bx) / fx;
			crop[0] += cut * rx;
			crop[2] += cut * (1.0f - rx);
			dw = bx;
		}
		if (info->crop_to_bounds && dh > by && fy > 0.0f) {
			float cut = (dh - by) / fy;
			crop[1] += cut * ry;
			crop[3] += cut * (1.0f - ry);
			dh = by;
		}

		/* A negative scale mirrors the picture inside its box. */
		bool flip_x = info->scale.x < 0.0f, flip_y = info->scale.y < 0.0f;
		/* The crop corner must reach the origin before scaling. A mirrored picture then lies at
		   -dw..0 and needs dw added to come back: with dw 200 centred in a box of 300, the shift
		   is 200 + 50 and it covers 50..250, as it would unmirrored. */
		matrix4_identity(&draw);
		matrix4_translate3f(&draw, &draw, -crop[0], -crop[1], 0.0f);
		matrix4_scale3f(&draw, &draw, flip_x ? -fx : fx, flip_y ? -fy : fy, 1.0f);
		matrix4_translate3f(&draw, &draw, (flip_x ? dw : 0.0f) + (bx - dw) * rx,
				    (flip_y ? dh : 0.0f) + (by - dh) * ry, 0.0f);
		box_w = bx;
		box_h = by;
	} else {
		matrix4_identity(&draw);
		matrix4_translate3f(&draw, &draw, -crop[0], -crop[1], 0.0f);
		matrix4_scale3f(&draw, &draw, info->scale.x, info->scale.y, 1.0f);
		/* Without bounds the box follows the signed scale: a width of 100 at scale -2 gives -200,
		   so a left-aligned item extends to the left of its position. */
		box_w = cw * info->scale.x;
		box_h = ch * info->scale.y;
	}

	matrix4_identity(&box);
	matrix4_scale3f(&box, &box, box_w, box_h, 1.0f);

	float ax = align_factor(info->alignment, ZOZ_ALIGN_LEFT, ZOZ_ALIGN_RIGHT) * box_w;
	float ay = align_factor(info->alignment, ZOZ_ALIGN_TOP, ZOZ_ALIGN_BOTTOM) * box_h;
	struct matrix4 *both[2] = {&draw, &box};
	/* Both matrices get the same closing steps, or the picture would drift out of its box. For a
	   centred 200 x 100 box the first step is (-100, -50), which puts the centre at the origin so
	   that it is the point that turns and lands on pos. */
	for (int i = 0; i < 2; i++) {
		matrix4_translate3f(both[i], both[i], -ax, -ay, 0.0f);
		matrix4_rotate_aa4f(both[i], both[i], 0.0f, 0.0f, 1.0f, RAD(info->rot));
		matrix4_translate3f(both[i], both[i], info->pos.x, info->pos.y, 0.0f);
	}

	item->draw_transform = draw;
	item->box_transform = box;
	/* The box size may be negative for mirrored items and is zero for an unbounded picture of no
	   size; scene_group_resize skips the zero case. */
	vec2_set(&item->box_scale, box_w, box_h);
	for (int i = 0; i < 4; i++)
		item->draw_crop[i] = crop[i];
}

/* Rescales a relative item from the canvas its values were written for to the current one.
   Example: from 1920x1080 to 1080x1920, fx is 0.5625 and fy 1.778, so position (960, 540) becomes
   (540, 960) and scale 1 becomes 1.778. Group members are left out because their values are in the
   group's own coordinates. */
void scene_item_sync_canvas(struct zoz_scene_item *item)
{
	if (!item->relative || !item->parent || item->parent->is_group)
		return;

	uint32_t cx, cy;
	scene_canvas_size(&cx, &cy);
	/* Makes repeated calls harmless: the factors are applied once per canvas change, since the
	   reference size is updated below. */
	if (cx == item->ref_cx && cy == item->ref_cy)
		return;

	/* A reference size with a zero side gives nothing to scale from; the values are then taken as
	   belonging to the current canvas. */
	if (item->ref_cx && item->ref_cy) {
		float fx = (float)cx / (float)item->ref_cx;
		float fy = (float)cy / (float)item->ref_cy;
		/* float times float is exact in double: this rounds as float maths would, minus the overflow */
		item->info.pos.x = scene_float((double)item->info.pos.x * fx);
		item->info.pos.y = scene_float((double)item->info.pos.y * fy);
		item->info.bounds.x = scene_float((double)item->info.bounds.x * fx);
		item->info.bounds.y = scene_float((double)item->info.bounds.y * fy);
		/* Pictures keep their aspect: the canvas height decides their size. */
		item->info.scale.x = scene_float((double)item->info.scale.x * fy);
		item->info.scale.y = scene_float((double)item->info.scale.y * fy);
	}
	item->ref_cx = cx;
	item->ref_cy = cy;
	/* Only the settings have changed so far; the flag makes the next tick, matrix read or end of a
	   deferral rebuild the matrices. */
	item->update_pending = true;
}

bool scene_item_size_changed(struct zoz_scene_item *item)
{
	return item->update_pending || zoz_source_get_width(item->source) != item->last_cx ||
	       zoz_source_get_height(item->source) != item->last_cy;
}

void scene_item_update_transform(struct zoz_scene_item *item)
{
	/* Runs before the deferral check so the stored settings follow the canvas even while the
	   matrices wait. */
	scene_item_sync_canvas(item);
	if (item->defer_update > 0) {
		item->update_pending = true;
		return;
	}
	item->update_pending = false;
	scene_item_compute_transform(item);

	/* A changed member can change the extent of its group, so the group is measured again. */
	if (item->parent && item->parent->is_group)
		scene_group_resize(item->parent);
}

/* Builds the mapping from a scene's own coordinates to its top-level scene. Each outer group's
   transform is multiplied on the right, so the innermost applies first. A plain scene, or a group
   no item shows, gives identity; the depth limit ends the walk after 16 levels. */
void scene_to_top_level(struct zoz_scene *scene, struct matrix4 *m)
{
	matrix4_identity(m);
	for (int depth = 0; scene && depth < 16; depth++) {
		struct zoz_scene_item *group_item = scene->is_group ? scene->group_item : NULL;
		if (!group_item || !group_item->parent)
			return;
		matrix4_mul(m, m, &group_item->draw_transform);
		scene = group_item->parent;
	}
}

void scene_group_resize(struct zoz_scene *group)
{
	/* NULL and plain scenes are accepted and ignored, so callers need not check what kind of scene
	   they hold. */
	if (!group || !group->is_group)
		return;
	if (group->defer_group_resize > 0) {
		group->group_resize_pending = true;
		return;
	}
	group->group_resize_pending = false;

	/* The limits start inverted so the first corner replaces them all; if they are still inverted
	   after the loop, no member had a box. */
	float min_x = FLT_MAX, min_y = FLT_MAX, max_x = -FLT_MAX, max_y = -FLT_MAX;
	for (size_t i = 0; i < group->items.num; i++) {
		struct zoz_scene_item *member = group->items.array[i];
		/* A pending member would be measured by an outdated box, so it is recomputed first. A
		   deferred one counts with the box it last had. */
		if (member->update_pending && member->defer_update <= 0)
			scene_item_compute_transform(member);
		/* Pictures of no size (audio-only sources) have no box to enclose. */
		if (member->box_scale.x == 0.0f || member->box_scale.y == 0.0f)
			continue;
		static const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
		/* All four corners are needed, because after a rotation or mirroring any of them can be
		   the outermost. */
		for (int c = 0; c < 4; c++) {
			struct vec3 p;
			vec3_set(&p, corners[c][0], corners[c][1], 0.0f);
			vec3_transform(&p, &p, &member->box_transform);
			min_x = fminf(min_x, p.x);
			min_y = fminf(min_y, p.y);
			max_x = fmaxf(max_x, p.x);
			max_y = fmaxf(max_y, p.y);
		}
	}
	/* A group with nothing to enclose keeps its last size and placement. */
	if (min_x > max_x)
		return;
	/* Float noise of recomputed transforms is no reason to move anything. */
	if (fabsf(min_x) < 1e-3f)
		min_x = 0.0f;
	if (fabsf(min_y) < 1e-3f)
		min_y = 0.0f;

	uint32_t new_cx = (uint32_t)lroundf(max_x - min_x);
	uint32_t new_cy = (uint32_t)lroundf(max_y - min_y);
	bool moved = min_x != 0.0f || min_y != 0.0f;
	if (!moved && new_cx == group->group_cx && new_cy == group->group_cy)
		return;

	/* A group nobody shows yet has no placement to keep: members stay where they are until its item
	 * exists and says where the group goes. */
	struct zoz_scene_item *group_item = group->group_item;
	if (!group_item) {
		group->group_cx = new_cx;
		group->group_cy = new_cy;
		group->group_resize_pending = moved;
		return;
	}

	/* Where the members' top-left corner is shown now; the group origin goes there. */
	struct vec3 anchor;
	/* Must be taken before any position or size changes, while the group's matrix still describes
	   what is on screen. */
	vec3_set(&anchor, min_x, min_y, 0.0f);
	vec3_transform(&anchor, &anchor, &group_item->draw_transform);

	for (size_t i = 0; i < group->items.num; i++) {
		struct zoz_scene_item *member = group->items.array[i];
		member->info.pos.x -= min_x;
		member->info.pos.y -= min_y;
		if (member->defer_update > 0)
			member->update_pending = true;
		else
			scene_item_compute_transform(member);
	}
	/* The new size has to be stored before the group's item is recomputed, because the group's
	   width and height callbacks report these fields. */
	group->group_cx = new_cx;
	group->group_cy = new_cy;

	scene_item_compute_transform(group_item);
	struct vec3 origin;
	vec3_set(&origin, 0.0f, 0.0f, 0.0f);
	vec3_transform(&origin, &origin, &group_item->draw_transform);
	/* Cancels the shift caused by the new size. Example in x: a centred, unscaled group item at
	   500, 200 wide, starts at 400; a member reaching to -100 puts the anchor at 300. At the new
	   width of 300 the origin lies at 350, so pos moves by -50 to 450 and the group covers
	   300..600, where its members were. */
	group_item->info.pos.x += anchor.x - origin.x;
	group_item->info.pos.y += anchor.y - origin.y;
	scene_item_compute_transform(group_item);

	if (group_item->parent && group_item->parent->is_group)
		scene_group_resize(group_item->parent);
}

/* Rounds away float noise so converted values read as what they mean (90 degrees, scale 1). */
static float snap(float value, float step)
{
	/* The tolerance is a thousandth of a step: with step 1, 89.9995 becomes 90 while 89.99 is left
	   as it is. */
	float rounded = roundf(value / step) * step;
	return fabsf(value - rounded) < step * 1e-3f ? rounded : value;
}

/* Rewrites the settings so the item looks the same in a new parent's coordinates. The matrices are
   not rebuilt here; the caller has to do that once the item has its new parent. */
void scene_item_reparent_transform(struct zoz_scene_item *item, const struct matrix4 *old_to_new)
{
	struct zoz_transform_info *info = &item->info;
	bool bounds = info->bounds_type != ZOZ_BOUNDS_NONE;

	struct vec3 pos;
	vec3_set(&pos, info->pos.x, info->pos.y, 0.0f);
	vec3_transform(&pos, &pos, old_to_new);

	/* The item's linear part (size per axis, then rotation), carried through the mapping, is split back
	 * into signed sizes and a rotation; the sign of x is kept so a mirrored picture stays mirrored. */
	float lx = bounds ? (info->scale.x < 0.0f ? -info->bounds.x : info->bounds.x) : info->scale.x;
	float ly = bounds ? (info->scale.y < 0.0f ? -info->bounds.y : info->bounds.y) : info->scale.y;
	struct matrix4 m;
	matrix4_identity(&m);
	matrix4_scale3f(&m, &m, lx, ly, 1.0f);
	matrix4_rotate_aa4f(&m, &m, 0.0f, 0.0f, 1.0f, RAD(info->rot));
	struct matrix4 linear = *old_to_new;
	/* The position was carried over separately above; sizes and directions must not pick up the
	   translation. */
	vec4_set(&linear.t, 0.0f, 0.0f, 0.0f, 1.0f);
	matrix4_mul(&m, &m, &linear);

	float new_lx = sqrtf(m.x.x * m.x.x + m.x.y * m.x.y);
	if (lx < 0.0f)
		new_lx = -new_lx;
	float rot = 0.0f;
	/* Dividing by the signed size keeps a mirrored item from being read as turned by 180 degrees:
	   for x axis (-1, 0) and new_lx -1 the angle is 0. A zero size has no direction, so rotation
	   stays 0. */
	if (new_lx != 0.0f)
		rot = atan2f(m.x.y / new_lx, m.x.x / new_lx);
	float c = cosf(rot), s = sinf(rot);
	/* Projects the mapped y axis onto the direction square to the new x axis. The sign shows
	   mirroring in y; any part along x, a shear, cannot be expressed in the settings and is
	   dropped. */
	float new_ly = -m.y.x * s + m.y.y * c;

	float rot_deg = snap(DEG(rot), 1.0f);
	/* Keeps the angle above -180 and up to 180, so a half turn has one spelling. */
	if (rot_deg <= -180.0f)
		rot_deg += 360.0f;
	if (rot_deg == -0.0f)
		rot_deg = 0.0f;

	info->pos.x = snap(pos.x, 1.0f);
	info->pos.y = snap(pos.y, 1.0f);
	info->rot = rot_deg;
	if (bounds) {
		info->bounds.x = snap(fabsf(new_lx), 1.0f);
		info->bounds.y = snap(fabsf(new_ly), 1.0f);
		/* With bounds the size lives in the bounds, and scale supplies only the mirror signs; its
		   magnitude is preserved for when bounds are switched off. */
		info->scale.x = copysignf(fabsf(info->scale.x), new_lx);
		info->scale.y = copysignf(fabsf(info->scale.y), new_ly);
	} else {
		info->scale.x = snap(new_lx, 1e-3f);
		info->scale.y = snap(new_ly, 1e-3f);
	}
}

/* ---- public transform API ---- */

/* Runs `body` on the item under the lock, updates its transform and emits "item_transform" on this thread. */
#define ITEM_SETTER(item, body)                                                                                 \
	do {                                                                                                    \
		if (!(item))                                                                                    \
			return;                                                                                 \
		scene_lock();                                                                                   \
		scene_item_sync_canvas(item);                                                                   \
		body;                                                                                           \
		scene_item_update_transform(item);                                                              \
		struct zoz_scene *scene_ = (item)->parent;                                                      \
		zoz_source_t *source_ = scene_ && !(item)->removed ? zoz_source_get_ref(scene_->source) : NULL; \
		scene_unlock();                                                                                 \
		if (source_) {                                                                                  \
			scene_emit(scene_, "item_transform", (item));                                           \
			zoz_source_release(source_);                                                            \
		}                                                                                               \
	} while (false)

void zoz_sceneitem_set_info2(zoz_sceneitem_t *item, const struct zoz_transform_info *info)
{
	if (!info)
		return;
	/* The body runs after the canvas sync, so new values are taken in units of the current canvas.
	   The macro also takes a reference to the scene's source under the lock, which keeps the scene
	   alive while the signal is emitted after it. */
	ITEM_SETTER(item, {
		item->info = *info;
		if (item->info.bounds_type < ZOZ_BOUNDS_NONE || item->info.bounds_type > ZOZ_BOUNDS_MAX_ONLY)
			item->info.bounds_type = ZOZ_BOUNDS_NONE;
	});
}

void zoz_sceneitem_get_info2(const zoz_sceneitem_t *item, struct zoz_transform_info *info)
{
	if (!item || !info)
		return;
	scene_lock();
	/* Reading may rewrite the stored settings when the canvas has changed, hence the cast from
	   const. */
	scene_item_sync_canvas((struct zoz_scene_item *)item);
	*info = item->info;
	scene_unlock();
}

void zoz_sceneitem_set_crop(zoz_sceneitem_t *item, const struct zoz_sceneitem_crop *crop)
{
	if (!crop)
		return;
	ITEM_SETTER(item, {
		item->crop.left = crop->left > 0 ? crop->left : 0;
		item->crop.top = crop->top > 0 ? crop->top : 0;
		item->crop.right = crop->right > 0 ? crop->right : 0;
		item->crop.bottom = crop->bottom > 0 ? crop->bottom : 0;
	});
}

void zoz_sceneitem_get_crop(const zoz_sceneitem_t *item, struct zoz_sceneitem_crop *crop)
{
	if (!item || !crop)
		return;
	/* Crop is in source pixels and does not depend on the canvas, so no sync is needed. */
	scene_lock();
	*crop = item->crop;
	scene_unlock();
}

void zoz_sceneitem_set_pos(zoz_sceneitem_t *item, const struct vec2 *pos)
{
	if (!pos)
		return;
	ITEM_SETTER(item, item->info.pos = *pos);
}

void zoz_sceneitem_set_rot(zoz_sceneitem_t *item, float rot_deg)
{
	ITEM_SETTER(item, item->info.rot = rot_deg);
}

/* For an item with bounds only the signs matter to the transform: a negative value mirrors the
   picture inside its box. */
void zoz_sceneitem_set_scale(zoz_sceneitem_t *item, const struct vec2 *scale)
{
	if (!scale)
		return;
	ITEM_SETTER(item, item->info.scale = *scale);
}

void zoz_sceneitem_set_alignment(zoz_sceneitem_t *item, uint32_t alignment)
{
	ITEM_SETTER(item, item->info.alignment = alignment);
}

void zoz_sceneitem_set_bounds_type(zoz_sceneitem_t *item, enum zoz_bounds_type type)
{
	if (type < ZOZ_BOUNDS_NONE || type > ZOZ_BOUNDS_MAX_ONLY)
		type = ZOZ_BOUNDS_NONE;
	ITEM_SETTER(item, item->info.bounds_type = type);
}

/* This alignment places the picture within its bounds, while the item's plain alignment chooses
   which point of the box sits at pos. */
void zoz_sceneitem_set_bounds_alignment(zoz_sceneitem_t *item, uint32_t alignment)
{
	ITEM_SETTER(item, item->info.bounds_alignment = alignment);
}

void zoz_sceneitem_set_bounds(zoz_sceneitem_t *item, const struct vec2 *bounds)
{
	if (!bounds)
		return;
	ITEM_SETTER(item, item->info.bounds = *bounds);
}

/* Copies the value to a local before unlocking, so the result cannot change on its way out. The
   macro returns from the function that uses it, so nothing after it runs. */
#define ITEM_GETTER(type, item, expr, fallback)                          \
	do {                                                             \
		if (!(item))                                             \
			return fallback;                                 \
		scene_lock();                                            \
		scene_item_sync_canvas((struct zoz_scene_item *)(item)); \
		type value_ = (expr);                                    \
		scene_unlock();                                          \
		return value_;                                           \
	} while (false)

void zoz_sceneitem_get_pos(const zoz_sceneitem_t *item, struct vec2 *pos)
{
	if (!item || !pos)
		return;
	scene_lock();
	scene_item_sync_canvas((struct zoz_scene_item *)item);
	*pos = item->info.pos;
	scene_unlock();
}

float zoz_sceneitem_get_rot(const zoz_sceneitem_t *item)
{
	ITEM_GETTER(float, item, item->info.rot, 0.0f);
}

void zoz_sceneitem_get_scale(const zoz_sceneitem_t *item, struct vec2 *scale)
{
	if (!item || !scale)
		return;
	scene_lock();
	scene_item_sync_canvas((struct zoz_scene_item *)item);
	*scale = item->info.scale;
	scene_unlock();
}

uint32_t zoz_sceneitem_get_alignment(const zoz_sceneitem_t *item)
{
	ITEM_GETTER(uint32_t, item, item->info.alignment, 0);
}

enum zoz_bounds_type zoz_sceneitem_get_bounds_type(const zoz_sceneitem_t *item)
{
	ITEM_GETTER(enum zoz_bounds_type, item, item->info.bounds_type, ZOZ_BOUNDS_NONE);
}

uint32_t zoz_sceneitem_get_bounds_alignment(const zoz_sceneitem_t *item)
{
	ITEM_GETTER(uint32_t, item, item->info.bounds_alignment, 0);
}

void zoz_sceneitem_get_bounds(const zoz_sceneitem_t *item, struct vec2 *bounds)
{
	if (!item || !bounds)
		return;
	scene_lock();
	scene_item_sync_canvas((struct zoz_scene_item *)item);
	*bounds = item->info.bounds;
	scene_unlock();
}

/* Brings the matrices up to date for a reader unless an update is being deferred. Lock held. */
static void refresh_for_read(struct zoz_scene_item *item)
{
	/* The sync comes first because it raises update_pending on a canvas change, which the size
	   check below then sees. During a deferral readers get the last computed matrices. */
	scene_item_sync_canvas(item);
	if (item->defer_update <= 0 && scene_item_size_changed(item))
		scene_item_update_transform(item);
}

void zoz_sceneitem_get_box_transform(const zoz_sceneitem_t *item, struct matrix4 *transform)
{
	if (!item || !transform)
		return;
	scene_lock();
	refresh_for_read((struct zoz_scene_item *)item);
	*transform = item->box_transform;
	scene_unlock();
}

void zoz_sceneitem_get_draw_transform(const zoz_sceneitem_t *item, struct matrix4 *transform)
{
	if (!item || !transform)
		return;
	scene_lock();
	refresh_for_read((struct zoz_scene_item *)item);
	*transform = item->draw_transform;
	scene_unlock();
}

void zoz_sceneitem_get_box_scale(const zoz_sceneitem_t *item, struct vec2 *scale)
{
	if (!item || !scale)
		return;
	scene_lock();
	refresh_for_read((struct zoz_scene_item *)item);
	*scale = item->box_scale;
	scene_unlock();
}

/* Deferrals nest: matrices stay as they are until each begin has been matched by an end. */
void zoz_sceneitem_defer_update_begin(zoz_sceneitem_t *item)
{
	if (!item)
		return;
	scene_lock();
	item->defer_update++;
	scene_unlock();
}

void zoz_sceneitem_defer_update_end(zoz_sceneitem_t *item)
{
	if (!item)
		return;
	scene_lock();
	/* An end without a begin is ignored, so the count cannot go below zero. Only the last end
	   recomputes, and only if something was held back. */
	if (item->defer_update > 0 && --item->defer_update == 0 && item->update_pending)
		scene_item_update_transform(item);
	scene_unlock();
}

/* The group whose resize `item` controls: the item's own group scene, else the group holding it. */
static struct zoz_scene *resize_target(struct zoz_scene_item *item)
{
	struct zoz_scene *own = zoz_group_from_source(item->source);
	if (own)
		return own;
	return item->parent && item->parent->is_group ? item->parent : NULL;
}

/* The matching end call looks the group up again, so the item has to stay with the same group in
   between. */
void zoz_sceneitem_defer_group_resize_begin(zoz_sceneitem_t *item)
{
	if (!item)
		return;
	scene_lock();
	struct zoz_scene *group = resize_target(item);
	if (group)
		group->defer_group_resize++;
	scene_unlock();
}

void zoz_sceneitem_defer_group_resize_end(zoz_sceneitem_t *item)
{
	if (!item)
		return;
	scene_lock();
	struct zoz_scene *group = resize_target(item);
	if (group && group->defer_group_resize > 0 && --group->defer_group_resize == 0 && group->group_resize_pending)
		scene_group_resize(group);
	scene_unlock();
}
