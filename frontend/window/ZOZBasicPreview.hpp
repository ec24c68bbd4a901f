#pragma once

#include "components/ZOZQTDisplay.hpp"
#include "util/ZOZRef.hpp"

#include <zoz.h>
#include <graphics/matrix4.h>
#include <graphics/vec2.h>
#include <graphics/vec3.h>

#include <cstddef>
#include <atomic>
#include <mutex>
#include <vector>

class QKeyEvent;
class QScrollBar;
class QMouseEvent;
class QWheelEvent;

/* Handle codes of the preview's item handles; the side bits match the engine's alignment flags. */
enum class ItemHandle : uint32_t {
	None = 0,
	TopLeft = ZOZ_ALIGN_TOP | ZOZ_ALIGN_LEFT,
	TopCenter = ZOZ_ALIGN_TOP,
	TopRight = ZOZ_ALIGN_TOP | ZOZ_ALIGN_RIGHT,
	CenterLeft = ZOZ_ALIGN_LEFT,
	CenterRight = ZOZ_ALIGN_RIGHT,
	BottomLeft = ZOZ_ALIGN_BOTTOM | ZOZ_ALIGN_LEFT,
	BottomCenter = ZOZ_ALIGN_BOTTOM,
	BottomRight = ZOZ_ALIGN_BOTTOM | ZOZ_ALIGN_RIGHT,
	Rot = 1 << 4,
};

/* The main preview: the engine display of the program (or, in studio mode, the preview scene) with its zoom and
 * scroll state, mouse editing of the current scene's items and the editing overlay. */
