/*
 * Turns mouse, wheel and key input on the preview widget into selection and transform edits of the
 * current scene, and keeps the view's zoom and scroll offsets. A left press looks for a handle or
 * a selected item under the pointer and saves the scene's transform states; later moves then drag
 * the handle, shift the selection or stretch a selection box, and the release applies the box and
 * files an undo action if the states differ. Pointer positions pass from logical widget pixels to
 * scene units, and on to group or item axes when a handle is dragged. The picked item, its handle
 * and its matrices are set at the pick and shared by the drag methods, so a pick must come first.
 * The hovered and remembered item lists are guarded by selectMutex.
 */
#include "ZOZBasicPreview.hpp"
#include "preview-geometry.hpp"
#include "ZOZBasic.hpp"

#include "app/ZOZApp.hpp"
#include "util/message-boxes.hpp"
#include "util/user-ini-keys.hpp"

#include <util/bmem.h>
#include <util/base.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

/* Reach of a handle under the pointer, in logical pixels. */
constexpr float HANDLE_SEL_RADIUS = 6.0f;
// A snap offset smaller than this counts as "this axis has not snapped yet", which lets a later
// snapping rule fill it in.
constexpr float SNAP_EPSILON = 0.0001f;
constexpr double PI_D = 3.14159265358979323846;

using preview_geometry::HasBounds;
using preview_geometry::ItemHasVideo;
using preview_geometry::Point;
using preview_geometry::Transformed;

vec2 Vec2(float x, float y)
{
	vec2 v;
	vec2_set(&v, x, y);
	return v;
}

/* Whether `pos` lies inside the item's box, with the round trip through the box transform intact. */
bool PointInsideItem(zoz_sceneitem_t *item, const vec2 &pos)
{
	matrix4 box, inv;
	zoz_sceneitem_get_box_transform(item, &box);
	if (!matrix4_inv(&inv, &box))
		return false;
	vec3 p = Point(pos.x, pos.y);
	vec3 local = Transformed(p, inv);
	vec3 back = Transformed(local, box);
	// An almost flat box can still be inverted but loses precision, so a point that does not come
	// back to within 0.01 units is treated as a miss.
	if (std::fabs(back.x - pos.x) > 0.01f || std::fabs(back.y - pos.y) > 0.01f)
		return false;
	return local.x >= 0.0f && local.x <= 1.0f && local.y >= 0.0f && local.y <= 1.0f;
}

zoz_scene_t *CurrentScene()
{
	ZOZBasic *main = ZOZBasic::Get();
	return main ? main->GetCurrentScene() : nullptr;
}

/* Moves every selected, unlocked item by `offset`; members of unselected groups move along the screen direction. */
bool MoveItems(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	// Returning true keeps the enumeration going. A locked group is skipped along with its
	// members, since the recursion below is not reached.
	if (zoz_sceneitem_locked(item))
		return true;
	vec2 *offset = static_cast<vec2 *>(param);
	if (zoz_sceneitem_selected(item)) {
		vec2 pos;
		zoz_sceneitem_get_pos(item, &pos);
		vec2_add(&pos, &pos, offset);
		zoz_sceneitem_set_pos(item, &pos);
	} else if (zoz_sceneitem_is_group(item)) {
		matrix4 transform, inv;
		zoz_sceneitem_get_draw_transform(item, &transform);
		// The offset is a direction, not a position, so the group's translation is cleared before
		// inverting. Otherwise the group's own place in the scene would be added to the movement
		// of its members.
		vec4_set(&transform.t, 0.0f, 0.0f, 0.0f, 1.0f);
		if (matrix4_inv(&inv, &transform)) {
			vec3 local = Transformed(Point(offset->x, offset->y), inv);
			vec2 inner = Vec2(local.x, local.y);
			// Members have positions in group axes, so they get the converted offset. In a group
			// scaled to 2.0, a scene move of 10 becomes 5 inside the group and still shows as 10.
			zoz_sceneitem_group_enum_items(item, MoveItems, &inner);
		}
	}
	return true;
}

// Selects the target and deselects the rest, group members included. A null target matches no
// item, so it clears the whole selection.
bool SelectOnly(zoz_scene_t *scene, zoz_sceneitem_t *item, void *param)
{
	zoz_sceneitem_t *target = static_cast<zoz_sceneitem_t *>(param);
	if (zoz_sceneitem_is_group(item))
		zoz_sceneitem_group_enum_items(item, SelectOnly, param);
	zoz_sceneitem_select(item, item == target);
	(void)scene;
	return true;
}

// Compares two cross product terms without dividing, so vertical edges need no special case. Three
// points on one line give false.
bool CounterClockwise(const vec2 &a, const vec2 &b, const vec2 &c)
{
	return (c.y - a.y) * (b.x - a.x) > (b.y - a.y) * (c.x - a.x);
}

// Two segments cross when the ends of each lie on opposite sides of the other. For (0,0)-(2,2) and
// (0,2)-(2,0) both comparisons differ, so they cross.
bool SegmentsCross(const vec2 &p1, const vec2 &p2, const vec2 &p3, const vec2 &p4)
{
	return CounterClockwise(p1, p2, p3) != CounterClockwise(p1, p2, p4) &&
	       CounterClockwise(p3, p4, p1) != CounterClockwise(p3, p4, p2);
}

/* The axis-aligned bounds of the item's four box corners. */
void ItemBounds(zoz_sceneitem_t *item, vec3 &tl, vec3 &br)
{
	matrix4 box;
	zoz_sceneitem_get_box_transform(item, &box);
	// The bounds start inside out, so the first corner replaces both ends. All four corners are
	// needed because a rotated item's extremes can lie at any of them.
	vec3_set(&tl, M_INFINITE, M_INFINITE, 0.0f);
	vec3_set(&br, -M_INFINITE, -M_INFINITE, 0.0f);
	const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
	for (const auto &corner : corners) {
		vec3 p = Transformed(Point(corner[0], corner[1]), box);
		vec3_min(&tl, &tl, &p);
		vec3_max(&br, &br, &p);
	}
}

// Bounds that collected nothing keep tl greater than br, and callers test for that to recognise an
// empty selection.
struct SelectionBounds {
	vec3 tl, br;
};

// Grows the bounds by each selected item's box. Members of a group are gathered in group axes
// first and then mapped out, so the result is in the space of whoever started the enumeration.
bool AddSelectedBounds(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	auto *bounds = static_cast<SelectionBounds *>(param);
	const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
	if (zoz_sceneitem_is_group(item)) {
		SelectionBounds inner;
		vec3_set(&inner.tl, M_INFINITE, M_INFINITE, 0.0f);
		vec3_set(&inner.br, -M_INFINITE, -M_INFINITE, 0.0f);
		zoz_sceneitem_group_enum_items(item, AddSelectedBounds, &inner);
		// Skips groups without selected members, whose bounds are still inside out at the infinite
		// start values and would spoil the outer result once transformed.
		if (inner.tl.x <= inner.br.x && inner.tl.y <= inner.br.y) {
			matrix4 group;
			zoz_sceneitem_get_draw_transform(item, &group);
			// All four corners are mapped because a rotated group can turn any corner of the inner
			// rectangle into an outer extreme.
			const vec3 innerCorners[4] = {inner.tl, Point(inner.br.x, inner.tl.y),
						      Point(inner.tl.x, inner.br.y), inner.br};
			for (const vec3 &corner : innerCorners) {
				vec3 p = Transformed(corner, group);
				vec3_min(&bounds->tl, &bounds->tl, &p);
				vec3_max(&bounds->br, &bounds->br, &p);
			}
		}
	}
	if (!zoz_sceneitem_selected(item))
		return true;
	matrix4 box;
	zoz_sceneitem_get_box_transform(item, &box);
	for (const auto &corner : corners) {
		vec3 p = Transformed(Point(corner[0], corner[1]), box);
		vec3_min(&bounds->tl, &bounds->tl, &p);
		vec3_max(&bounds->br, &bounds->br, &p);
	}
	return true;
}

// Rotates around the origin. With y pointing down, as in the scene, a positive angle turns
// clockwise on screen: (0, -20) turned by 90 degrees becomes (20, 0).
vec3 RotatedBy(const vec3 &v, float radians)
{
	const double c = std::cos((double)radians);
	const double s = std::sin((double)radians);
	return Point((float)(v.x * c - v.y * s), (float)(v.x * s + v.y * c));
}

} // namespace

