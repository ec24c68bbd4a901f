/* The source context bar below the preview, toolbar button properties and source-type icons. */

#include "ZOZBasic.hpp"
#include "app/ZOZApp.hpp"
#include "components/MediaControls.hpp"
#include "components/SourceToolbar.hpp"
#include "util/message-boxes.hpp"

#include "ui_ZOZBasic.h"
#include "util/qt-helpers.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-source.h>
#include <util/config-file.h>

#include <QEvent>
#include <QLayout>
#include <QStyle>
#include <QToolBar>

#include <cstring>

namespace {

/* Shows a context toolbar only while its slot is as wide as its controls need: squeezed narrower (the bar never
 * widens the main window), its buttons would cut their texts. */
class ToolbarRoom : public QObject {
public:
	// Being a child of the toolbar, this object is deleted with it and needs no other owner. The
	// slot stays for the next toolbar, hence the filter's removal in the destructor. The first
	// fit() is needed because a resize may not follow.
	ToolbarRoom(QWidget *toolbar, QWidget *slot) : QObject(toolbar), toolbar(toolbar), slot(slot)
	{
		slot->installEventFilter(this);
		fit();
	}
	~ToolbarRoom() override { slot->removeEventFilter(this); }

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (event->type() == QEvent::Resize)
			fit();
		// The event is passed on, so the slot still handles its own resize.
		return QObject::eventFilter(watched, event);
	}

private:
	// Measures the slot because a hidden toolbar is not laid out and its own width says nothing.
	// With a minimum hint of 400, a slot of 399 hides the toolbar and one of 400 shows it again.
	void fit() { toolbar->setVisible(slot->width() >= toolbar->minimumSizeHint().width()); }

	QWidget *toolbar;
	QWidget *slot;
};

} // namespace

void ZOZBasic::UpdateSourceActions()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	// Without a current item the source is null too, which disables all four actions below.
	zoz_source_t *source = item ? zoz_sceneitem_get_source(item) : nullptr;
	bool hasItem = !!item;

	ui->actionSourceProperties->setEnabled(hasItem && source && zoz_source_configurable(source));
	ui->actionRemoveSource->setEnabled(hasItem);
	ui->actionSourceUp->setEnabled(hasItem);
	ui->actionSourceDown->setEnabled(hasItem);

	/* Style rules select on the enabled state; a re-polish applies them. */
	for (QAction *action : ui->sourcesToolbar->actions()) {
		QWidget *widget = ui->sourcesToolbar->widgetForAction(action);
		if (widget)
			Repolish(widget);
	}
}

// The slot holds at most one toolbar, so only the first layout item is looked at. removeItem()
// leaves ownership with the caller, so both the widget and its layout item have to be deleted
// here.
void ZOZBasic::ClearContextBar()
{
	QLayoutItem *item = ui->emptySpace->layout()->itemAt(0);
	if (!item)
		return;
	ui->emptySpace->layout()->removeItem(item);
	delete item->widget();
	delete item;
}

/* Whether the toolbar shown in the bar serves `source`. */
static bool ToolbarServes(QWidget *widget, zoz_source_t *source)
{
	if (SourceToolbar *toolbar = qobject_cast<SourceToolbar *>(widget))
		return toolbar->Serves(source);
	if (MediaControls *controls = qobject_cast<MediaControls *>(widget))
		return controls->Serves(source);
	if (DeviceCaptureToolbar *device = qobject_cast<DeviceCaptureToolbar *>(widget))
		return device->Serves(source);
	// A widget of another kind serves no source, so UpdateContextBar() replaces it.
	return false;
}

