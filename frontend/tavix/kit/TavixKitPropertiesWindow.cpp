/*
 * Edits one source and records each applied change in the studio's undo history. The controls
 * write into `settings`; on_accept_clicked compares that with `snapshot`, the state before the
 * change, stores both as JSON text when they differ, and then updates the source. ApplyUndoText
 * later works from such a text alone, so an undo entry does not need the window. Signals from the
 * source reach static handlers, which call the window's slots by name so that widget work runs in
 * the window's thread.
 */
#include "tavix/kit/TavixKitPropertiesWindow.hpp"
#include "tavix/widgets/ScreenFit.hpp"
#include "ui_TavixKitPropertiesWindow.h"

#include "app/ZOZApp.hpp"
#include "tavix/vede/VedeResources.hpp"
#include "tavix/widgets/FrameLess.hpp"
#include "util/message-boxes.hpp"
#include "components/studio-window-hooks.hpp"
#include "studio/StudioContext.hpp"
#include "undo/undo_stack.hpp"

#include <callback/calldata.h>
#include <callback/signal.h>
#include <zoz-data.h>
#include <zoz-source.h>

#include <QCloseEvent>
#include <QDebug>

#include <string>

/* Puts the settings an undo or redo text holds back into its source and shows the scene that was current at the
 * change; a source or scene deleted since is skipped. */
static void ApplyUndoText(const std::string &sceneUuid, const std::string &text)
{
	ZOZData data = ZOZData::Adopt(zoz_data_create_from_json(text.c_str()));
	// Without usable data nothing happens at all, not even the scene switch below.
	if (!data)
		return;
	ZOZSource target = ZOZSource::Adopt(zoz_get_source_by_uuid(zoz_data_get_string(data, "undo_uuid")));
	if (target) {
		// The text holds a full copy of the settings, so the source is reset to it instead of
		// being given single changed values.
		zoz_source_reset_settings(target, data);
		zoz_source_update_properties(target);
	}
	ZOZSource scene = ZOZSource::Adopt(zoz_get_source_by_uuid(sceneUuid.c_str()));
	StudioContext *studio = dynamic_cast<StudioContext *>(LatestStudioWindow());
	if (scene && studio)
		studio->SwitchToScene(scene, true);
}