// The matrices stay identity until PickHandle fills them. Mouse tracking makes Qt deliver moves
// with no button held, which hover picking and the handle cursors depend on.
ZOZBasicPreview::ZOZBasicPreview(QWidget *parent, Qt::WindowFlags flags) : ZOZQTDisplay(parent, flags)
{
	matrix4_identity(&screenToItem);
	matrix4_identity(&itemToScreen);
	matrix4_identity(&invGroupTransform);
	setMouseTracking(true);
}

ZOZBasicPreview::~ZOZBasicPreview()
{
	// GPU objects have to be destroyed inside the graphics context, which is entered just when
	// there is something to free.
	if (overflow || rectFill || circleFill) {
		zoz_enter_graphics();
		gs_texture_destroy(overflow);
		gs_vertexbuffer_destroy(rectFill);
		gs_vertexbuffer_destroy(circleFill);
		zoz_leave_graphics();
	}
	overflow = nullptr;
	rectFill = nullptr;
	circleFill = nullptr;
	ReleasePickedItem();
	for (ZOZSource &label : spacerLabel)
		label.reset();
}

// Allocates through the libobs allocator, so operator delete must release with bfree; the two have
// to be changed together.
void *ZOZBasicPreview::operator new(size_t size)
{
	void *ptr = bmalloc(size);
	if (!ptr)
		throw std::bad_alloc();
	return ptr;
}

void ZOZBasicPreview::operator delete(void *ptr)
{
	bfree(ptr);
}

// Device pixels per logical pixel. The main window's stored ratio is preferred so that pointer
// conversion uses the same ratio as its preview offsets and scale; the widget's own ratio is the
// fallback.
float ZOZBasicPreview::PixelRatio() const
{
	ZOZBasic *main = ZOZBasic::Get();
	return main ? main->previewPixelRatio : (float)devicePixelRatioF();
}

// Device pixels per scene unit, read from the main window when it exists. This can differ from
// scalingAmount, which is the zoom set on this widget and just the fallback here.
float ZOZBasicPreview::PreviewScale() const
{
	ZOZBasic *main = ZOZBasic::Get();
	return main ? main->previewScale.load() : scalingAmount;
}

/* ---- zoom and scroll ---- */

void ZOZBasicPreview::SetScalingAmount(float scale)
{
	// Scroll offsets are in device pixels, so they grow with the zoom to keep the same part of the
	// canvas in view. Going from 1.0 to 2.0 turns an offset of 100 into 200. A previous scale of
	// zero has no usable ratio and leaves the offsets alone.
	if (scalingAmount != 0.0f) {
		scrollX *= scale / scalingAmount;
		scrollY *= scale / scalingAmount;
	}
	if (scale == scalingAmount)
		return;
	scalingAmount = scale;
	emit scalingChanged(scale);
}

// Zoom levels are exponential, so each step multiplies the scale by the same factor of about
// 1.067. Level 0 gives 1.0, 32 gives 8.0 and -32 gives 0.125; levels outside that range are
// clamped.
void ZOZBasicPreview::SetScalingLevel(int level)
{
	scalingLevel = std::clamp(level, -32, 32);
	SetScalingAmount((float)std::pow(8.0, (double)scalingLevel / 32.0));
}

// Stores the level without touching the scale or emitting a signal; the next wheel step counts on
// from it.
void ZOZBasicPreview::SetScalingLevelOnly(int level)
{
	scalingLevel = std::clamp(level, -32, 32);
}

void ZOZBasicPreview::SetFixedScaling(bool fixed)
{
	if (fixed == fixedScaling)
		return;
	fixedScaling = fixed;
	emit fixedScalingChanged(fixed);
}

void ZOZBasicPreview::SetScrollOffset(float x, float y)
{
	scrollX = x;
	scrollY = y;
}

void ZOZBasicPreview::SetScrollBars(QScrollBar *x, QScrollBar *y)
{
	xScrollBar = x;
	yScrollBar = y;
}

void ZOZBasicPreview::LimitScrollOffset()
{
	/* A hidden preview has no real size yet: clamping against it would lose a loaded collection's offsets. */
	zoz_video_info ovi;
	if (!isVisible() || !zoz_get_video_info(&ovi))
		return;
	const qreal ratio = devicePixelRatioF();
	const float px = (float)std::lround(width() * ratio);
	const float py = (float)std::lround(height() * ratio);
	// The limit is half of the canvas part that does not fit, plus half the view. A 1920 wide
	// canvas at scale 1.0 in an 800 pixel view gives 560 + 400 = 960. When the canvas fits, the
	// first term is 0 and the offset may still move by half a view.
	const float ox = std::max(((float)ovi.base_width * scalingAmount - px) * 0.5f, 0.0f) + px / 2.0f;
	const float oy = std::max(((float)ovi.base_height * scalingAmount - py) * 0.5f, 0.0f) + py / 2.0f;
	scrollX = std::clamp(scrollX, -ox, ox);
	scrollY = std::clamp(scrollY, -oy, oy);

	// Below scale 1.0 the page step is enlarged by the inverse of the zoom: 800 pixels at 0.5
	// gives a step of 1600. Above 1.0 it stays at the view size.
	const float step = std::min(scalingAmount, 1.0f);
	if (xScrollBar && !updatingXScrollBar && xScrollBar->isVisible()) {
		// Signals are blocked because setRange and setValue would otherwise report a change and
		// feed the value back as if the user had moved the bar. The bar runs opposite to the
		// scroll offset, hence the negated value.
		QSignalBlocker block(xScrollBar);
		xScrollBar->setRange((int)-ox, (int)ox);
		xScrollBar->setPageStep((int)(px / step));
		xScrollBar->setValue((int)-scrollX);
	}
	if (yScrollBar && !updatingYScrollBar && yScrollBar->isVisible()) {
		QSignalBlocker block(yScrollBar);
		yScrollBar->setRange((int)-oy, (int)oy);
		yScrollBar->setPageStep((int)(py / step));
		yScrollBar->setValue((int)-scrollY);
	}
}

void ZOZBasicPreview::XScrollBarMoved(int value)
{
	// The flag is up while the signal is delivered, so a LimitScrollOffset call made from a
	// directly connected slot does not rewrite the bar the user is moving.
	updatingXScrollBar = true;
	scrollX = (float)-value;
	emit DisplayResized();
	updatingXScrollBar = false;
}

void ZOZBasicPreview::YScrollBarMoved(int value)
{
	updatingYScrollBar = true;
	scrollY = (float)-value;
	emit DisplayResized();
	updatingYScrollBar = false;
}

/* ---- picking ---- */

vec2 ZOZBasicPreview::ScenePosFromWidgetPos(const QPointF &pos) const
{
	ZOZBasic *main = ZOZBasic::Get();
	const float r = PixelRatio();
	const float scale = PreviewScale();
	const float ox = main ? (float)main->previewX.load() : 0.0f;
	const float oy = main ? (float)main->previewY.load() : 0.0f;
	// Without a positive scale there is no meaningful position, and the division below would fail,
	// so the origin is returned.
	if (scale <= 0.0f)
		return Vec2(0.0f, 0.0f);
	return Vec2(((float)pos.x() - ox / r) * (r / scale), ((float)pos.y() - oy / r) * (r / scale));
}

// Finds an unlocked item with video under a scene position, where the last match in enumeration
// order wins. Groups are tested as one item and their members are not searched. The result is
// empty when nothing is hit.
ZOZSceneItem ZOZBasicPreview::ItemAtPos(const vec2 &pos, bool selectBelow) const
{
	zoz_scene_t *scene = CurrentScene();
	if (!scene)
		return ZOZSceneItem();

	struct Search {
		vec2 pos;
		bool selectBelow;
		ZOZSceneItem item;
	} search{pos, selectBelow, ZOZSceneItem()};

	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			auto *s = static_cast<Search *>(param);
			if (!ItemHasVideo(item) || zoz_sceneitem_locked(item) || !PointInsideItem(item, s->pos))
				return true;
			// With selectBelow, reaching a selected item ends the search if an earlier one was
			// already hit, which picks the item just beneath the selection. With A, B and C under
			// the pointer and B selected, the result is A. If A is selected, nothing lies below
			// it, so the option is dropped and the search runs on to C.
			if (s->selectBelow && zoz_sceneitem_selected(item)) {
				if (s->item)
					return false;
				s->selectBelow = false;
			}
			s->item = item;
			return true;
		},
		&search);
	return search.item;
}