/* The context toolbar of `source`, null for types that have none. */
static QWidget *CreateContextToolbar(QWidget *parent, zoz_source_t *source, const char *id, uint32_t flags)
{
	auto is = [id](std::initializer_list<const char *> ids) {
		for (const char *candidate : ids) {
			if (strcmp(id, candidate) == 0)
				return true;
		}
		return false;
	};
	// InitControls() runs only once the toolbar is fully constructed, and the toolbar is passed
	// back so each case stays a single return.
	auto combo = [](ComboSelectToolbar *toolbar) {
		toolbar->InitControls();
		return toolbar;
	};

	// Tested before the ids, so a source with this flag gets media controls whatever its type.
	if (flags & ZOZ_SOURCE_CONTROLLABLE_MEDIA) {
		// An ffmpeg_source that does not play a local file gets no toolbar at all. The settings
		// are released before that early return.
		if (strcmp(id, "ffmpeg_source") == 0) {
			zoz_data_t *settings = zoz_source_get_settings(source);
			bool local = zoz_data_get_bool(settings, "is_local_file");
			zoz_data_release(settings);
			if (!local)
				return nullptr;
		}
		MediaControls *controls = new MediaControls(parent);
		controls->AttachSource(source);
		return controls;
	}
	if (is({"browser_source"}))
		return new BrowserToolbar(parent, source);
	if (is({"wasapi_input_capture", "wasapi_output_capture", "coreaudio_input_capture", "coreaudio_output_capture",
		"pulse_input_capture", "pulse_output_capture", "alsa_input_capture"}))
		return combo(new AudioCaptureToolbar(parent, source));
	if (is({"wasapi_process_output_capture"}))
		return combo(new ApplicationAudioCaptureToolbar(parent, source));
	if (is({"window_capture", "xcomposite_input"}))
		return combo(new WindowCaptureToolbar(parent, source));
	if (is({"monitor_capture", "display_capture", "xshm_input"}))
		return combo(new DisplayCaptureToolbar(parent, source));
	if (is({"dshow_input"}))
		return new DeviceCaptureToolbar(parent, source);
	if (is({"game_capture"}))
		return new GameCaptureToolbar(parent, source);
	if (is({"image_source"}))
		return new ImageSourceToolbar(parent, source);
	if (is({"color_source"}))
		return new ColorSourceToolbar(parent, source);
	if (is({"text_ft2_source", "text_gdiplus"}))
		return new TextSourceToolbar(parent, source);
	return nullptr;
}

// Refreshes the source actions first, even if the bar is hidden, then fills the bar from the first
// selected row or empties it. `force` has two effects: it updates a hidden bar, and it rebuilds a
// toolbar that already serves the source.
void ZOZBasic::UpdateContextBar(bool force)
{
	UpdateSourceActions();

	if (ui->contextContainer->isHidden() && !force)
		return;

	ZOZSceneItem item;
	QModelIndexList selected =
		ui->sources->selectionModel() ? ui->sources->selectionModel()->selectedIndexes() : QModelIndexList();
	if (!selected.isEmpty()) {
		int row = selected.first().row();
		// The row is checked against the list's size, so an index that no longer fits counts as no
		// selection.
		if (row >= 0 && row < ui->sources->Count())
			item = ui->sources->Get(row);
	}

	if (item) {
		zoz_source_t *source = zoz_sceneitem_get_source(item);

		QLayoutItem *current = ui->emptySpace->layout()->itemAt(0);
		// False only when the present toolbar already serves this source; it is then kept along
		// with its state, unless `force` is set.
		bool replace = !(current && current->widget() && ToolbarServes(current->widget(), source));

		// The id without its version lets the plain string comparisons match every version of a
		// source type.
		const char *id = zoz_source_get_unversioned_id(source);
		uint32_t flags = zoz_source_get_output_flags(source);
		ui->sourceInteractButton->setVisible((flags & ZOZ_SOURCE_INTERACTION) != 0);

		// In the narrowest class the bar has no toolbar, whatever the source.
		if (contextBarWidthClass == 0) {
			ClearContextBar();
		} else if (replace || force) {
			ClearContextBar();
			QWidget *toolbar = CreateContextToolbar(ui->emptySpace, source, id, flags);
			if (toolbar) {
				/* The bar takes the width it is given: a toolbar never widens the main window. */
				toolbar->setSizePolicy(QSizePolicy::Ignored, toolbar->sizePolicy().verticalPolicy());
				ui->emptySpace->layout()->addWidget(toolbar);
				// No pointer is kept, as the toolbar owns this object. It comes after addWidget()
				// so that it judges a toolbar already in its slot.
				new ToolbarRoom(toolbar, ui->emptySpace);
			}
		}

		QIcon icon;
		// Scenes and groups have icons of their own, which GetSourceTypeIcon() does not return.
		if (strcmp(id, "scene") == 0)
			icon = sceneIcon;
		else if (strcmp(id, "group") == 0)
			icon = groupIcon;
		else
			icon = GetSourceTypeIcon(id);

		ui->contextSourceIcon->setPixmap(icon.pixmap(16, 16));
		ui->contextSourceIconSpacer->hide();
		ui->contextSourceIcon->show();
		ui->contextSourceLabel->setText(QString::fromUtf8(zoz_source_get_name(source)));
		ui->sourceFiltersButton->setEnabled(true);
		ui->sourcePropertiesButton->setEnabled(zoz_source_configurable(source));
	} else {
		ClearContextBar();
		ui->contextSourceIcon->hide();
		ui->contextSourceIconSpacer->show();
		ui->contextSourceLabel->setText(QTStr("ContextBar.NoSelectedSource"));
		ui->sourceFiltersButton->setEnabled(false);
		ui->sourcePropertiesButton->setEnabled(false);
		ui->sourceInteractButton->setVisible(false);
	}

	// Only the widest class has room for button texts.
	if (contextBarWidthClass == 2) {
		ui->sourcePropertiesButton->setText(QTStr("Properties"));
		ui->sourceFiltersButton->setText(QTStr("Filters"));
		ui->sourceInteractButton->setText(QTStr("Interact"));
	} else {
		ui->sourcePropertiesButton->setText("");
		ui->sourceFiltersButton->setText("");
		ui->sourceInteractButton->setText("");
	}
}

