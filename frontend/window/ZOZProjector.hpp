#pragma once

#include "studio/SavedProjectorInfo.hpp"
#include "components/ZOZQTDisplay.hpp"

#include <zoz.h>
#include <callback/calldata.h>

#include <QList>
#include <QRect>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class Multiview;
class QScreen;

/* A top-level window that shows one view of the studio (a source, a scene, the preview, the program or the
 * multiview), full screen on a monitor or as an ordinary window. */
class ZOZProjector : public ZOZQTDisplay {
	Q_OBJECT

public:
	/* `source` is borrowed (may be null); monitor -1 opens a window, otherwise full screen on that screen. */
	ZOZProjector(QWidget *parent, zoz_source_t *source, int monitor, ProjectorType type);
	~ZOZProjector() override;

	/* Goes full screen on screen `monitor`. */
	void SetMonitor(int monitor);
	/* Hides the cursor over a full-screen projector when the user asked for it (never over a multiview). */
	void UpdateHideCursor();
	/* Sets the window title from the kind, the mode and `name`. */
	void UpdateProjectorTitle(QString name);
	/* Rereads the multiview settings and rebuilds the multiview. */
	void UpdateMultiview();
	/* Rebuilds every open multiview (scenes added, removed, renamed or reordered; settings changed). */
	static void UpdateMultiviewProjectors();

	ProjectorType GetProjectorType() const { return type; }
	int GetMonitor() const { return savedMonitor; }
	/* The shown source (new reference), null when there is none or it is gone. */
	zoz_source_t *GetSource() const;
	bool IsAlwaysOnTop() const { return isAlwaysOnTop; }
	bool IsAlwaysOnTopOverridden() const { return isAlwaysOnTopOverridden; }
	/* Applies this projector's own always-on-top choice and marks it overridden. */
	void SetIsAlwaysOnTop(bool on);
	/* The multiview renderer (null for other kinds). */
	Multiview *GetMultiview() const { return multiview.get(); }

private slots:
	void EscapeTriggered();
	void OpenFullScreenProjector();
	void ResizeToContent();
	void OpenWindowedProjector();
	void AlwaysOnTopToggled(bool on);
	void ScreenRemoved(QScreen *screen);
	void RenameProjector(QString oldName, QString newName);

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseDoubleClickEvent(QMouseEvent *event) override;
	void closeEvent(QCloseEvent *event) override;

private:
	static void RenderWindow(void *data, uint32_t cx, uint32_t cy);
	static void RenderMultiview(void *data, uint32_t cx, uint32_t cy);
	static void OnRename(void *data, calldata_t *params);
	static void OnDestroy(void *data, calldata_t *params);
	QString SourceName() const;
	/* The size of what is shown: the source's size (each at least 1), or the canvas without a source. */
	QSize ContentSize() const;
	void AttachDrawCallback();
	void ApplyAlwaysOnTop();

	mutable std::mutex sourceMutex;
	zoz_weak_source_t *weakSource = nullptr;
	/* The source whose signals are connected, and the link its handlers reach this projector through. */
	zoz_weak_source_t *signalSource = nullptr;
	struct SignalLink *signalLink = nullptr;
	bool isAlwaysOnTop = false;
	bool isAlwaysOnTopOverridden = false;
	int savedMonitor = -1;
	ProjectorType type = ProjectorType::Source;
	std::unique_ptr<Multiview> multiview;
	std::atomic<bool> ready = false;
	QRect prevGeometry;
	zoz_display_t *callbackDisplay = nullptr;

	static QList<ZOZProjector *> multiviewProjectors;
	static std::atomic<bool> updatingMultiview;
	static bool mouseSwitching;
	static bool transitionOnDoubleClick;
};

/* One label per screen, in the order of QGuiApplication::screens(): "name: WxH @ x,y". */
QStringList ProjectorMonitorLabels();

/* Fits a `width` x `height` picture into `cx` x `cy` keeping its aspect: the origin of the fitted picture and the
 * scale. */
void ProjectorFit(int width, int height, int cx, int cy, int &x, int &y, float &scale);
