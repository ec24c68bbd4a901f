#pragma once

#include "util/ZOZRef.hpp"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <vector>

class QEvent;
class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QSinglePointEvent;
class QWheelEvent;
class QObject;
class ZOZEventFilter;
class ZOZQTDisplay;
struct ZOZSignal;

/* Maps a position in the display (device pixels) to source pixels for a display of displayCX x displayCY showing a
 * source of sourceCX x sourceCY letterboxed; returns whether the point lies on the source (edges included). */
bool MapDisplayToSource(int x, int y, int displayCX, int displayCY, uint32_t sourceCX, uint32_t sourceCY, int &sourceX,
			int &sourceY);

/* The interaction window of one source: shows it live and passes mouse, wheel, key and focus input to it. */
class ZOZBasicInteraction : public QDialog {
	Q_OBJECT

public:
	/* Opens for `source`, keeping a strong reference to it while the window lives. */
	ZOZBasicInteraction(QWidget *parent, ZOZSource source);
	~ZOZBasicInteraction() override;

	/* The source this window edits (borrowed). */
	zoz_source_t *Source() const { return source; }
	/* The display that receives the input (borrowed). */
	ZOZQTDisplay *Preview() const { return preview; }

	/* A new filter routing the display's input events to the source. */
	ZOZEventFilter *BuildEventFilter();

protected:
	void closeEvent(QCloseEvent *event) override;

private:
	static void DrawPreview(void *data, uint32_t cx, uint32_t cy);
	bool GetSourceRelativeXY(int mouseX, int mouseY, int &x, int &y);
	bool HandleMouseClickEvent(QMouseEvent *event);
	bool HandleMouseMoveEvent(QSinglePointEvent *event);
	bool HandleMouseLeaveEvent();
	bool HandleMouseWheelEvent(QWheelEvent *event);
	bool HandleFocusEvent(QFocusEvent *event);
	bool HandleKeyEvent(QKeyEvent *event);

	ZOZSource source;
	std::vector<std::unique_ptr<ZOZSignal>> signals_;
	std::unique_ptr<ZOZEventFilter> eventFilter;
	ZOZQTDisplay *preview = nullptr;
};