namespace {
struct SelectedSearch {
	vec2 pos;
	bool found = false;
	// The parent matrix is set just when this is true; at scene level it stays uninitialised and
	// must not be read.
	bool inGroup = false;
	matrix4 parent;
};

// Looks for a selected item under the position, group members first. Locked items count here too,
// unlike in ItemAtPos. Returning false ends the enumeration as soon as one is found.
bool FindSelectedAtPos(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	auto *s = static_cast<SelectedSearch *>(param);
	if (zoz_sceneitem_is_group(item)) {
		SelectedSearch inner;
		// The position stays in scene units at each depth. Instead of converting it, the member's
		// box is multiplied by the group's draw transform.
		inner.pos = s->pos;
		inner.inGroup = true;
		zoz_sceneitem_get_draw_transform(item, &inner.parent);
		zoz_sceneitem_group_enum_items(item, FindSelectedAtPos, &inner);
		if (inner.found) {
			s->found = true;
			return false;
		}
	}
	if (!zoz_sceneitem_selected(item) || !ItemHasVideo(item))
		return true;
	matrix4 transform, inv;
	zoz_sceneitem_get_box_transform(item, &transform);
	if (s->inGroup)
		matrix4_mul(&transform, &transform, &s->parent);
	if (!matrix4_inv(&inv, &transform))
		return true;
	vec3 local = Transformed(Point(s->pos.x, s->pos.y), inv);
	if (local.x >= 0.0f && local.x <= 1.0f && local.y >= 0.0f && local.y <= 1.0f) {
		s->found = true;
		return false;
	}
	return true;
}
} // namespace

bool ZOZBasicPreview::IsSelectedItemAtPos(const vec2 &pos) const
{
	zoz_scene_t *scene = CurrentScene();
	if (!scene)
		return false;
	SelectedSearch search;
	search.pos = pos;
	zoz_scene_enum_items(scene, FindSelectedAtPos, &search);
	return search.found;
}

// Returns the visible, unlocked items with video that touch the box spanned by a and b in any
// direction. Cheap tests run first: the box corner at b inside the item, then an item corner or
// its centre inside the box, and last a crossing of edges.
std::vector<ZOZSceneItem> ZOZBasicPreview::ItemsInBox(const vec2 &a, const vec2 &b) const
{
	struct Box {
		vec2 corner;
		float x1, y1, x2, y2;
		std::vector<ZOZSceneItem> items;
	} box{b, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y), {}};

	zoz_scene_t *scene = CurrentScene();
	if (!scene)
		return {};

	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			auto *bx = static_cast<Box *>(param);
			if (!ItemHasVideo(item) || zoz_sceneitem_locked(item) || !zoz_sceneitem_visible(item))
				return true;
			if (PointInsideItem(item, bx->corner)) {
				bx->items.push_back(item);
				return true;
			}
			matrix4 m;
			zoz_sceneitem_get_box_transform(item, &m);
			// The matrix rows are the item's origin and its two side vectors, so corners are plain
			// sums. An unrotated 200x100 item at (100, 50) has sides (200, 0) and (0, 100), giving
			// (100,50), (300,50), (100,150) and (300,150), with its centre at (200,100).
			const vec2 t = Vec2(m.t.x, m.t.y);
			const vec2 x = Vec2(m.x.x, m.x.y);
			const vec2 y = Vec2(m.y.x, m.y.y);
			const vec2 corners[4] = {t, Vec2(t.x + x.x, t.y + x.y), Vec2(t.x + y.x, t.y + y.y),
						 Vec2(t.x + x.x + y.x, t.y + x.y + y.y)};
			auto strictlyInside = [bx](const vec2 &p) {
				return p.x > bx->x1 && p.x < bx->x2 && p.y > bx->y1 && p.y < bx->y2;
			};
			for (const vec2 &corner : corners) {
				if (strictlyInside(corner)) {
					bx->items.push_back(item);
					return true;
				}
			}
			if (strictlyInside(Vec2(t.x + 0.5f * (x.x + y.x), t.y + 0.5f * (x.y + y.y)))) {
				bx->items.push_back(item);
				return true;
			}
			// Needed for a long item that passes right through the box, where no corner and not
			// even the centre lies inside.
			const vec2 edges[4][2] = {{corners[0], corners[1]},
						  {corners[0], corners[2]},
						  {corners[1], corners[3]},
						  {corners[2], corners[3]}};
			const vec2 boxEdges[4][2] = {{Vec2(bx->x1, bx->y1), Vec2(bx->x1, bx->y2)},
						     {Vec2(bx->x1, bx->y1), Vec2(bx->x2, bx->y1)},
						     {Vec2(bx->x2, bx->y1), Vec2(bx->x2, bx->y2)},
						     {Vec2(bx->x1, bx->y2), Vec2(bx->x2, bx->y2)}};
			for (const auto &edge : edges) {
				for (const auto &boxEdge : boxEdges) {
					if (SegmentsCross(edge[0], edge[1], boxEdge[0], boxEdge[1])) {
						bx->items.push_back(item);
						return true;
					}
				}
			}
			return true;
		},
		&box);
	return box.items;
}

// Size of the item in its parent's units, before rotation. With bounds it is the bounds size;
// otherwise it is the cropped source size times the scale. A 1920 wide source cropped by 100 and
// 20 at scale 0.5 gives 900, and at -0.5 gives -900, so the sign carries a flip to the drag
// methods.
vec2 ZOZBasicPreview::ItemDisplaySize(zoz_sceneitem_t *item)
{
	if (HasBounds(item)) {
		vec2 bounds;
		zoz_sceneitem_get_bounds(item, &bounds);
		return bounds;
	}
	zoz_source_t *source = zoz_sceneitem_get_source(item);
	zoz_sceneitem_crop crop;
	zoz_sceneitem_get_crop(item, &crop);
	vec2 scale;
	zoz_sceneitem_get_scale(item, &scale);
	const int width = (int)zoz_source_get_width(source) - crop.left - crop.right;
	const int height = (int)zoz_source_get_height(source) - crop.top - crop.bottom;
	return Vec2((float)width * scale.x, (float)height * scale.y);
}

// Drops the references to the picked item and its group but leaves stretchHandle alone. A deferred
// group resize has to be ended before this call, since the group is forgotten here.
void ZOZBasicPreview::ReleasePickedItem()
{
	stretchItem.reset();
	stretchGroup.reset();
}

