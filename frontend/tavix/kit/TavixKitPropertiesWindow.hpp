#pragma once

#include "util/ZOZRef.hpp"

#include <zoz-properties.h>

#include <QDialog>
#include <QPointer>

#include <memory>

class Ui_TavixKitPropertiesWindow;
class QWidget;
struct calldata;
typedef struct calldata calldata_t;

/* The service's small editor of one kit source: its size, its audio and shutdown switches and a page reload, each
 * applied change recorded in the studio's undo history. A frameless tool window that stays on top, frees itself when
 * closed and closes when its source is removed. */
class TavixKitPropertiesWindow : public QDialog {
	Q_OBJECT

public:
	/* Opens for `source`, keeping a strong reference to it (and counting it as showing) while the window lives. */
	TavixKitPropertiesWindow(QWidget *parent, ZOZSource source);
	~TavixKitPropertiesWindow() override;

	/* The source this window edits (borrowed). */
	zoz_source_t *Source() const { return source; }
	/* The generated form (borrowed). */
	Ui_TavixKitPropertiesWindow *Form() const { return ui.get(); }

public slots:
	/* Records an undo entry when the settings differ from the state before the change, then updates the source. */
	void on_accept_clicked();
	/* Shows the source's settings in the spin boxes and check boxes. */
	void RefreshProperties();
	/* Rebuilds the source's property list, then refreshes the controls. */
	void ReloadProperties();
	/* Rebuilds the source's property list and shows what it says about the page (why it is not shown); the
	 * controls keep what the user typed. */
	void ReloadPageStatus();

protected:
	void closeEvent(QCloseEvent *event) override;

private slots:
	void RenewSnapshot();

private:
	struct PropertiesDeleter {
		void operator()(zoz_properties_t *props) const { zoz_properties_destroy(props); }
	};

	static void SourceRemoved(void *data, calldata_t *params);
	static void SourceRenamed(void *data, calldata_t *params);
	static void SourcePropertiesUpdated(void *data, calldata_t *params);
	void PressRefresh();

	ZOZSource source;
	ZOZData snapshot;
	std::unique_ptr<Ui_TavixKitPropertiesWindow> ui;
	/* The studio main window whose undo history records the changes. */
	QPointer<QWidget> main;
	ZOZWeakSource weakSource;
	ZOZData settings;
	std::unique_ptr<zoz_properties_t, PropertiesDeleter> properties;
};