// Queues the update to run from the event loop, after the current handler has returned. The method
// is looked up by name at run time, so UpdateContextBar must stay invokable under exactly this
// name and with a bool parameter.
void ZOZBasic::UpdateContextBarDeferred(bool force)
{
	QMetaObject::invokeMethod(this, "UpdateContextBar", Qt::QueuedConnection, Q_ARG(bool, force));
}

void ZOZBasic::UpdateContextBarVisibility()
{
	int width = ui->centralwidget->width();
	// A width of 740 gives class 2, 739 gives 1 and 599 gives 0.
	int widthClass = width >= 740 ? 2 : width >= 600 ? 1 : 0;
	if (widthClass != contextBarWidthClass) {
		contextBarWidthClass = widthClass;
		// Queued only when the class changes, not on each pixel of a resize. No force is needed:
		// going from 0 to 1 finds an empty slot and so creates the toolbar, while going from 1 to
		// 2 keeps it and only adds the texts.
		UpdateContextBarDeferred(false);
	}
}

static void SaveContextBarShown(bool shown)
{
	// Without a user configuration the choice takes effect but is not saved.
	if (config_t *userConfig = App()->GetUserConfig())
		cfg::set_bool(userConfig, user_ini::BasicWindow::ShowContextToolbars, shown);
}

void ZOZBasic::ShowContextBar()
{
	SaveContextBarShown(true);
	ui->contextContainer->show();
	UpdateContextBar(true);
	// If this changes the check state, the toggled handler runs with the same value, so nothing
	// flips back.
	ui->toggleContextBar->setChecked(true);
}

void ZOZBasic::HideContextBar()
{
	SaveContextBarShown(false);
	ui->contextContainer->hide();
	UpdateContextBar(true);
	ui->toggleContextBar->setChecked(false);
}

void ZOZBasic::on_toggleContextBar_toggled(bool visible)
{
	SaveContextBarShown(visible);
	ui->contextContainer->setVisible(visible);
	UpdateContextBar(true);
}

// Copies the actions' dynamic properties to their buttons, where style rules can select on them.
// It is a one-time copy: a property changed on an action later needs another call.
void ZOZBasic::CopyToolbarButtonProperties()
{
	for (QToolBar *toolbar : {ui->scenesToolbar, ui->sourcesToolbar, ui->mixerToolbar}) {
		for (QAction *action : toolbar->actions()) {
			QWidget *widget = toolbar->widgetForAction(action);
			if (!widget)
				continue;
			for (const QByteArray &name : action->dynamicPropertyNames())
				widget->setProperty(name.constData(), action->property(name.constData()));
		}
	}
}

QIcon ZOZBasic::GetSourceTypeIcon(const char *id) const
{
	switch (zoz_source_get_icon_type(id)) {
	case ZOZ_ICON_TYPE_IMAGE:
		return imageIcon;
	case ZOZ_ICON_TYPE_COLOR:
		return colorIcon;
	case ZOZ_ICON_TYPE_SLIDESHOW:
		return slideshowIcon;
	case ZOZ_ICON_TYPE_AUDIO_INPUT:
		return audioInputIcon;
	case ZOZ_ICON_TYPE_AUDIO_OUTPUT:
		return audioOutputIcon;
	case ZOZ_ICON_TYPE_DESKTOP_CAPTURE:
		return desktopCapIcon;
	case ZOZ_ICON_TYPE_WINDOW_CAPTURE:
		return windowCapIcon;
	case ZOZ_ICON_TYPE_GAME_CAPTURE:
		return gameCapIcon;
	case ZOZ_ICON_TYPE_CAMERA:
		return cameraIcon;
	case ZOZ_ICON_TYPE_TEXT:
		return textIcon;
	case ZOZ_ICON_TYPE_MEDIA:
		return mediaIcon;
	case ZOZ_ICON_TYPE_BROWSER:
		return browserIcon;
	case ZOZ_ICON_TYPE_PROCESS_AUDIO_OUTPUT:
		return audioProcessOutputIcon;
	// Any icon type without a case of its own gets the default icon.
	default:
		return defaultIcon;
	}
}