// Finds the handle under pos and prepares the state for dragging it. Here pos is in logical pixels
// from the canvas origin, not yet in scene units. Hovering passes ignoreGroup as true, so no
// deferred group resize is begun that a release would have to end.
void ZOZBasicPreview::PickHandle(const vec2 &pos, bool ignoreGroup)
{
	const float s = PreviewScale() / PixelRatio();

	struct HandleSearch {
		vec3 pos;
		float radius;
		matrix4 parent;
		float angleOffset = 0.0f;
		ZOZSceneItem item;
		ItemHandle handle = ItemHandle::None;
		float rotation = 0.0f;
		vec2 rotatePoint = {};
		vec2 offsetPoint = {};
	} search;
	// Both position and reach are brought to scene units, which keeps the handle's reach constant
	// on screen. At scale 0.5 and ratio 1 the radius is 12 scene units, shown as 6 pixels.
	search.pos = Point(pos.x / s, pos.y / s);
	search.radius = HANDLE_SEL_RADIUS / s;
	matrix4_identity(&search.parent);

	zoz_scene_t *scene = CurrentScene();
	if (!scene) {
		ReleasePickedItem();
		stretchHandle = ItemHandle::None;
		return;
	}

	struct Finder {
		static bool Visit(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
		{
			auto *data = static_cast<HandleSearch *>(param);
			if (!zoz_sceneitem_selected(item)) {
				if (zoz_sceneitem_is_group(item)) {
					// The copy carries along whatever was found so far, so copying the results
					// back does not lose an earlier hit when the group has none. A selected group
					// is not entered; its own handles are tested instead.
					HandleSearch inner = *data;
					inner.item = data->item;
					zoz_sceneitem_get_draw_transform(item, &inner.parent);
					inner.angleOffset = zoz_sceneitem_get_rot(item);
					zoz_sceneitem_group_enum_items(item, Visit, &inner);
					data->item = inner.item;
					data->handle = inner.handle;
					data->rotation = inner.rotation;
					data->rotatePoint = inner.rotatePoint;
					data->offsetPoint = inner.offsetPoint;
				}
				return true;
			}

			matrix4 box;
			zoz_sceneitem_get_box_transform(item, &box);
			float closest = data->radius;
			auto test = [&](float x, float y, ItemHandle handle) {
				// The box gives the handle's place in the item's parent and the parent matrix
				// takes it to the scene. At scene level that matrix is the identity.
				vec3 p = Transformed(Transformed(Point(x, y), box), data->parent);
				float d = vec3_dist(&p, &data->pos);
				if (d < data->radius && d < closest) {
					closest = d;
					data->item = item;
					data->handle = handle;
				}
			};
			test(0.0f, 0.0f, ItemHandle::TopLeft);
			test(0.5f, 0.0f, ItemHandle::TopCenter);
			test(1.0f, 0.0f, ItemHandle::TopRight);
			test(0.0f, 0.5f, ItemHandle::CenterLeft);
			test(1.0f, 0.5f, ItemHandle::CenterRight);
			test(0.0f, 1.0f, ItemHandle::BottomLeft);
			test(0.5f, 1.0f, ItemHandle::BottomCenter);
			test(1.0f, 1.0f, ItemHandle::BottomRight);

			vec2 scale;
			zoz_sceneitem_get_scale(item, &scale);
			const bool bounds = HasBounds(item);
			// Works out as 5 times the radius, so the rotation handle sits 30 logical pixels from
			// the edge at any zoom.
			const float h = (float)((double)((4.0f * data->radius) * 1.5f) - (double)data->radius);
			// The item's angle is read from its horizontal side. A negative x scale reverses that
			// side, so it is negated to get the angle without the flip. Items with bounds are left
			// as they are.
			vec3 axis = Point(box.x.x, box.x.y);
			if (scale.x < 0.0f && !bounds)
				vec3_neg(&axis, &axis);
			const float a = std::atan2(axis.y, axis.x);
			vec3 offset =
				RotatedBy(RotatedBy(Point(0.0f, h), a), (float)(data->angleOffset * PI_D / 180.0));
			// With a negative y scale the box's local bottom edge is the one displayed on top, so
			// the rotation handle is attached there.
			const float f = (scale.y < 0.0f && !bounds) ? 1.0f : 0.0f;
			vec3 anchor = Transformed(Transformed(Point(0.5f, f), box), data->parent);
			vec3 handlePoint;
			vec3_sub(&handlePoint, &anchor, &offset);
			float d = vec3_dist(&handlePoint, &data->pos);
			if (d < data->radius && d < closest) {
				data->item = item;
				data->handle = ItemHandle::Rot;
				data->rotation = zoz_sceneitem_get_rot(item);
				data->rotatePoint = Vec2(box.t.x + box.x.x / 2.0f + box.y.x / 2.0f,
							 box.t.y + box.x.y / 2.0f + box.y.y / 2.0f);
				vec2 itemPos;
				zoz_sceneitem_get_pos(item, &itemPos);
				// Keeps the vector from the box centre to the item's position with the current
				// rotation taken out, so that RotateItemByHandle can turn it by any new angle. At
				// 90 degrees, a position 20 to the right of the centre is stored as (0, -20).
				vec3 rel = Point(itemPos.x - data->rotatePoint.x, itemPos.y - data->rotatePoint.y);
				vec3 turned = RotatedBy(rel, (float)(-data->rotation * PI_D / 180.0));
				data->offsetPoint = Vec2(turned.x, turned.y);
			}
			return true;
		}
	};
	zoz_scene_enum_items(scene, Finder::Visit, &search);

	stretchItem = search.item;
	stretchHandle = search.item ? search.handle : ItemHandle::None;
	rotateAngle = search.rotation;
	rotatePoint = search.rotatePoint;
	offsetPoint = search.offsetPoint;
	stretchGroup.reset();

	if (stretchHandle == ItemHandle::None)
		return;

	zoz_sceneitem_t *item = stretchItem;
	// The size and matrices are frozen at the pick. Drag methods work out each result from this
	// starting state and the current pointer, so rounding does not build up over a drag.
	stretchItemSize = ItemDisplaySize(item);
	matrix4 box;
	zoz_sceneitem_get_box_transform(item, &box);
	const float rot = (float)(zoz_sceneitem_get_rot(item) * PI_D / 180.0);
	// These matrices convert between the item's unrotated axes, with the origin at its box corner,
	// and its parent's space. They hold rotation and translation but no scale, so distances stay
	// in parent units. The inverse undoes the steps in reverse order: translate back, then rotate
	// back.
	matrix4_identity(&itemToScreen);
	matrix4_rotate_aa4f(&itemToScreen, &itemToScreen, 0.0f, 0.0f, 1.0f, rot);
	matrix4_translate3f(&itemToScreen, &itemToScreen, box.t.x, box.t.y, 0.0f);
	matrix4_identity(&screenToItem);
	matrix4_translate3f(&screenToItem, &screenToItem, -box.t.x, -box.t.y, 0.0f);
	matrix4_rotate_aa4f(&screenToItem, &screenToItem, 0.0f, 0.0f, 1.0f, -rot);
	zoz_sceneitem_get_crop(item, &startCrop);

	zoz_sceneitem_t *group = zoz_sceneitem_get_group(scene, item);
	if (group && !ignoreGroup) {
		stretchGroup = group;
		matrix4 groupTransform;
		zoz_sceneitem_get_draw_transform(group, &groupTransform);
		// A group without a usable inverse falls back to the identity, which leaves pointer
		// positions unconverted.
		if (!matrix4_inv(&invGroupTransform, &groupTransform))
			matrix4_identity(&invGroupTransform);
		// Holds back the group's resizing while a member is dragged, so that the group's transform
		// saved above keeps matching. It is paired with the end call in mouseReleaseEvent.
		zoz_sceneitem_defer_group_resize_begin(group);
	}
}

void ZOZBasicPreview::UpdateHandleCursor(ItemHandle handle)
{
	if (!stretchItem || zoz_sceneitem_locked(stretchItem)) {
		unsetCursor();
		return;
	}
	// Leaving a handle restores the inherited cursor, except for the open hand shown in scroll
	// mode.
	if (handle == ItemHandle::None && !(scrollMode && cursor().shape() == Qt::OpenHandCursor))
		unsetCursor();
	// A new shape is set just when the cursor is the plain arrow, so shapes set for other gestures
	// are not overwritten.
	if (cursor().shape() != Qt::ArrowCursor || handle == ItemHandle::None)
		return;
	if (handle == ItemHandle::Rot) {
		setCursor(Qt::OpenHandCursor);
		return;
	}

	float rot = zoz_sceneitem_get_rot(stretchItem);
	if (rot < 0.0f)
		rot += 360.0f;
	// Rounds the rotation to steps of 45 degrees. Resize cursors look the same after half a turn,
	// so four table rows are enough: 100 degrees gives step 2 and row 2, while -45 becomes 315,
	// step 7 and row 3.
	const int octant = (int)std::lround(rot / 45.0f);
	uint32_t code = (uint32_t)handle;
	// A flip on one axis moves a corner handle onto the other diagonal, so its left/right or
	// top/bottom bits are exchanged. Side handles keep their axis when flipped and need no change.
	const bool corner = (code & (ZOZ_ALIGN_LEFT | ZOZ_ALIGN_RIGHT)) && (code & (ZOZ_ALIGN_TOP | ZOZ_ALIGN_BOTTOM));
	if (corner) {
		vec2 scale;
		zoz_sceneitem_get_scale(stretchItem, &scale);
		if (scale.x < 0.0f)
			code ^= ZOZ_ALIGN_LEFT | ZOZ_ALIGN_RIGHT;
		if (scale.y < 0.0f)
			code ^= ZOZ_ALIGN_TOP | ZOZ_ALIGN_BOTTOM;
	}

	// Gives the column order of the cursor table below; the two must be kept in step.
	static const uint32_t order[8] = {(uint32_t)ItemHandle::TopLeft,      (uint32_t)ItemHandle::TopCenter,
					  (uint32_t)ItemHandle::TopRight,     (uint32_t)ItemHandle::CenterLeft,
					  (uint32_t)ItemHandle::CenterRight,  (uint32_t)ItemHandle::BottomLeft,
					  (uint32_t)ItemHandle::BottomCenter, (uint32_t)ItemHandle::BottomRight};
	using C = Qt::CursorShape;
	static const C table[4][8] = {{Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
				       Qt::SizeHorCursor, Qt::SizeBDiagCursor, Qt::SizeVerCursor, Qt::SizeFDiagCursor},
				      {Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeFDiagCursor,
				       Qt::SizeFDiagCursor, Qt::SizeHorCursor, Qt::SizeBDiagCursor, Qt::SizeVerCursor},
				      {Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeFDiagCursor, Qt::SizeVerCursor,
				       Qt::SizeVerCursor, Qt::SizeFDiagCursor, Qt::SizeHorCursor, Qt::SizeBDiagCursor},
				      {Qt::SizeHorCursor, Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
				       Qt::SizeBDiagCursor, Qt::SizeVerCursor, Qt::SizeFDiagCursor, Qt::SizeHorCursor}};
	for (int i = 0; i < 8; i++) {
		if (order[i] == code) {
			setCursor(table[octant % 4][i]);
			return;
		}
	}
}

/* ---- snapping ---- */

vec2 ZOZBasicPreview::CanvasSnapOffset(const vec2 &tl, const vec2 &br) const
{
	vec2 offset = Vec2(0.0f, 0.0f);
	config_t *config = UserConfig();
	if (!config || !cfg::get_bool(config, user_ini::BasicWindow::SnappingEnabled))
		return offset;
	const bool screen = cfg::get_bool(config, user_ini::BasicWindow::ScreenSnapping);
	const bool center = cfg::get_bool(config, user_ini::BasicWindow::CenterSnapping);
	// The snap distance is set in screen terms and divided by the scale, so 10 at scale 0.5
	// reaches 20 scene units.
	const float reach = (float)(cfg::get_double(config, user_ini::BasicWindow::SnapDistance) / PreviewScale());

	zoz_video_info ovi;
	vec2 canvas = Vec2(0.0f, 0.0f);
	if (zoz_get_video_info(&ovi))
		canvas = Vec2((float)ovi.base_width, (float)ovi.base_height);

	// The near edge is tried first, the far edge if that gave nothing, and a centre hit replaces
	// both. On a 1920 wide canvas with a reach of 20, an item from 12 to 412 returns -12, one from
	// 1505 to 1905 returns 15, and one from 770 to 1170 returns -10.
	auto snapAxis = [&](float lo, float hi, float size) {
		float o = 0.0f;
		if (screen) {
			if (std::fabs(lo) < reach)
				o = -lo;
			if (std::fabs(o) < SNAP_EPSILON && std::fabs(size - hi) < reach)
				o = size - hi;
		}
		if (center) {
			const float extent = hi - lo;
			const float toCentre = size / 2.0f - (hi - extent / 2.0f);
			// An item nearly as wide as the canvas is close to the centre whenever it is close to
			// an edge, so centring is left out for it and edge snapping keeps its result.
			if (std::fabs(size - extent) > reach && std::fabs(toCentre) < reach)
				o = toCentre;
		}
		return o;
	};
	offset.x = snapAxis(tl.x, br.x, canvas.x);
	offset.y = snapAxis(tl.y, br.y, canvas.y);
	return offset;
}

// Adjusts a pending move so that the bounds of the whole selection snap, not each item on its own.
// The offset is changed in place and stays as it was when nothing is selected.
void ZOZBasicPreview::SnapMoveOffset(vec2 &offset) const
{
	zoz_scene_t *scene = CurrentScene();
	if (!scene)
		return;

	SelectionBounds bounds;
	vec3_set(&bounds.tl, M_INFINITE, M_INFINITE, 0.0f);
	vec3_set(&bounds.br, -M_INFINITE, -M_INFINITE, 0.0f);
	zoz_scene_enum_items(scene, AddSelectedBounds, &bounds);
	if (bounds.tl.x > bounds.br.x || bounds.tl.y > bounds.br.y)
		return;

	vec2 tl = Vec2(bounds.tl.x + offset.x, bounds.tl.y + offset.y);
	vec2 br = Vec2(bounds.br.x + offset.x, bounds.br.y + offset.y);
	const vec2 snap = CanvasSnapOffset(tl, br);

	config_t *config = UserConfig();
	if (!config || !cfg::get_bool(config, user_ini::BasicWindow::SnappingEnabled))
		return;
	if (!cfg::get_bool(config, user_ini::BasicWindow::SourceSnapping)) {
		vec2_add(&offset, &offset, &snap);
		return;
	}

	struct SourceSnap {
		vec2 tl, br, o;
		// The search starts from the canvas snap, so an axis that already snapped to the canvas is
		// not changed by neighbouring items.
		float reach;
	} data{tl, br, snap, (float)(cfg::get_double(config, user_ini::BasicWindow::SnapDistance) / PreviewScale())};

	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			auto *d = static_cast<SourceSnap *>(param);
			if (zoz_sceneitem_selected(item))
				return true;
			vec3 itl, ibr;
			ItemBounds(item, itl, ibr);
			// Edges attract just when the rectangles overlap on the other axis, so an item far
			// above or below does not pull sideways. With a reach of 10, a selection ending at x =
			// 495 beside an item starting at 500 gets a shift of 5.
			const bool verticalOverlap = d->tl.y < ibr.y && d->br.y > itl.y;
			const bool horizontalOverlap = d->tl.x < ibr.x && d->br.x > itl.x;
			if (std::fabs(itl.x - d->br.x) < d->reach && std::fabs(d->o.x) < SNAP_EPSILON &&
			    verticalOverlap)
				d->o.x = itl.x - d->br.x;
			if (std::fabs(itl.y - d->br.y) < d->reach && std::fabs(d->o.y) < SNAP_EPSILON &&
			    horizontalOverlap)
				d->o.y = itl.y - d->br.y;
			if (std::fabs(ibr.x - d->tl.x) < d->reach && std::fabs(d->o.x) < SNAP_EPSILON &&
			    verticalOverlap)
				d->o.x = ibr.x - d->tl.x;
			if (std::fabs(ibr.y - d->tl.y) < d->reach && std::fabs(d->o.y) < SNAP_EPSILON &&
			    horizontalOverlap)
				d->o.y = ibr.y - d->tl.y;
			return true;
		},
		&data);

	if (std::fabs(data.o.x) > SNAP_EPSILON || std::fabs(data.o.y) > SNAP_EPSILON)
		vec2_add(&offset, &offset, &data.o);
	else
		vec2_add(&offset, &offset, &snap);
}

