#pragma once

#include "util/ZOZRef.hpp"

#include <zoz-properties.h>

#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;
class ZOZPropertiesView;

/* One editable row of a properties view: writes the control's value into the view's settings and reports the edit
 * at once and, per burst of edits, 500 ms after the last one. */
class WidgetInfo : public QObject {
	Q_OBJECT

public:
	/* The delay after the last edit of a burst before it is reported. */
	static constexpr int BURST_DELAY_MS = 500;

	WidgetInfo(ZOZPropertiesView *view, zoz_property_t *property, QWidget *control);
	~WidgetInfo() override;

	/* The control the row registered. */
	QWidget *Control() const { return control; }
	/* Stores the editable list as its rows now stand (after a drag) and reports the change. */
	void EditableListChanged();

public slots:
	/* Handles one change of the row's control. */
	void ControlChanged();

	void EditListAdd();
	void EditListAddText();
	void EditListAddFiles();
	void EditListAddDir();
	void EditListRemove();
	void EditListEdit();
	void EditListUp();
	void EditListDown();

private:
	void TakeSnapshot();
	void Report();
	void ListChanged(const char *setting);
	bool PathChanged(const char *setting);
	bool ColorChanged(const char *setting, bool alpha);
	bool FontChanged(const char *setting);
	void ButtonClicked();

	ZOZPropertiesView *view;
	zoz_property_t *property;
	QWidget *control;
	QPointer<QTimer> updateTimer;
	bool burstOpen = false;
	bool snapshotTaken = false;
	ZOZData snapshot;
};