TavixKitPropertiesWindow::TavixKitPropertiesWindow(QWidget *parent, ZOZSource source_)
    : QDialog(parent), source(std::move(source_))
{
	signal_handler_t *handler = source ? zoz_source_get_signal_handler(source) : nullptr;
	if (handler) {
		// The destructor has to disconnect with the same signal name, function and `this`, or the
		// source would go on calling a destroyed window.
		signal_handler_connect_ref(handler, "remove", SourceRemoved, this);
		signal_handler_connect_ref(handler, "rename", SourceRenamed, this);
	}

	snapshot = ZOZData::Adopt(zoz_data_create());
	InitVedeResources();
	ui = std::make_unique<Ui_TavixKitPropertiesWindow>();
	ui->setupUi(this);
	KeepInsideScreen(this);
	setAttribute(Qt::WA_TranslucentBackground);
	setAttribute(Qt::WA_DeleteOnClose);
	main = ShownStudioWindow();
	if (!main)
		main = LatestStudioWindow();

	const char *name = source ? zoz_source_get_name(source) : nullptr;
	if (source) {
		// Copied into a separate object, so that later edits of `settings` leave the state before
		// the change intact.
		ZOZData current = ZOZData::Adopt(zoz_source_get_settings(source));
		zoz_data_apply(snapshot, current);
	}
	ui->lbTitle_title->setText(TranslateQStr("전자비서 %1 설정").arg(QString::fromUtf8(name ? name : "")));

	// Balanced by zoz_source_dec_showing in the destructor.
	if (source)
		zoz_source_inc_showing(source);
	if (handler)
		signal_handler_connect_ref(handler, "update_properties", SourcePropertiesUpdated, this);

	// The slots take a strong reference from this for the length of one call and do nothing when
	// they get none.
	weakSource = ZOZGetWeakRef(source);
	if (source)
		settings = ZOZData::Adopt(zoz_source_get_settings(source));

	/* The sizes take effect on apply only; typing alone writes nothing. */
	connect(ui->spinBox_width, &QSpinBox::valueChanged, this, [](int) {});
	connect(ui->spinBox_height, &QSpinBox::valueChanged, this, [](int) {});
	// This also fires when RefreshProperties changes the box from code, so a loaded value that
	// differs from the box passes through on_accept_clicked too.
	connect(ui->checkBox_audio, &QCheckBox::stateChanged, this, [this](int) {
		if (settings)
			zoz_data_set_bool(settings, "reroute_audio", ui->checkBox_audio->isChecked());
		on_accept_clicked();
	});
	connect(ui->checkBox_exit, &QCheckBox::stateChanged, this, [this](int) {
		if (settings)
			zoz_data_set_bool(settings, "shutdown", ui->checkBox_exit->isChecked());
		on_accept_clicked();
	});
	connect(ui->pushButton_apply, &QPushButton::clicked, this, [this]() {
		// Width and height are written together, so one press gives one undo entry even when both
		// changed.
		if (settings) {
			zoz_data_set_int(settings, "width", ui->spinBox_width->value());
			zoz_data_set_int(settings, "height", ui->spinBox_height->value());
		}
		on_accept_clicked();
	});
	connect(ui->pushButton_2, &QPushButton::clicked, this, &TavixKitPropertiesWindow::PressRefresh);
	connect(ui->pushButton_close, &QPushButton::clicked, this, &QWidget::close);

	// Queued, so the property list is first built after the constructor has returned. The method
	// is found by its name and has to stay a slot.
	QMetaObject::invokeMethod(this, "ReloadProperties", Qt::QueuedConnection);
	new FrameLess(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

TavixKitPropertiesWindow::~TavixKitPropertiesWindow()
{
	// The showing count and the disconnects need the source, so its reference is released only
	// after them.
	if (source)
		zoz_source_dec_showing(source);
	snapshot.reset();
	if (signal_handler_t *handler = source ? zoz_source_get_signal_handler(source) : nullptr) {
		signal_handler_disconnect(handler, "update_properties", SourcePropertiesUpdated, this);
		signal_handler_disconnect(handler, "rename", SourceRenamed, this);
		signal_handler_disconnect(handler, "remove", SourceRemoved, this);
	}
	source.reset();
	ui.reset();
	weakSource.reset();
	settings.reset();
	properties.reset();
}

void TavixKitPropertiesWindow::SourceRemoved(void *data, calldata_t *)
{
	// In the window's own thread this closes at once, from any other thread it is queued. Closing
	// frees the window through a deferred delete, so it still exists when this handler returns.
	QMetaObject::invokeMethod(static_cast<TavixKitPropertiesWindow *>(data), "close", Qt::AutoConnection);
}

void TavixKitPropertiesWindow::SourceRenamed(void *data, calldata_t *params)
{
	const char *newName = calldata_string(params, "new_name");
	// The name is copied into a QString here, so a queued call does not depend on `params`.
	const QString title = TranslateQStr("Basic.PropertiesWindow").arg(QString::fromUtf8(newName ? newName : ""));
	QMetaObject::invokeMethod(static_cast<TavixKitPropertiesWindow *>(data), "setWindowTitle", Qt::AutoConnection,
				  Q_ARG(QString, title));
}

void TavixKitPropertiesWindow::SourcePropertiesUpdated(void *data, calldata_t *)
{
	/* An undo or redo replaced the settings: later entries start from what the source now holds. The page's status
	 * may have changed too. */
	auto *window = static_cast<TavixKitPropertiesWindow *>(data);
	// Both calls are queued and run in this order in the window's thread, after the source has
	// finished signalling.
	QMetaObject::invokeMethod(window, "RenewSnapshot", Qt::QueuedConnection);
	QMetaObject::invokeMethod(window, "ReloadPageStatus", Qt::QueuedConnection);
}

void TavixKitPropertiesWindow::RenewSnapshot()
{
	if (!settings)
		return;
	// A fresh object is filled, so nothing that only the old snapshot held is carried over.
	ZOZData renewed = ZOZData::Adopt(zoz_data_create());
	zoz_data_apply(renewed, settings);
	snapshot = renewed;
}

void TavixKitPropertiesWindow::ReloadProperties()
{
	ReloadPageStatus();
	RefreshProperties();
}

void TavixKitPropertiesWindow::ReloadPageStatus()
{
	ZOZSource strong = ZOZGetStrongRef(weakSource);
	// The list is kept after this call because PressRefresh looks up its button in it. The status
	// property and its text below belong to this list.
	properties.reset(strong ? zoz_source_properties(strong) : nullptr);
	zoz_property_t *status = properties ? zoz_properties_get(properties.get(), "page_status") : nullptr;
	const char *text = status ? zoz_property_description(status) : nullptr;
	ui->label_pageStatus->setText(QString::fromUtf8(text ? text : ""));
	ui->label_pageStatus->setVisible(text && *text);
}

void TavixKitPropertiesWindow::RefreshProperties()
{
	if (!settings)
		return;
	// All four values are read before a control changes, because setting a check box can run
	// on_accept_clicked from inside this method.
	const int width = int(zoz_data_get_int(settings, "width"));
	const int height = int(zoz_data_get_int(settings, "height"));
	const bool rerouteAudio = zoz_data_get_bool(settings, "reroute_audio");
	const bool shutdown = zoz_data_get_bool(settings, "shutdown");
	ui->spinBox_width->setValue(width);
	ui->spinBox_height->setValue(height);
	ui->checkBox_audio->setChecked(rerouteAudio);
	ui->checkBox_exit->setChecked(shutdown);
	qDebug("TavixKitPropertiesWindow Property: width = %d, height = %d, reroute_audio: %d, shutdown: %d", width,
	       height, int(rerouteAudio), int(shutdown));
}

void TavixKitPropertiesWindow::on_accept_clicked()
{
	ZOZSource strong = ZOZGetStrongRef(weakSource);
	if (!strong || !settings)
		return;

	std::string sceneUuid;
	// If the studio window is gone or of another type, the change still reaches the source but
	// gets no undo entry.
	StudioContext *studio = dynamic_cast<StudioContext *>(main.data());
	if (studio) {
		if (zoz_source_t *scene = studio->CurrentSceneSource())
			sceneUuid = zoz_source_get_uuid(scene);
	}
	const char *uuid = zoz_source_get_uuid(strong);

	ZOZData redo = ZOZData::Adopt(zoz_data_create());
	zoz_data_apply(redo, settings);
	zoz_data_set_string(redo, "undo_uuid", uuid);
	// Both texts carry the source's uuid: ApplyUndoText finds the source by it, and the comparison
	// below then sees only real differences in the settings.
	zoz_data_set_string(snapshot, "undo_uuid", uuid);
	const std::string undoText = zoz_data_get_json(snapshot);
	const std::string redoText = zoz_data_get_json(redo);

	// For example, a width going from 800 to 1000 records 800 as undo and 1000 as redo; a
	// following change to 1200 records 1000 and 1200. Equal texts add no entry, yet the source is
	// updated all the same.
	if (undoText != redoText) {
		if (studio) {
			const char *name = zoz_source_get_name(strong);
			// Captures only the scene's uuid, by value, since the entry can outlive this window.
			auto apply = [sceneUuid](const std::string &text) { ApplyUndoText(sceneUuid, text); };
			studio->UndoStack().add_action(
				TranslateQStr("Undo.Properties").arg(QString::fromUtf8(name ? name : "")), apply, apply,
				undoText, redoText, false);
		}
		/* The next entry's undo returns to this state, not to the one the window opened with. */
		snapshot = redo;
	}
	zoz_source_update(strong, settings);
}

void TavixKitPropertiesWindow::PressRefresh()
{
	ZOZSource strong = ZOZGetStrongRef(weakSource);
	// The reload is a button property of the source itself; if the list has no such property, the
	// press does nothing.
	zoz_property_t *refresh = properties ? zoz_properties_get(properties.get(), "refreshnocache") : nullptr;
	if (strong && refresh)
		zoz_property_button_clicked(refresh, strong);
}

void TavixKitPropertiesWindow::closeEvent(QCloseEvent *event)
{
	QDialog::closeEvent(event);
}