// Makes the size fit the aspect of base and then moves the dragged edges, so the opposite edges
// stay in place. With a side handle the other axis changes in size while its edges in tl and br
// stay.
void ZOZBasicPreview::ClampToAspect(vec3 &tl, vec3 &br, vec2 &size, const vec2 &base, ItemHandle handle)
{
	const uint32_t code = (uint32_t)handle;
	const float baseAspect = base.x / base.y;
	const float aspect = size.x / size.y;
	// Negative sizes mean the drag has passed the opposite edge. When the signs differ, the
	// computed side gets the sign that keeps the flip.
	const float sign = ((size.x >= 0.0f && size.y >= 0.0f) || (size.x <= 0.0f && size.y <= 0.0f)) ? 1.0f : -1.0f;

	if (handle == ItemHandle::TopLeft || handle == ItemHandle::TopRight || handle == ItemHandle::BottomLeft ||
	    handle == ItemHandle::BottomRight) {
		// Corner drags derive the side that is too short from the other. With a 1920x1080 base,
		// 900x450 becomes 900x506 after rounding, and 400x450 becomes 800x450.
		if (aspect < baseAspect)
			size.x = size.y * baseAspect * sign;
		else
			size.y = size.x / baseAspect * sign;
	} else if (handle == ItemHandle::TopCenter || handle == ItemHandle::BottomCenter) {
		size.x = size.y * baseAspect * sign;
	} else if (handle == ItemHandle::CenterLeft || handle == ItemHandle::CenterRight) {
		size.y = size.x / baseAspect * sign;
	}

	size.x = std::round(size.x);
	size.y = std::round(size.y);

	if (code & ZOZ_ALIGN_LEFT)
		tl.x = br.x - size.x;
	else if (code & ZOZ_ALIGN_RIGHT)
		br.x = tl.x + size.x;
	if (code & ZOZ_ALIGN_TOP)
		tl.y = br.y - size.y;
	else if (code & ZOZ_ALIGN_BOTTOM)
		br.y = tl.y + size.y;
}

