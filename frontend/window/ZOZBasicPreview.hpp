#pragma once

#include "ZOZQTDisplay.hpp"

#include <cstddef>

/* The main preview: the engine display of the program (or, in studio mode, the preview scene) with its scale. */
class ZOZBasicPreview : public ZOZQTDisplay {
	Q_OBJECT

public:
	explicit ZOZBasicPreview(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

	/* Instances live in engine memory (bmalloc/bfree). */
	static void *operator new(size_t size);
	static void operator delete(void *ptr);
	static void *operator new(size_t, void *place) { return place; }
	static void operator delete(void *, void *) {}

	/* The scale and offset of the canvas inside the widget, set by the main window's resize handler. */
	void SetScalingAmount(float scale);
	float GetScalingAmount() const { return scalingAmount; }
	/* Clamps `level` to -32..32, keeps it and sets the scaling amount to 8 to the power level/32. */
	void SetScalingLevel(int level);
	/* The level last given to SetScalingLevel (clamped; 0 until then). */
	int GetScalingLevel() const { return scalingLevel; }
	bool IsFixedScaling() const { return fixedScaling; }
	void SetFixedScaling(bool fixed);
	bool Locked() const { return locked; }
	void SetLocked(bool lock) { locked = lock; }
	float ScrollX() const { return scrollX; }
	float ScrollY() const { return scrollY; }
	/* Sets both scroll offsets at once (a loaded collection's). */
	void SetScrollOffset(float x, float y);
	void SetOverflowHidden(bool hidden) { overflowHidden = hidden; }
	void SetOverflowSelectionHidden(bool hidden) { overflowSelectionHidden = hidden; }
	void SetOverflowAlwaysVisible(bool visible) { overflowAlwaysVisible = visible; }

signals:
	void scalingChanged(float scale);
	void fixedScalingChanged(bool fixed);

public slots:
	void XScrollBarMoved(int value);
	void YScrollBarMoved(int value);

private:
	float scalingAmount = 1.0f;
	int scalingLevel = 0;
	bool fixedScaling = false;
	bool locked = false;
	float scrollX = 0.0f;
	float scrollY = 0.0f;
	bool overflowHidden = false;
	bool overflowSelectionHidden = false;
	bool overflowAlwaysVisible = false;
};
