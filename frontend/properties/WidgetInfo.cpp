/*
 * Carries edits from a property's control into the view's settings and tells the owner about them.
 * ControlChanged is the centre: it copies the old settings, writes the new value, and opens or
 * extends a burst whose timer ends in Report, which hands the owner the settings before and after.
 * Editable lists reach it through EditableListChanged, which first rebuilds the whole array from
 * the list widget. Visibility updates and the Changed signal go out at once, without waiting for
 * the timer. The old settings must be copied before the first write, or the owner would see no
 * difference.
 */
#include "properties/WidgetInfo.hpp"

#include "components/ZOZMessageBox.hpp"
#include "properties/EditableItemDialog.hpp"
#include "properties/PropertyDialogs.hpp"
#include "properties/ZOZFrameRatePropertyWidget.hpp"
#include "properties/ZOZPropertiesView.hpp"
#include "util/property-helpers.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>

WidgetInfo::WidgetInfo(ZOZPropertiesView *view_, zoz_property_t *property_, QWidget *control_)
    : view(view_), property(property_), control(control_)
{
}

// Reports a burst still waiting for its timer, so that the last edits are not lost when the
// controls go away. This reads the view's settings and callback, so both must still be usable at
// this point.
WidgetInfo::~WidgetInfo()
{
	if (burstOpen) {
		// The timer has no parent, and stopping it means its own timeout can no longer delete it,
		// so it is handed to deleteLater here.
		if (updateTimer) {
			updateTimer->stop();
			updateTimer->deleteLater();
		}
		Report();
	}
}

// Copies the settings into a fresh data object; keeping a mere reference would let later writes
// change the "before" state too.
void WidgetInfo::TakeSnapshot()
{
	ZOZData copy = ZOZData::Adopt(zoz_data_create());
	zoz_data_apply(copy, view->settings);
	snapshot = copy;
}

// Ends the burst and passes the old and new settings to the owner's callback. Nothing is called
// when the object is gone or updates are deferred, but the burst is closed and its snapshot given
// up all the same.
void WidgetInfo::Report()
{
	/* The owner's callback may rebuild the view and so destroy this record: close the burst first and keep what
	 * the call needs on the stack. */
	burstOpen = false;
	ZOZData before = std::move(snapshot);
	ZOZData after = view->settings;
	zoz_object_t *obj = view->LockObject();
	if (!obj)
		return;
	if (view->callback && !view->deferUpdate) {
		// Call through a local copy: the callback may tear down the view, and with it the member
		// it was started from. No member is touched after the call.
		PropertiesUpdateCallback update = view->callback;
		update(obj, before, after);
	}
	zoz_object_release(obj);
}

// Writes the chosen value in the format the property declares. Radio lists read the "value" of the
// checked button, editable combos their text, and plain combos the data of the current item. With
// no checked button or no current item, the stored value stays as it is.
void WidgetInfo::ListChanged(const char *setting)
{
	enum zoz_combo_format format = zoz_property_list_format(property);
	enum zoz_combo_type type = zoz_property_list_type(property);
	QVariant data;

	if (type == ZOZ_COMBO_TYPE_RADIO) {
		// The control is one button of the set, so the checked one has to be found through its
		// group.
		QButtonGroup *group = static_cast<QAbstractButton *>(control)->group();
		QAbstractButton *checked = group ? group->checkedButton() : nullptr;
		if (checked)
			data = checked->property("value");
	} else {
		auto *combo = static_cast<QComboBox *>(control);
		if (type == ZOZ_COMBO_TYPE_EDITABLE) {
			// Typed text is converted by the switch below: in an integer list "12" is stored as
			// 12, and text that is not a number as 0.
			data = combo->currentText().toUtf8();
		} else {
			int index = combo->currentIndex();
			if (index != -1)
				data = combo->itemData(index);
		}
	}
	if (!data.isValid())
		return;

	switch (format) {
	case ZOZ_COMBO_FORMAT_INT:
		zoz_data_set_int(view->settings, setting, data.toLongLong());
		break;
	case ZOZ_COMBO_FORMAT_FLOAT:
		zoz_data_set_double(view->settings, setting, data.toDouble());
		break;
	case ZOZ_COMBO_FORMAT_STRING:
		zoz_data_set_string(view->settings, setting, data.toByteArray().constData());
		break;
	case ZOZ_COMBO_FORMAT_BOOL:
		zoz_data_set_bool(view->settings, setting, data.toDouble() != 0.0);
		break;
	default:
		break;
	}
}