// Snapping works on upright rectangles, so the resized box is turned into its upright outline
// before asking for the offset.
void ZOZBasicPreview::SnapResizeToCanvas(vec3 &tl, vec3 &br)
{
	const uint32_t code = (uint32_t)stretchHandle;
	vec3 corners[4] = {Transformed(Point(tl.x, tl.y), itemToScreen), Transformed(Point(br.x, tl.y), itemToScreen),
			   Transformed(Point(tl.x, br.y), itemToScreen), Transformed(Point(br.x, br.y), itemToScreen)};
	vec3 lo = corners[0], hi = corners[0];
	for (const vec3 &corner : corners) {
		vec3_min(&lo, &lo, &corner);
		vec3_max(&hi, &hi, &corner);
	}
	const vec2 o = CanvasSnapOffset(Vec2(lo.x, lo.y), Vec2(hi.x, hi.y));
	// The offset is turned back into item axes by moving one corner and converting it. For an item
	// rotated by 90 degrees, a horizontal snap of 5 becomes a shift along the item's own y axis.
	vec3 snapped = Point(o.x + corners[0].x, o.y + corners[0].y);
	vec3 d = Transformed(snapped, screenToItem);
	d.x -= tl.x;
	d.y -= tl.y;

	if (code & ZOZ_ALIGN_LEFT)
		tl.x += d.x;
	else if (code & ZOZ_ALIGN_RIGHT)
		br.x += d.x;
	if (code & ZOZ_ALIGN_TOP)
		tl.y += d.y;
	else if (code & ZOZ_ALIGN_BOTTOM)
		br.y += d.y;
}

/* ---- handle drags ---- */

void ZOZBasicPreview::ResizeItemByHandle(const vec2 &pos)
{
	zoz_sceneitem_t *item = stretchItem;
	const uint32_t code = (uint32_t)stretchHandle;
	const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();

	vec3 tl = Point(0.0f, 0.0f);
	vec3 br = Point(stretchItemSize.x, stretchItemSize.y);
	vec3 q = Transformed(Point(pos.x, pos.y), screenToItem);

	if (code & ZOZ_ALIGN_LEFT)
		tl.x = q.x;
	else if (code & ZOZ_ALIGN_RIGHT)
		br.x = q.x;
	if (code & ZOZ_ALIGN_TOP)
		tl.y = q.y;
	else if (code & ZOZ_ALIGN_BOTTOM)
		br.y = q.y;

	if (!(modifiers & Qt::ControlModifier))
		SnapResizeToCanvas(tl, br);

	zoz_source_t *source = zoz_sceneitem_get_source(item);
	const uint32_t sourceCX = zoz_source_get_width(source);
	const uint32_t sourceCY = zoz_source_get_height(source);
	if (!sourceCX || !sourceCY)
		return;

	vec2 size = Vec2(br.x - tl.x, br.y - tl.y);
	vec2 base = Vec2((float)sourceCX, (float)sourceCY);

	if (HasBounds(item)) {
		// Shift works in opposite ways in the two branches: bounds resize freely unless it is
		// held, while a scaled item keeps its aspect unless it is held.
		if (modifiers & Qt::ShiftModifier)
			ClampToAspect(tl, br, size, base, stretchHandle);
		// Bounds are stored as positive sizes, so after a drag past the opposite edge the edges
		// are put in order again for the anchor calculation below.
		if (tl.x > br.x)
			std::swap(tl.x, br.x);
		if (tl.y > br.y)
			std::swap(tl.y, br.y);
		vec2 bounds = Vec2(std::fabs(size.x), std::fabs(size.y));
		zoz_sceneitem_set_bounds(item, &bounds);
	} else {
		zoz_sceneitem_crop crop;
		zoz_sceneitem_get_crop(item, &crop);
		// The scale applies to what is left after cropping, so the crop is taken off first. A 1920
		// wide source cropped by 120 and dragged to 900 gets a scale of 0.5; a negative size gives
		// a negative scale and flips the item.
		base.x -= (float)(crop.left + crop.right);
		base.y -= (float)(crop.top + crop.bottom);
		if (!(modifiers & Qt::ShiftModifier))
			ClampToAspect(tl, br, size, base, stretchHandle);
		if (base.x == 0.0f || base.y == 0.0f)
			return;
		vec2 scale = Vec2(size.x / base.x, size.y / base.y);
		zoz_sceneitem_set_scale(item, &scale);
	}

	const uint32_t align = zoz_sceneitem_get_alignment(item);
	vec3 anchor;
	// An item's position is the place of its alignment point, so the position follows that point
	// in the new box. Dragging the top left handle of an item aligned to the bottom right
	// therefore leaves its position where it was, apart from rounding.
	anchor.x = (align & ZOZ_ALIGN_LEFT) ? tl.x : (align & ZOZ_ALIGN_RIGHT) ? br.x : tl.x + (br.x - tl.x) * 0.5f;
	anchor.y = (align & ZOZ_ALIGN_TOP) ? tl.y : (align & ZOZ_ALIGN_BOTTOM) ? br.y : tl.y + (br.y - tl.y) * 0.5f;
	anchor.z = 0.0f;
	vec3 newPos = Transformed(anchor, itemToScreen);
	vec2 itemPos = Vec2(std::round(newPos.x), std::round(newPos.y));
	zoz_sceneitem_set_pos(item, &itemPos);
}

// Changes the crop on the dragged sides while the scale stays the same. Pointer distances are
// divided by the scale to get source pixels and added to the crop saved at the pick.
void ZOZBasicPreview::CropItemByHandle(const vec2 &pos)
{
	zoz_sceneitem_t *item = stretchItem;
	const uint32_t code = (uint32_t)stretchHandle;
	const bool bounds = HasBounds(item);

	vec3 tl = Point(0.0f, 0.0f);
	vec3 br = Point(stretchItemSize.x, stretchItemSize.y);
	vec3 q = Transformed(Point(pos.x, pos.y), screenToItem);
	zoz_sceneitem_crop crop = startCrop;
	vec2 scale;
	zoz_sceneitem_get_scale(item, &scale);
	if (bounds) {
		scale.x = std::fabs(scale.x);
		scale.y = std::fabs(scale.y);
	}
	if (scale.x == 0.0f || scale.y == 0.0f)
		return;

	auto lesser = [](float a, float b) { return std::min(a, b); };
	auto greater = [](float a, float b) { return std::max(a, b); };
	// With a negative scale the item extends towards negative coordinates, so lower and upper
	// limits trade places. These helpers let the limits below be written once for both directions.
	const bool swapX = scale.x < 0.0f && !bounds;
	const bool swapY = scale.y < 0.0f && !bounds;
	auto minX = [&](float a, float b) { return swapX ? greater(a, b) : lesser(a, b); };
	auto maxX = [&](float a, float b) { return swapX ? lesser(a, b) : greater(a, b); };
	auto minY = [&](float a, float b) { return swapY ? greater(a, b) : lesser(a, b); };
	auto maxY = [&](float a, float b) { return swapY ? lesser(a, b) : greater(a, b); };

	const vec2 size = stretchItemSize;
	// An edge can be pulled out as far as the uncropped source. With scale 0.5, a left crop of
	// 100, a right crop of 20 and a size of 900, q.x is held between -50 and 910.
	q.x = maxX(minX(q.x, size.x + (float)crop.right * scale.x), -(float)crop.left * scale.x);
	q.y = maxY(minY(q.y, size.y + (float)crop.bottom * scale.y), -(float)crop.top * scale.y);

	// Keeps at least two source pixels on the dragged axis. In the same example the left edge
	// stops at 899, which makes the left crop 100 + 1798 = 1898 and leaves 2 of 1920.
	if (code & ZOZ_ALIGN_LEFT) {
		q.x = minX(q.x, (float)(size.x - 2.0 * scale.x));
		tl.x = q.x;
	} else if (code & ZOZ_ALIGN_RIGHT) {
		q.x = maxX(q.x, (float)(2.0 * scale.x));
		br.x = q.x;
	}
	if (code & ZOZ_ALIGN_TOP) {
		q.y = minY(q.y, (float)(size.y - 2.0 * scale.y));
		tl.y = q.y;
	} else if (code & ZOZ_ALIGN_BOTTOM) {
		q.y = maxY(q.y, (float)(2.0 * scale.y));
		br.y = q.y;
	}

	const uint32_t align = zoz_sceneitem_get_alignment(item);
	const uint32_t alignX = align & (ZOZ_ALIGN_LEFT | ZOZ_ALIGN_RIGHT);
	const uint32_t alignY = align & (ZOZ_ALIGN_TOP | ZOZ_ALIGN_BOTTOM);
	vec3 anchor = Point(0.0f, 0.0f);
	// If the item is aligned to the side being dragged, its position moves with that edge.
	// Otherwise the alignment point keeps its old place, so the rest of the picture does not
	// shift.
	if (alignX && alignX == (code & (ZOZ_ALIGN_LEFT | ZOZ_ALIGN_RIGHT)))
		anchor.x = q.x;
	else if (align & ZOZ_ALIGN_RIGHT)
		anchor.x = size.x;
	else if (!(align & ZOZ_ALIGN_LEFT))
		anchor.x = size.x * 0.5f;
	if (alignY && alignY == (code & (ZOZ_ALIGN_TOP | ZOZ_ALIGN_BOTTOM)))
		anchor.y = q.y;
	else if (align & ZOZ_ALIGN_BOTTOM)
		anchor.y = size.y;
	else if (!(align & ZOZ_ALIGN_TOP))
		anchor.y = size.y * 0.5f;

	// At scale 0.5, moving the left edge to 30 adds 60 to a left crop of 100, and moving it out to
	// -50 takes the crop back to 0.
	if (code & ZOZ_ALIGN_LEFT)
		crop.left += (int)std::lround(tl.x / scale.x);
	else if (code & ZOZ_ALIGN_RIGHT)
		crop.right += (int)std::lround((size.x - br.x) / scale.x);
	if (code & ZOZ_ALIGN_TOP)
		crop.top += (int)std::lround(tl.y / scale.y);
	else if (code & ZOZ_ALIGN_BOTTOM)
		crop.bottom += (int)std::lround((size.y - br.y) / scale.y);

	vec3 newPos = Transformed(anchor, itemToScreen);
	vec2 itemPos = Vec2(std::round(newPos.x), std::round(newPos.y));
	// Crop and position are set within one deferred update so that the item is not refreshed with
	// the new crop at the old position. With bounds the position is left unchanged.
	zoz_sceneitem_defer_update_begin(item);
	zoz_sceneitem_set_crop(item, &crop);
	if (!bounds)
		zoz_sceneitem_set_pos(item, &itemPos);
	zoz_sceneitem_defer_update_end(item);
}