class ZOZBasicPreview : public ZOZQTDisplay {
	Q_OBJECT

public:
	explicit ZOZBasicPreview(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
	~ZOZBasicPreview() override;

	/* Instances live in engine memory (bmalloc/bfree): the matrices need 16-byte alignment. */
	static void *operator new(size_t size);
	static void operator delete(void *ptr);
	static void *operator new(size_t, void *place) { return place; }
	static void operator delete(void *, void *) {}

	/* Sets the zoom amount, scaling the scroll offsets with it; emits scalingChanged when it changes. */
	void SetScalingAmount(float scale);
	float GetScalingAmount() const { return scalingAmount; }
	/* Clamps `level` to -32..32, keeps it and sets the scaling amount to 8 to the power level/32. */
	void SetScalingLevel(int level);
	/* Stores the level without touching the amount (the output-size zoom sets an exact amount itself). */
	void SetScalingLevelOnly(int level);
	int GetScalingLevel() const { return scalingLevel; }
	bool IsFixedScaling() const { return fixedScaling; }
	/* Sets fixed scaling; emits fixedScalingChanged when it changes. */
	void SetFixedScaling(bool fixed);
	bool Locked() const { return locked; }
	void SetLocked(bool lock) { locked = lock; }
	float ScrollX() const { return scrollX; }
	float ScrollY() const { return scrollY; }
	/* Sets both scroll offsets at once (a loaded collection's). */
	void SetScrollOffset(float x, float y);
	void ResetScrollOffset() { SetScrollOffset(0.0f, 0.0f); }
	/* Clamps the scroll offsets to the zoomed canvas and updates the scroll bars. */
	void LimitScrollOffset();
	/* The scroll bars the preview keeps in step with its offsets (borrowed; either may be null). */
	void SetScrollBars(QScrollBar *x, QScrollBar *y);
	void SetOverflowHidden(bool hidden) { overflowHidden = hidden; }
	void SetOverflowSelectionHidden(bool hidden) { overflowSelectionHidden = hidden; }
	void SetOverflowAlwaysVisible(bool visible) { overflowAlwaysVisible = visible; }
	bool OverflowHidden() const { return overflowHidden; }
	bool ScrollMode() const { return scrollMode; }

	/* Canvas position under a widget position (logical pixels). */
	vec2 ScenePosFromWidgetPos(const QPointF &pos) const;
	/* Topmost unlocked item with video under `pos`; with `selectBelow` the one below the selected item. */
	ZOZSceneItem ItemAtPos(const vec2 &pos, bool selectBelow) const;
	/* Whether a selected item with video (group members included) lies under `pos`. */
	bool IsSelectedItemAtPos(const vec2 &pos) const;
	/* The items a rubber band from `a` to `b` takes. */
	std::vector<ZOZSceneItem> ItemsInBox(const vec2 &a, const vec2 &b) const;
	/* The bounds or the cropped, scaled source size of `item`. */
	static vec2 ItemDisplaySize(zoz_sceneitem_t *item);
	/* Offset that snaps the box (tl, br) to the canvas edges or centre lines, within the snap distance. */
	vec2 CanvasSnapOffset(const vec2 &tl, const vec2 &br) const;
	/* Snaps a move of the selection to the canvas and to other items' edges. */
	void SnapMoveOffset(vec2 &offset) const;
	/* Keeps (size) at the aspect of `base` for `handle`, moving the dragged corner of (tl, br). */
	static void ClampToAspect(vec3 &tl, vec3 &br, vec2 &size, const vec2 &base, ItemHandle handle);
	/* The angle (radians) a rotation drag to `angle` settles on, by the snapping rules and modifiers. */
	static float SnapRotation(float angle, float startRotationDegrees, Qt::KeyboardModifiers modifiers);
	/* Moves the selected, unlocked items of `scene` by `offset` (group members along the screen direction). */
	static void MoveSelectedBy(zoz_scene_t *scene, const vec2 &offset);
	/* Finds the handle of a selected item under `pos` (logical pixels from the canvas origin). */
	void PickHandle(const vec2 &pos, bool ignoreGroup);
	ItemHandle PickedHandle() const { return stretchHandle; }

	/* Drawing on the engine's graphics thread, in display pixels with (0, 0) at the canvas corner. */
	void DrawOverflowHatching();
	void DrawEditingOverlay();
	void DrawSpacingGuides();
	/* Whether the mouse is moving, resizing, rotating or cropping items (read on the graphics thread). */
	bool DraggingItems() const { return draggingItems.load(); }
	/* The rotation handle's disc (a unit circle of triangles), built on first use. */
	gs_vertbuffer_t *HandleDisc();

signals:
	void scalingChanged(float scale);
	void fixedScalingChanged(bool fixed);

public slots:
	void XScrollBarMoved(int value);
	void YScrollBarMoved(int value);

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void wheelEvent(QWheelEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	void keyReleaseEvent(QKeyEvent *event) override;
	void leaveEvent(QEvent *event) override;

private:
	void HandleClick(const vec2 &pos);
	void SelectOnlyAtPos(const vec2 &pos);
	void CollectItemsInBox(const vec2 &a, const vec2 &b);
	void MoveSelectedItems(const vec2 &pos);
	void ResizeItemByHandle(const vec2 &pos);
	void CropItemByHandle(const vec2 &pos);
	void RotateItemByHandle(const vec2 &pos);
	void SnapResizeToCanvas(vec3 &tl, vec3 &br);
	void UpdateHandleCursor(ItemHandle handle);
	void ReleasePickedItem();
	void DrawSpacingGuide(int index, vec3 start, vec3 end, const vec3 &viewport, float pixelRatio, uint32_t cx,
			      uint32_t cy);
	float PixelRatio() const;
	float PreviewScale() const;

	/* zoom and scroll */
	float scalingAmount = 1.0f;
	int scalingLevel = 0;
	bool fixedScaling = false;
	bool locked = false;
	float scrollX = 0.0f;
	float scrollY = 0.0f;
	bool updatingXScrollBar = false;
	bool updatingYScrollBar = false;
	QScrollBar *xScrollBar = nullptr;
	QScrollBar *yScrollBar = nullptr;
	bool overflowHidden = false;
	bool overflowSelectionHidden = false;
	bool overflowAlwaysVisible = false;

	/* mouse gesture */
	bool mouseDown = false;
	bool mouseMoved = false;
	std::atomic<bool> draggingItems = false;
	bool mouseOverItems = false;
	bool cropping = false;
	bool selectionBox = false;
	bool scrollMode = false;
	vec2 startPos = {};
	vec2 mousePos = {};
	vec2 lastMoveOffset = {};
	QPointF scrollingFrom;
	std::mutex selectMutex;
	/* Held by reference: an item removed during a gesture (hotkey, API, undo) stays valid until the gesture ends.
	 */
	std::vector<ZOZSceneItem> hoveredItems;
	std::vector<ZOZSceneItem> selectedItems;
	ZOZData startState;
	bool changed = false;

	/* handle drag */
	ZOZSceneItem stretchItem;
	ZOZSceneItem stretchGroup;
	ItemHandle stretchHandle = ItemHandle::None;
	float rotateAngle = 0.0f;
	vec2 rotatePoint = {};
	vec2 offsetPoint = {};
	vec2 stretchItemSize = {};
	zoz_sceneitem_crop startCrop = {};
	matrix4 screenToItem;
	matrix4 itemToScreen;
	matrix4 invGroupTransform;

	/* overlay (graphics thread) */
	gs_texture_t *overflow = nullptr;
	gs_vertbuffer_t *rectFill = nullptr;
	gs_vertbuffer_t *circleFill = nullptr;
	float groupRot = 0.0f;
	ZOZSource spacerLabel[4];
	int spacerPx[4] = {0, 0, 0, 0};
};