// Runs the picker that fits the path type, starting from the current text or, when that is empty,
// the property's default path. False means nothing was picked or written, and ControlChanged then
// stops without a report.
bool WidgetInfo::PathChanged(const char *setting)
{
	auto *edit = static_cast<QLineEdit *>(control);
	QString start = edit->text();
	if (start.isEmpty())
		start = QString::fromUtf8(zoz_property_path_default_path(property));
	QString caption = QString::fromUtf8(zoz_property_description(property));
	QString filter = QString::fromUtf8(zoz_property_path_filter(property));
	PropertyDialogs &dialogs = GetPropertyDialogs();

	QString path;
	switch (zoz_property_path_type(property)) {
	case ZOZ_PATH_DIRECTORY:
		path = dialogs.getExistingDirectory(view, caption, start,
						    QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
		break;
	case ZOZ_PATH_FILE:
		path = dialogs.getOpenFileName(view, caption, start, filter);
		break;
	case ZOZ_PATH_FILE_SAVE:
		path = dialogs.getSaveFileName(view, caption, start, filter);
		break;
	}
	if (path.isEmpty())
		return false;

	edit->setText(path);
	zoz_data_set_string(view->settings, setting, path.toUtf8().constData());
	return true;
}

// Starts the picker at the stored colour and writes the pick to both the label and the settings.
// Returns false on cancel, leaving both alone.
bool WidgetInfo::ColorChanged(const char *setting, bool alpha)
{
	QColor initial = ColorFromInt(zoz_data_get_int(view->settings, setting));
	QColorDialog::ColorDialogOptions options;
	if (alpha)
		options |= QColorDialog::ShowAlphaChannel;
	QColor color = GetPropertyDialogs().getColor(initial, view,
						     QString::fromUtf8(zoz_property_description(property)), options);
	if (!color.isValid())
		return false;
	// Without an alpha channel the colour is stored fully opaque, whatever alpha the picker
	// returned.
	if (!alpha)
		color.setAlpha(255);

	ShowColorOnLabel(static_cast<QLabel *>(control), color, alpha);
	zoz_data_set_int(view->settings, setting, ColorToInt(color));
	return true;
}

// Stores the picked font as a new object with face, style, size and flags, and previews it on the
// label. Returns false on cancel, before anything is written.
bool WidgetInfo::FontChanged(const char *setting)
{
	ZOZData stored = ZOZData::Adopt(zoz_data_get_obj(view->settings, setting));
	QFont initial;
	FontFromData(initial, stored);

	QFont font;
	if (!GetPropertyDialogs().getFont(font, initial, view, tr("Basic.PropertiesWindow.SelectFont.WindowTitle")))
		return false;

	ZOZData fontObj = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(fontObj, "face", font.family().toUtf8().constData());
	zoz_data_set_string(fontObj, "style", font.styleName().toUtf8().constData());
	zoz_data_set_int(fontObj, "size", font.pointSize());
	// Each style sets its own bit, so a bold italic font stores ZOZ_FONT_BOLD | ZOZ_FONT_ITALIC.
	uint32_t flags = font.bold() ? ZOZ_FONT_BOLD : 0;
	flags |= font.italic() ? ZOZ_FONT_ITALIC : 0;
	flags |= font.underline() ? ZOZ_FONT_UNDERLINE : 0;
	flags |= font.strikeOut() ? ZOZ_FONT_STRIKEOUT : 0;
	zoz_data_set_int(fontObj, "flags", flags);

	auto *label = static_cast<QLabel *>(control);
	QFont shown;
	// The preview gets its own size argument, the larger of the default font's point size and 28:
	// a default of 9 gives 28. The picked size in fontObj is not affected.
	FontFromData(shown, fontObj, std::max(shown.pointSize(), 28));
	label->setFont(shown);
	label->setText(QStringLiteral("%1 %2").arg(font.family(), font.styleName()));

	zoz_data_set_obj(view->settings, setting, fontObj);
	return true;
}

// Handles link buttons here and passes other clicks to the property's own handler. A link is
// opened only if IsWebLink accepts it and the user answers Yes; No is the default button. A
// refused link does not fall through to the handler.
void WidgetInfo::ButtonClicked()
{
	const char *url = zoz_property_button_url(property);
	if (zoz_property_button_type(property) == ZOZ_BUTTON_URL && url && *url) {
		QString link = QString::fromUtf8(url);
		if (!IsWebLink(link))
			return;
		QString text = tr("Basic.PropertiesView.UrlButton.Text") + QStringLiteral("\n\n") +
			       tr("Basic.PropertiesView.UrlButton.Text.Url").arg(link);
		QMessageBox::StandardButton answer =
			ZOZMessageBox::question(view->window(), tr("Basic.PropertiesView.UrlButton.OpenUrl"), text,
						QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
		if (answer == QMessageBox::Yes)
			QDesktopServices::openUrl(QUrl(link, QUrl::StrictMode));
		return;
	}

	// The object may be gone; the handler is then still called, with null, and there is nothing to
	// release.
	zoz_object_t *obj = view->LockObject();
	bool refresh = zoz_property_button_clicked(property, obj);
	if (obj)
		zoz_object_release(obj);
	// Queued, so that the refresh runs after this click has been handled and not while its button
	// is still in use.
	if (refresh)
		QMetaObject::invokeMethod(view, "RefreshProperties", Qt::QueuedConnection);
}

// Runs for a control's change and writes its value by property type. Cancelled pickers, buttons,
// and a frame rate widget that writes nothing return early, so they open no burst and emit no
// Changed.
void WidgetInfo::ControlChanged()
{
	const char *setting = zoz_property_name(property);
	enum zoz_property_type type = zoz_property_get_type(property);
	zoz_data_t *settings = view->settings;

	// Copy the old settings before the switch below writes to them. EditableListChanged has
	// already written its array when it gets here, so it takes the copy itself and sets
	// snapshotTaken; the flag serves for one call.
	if (!burstOpen && !snapshotTaken)
		TakeSnapshot();
	snapshotTaken = false;

	switch (type) {
	case ZOZ_PROPERTY_INVALID:
		return;
	case ZOZ_PROPERTY_BOOL:
		zoz_data_set_bool(settings, setting, static_cast<QCheckBox *>(control)->isChecked());
		break;
	case ZOZ_PROPERTY_INT:
		zoz_data_set_int(settings, setting, static_cast<QSpinBox *>(control)->value());
		break;
	case ZOZ_PROPERTY_FLOAT:
		zoz_data_set_double(settings, setting, static_cast<QDoubleSpinBox *>(control)->value());
		break;
	case ZOZ_PROPERTY_TEXT: {
		QString text = zoz_property_text_type(property) == ZOZ_TEXT_MULTILINE
				       ? static_cast<QPlainTextEdit *>(control)->toPlainText()
				       : static_cast<QLineEdit *>(control)->text();
		zoz_data_set_string(settings, setting, text.toUtf8().constData());
		break;
	}
	case ZOZ_PROPERTY_PATH:
		if (!PathChanged(setting))
			return;
		break;
	case ZOZ_PROPERTY_LIST:
		ListChanged(setting);
		break;
	case ZOZ_PROPERTY_COLOR:
		if (!ColorChanged(setting, false))
			return;
		break;
	case ZOZ_PROPERTY_COLOR_ALPHA:
		if (!ColorChanged(setting, true))
			return;
		break;
	case ZOZ_PROPERTY_FONT:
		if (!FontChanged(setting))
			return;
		break;
	case ZOZ_PROPERTY_BUTTON:
		ButtonClicked();
		return;
	// EditableListChanged has already stored the array.
	case ZOZ_PROPERTY_EDITABLE_LIST:
		break;
	case ZOZ_PROPERTY_FRAME_RATE: {
		auto *widget = qobject_cast<ZOZFrameRatePropertyWidget *>(control);
		if (!widget || !widget->Write())
			return;
		break;
	}
	case ZOZ_PROPERTY_GROUP: {
		auto *group = static_cast<QGroupBox *>(control);
		// A group that cannot be unchecked counts as enabled, so true is stored.
		zoz_data_set_bool(settings, setting, group->isCheckable() ? group->isChecked() : true);
		break;
	}
	default:
		return;
	}

	// The first change opens the burst and creates its timer; later changes restart the countdown.
	// Three quick edits, each within BURST_DELAY_MS of the one before, thus give one Report, with
	// the settings from before the first edit as the old state.
	if (!burstOpen) {
		burstOpen = true;
		auto *timer = new QTimer();
		// Using this record as the context drops the connection when the record is destroyed, so a
		// late timeout cannot reach a dead object.
		connect(timer, &QTimer::timeout, this, [this]() {
			if (burstOpen)
				Report();
		});
		connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
		timer->setSingleShot(true);
		updateTimer = timer;
	}
	if (updateTimer) {
		updateTimer->stop();
		updateTimer->start(BURST_DELAY_MS);
	}

	// Visibility follows each change at once, since the burst report may come much later.
	if (view->visUpdateCb && !view->deferUpdate) {
		if (zoz_object_t *obj = view->LockObject()) {
			view->visUpdateCb(obj, settings);
			zoz_object_release(obj);
		}
	}

	/* Keep the view reachable: a slot connected to Changed may rebuild it. */
	QPointer<ZOZPropertiesView> viewGuard(view);
	QPointer<WidgetInfo> self(this);
	emit view->Changed();
	// Property and settings must not be touched once the record or the view is gone.
	if (!self || !viewGuard)
		return;

	// A true result means the property's own handler changed the property set, so the controls are
	// rebuilt. The setting's name is kept in lastFocused first, and the rebuild is queued because
	// it may destroy this record.
	if (zoz_property_modified(property, settings)) {
		view->lastFocused = setting;
		QMetaObject::invokeMethod(view, "RefreshProperties", Qt::QueuedConnection);
	}
}

/* ---- editable lists ---- */

void WidgetInfo::EditableListChanged()
{
	auto *list = static_cast<QListWidget *>(control);
	// The array is written before ControlChanged runs, so the old settings must be copied now. In
	// an open burst the snapshot from its first change is kept.
	if (!burstOpen) {
		TakeSnapshot();
		snapshotTaken = true;
	}

	// The array is rebuilt from every row in display order, so additions, removals and moves need
	// no separate handling.
	ZOZDataArray array = ZOZDataArray::Adopt(zoz_data_array_create());
	for (int i = 0; i < list->count(); i++) {
		QListWidgetItem *item = list->item(i);
		ZOZData element = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_string(element, "value", item->text().toUtf8().constData());
		zoz_data_set_string(element, "uuid", item->data(Qt::UserRole).toString().toUtf8().constData());
		zoz_data_set_bool(element, "selected", item->isSelected());
		zoz_data_set_bool(element, "hidden", item->isHidden());
		zoz_data_array_push_back(array, element);
	}
	zoz_data_set_array(view->settings, zoz_property_name(property), array);
	ControlChanged();
}

// Gives the entry a fresh UUID in the user role. EditableListChanged stores it with the text, so
// two entries with equal text can still be told apart.
static void AddListItem(QListWidget *list, const QString &text)
{
	auto *item = new QListWidgetItem(text);
	item->setData(Qt::UserRole, QUuid::createUuid().toString(QUuid::WithoutBraces));
	list->addItem(item);
}

// String lists go straight to the text dialog. Other types offer a menu at the cursor, with the
// URL entry shown for lists that take files and URLs.
void WidgetInfo::EditListAdd()
{
	enum zoz_editable_list_type type = zoz_property_editable_list_type(property);
	if (type == ZOZ_EDITABLE_LIST_TYPE_STRINGS) {
		EditListAddText();
		return;
	}

	QMenu popup(view->window());
	popup.addAction(tr("Basic.PropertiesWindow.AddFiles"), this, &WidgetInfo::EditListAddFiles);
	popup.addAction(tr("Basic.PropertiesWindow.AddDir"), this, &WidgetInfo::EditListAddDir);
	if (type == ZOZ_EDITABLE_LIST_TYPE_FILES_AND_URLS)
		popup.addAction(tr("Basic.PropertiesWindow.AddURL"), this, &WidgetInfo::EditListAddText);
	popup.exec(QCursor::pos());
}

void WidgetInfo::EditListAddText()
{
	auto *list = static_cast<QListWidget *>(control);
	QString desc = QString::fromUtf8(zoz_property_description(property));
	EditableItemDialog dialog(list->window(), QString(), false);
	dialog.setWindowTitle(tr("Basic.PropertiesWindow.AddEditableListEntry").arg(desc));
	if (dialog.exec() == QDialog::Rejected)
		return;
	QString text = dialog.GetText();
	// An accepted but empty text adds nothing.
	if (text.isEmpty())
		return;
	AddListItem(list, text);
	EditableListChanged();
}

void WidgetInfo::EditListAddFiles()
{
	auto *list = static_cast<QListWidget *>(control);
	QString desc = QString::fromUtf8(zoz_property_description(property));
	QStringList files = GetPropertyDialogs().getOpenFileNames(
		list, tr("Basic.PropertiesWindow.AddEditableListFiles").arg(desc),
		QString::fromUtf8(zoz_property_editable_list_default_path(property)),
		QString::fromUtf8(zoz_property_editable_list_filter(property)));
	if (files.isEmpty())
		return;
	for (const QString &file : files)
		AddListItem(list, file);
	// One call after the loop stores all picked files as a single change.
	EditableListChanged();
}

void WidgetInfo::EditListAddDir()
{
	auto *list = static_cast<QListWidget *>(control);
	QString desc = QString::fromUtf8(zoz_property_description(property));
	QString folder = GetPropertyDialogs().getExistingDirectory(
		list, tr("Basic.PropertiesWindow.AddEditableListDir").arg(desc),
		QString::fromUtf8(zoz_property_editable_list_default_path(property)),
		QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
	if (folder.isEmpty())
		return;
	AddListItem(list, folder);
	EditableListChanged();
}

void WidgetInfo::EditListRemove()
{
	auto *list = static_cast<QListWidget *>(control);
	// Deleting an item also takes it out of its list widget; selectedItems returned a separate
	// list, so the loop is not disturbed.
	for (QListWidgetItem *item : list->selectedItems())
		delete item;
	EditableListChanged();
}

// Edits the first selected entry. File lists go directly to a picker; the other types use the text
// dialog, with a browse button unless the list holds plain strings. The item keeps its UUID, as
// only its text is replaced.
void WidgetInfo::EditListEdit()
{
	auto *list = static_cast<QListWidget *>(control);
	QList<QListWidgetItem *> selected = list->selectedItems();
	if (selected.isEmpty())
		return;
	QListWidgetItem *item = selected.first();
	enum zoz_editable_list_type type = zoz_property_editable_list_type(property);
	const char *filter = zoz_property_editable_list_filter(property);

	if (type == ZOZ_EDITABLE_LIST_TYPE_FILES) {
		QString start = item->text();
		QString path;
		// An entry that names an existing directory is replaced through the directory picker;
		// anything else, including a path that no longer exists, gets the file picker.
		if (QDir(start).exists())
			path = GetPropertyDialogs().getExistingDirectory(list, tr("Browse"), start,
									 QFileDialog::ShowDirsOnly |
										 QFileDialog::DontResolveSymlinks);
		else
			path = GetPropertyDialogs().getOpenFileName(list, tr("Browse"), start,
								    QString::fromUtf8(filter ? filter : ""));
		if (path.isEmpty())
			return;
		item->setText(path);
		EditableListChanged();
		return;
	}

	QString desc = QString::fromUtf8(zoz_property_description(property));
	EditableItemDialog dialog(list->window(), item->text(), type != ZOZ_EDITABLE_LIST_TYPE_STRINGS, filter);
	dialog.setWindowTitle(tr("Basic.PropertiesWindow.EditEditableListEntry").arg(desc));
	if (dialog.exec() == QDialog::Rejected)
		return;
	QString text = dialog.GetText();
	if (text.isEmpty())
		return;
	item->setText(text);
	EditableListChanged();
}

// Moves the selected rows up by one, walking from the top. lastRow is where the previous selected
// row ended up, and a row right below it stays put, so a block at the top keeps its order. With A,
// B, C and B, C selected, B goes to 0 and C to 1, giving B, C, A; with A, B selected nothing
// moves.
void WidgetInfo::EditListUp()
{
	auto *list = static_cast<QListWidget *>(control);
	int lastRow = -1;
	for (int row = 0; row < list->count(); row++) {
		QListWidgetItem *item = list->item(row);
		if (!item->isSelected())
			continue;
		if (row - 1 == lastRow) {
			lastRow = row;
			continue;
		}
		list->takeItem(row);
		list->insertItem(row - 1, item);
		// Taking an item out of the list loses its selection; restoring it lets the user press the
		// button again.
		item->setSelected(true);
		lastRow = row - 1;
	}
	EditableListChanged();
}

// Mirrors EditListUp from the bottom, with lastRow starting one past the end. With A, B, C and A,
// B selected, B goes to 2 and A to 1, giving C, A, B. Walking from the top instead would meet a
// moved row again and push it further down.
void WidgetInfo::EditListDown()
{
	auto *list = static_cast<QListWidget *>(control);
	int lastRow = list->count();
	for (int row = list->count() - 1; row >= 0; row--) {
		QListWidgetItem *item = list->item(row);
		if (!item->isSelected())
			continue;
		if (row + 1 == lastRow) {
			lastRow = row;
			continue;
		}
		list->takeItem(row);
		list->insertItem(row + 1, item);
		item->setSelected(true);
		lastRow = row + 1;
	}
	EditableListChanged();
}