// Takes the angle in radians but the start rotation in degrees. Shift snaps to steps of 15
// degrees, Control turns snapping off, and otherwise multiples of 45 degrees and the starting
// rotation attract.
float ZOZBasicPreview::SnapRotation(float angle, float startRotationDegrees, Qt::KeyboardModifiers modifiers)
{
	const double toRad = PI_D / 180.0;
	if (modifiers & Qt::ShiftModifier) {
		// The range matches the angles RotateItemByHandle can produce, -90 to 270 degrees. The
		// tolerance is about half a step, so nearly any angle snaps: 50 degrees becomes 45 and 53
		// becomes 60.
		for (int degrees = -90; degrees <= 270; degrees += 15) {
			const double candidate = degrees * toRad;
			if (std::fabs((double)angle - candidate) < 0.1309)
				angle = (float)candidate;
		}
	} else if (!(modifiers & Qt::ControlModifier)) {
		const double candidates[] = {startRotationDegrees * toRad,
					     -90 * toRad,
					     -45 * toRad,
					     0.0,
					     45 * toRad,
					     90 * toRad,
					     135 * toRad,
					     180 * toRad,
					     225 * toRad,
					     270 * toRad,
					     315 * toRad};
		for (double candidate : candidates) {
			// The tolerance is about 5 degrees, so 91.7 degrees snaps to 90 while 80 stays free.
			if (std::fabs((double)angle - candidate) < 0.0872665)
				angle = (float)candidate;
		}
	}
	return angle;
}

void ZOZBasicPreview::RotateItemByHandle(const vec2 &pos)
{
	zoz_sceneitem_t *item = stretchItem;
	// The rotation handle sits above the item, where atan2 gives -90 degrees because y points
	// down. Adding a quarter turn makes that direction zero rotation.
	float angle = std::atan2(pos.y - rotatePoint.y, pos.x - rotatePoint.x) + (float)(PI_D / 2.0);
	angle = SnapRotation(angle, rotateAngle, QGuiApplication::keyboardModifiers());

	// Turning an item around its alignment point would move its centre, so the position is
	// recomputed from the stored vector to keep the centre fixed.
	vec3 turned = RotatedBy(Point(offsetPoint.x, offsetPoint.y), angle);
	vec2 newPos = Vec2(rotatePoint.x + turned.x, rotatePoint.y + turned.y);
	zoz_sceneitem_set_rot(item, angle * 57.29578f);
	zoz_sceneitem_set_pos(item, &newPos);
}

/* ---- gestures ---- */

void ZOZBasicPreview::HandleClick(const vec2 &pos)
{
	// Control toggles the item found without the search below the selection, and leaves other
	// items as they are. A Control click on empty space changes nothing.
	if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
		ZOZSceneItem item = ItemAtPos(pos, false);
		if (item)
			zoz_sceneitem_select(item, !zoz_sceneitem_selected(item));
		return;
	}
	SelectOnlyAtPos(pos);
}

// Repeated clicks on a stack step downwards, because the search prefers the item beneath the
// selected one. A click on empty space clears the selection.
void ZOZBasicPreview::SelectOnlyAtPos(const vec2 &pos)
{
	zoz_scene_t *scene = CurrentScene();
	if (!scene)
		return;
	ZOZSceneItem item = ItemAtPos(pos, true);
	zoz_scene_enum_items(scene, SelectOnly, item.Get());
}

void ZOZBasicPreview::CollectItemsInBox(const vec2 &a, const vec2 &b)
{
	if (cursor().shape() != Qt::CrossCursor)
		setCursor(Qt::CrossCursor);
	// The scene is searched before the lock is taken, so the mutex is held just for the swap of
	// the list.
	std::vector<ZOZSceneItem> items = ItemsInBox(a, b);
	std::lock_guard<std::mutex> lock(selectMutex);
	hoveredItems = std::move(items);
}

// Moves the selection by a fixed amount without snapping. The copy is needed because the
// enumeration callback takes a non-const pointer.
void ZOZBasicPreview::MoveSelectedBy(zoz_scene_t *scene, const vec2 &offset)
{
	if (!scene)
		return;
	vec2 move = offset;
	zoz_scene_enum_items(scene, MoveItems, &move);
}

void ZOZBasicPreview::MoveSelectedItems(const vec2 &pos)
{
	zoz_scene_t *scene = CurrentScene();
	if (!scene)
		return;
	// Only the part of the drag not yet applied is moved. The snapped amount is included in
	// lastMoveOffset, so the next event again measures from the real pointer and the items can
	// leave a snap: with 90 pulled to 100, a pointer at 120 gives a move of 20.
	vec2 move = Vec2(pos.x - startPos.x - lastMoveOffset.x, pos.y - startPos.y - lastMoveOffset.y);
	if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier))
		SnapMoveOffset(move);
	vec2_add(&lastMoveOffset, &lastMoveOffset, &move);
	zoz_scene_enum_items(scene, MoveItems, &move);
}

void ZOZBasicPreview::mousePressEvent(QMouseEvent *event)
{
	// Panning comes before the locked check, so a locked preview can still be scrolled. mouseDown
	// stays false, so the release is not taken as a click.
	if (scrollMode && fixedScaling && event->button() == Qt::LeftButton) {
		setCursor(Qt::ClosedHandCursor);
		scrollingFrom = event->position();
		return;
	}
	if (event->button() == Qt::RightButton) {
		scrollMode = false;
		setCursor(Qt::ArrowCursor);
	}
	if (locked) {
		QWidget::mousePressEvent(event);
		return;
	}

	const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
	const bool altDown = modifiers & Qt::AltModifier;
	const bool shiftDown = modifiers & Qt::ShiftModifier;
	const bool ctrlDown = modifiers & Qt::ControlModifier;

	QWidget::mousePressEvent(event);
	if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
		return;
	if (event->button() == Qt::LeftButton)
		mouseDown = true;

	{
		std::lock_guard<std::mutex> lock(selectMutex);
		selectedItems.clear();
	}
	if (altDown)
		cropping = true;

	zoz_scene_t *scene = CurrentScene();
	// With a modifier held, the current selection is remembered, because the first move of a
	// selection box clears it. The release restores it before applying the box.
	if ((altDown || shiftDown || ctrlDown) && scene) {
		std::vector<ZOZSceneItem> selected;
		zoz_scene_enum_items(
			scene,
			[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
				if (zoz_sceneitem_selected(item))
					static_cast<std::vector<ZOZSceneItem> *>(param)->emplace_back(item);
				return true;
			},
			&selected);
		std::lock_guard<std::mutex> lock(selectMutex);
		selectedItems = std::move(selected);
	}

	ZOZBasic *main = ZOZBasic::Get();
	const float r = PixelRatio();
	const float ox = main ? (float)main->previewX.load() : 0.0f;
	const float oy = main ? (float)main->previewY.load() : 0.0f;
	const QPointF position = event->position();
	startPos = Vec2((float)position.x() - ox / r, (float)position.y() - oy / r);
	// PickHandle expects logical pixels from the canvas origin, so it must run before startPos is
	// turned into rounded scene units below.
	PickHandle(startPos, false);

	const float s = PreviewScale() / r;
	if (s > 0.0f)
		startPos = Vec2(std::round(startPos.x / s), std::round(startPos.y / s));

	mouseOverItems = IsSelectedItemAtPos(startPos);
	lastMoveOffset = Vec2(0.0f, 0.0f);
	mousePos = startPos;
	// The state before any edit, compared with the state at release to decide whether an undo
	// action is needed.
	startState = ZOZData::Adopt(scene ? zoz_scene_save_transform_states(scene, true) : nullptr);
	changed = false;
}

void ZOZBasicPreview::mouseMoveEvent(QMouseEvent *event)
{
	changed = true;
	const QPointF position = event->position();

	if (scrollMode && event->buttons() == Qt::LeftButton) {
		const float r = PixelRatio();
		// Scroll offsets are in device pixels while the pointer moves in logical ones, hence the
		// pixel ratio. The start point advances with each event, so each adds just its own
		// distance.
		scrollX += r * (float)(position.x() - scrollingFrom.x());
		scrollY += r * (float)(position.y() - scrollingFrom.y());
		scrollingFrom = position;
		emit DisplayResized();
		return;
	}
	if (locked)
		return;

	if (mouseDown) {
		vec2 pos = ScenePosFromWidgetPos(position);
		// On the first move of a drag that began on no handle and no selected item, the click is
		// applied at once. An unselected item can then be grabbed and moved in one gesture.
		if (!mouseMoved && !mouseOverItems && stretchHandle == ItemHandle::None) {
			HandleClick(startPos);
			mouseOverItems = IsSelectedItemAtPos(startPos);
		}
		pos.x = std::round(pos.x);
		pos.y = std::round(pos.y);

		if (stretchHandle != ItemHandle::None && stretchItem) {
			if (zoz_sceneitem_locked(stretchItem))
				return;
			selectionBox = false;
			// Members of a group are positioned in group axes, so the pointer is converted with
			// the inverse saved at the pick.
			if (stretchGroup) {
				vec3 local = Transformed(Point(pos.x, pos.y), invGroupTransform);
				pos = Vec2(local.x, local.y);
			}
			draggingItems = true;
			if (stretchHandle == ItemHandle::Rot) {
				RotateItemByHandle(pos);
				setCursor(Qt::ClosedHandCursor);
			} else if (cropping) {
				CropItemByHandle(pos);
			} else {
				ResizeItemByHandle(pos);
			}
		} else if (mouseOverItems) {
			if (cursor().shape() != Qt::SizeAllCursor)
				setCursor(Qt::SizeAllCursor);
			selectionBox = false;
			draggingItems = true;
			MoveSelectedItems(pos);
		} else {
			selectionBox = true;
			// Selects afresh at the start point once, when the box begins; later moves just
			// refresh the list of items the box touches.
			if (!mouseMoved)
				SelectOnlyAtPos(startPos);
			CollectItemsInBox(startPos, pos);
		}
		mouseMoved = true;
		mousePos = pos;
		return;
	}

	vec2 pos = ScenePosFromWidgetPos(position);
	ZOZSceneItem item = ItemAtPos(pos, true);
	{
		std::lock_guard<std::mutex> lock(selectMutex);
		// The list gets one entry even when nothing is under the pointer, so readers must check
		// for an empty item.
		hoveredItems.assign(1, item);
	}
	mousePos = pos;
	ZOZBasic *main = ZOZBasic::Get();
	const float r = PixelRatio();
	const float ox = main ? (float)main->previewX.load() : 0.0f;
	const float oy = main ? (float)main->previewY.load() : 0.0f;
	startPos = Vec2((float)position.x() - ox / r, (float)position.y() - oy / r);
	PickHandle(startPos, true);
	const ItemHandle handle = stretchHandle;
	UpdateHandleCursor(handle);
}

void ZOZBasicPreview::mouseReleaseEvent(QMouseEvent *event)
{
	draggingItems = false;
	if (scrollMode)
		setCursor(Qt::OpenHandCursor);
	if (locked) {
		QWidget::mouseReleaseEvent(event);
		return;
	}

	// Ends the deferral begun by PickHandle while the group is still referenced. It stands outside
	// the mouseDown block because a right press also picks a handle without setting mouseDown.
	if (stretchGroup) {
		zoz_sceneitem_defer_group_resize_end(stretchGroup);
		ReleasePickedItem();
	}

	if (mouseDown) {
		const vec2 pos = ScenePosFromWidgetPos(event->position());
		if (!mouseMoved)
			HandleClick(pos);

		if (selectionBox) {
			const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
			const bool altDown = modifiers & Qt::AltModifier;
			const bool shiftDown = modifiers & Qt::ShiftModifier;
			const bool ctrlDown = modifiers & Qt::ControlModifier;
			std::lock_guard<std::mutex> lock(selectMutex);
			// The remembered selection is put back first and the box then acts on it: Alt removes
			// the touched items, Control toggles them and Shift adds them. A selected item inside
			// a Control box ends up deselected.
			if (altDown || ctrlDown || shiftDown) {
				for (const ZOZSceneItem &item : selectedItems)
					zoz_sceneitem_select(item, true);
			}
			for (const ZOZSceneItem &item : hoveredItems) {
				if (!item)
					continue;
				if (altDown)
					zoz_sceneitem_select(item, false);
				else if (ctrlDown)
					zoz_sceneitem_select(item, !zoz_sceneitem_selected(item));
				else
					zoz_sceneitem_select(item, true);
			}
		}

		ReleasePickedItem();
		stretchHandle = ItemHandle::None;
		mouseDown = false;
		mouseMoved = false;
		cropping = false;
		selectionBox = false;
		unsetCursor();

		ZOZSceneItem item = ItemAtPos(pos, true);
		std::lock_guard<std::mutex> lock(selectMutex);
		hoveredItems.assign(1, item);
		selectedItems.clear();
	}

	zoz_scene_t *scene = CurrentScene();
	ZOZData redoState = ZOZData::Adopt(scene ? zoz_scene_save_transform_states(scene, true) : nullptr);
	ZOZBasic *main = ZOZBasic::Get();
	if (main && startState && redoState && changed) {
		const char *undoJson = zoz_data_get_json(startState);
		const char *redoJson = zoz_data_get_json(redoState);
		// A move event alone sets changed, so the saved states are also compared as text. A drag
		// that ends where it began adds no undo entry.
		if (undoJson && redoJson && strcmp(undoJson, redoJson) != 0) {
			const QString sceneName = QString::fromUtf8(zoz_source_get_name(zoz_scene_get_source(scene)));
			// One function serves for both undo and redo, because each is called with its own full
			// saved state.
			auto restore = [main](const std::string &data) { main->RestoreTransformStates(data); };
			main->undo_s.add_action(QTStr("Undo.Transform").arg(sceneName), restore, restore, undoJson,
						redoJson, false);
		}
	}
	// Without a start state, a release that did not follow a normal press adds no undo action.
	startState.reset();
}

void ZOZBasicPreview::wheelEvent(QWheelEvent *event)
{
	if (scrollMode && fixedScaling && event->angleDelta().y() != 0) {
		// The direction of the wheel counts, not its distance, so each event changes the zoom by
		// one level.
		SetScalingLevel(scalingLevel + (event->angleDelta().y() > 0 ? 1 : -1));
		emit DisplayResized();
	}
	QWidget::wheelEvent(event);
}

void ZOZBasicPreview::keyPressEvent(QKeyEvent *event)
{
	// Auto-repeat is ignored, since a held space bar keeps sending presses that would reset the
	// closed hand shown while panning.
	if (fixedScaling && !event->isAutoRepeat() && event->key() == Qt::Key_Space) {
		setCursor(Qt::OpenHandCursor);
		scrollMode = true;
	}
	QWidget::keyPressEvent(event);
}

void ZOZBasicPreview::keyReleaseEvent(QKeyEvent *event)
{
	// Scroll mode ends on release even if fixed scaling was switched off in the meantime, so it
	// cannot stay on.
	if (!event->isAutoRepeat() && event->key() == Qt::Key_Space) {
		scrollMode = false;
		setCursor(Qt::ArrowCursor);
	}
	QWidget::keyReleaseEvent(event);
}

void ZOZBasicPreview::leaveEvent(QEvent *event)
{
	{
		std::lock_guard<std::mutex> lock(selectMutex);
		// While a selection box is being drawn the list holds the items it touches, and the
		// release still needs them even if the pointer leaves the widget.
		if (!selectionBox)
			hoveredItems.clear();
	}
	QWidget::leaveEvent(event);
}
