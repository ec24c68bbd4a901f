/*
 * Puts a source's most used settings into a row of controls and makes each change undoable. A
 * toolbar holds its source weakly, so every slot first takes a strong reference and gives up if
 * there is none. Setting changes then follow one order: SnapshotSettings keeps the old state,
 * zoz_source_update applies the new one, and SetUndoProperties compares the two and records an
 * undo action. The device and browser toolbars change no setting themselves; they call a procedure
 * or press a property button of the source. Slots are connected by object name, so the names set
 * in the constructors are part of the wiring.
 */
#include "components/SourceToolbar.hpp"

#include "util/property-helpers.hpp"
#include "util/message-boxes.hpp"
#include "components/studio-window-hooks.hpp"
#include "undo/undo_stack.hpp"
#include "util/ZOZRef.hpp"

#include <zoz-properties.h>
#include <zoz-source.h>
#include <callback/proc.h>
#include <util/base.h>

#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>

#include <cstring>
#include <string>

// Unpacks a colour with red in the lowest byte and alpha in the highest: 0x80332211 gives red
// 0x11, green 0x22, blue 0x33 and alpha 0x80.
QColor ColorFromSetting(uint32_t value)
{
	return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff, (value >> 24) & 0xff);
}

// The inverse of ColorFromSetting. Each channel is made unsigned before its shift, because an
// alpha of 255 shifted by 24 does not fit a signed int.
uint32_t ColorToSetting(const QColor &color)
{
	return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16 |
	       uint32_t(color.alpha()) << 24;
}

static QHBoxLayout *RowLayout(QWidget *widget)
{
	QHBoxLayout *layout = new QHBoxLayout(widget);
	layout->setContentsMargins(0, 0, 0, 0);
	widget->setMinimumHeight(22);
	return layout;
}

// Without the module the key itself is returned, so the control still has a readable label.
static QString ModuleText(const char *module, const char *key)
{
	zoz_module_t *mod = zoz_get_module(module);
	return QString::fromUtf8(mod ? zoz_module_get_locale_text(mod, key) : key);
}

/* ---- base ---- */

SourceToolbar::SourceToolbar(QWidget *parent, zoz_source_t *source)
    : QWidget(parent), weakSource(source ? zoz_source_get_weak_source(source) : nullptr),
      props(source ? zoz_source_properties(source) : nullptr)
{
}

SourceToolbar::~SourceToolbar()
{
	// A snapshot can still be held here: SetUndoProperties returns early, without dropping it,
	// when there is no current scene.
	zoz_data_release(oldData);
	zoz_properties_destroy(props);
	zoz_weak_source_release(weakSource);
}

// The caller owns the reference it gets; the slots hand it to ZOZSource::Adopt, which releases it
// on every return path. Null is a normal result, since the toolbar does not keep its source alive.
zoz_source_t *SourceToolbar::GetSource() const
{
	return weakSource ? zoz_weak_source_get_source(weakSource) : nullptr;
}

bool SourceToolbar::Serves(zoz_source_t *other) const
{
	return weakSource && other && zoz_weak_source_references(weakSource, other);
}

// Must run before the source is updated. The settings are copied into an object of their own,
// because the source's settings object changes with the update and would no longer show the old
// state.
void SourceToolbar::SnapshotSettings(zoz_source_t *source)
{
	zoz_data_release(oldData);
	oldData = zoz_data_create();
	zoz_data_t *settings = zoz_source_get_settings(source);
	zoz_data_apply(oldData, settings);
	zoz_data_release(settings);
	// The uuid travels inside the settings, so the undo callback can find the source from the JSON
	// string alone.
	zoz_data_set_string(oldData, "undo_suuid", zoz_source_get_uuid(source));
}

// Turns the last snapshot and the source's present settings into one undo action. It needs a
// SnapshotSettings call before it and uses that snapshot up.
void SourceToolbar::SetUndoProperties(zoz_source_t *source, bool repeatable)
{
	if (!oldData) {
		blog(LOG_ERROR, "%s: somehow oldData was null.", "SourceToolbar::SetUndoProperties");
		return;
	}

	QWidget *main = LatestStudioWindow();
	zoz_source_t *sceneSource = StudioWindowCurrentScene(main);
	if (!sceneSource)
		return;
	// The action may run long after the scene or the source is gone, so it keeps uuids and looks
	// both up again instead of holding pointers.
	std::string sceneUuid = zoz_source_get_uuid(sceneSource);

	// One callback serves undo and redo; the two differ only in the JSON they are given. Showing
	// the scene that was current at the time of the change lets the user see what the step alters.
	auto apply = [main, sceneUuid](const std::string &json) {
		zoz_data_t *data = zoz_data_create_from_json(json.c_str());
		zoz_source_t *edited = zoz_get_source_by_uuid(zoz_data_get_string(data, "undo_suuid"));
		if (edited)
			zoz_source_reset_settings(edited, data);
		zoz_source_t *scene = zoz_get_source_by_uuid(sceneUuid.c_str());
		StudioWindowShowScene(main, scene);
		zoz_source_release(scene);
		zoz_source_release(edited);
		zoz_data_release(data);
	};

	zoz_data_t *newData = zoz_data_create();
	zoz_data_t *settings = zoz_source_get_settings(source);
	zoz_data_apply(newData, settings);
	zoz_data_release(settings);
	zoz_data_set_string(newData, "undo_suuid", zoz_source_get_uuid(source));

	std::string undoData = zoz_data_get_json(oldData);
	std::string redoData = zoz_data_get_json(newData);
	// Equal JSON means that nothing changed, as when the same value is chosen again, and adds no
	// step to the stack.
	if (undoData != redoData)
		StudioWindowUndoStack(main)->add_action(
			TranslateQStr("Undo.Properties").arg(QString::fromUtf8(zoz_source_get_name(source))), apply,
			apply, undoData, redoData, repeatable);

	zoz_data_release(newData);
	zoz_data_release(oldData);
	// Null marks the snapshot as used: a second call without a new snapshot stops at the check at
	// the top instead of recording a stale state.
	oldData = nullptr;
}

/* ---- list toolbars ---- */

int AddListItemsToCombo(QComboBox *combo, zoz_property_t *prop, const char *current)
{
	// A null property counts as an empty list. The result -1 covers both an empty list and a
	// current value that no item has.
	size_t count = prop ? zoz_property_list_item_count(prop) : 0;
	if (!count)
		return -1;
	int index = -1;
	for (size_t i = 0; i < count; i++) {
		const char *value = zoz_property_list_item_string(prop, i);
		// A null value is treated as empty text, so such an item matches an empty setting.
		if (!value)
			value = "";
		combo->addItem(QString::fromUtf8(zoz_property_list_item_name(prop, i)), QString::fromUtf8(value));
		// The loop goes on after a match, since the remaining items must still be added; of
		// duplicate values the last one wins. The index is the row in the combo only if the combo
		// was empty at the start.
		if (current && strcmp(value, current) == 0)
			index = (int)i;
	}
	return index;
}

/* Makes a combo row neither selectable nor enabled. */
static void DisableRow(QComboBox *combo, int row)
{
	// QComboBox uses a QStandardItemModel by default; with another kind of model the row is left
	// as it is.
	if (QStandardItemModel *model = qobject_cast<QStandardItemModel *>(combo->model())) {
		if (QStandardItem *item = model->item(row))
			item->setFlags(Qt::NoItemFlags);
	}
}

void SetupListCombo(QComboBox *combo, zoz_source_t *source, zoz_properties_t *props, const char *setting)
{
	zoz_data_t *settings = zoz_source_get_settings(source);
	// Copied, because the returned text belongs to the settings object released on the next line.
	std::string current = zoz_data_get_string(settings, setting);
	zoz_data_release(settings);

	// Filling a combo changes its current index. Unblocked, that would run the change slot and
	// overwrite the source's setting with the first item merely because the toolbar was opened.
	QSignalBlocker blocker(combo);
	zoz_property_t *prop = props ? zoz_properties_get(props, setting) : nullptr;
	int index = AddListItemsToCombo(combo, prop, current.c_str());
	// The saved value is not in the list, for example because the device is unplugged. A disabled
	// placeholder takes row 0 and is shown, while the setting stays untouched: with three devices
	// listed, they move to rows 1 to 3.
	if (index == -1) {
		combo->insertItem(0, QTStr("Basic.Settings.Audio.UnknownAudioDevice"), QString());
		DisableRow(combo, 0);
		index = 0;
	} else if (zoz_property_list_item_disabled(prop, (size_t)index)) {
		// The saved item stays visible as the current one, but once the user has left it, it
		// cannot be picked again.
		DisableRow(combo, index);
	}
	combo->setCurrentIndex(index);
}

ComboSelectToolbar::ComboSelectToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source)
{
	setObjectName("DeviceSelectToolbar");
	QHBoxLayout *layout = RowLayout(this);
	deviceLabel = new QLabel("Device", this);
	deviceLabel->setObjectName("deviceLabel");
	combo = new QComboBox(this);
	combo->setObjectName("device");
	combo->setMaximumWidth(600);
	combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
	// Long window titles would otherwise set the width of the combo and stretch the toolbar.
	combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
	deviceLabel->setBuddy(combo);
	activateButton = new QPushButton("Activate", this);
	activateButton->setObjectName("activateButton");
	layout->addWidget(deviceLabel);
	layout->addWidget(combo, 1);
	layout->addWidget(activateButton);
	layout->addStretch();
	// Connects on_device_currentIndexChanged to the child named "device". The children must exist
	// and have their names by now; a renamed combo would silently lose its slot.
	QMetaObject::connectSlotsByName(this);
}

// The subclasses fill the combo through InitFor. The constructor does not do it, so the combo
// stays empty until InitControls is called on the finished toolbar.
void ComboSelectToolbar::InitControls() {}

void ComboSelectToolbar::InitFor(const char *module, const char *labelKey, const char *setting, bool requireModule)
{
	// A list toolbar has no use for the button; deleting the widget also takes it out of the
	// layout.
	delete activateButton;
	activateButton = nullptr;

	/* The capture types of this platform come from other modules than the named one: their list is offered all the
	 * same, labelled with the property's own description. */
	zoz_module_t *mod = zoz_get_module(module);
	zoz_property_t *prop = props ? zoz_properties_get(props, setting) : nullptr;
	if (mod)
		deviceLabel->setText(QString::fromUtf8(zoz_module_get_locale_text(mod, labelKey)));
	else if (prop && zoz_property_description(prop))
		deviceLabel->setText(QString::fromUtf8(zoz_property_description(prop)));
	else if (requireModule)
		return;
	// Only the pointer is kept, so the text must outlive the toolbar; the callers pass string
	// literals. The change slot does nothing while it is null.
	propertyName = setting;

	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (source)
		SetupListCombo(combo, source, props, propertyName);
}

void AudioCaptureToolbar::InitControls()
{
	InitFor("win-wasapi", "Device", "device_id", true);
}

void ApplicationAudioCaptureToolbar::InitControls()
{
	// Here the module is optional: with neither the module nor a property description the list is
	// still filled, and the label keeps its initial "Device".
	InitFor("win-wasapi", "Window", "window", false);
}

void WindowCaptureToolbar::InitControls()
{
	InitFor("win-capture", "WindowCapture.Window", "window", true);
}

void DisplayCaptureToolbar::InitControls()
{
	InitFor("win-capture", "Monitor", "monitor_id", true);
}

void ComboSelectToolbar::on_device_currentIndexChanged(int index)
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	// An index of -1 means that no row is current, which must not be written to the source as an
	// empty value.
	if (index == -1 || !source || !propertyName)
		return;
	// SetUndoProperties reads the settings again as the redo state. A snapshot taken after the
	// update would equal it, and no undo step would be added.
	SnapshotSettings(source);
	QString value = combo->itemData(index).toString();
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, propertyName, value.toUtf8().constData());
	zoz_source_update(source, settings);
	zoz_data_release(settings);
	SetUndoProperties(source);
}

/* ---- device activation ---- */

DeviceCaptureToolbar::DeviceCaptureToolbar(QWidget *parent, zoz_source_t *source)
    : QWidget(parent), weakSource(source ? zoz_source_get_weak_source(source) : nullptr)
{
	setObjectName("DeviceSelectToolbar");
	QHBoxLayout *layout = RowLayout(this);
	activateButton = new QPushButton(this);
	activateButton->setObjectName("activateButton");
	layout->addWidget(activateButton);
	layout->addStretch();

	zoz_data_t *settings = source ? zoz_source_get_settings(source) : nullptr;
	// Read once here and afterwards flipped by clicks alone, which is why the click handler asks
	// the source again.
	active = settings && zoz_data_get_bool(settings, "active");
	zoz_data_release(settings);

	activateText = ModuleText("win-dshow", "Activate");
	deactivateText = ModuleText("win-dshow", "Deactivate");
	activateButton->setText(active ? deactivateText : activateText);
	QMetaObject::connectSlotsByName(this);
}

DeviceCaptureToolbar::~DeviceCaptureToolbar()
{
	zoz_weak_source_release(weakSource);
}

bool DeviceCaptureToolbar::Serves(zoz_source_t *other) const
{
	return weakSource && other && zoz_weak_source_references(weakSource, other);
}

void DeviceCaptureToolbar::on_activateButton_clicked()
{
	const ZOZSource source = ZOZSource::Adopt(weakSource ? zoz_weak_source_get_source(weakSource) : nullptr);
	if (!source)
		return;
	zoz_data_t *settings = zoz_source_get_settings(source);
	bool now = zoz_data_get_bool(settings, "active");
	zoz_data_release(settings);

	// If the button believes "inactive" and the source agrees, the click sets active to true and
	// calls the procedure with it. If the source is already active, the click only turns the label
	// to the deactivate text; the next click then stops the device.
	bool before = active;
	active = !active;
	activateButton->setText(active ? deactivateText : activateText);
	/* Changed elsewhere: the click only brings the button in line with the source. */
	if (now != before)
		return;

	calldata_t cd = {};
	calldata_set_bool(&cd, "active", active);
	proc_handler_call(zoz_source_get_proc_handler(source), "activate", &cd);
	calldata_free(&cd);
}

/* ---- browser ---- */

BrowserToolbar::BrowserToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source)
{
	setObjectName("BrowserSourceToolbar");
	QHBoxLayout *layout = RowLayout(this);
	QPushButton *refresh = new QPushButton(QIcon(":/res/images/refresh.svg"), QTStr("RefreshBrowser"), this);
	refresh->setObjectName("refresh");
	refresh->setFlat(true);
	refresh->setProperty("class", "icon-refresh");
	layout->addWidget(refresh);
	layout->addStretch();
	QMetaObject::connectSlotsByName(this);
}

void BrowserToolbar::on_refresh_clicked()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source || !props)
		return;
	// The source's own button callback does the reload. No setting is written here, so there is no
	// undo step.
	if (zoz_property_t *button = zoz_properties_get(props, "refreshnocache"))
		zoz_property_button_clicked(button, source);
}

/* ---- game capture ---- */

GameCaptureToolbar::GameCaptureToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source)
{
	setObjectName("GameCaptureToolbar");
	QHBoxLayout *layout = RowLayout(this);
	modeLabel = new QLabel("Mode", this);
	modeLabel->setObjectName("modeLabel");
	mode = new QComboBox(this);
	mode->setObjectName("mode");
	mode->setMaximumWidth(400);
	windowLabel = new QLabel("Window", this);
	windowLabel->setObjectName("windowLabel");
	window = new QComboBox(this);
	window->setObjectName("window");
	window->setMaximumWidth(600);
	window->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
	modeLabel->setBuddy(mode);
	windowLabel->setBuddy(window);
	layout->addWidget(modeLabel);
	layout->addWidget(mode, 4);
	layout->addWidget(windowLabel);
	layout->addWidget(window, 5);
	layout->addStretch();
	QMetaObject::connectSlotsByName(this);

	// Without the module or a source the combos stay empty and the labels keep their untranslated
	// text.
	zoz_module_t *mod = zoz_get_module("win-capture");
	if (!mod || !source)
		return;
	modeLabel->setText(QString::fromUtf8(zoz_module_get_locale_text(mod, "Mode")));
	windowLabel->setText(QString::fromUtf8(zoz_module_get_locale_text(mod, "WindowCapture.Window")));

	zoz_data_t *settings = zoz_source_get_settings(source);
	std::string currentMode = zoz_data_get_string(settings, "capture_mode");
	std::string currentWindow = zoz_data_get_string(settings, "window");
	zoz_data_release(settings);

	{
		// The slots are connected already, so filling the combo unblocked would write a capture
		// mode back to the source.
		QSignalBlocker blocker(mode);
		mode->setCurrentIndex(
			AddListItemsToCombo(mode, zoz_properties_get(props, "capture_mode"), currentMode.c_str()));
	}
	{
		QSignalBlocker blocker(window);
		zoz_property_t *prop = zoz_properties_get(props, "window");
		// Unlike SetupListCombo this adds no placeholder: an unknown window gives -1, which leaves
		// the combo without a current row.
		int index = AddListItemsToCombo(window, prop, currentWindow.c_str());
		window->setCurrentIndex(index);
		if (index != -1 && zoz_property_list_item_disabled(prop, (size_t)index))
			DisableRow(window, index);
	}
	// The blockers kept the mode slot from running, so the row is brought in line by hand.
	UpdateWindowRow();
}

void GameCaptureToolbar::UpdateWindowRow()
{
	// Compares the item's value, as its visible text may be translated. Without a current row the
	// value is empty and the window row is hidden.
	bool show = mode->currentData().toString() == QStringLiteral("window");
	windowLabel->setVisible(show);
	window->setVisible(show);
}

void GameCaptureToolbar::on_mode_currentIndexChanged(int index)
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (index == -1 || !source)
		return;
	QString value = mode->itemData(index).toString();
	SnapshotSettings(source);
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "capture_mode", value.toUtf8().constData());
	zoz_source_update(source, settings);
	zoz_data_release(settings);
	SetUndoProperties(source);
	// The window list matters in one mode only, so it appears or disappears with each choice.
	UpdateWindowRow();
}

void GameCaptureToolbar::on_window_currentIndexChanged(int index)
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (index == -1 || !source)
		return;
	QString value = window->itemData(index).toString();
	SnapshotSettings(source);
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "window", value.toUtf8().constData());
	zoz_source_update(source, settings);
	zoz_data_release(settings);
	SetUndoProperties(source);
}

/* ---- image ---- */

ImageSourceToolbar::ImageSourceToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source)
{
	setObjectName("ImageSourceToolbar");
	QHBoxLayout *layout = RowLayout(this);
	pathLabel = new QLabel(ModuleText("image-source", "File"), this);
	pathLabel->setObjectName("pathLabel");
	path = new QLineEdit(this);
	path->setObjectName("path");
	// The path changes only through the browse dialog, so there is no slot for typed text.
	path->setReadOnly(true);
	path->setMinimumWidth(100);
	path->setMaximumWidth(400);
	pathLabel->setBuddy(path);
	QPushButton *browse = new QPushButton(QTStr("Browse"), this);
	browse->setObjectName("browse");
	layout->addWidget(pathLabel);
	layout->addWidget(path, 1);
	layout->addWidget(browse);
	layout->addStretch();
	QMetaObject::connectSlotsByName(this);

	if (source) {
		zoz_data_t *settings = zoz_source_get_settings(source);
		path->setText(QString::fromUtf8(zoz_data_get_string(settings, "file")));
		zoz_data_release(settings);
	}
}

void ImageSourceToolbar::on_browse_clicked()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	zoz_property_t *prop = props ? zoz_properties_get(props, "file") : nullptr;
	QString description = prop ? QString::fromUtf8(zoz_property_description(prop)) : QString();
	QString filter = prop ? QString::fromUtf8(zoz_property_path_filter(prop)) : QString();
	// The dialog opens at the present file; the property's default path is used only when there is
	// none.
	QString start = path->text();
	if (start.isEmpty() && prop)
		start = QString::fromUtf8(zoz_property_path_default_path(prop));

	QString file = QFileDialog::getOpenFileName(this, description, start, filter);
	// A cancelled dialog gives an empty name; returning here leaves both the field and the source
	// as they were.
	if (file.isEmpty())
		return;

	path->setText(file);
	SnapshotSettings(source);
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "file", file.toUtf8().constData());
	zoz_source_update(source, settings);
	zoz_data_release(settings);
	SetUndoProperties(source);
}

/* ---- colour ---- */

ColorSourceToolbar::ColorSourceToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source)
{
	setObjectName("ColorSourceToolbar");
	QHBoxLayout *layout = RowLayout(this);
	swatch = new QLabel("color here", this);
	swatch->setObjectName("color");
	swatch->setMinimumSize(80, 22);
	QPushButton *choose = new QPushButton(QTStr("Basic.PropertiesWindow.SelectColor"), this);
	choose->setObjectName("choose");
	layout->addWidget(swatch);
	layout->addWidget(choose);
	layout->addStretch();
	QMetaObject::connectSlotsByName(this);

	if (source) {
		zoz_data_t *settings = zoz_source_get_settings(source);
		color = ColorFromSetting((uint32_t)zoz_data_get_int(settings, "color"));
		zoz_data_release(settings);
	}
	RefreshColorLabel();
}

void ColorSourceToolbar::RefreshColorLabel()
{
	// QPalette derives the other roles from this one colour, including a light or dark text colour
	// that stands out against it.
	QPalette palette(color);
	swatch->setFrameStyle(QFrame::Sunken | QFrame::Panel);
	// HexRgb leaves the alpha out: the setting 0x80332211 is shown as #112233.
	swatch->setText(color.name(QColor::HexRgb));
	swatch->setPalette(palette);
	swatch->setStyleSheet(QStringLiteral("background-color :%1; color: %2;")
				      .arg(palette.color(QPalette::Window).name(QColor::HexRgb))
				      .arg(palette.color(QPalette::WindowText).name(QColor::HexRgb)));
	swatch->setAutoFillBackground(true);
	swatch->setAlignment(Qt::AlignCenter);
}

void ColorSourceToolbar::on_choose_clicked()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	zoz_property_t *prop = props ? zoz_properties_get(props, "color") : nullptr;
	QString title = prop ? QString::fromUtf8(zoz_property_description(prop)) : QString();
	QColor chosen = QColorDialog::getColor(color, this, title, QColorDialog::ShowAlphaChannel);
	// Cancelling the dialog gives an invalid colour.
	if (!chosen.isValid())
		return;
	ApplyColor(chosen);
}

void ColorSourceToolbar::ApplyColor(const QColor &chosen)
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source || !chosen.isValid())
		return;
	// RefreshColorLabel paints from this member, and the next dialog starts from it, so it is set
	// first.
	color = chosen;
	RefreshColorLabel();
	SnapshotSettings(source);
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_int(settings, "color", ColorToSetting(color));
	zoz_source_update(source, settings);
	zoz_data_release(settings);
	SetUndoProperties(source);
}

/* ---- text ---- */

TextSourceToolbar::TextSourceToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source)
{
	setObjectName("TextSourceToolbar");
	QHBoxLayout *layout = RowLayout(this);
	QPushButton *selectFont = new QPushButton(QTStr("Basic.PropertiesWindow.SelectFont"), this);
	selectFont->setObjectName("selectFont");
	QPushButton *selectColor = new QPushButton(QTStr("Basic.PropertiesWindow.SelectColor"), this);
	selectColor->setObjectName("selectColor");
	emptySpace = new QFrame(this);
	emptySpace->setObjectName("emptySpace");
	emptySpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	text = new QLineEdit(this);
	text->setObjectName("text");
	layout->addWidget(selectFont);
	layout->addWidget(selectColor);
	layout->addWidget(emptySpace);
	layout->addWidget(text);
	QMetaObject::connectSlotsByName(this);

	if (!source)
		return;
	const char *id = zoz_source_get_unversioned_id(source);
	// The two kinds of text source use different keys for the same things, here for reading the
	// text from a file and below for the colour.
	bool ft2 = strcmp(id, "text_ft2_source") == 0;
	zoz_data_t *settings = zoz_source_get_settings(source);
	bool fromFile = zoz_data_get_bool(settings, ft2 ? "from_file" : "read_from_file");
	zoz_data_t *fontData = zoz_data_get_obj(settings, "font");
	FontFromData(font, fontData);
	zoz_data_release(fontData);
	color = ColorFromSetting((uint32_t)zoz_data_get_int(settings, IsFreeType() ? "color1" : "color"));
	QString current = QString::fromUtf8(zoz_data_get_string(settings, "text"));
	zoz_data_release(settings);

	// A line edit holds one line, so editing text with line breaks there would destroy them. For
	// "a\nb", or text read from a file, the edit is hidden and the empty frame fills its place.
	bool single = !fromFile && !current.contains('\n');
	text->setVisible(single);
	emptySpace->setVisible(!single);
	// This already fires on_text_textChanged, which finds the text equal to the setting and
	// returns without an update or an undo step.
	if (single)
		text->setText(current);
}

bool TextSourceToolbar::IsFreeType() const
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	// Fifteen is the length of the name, so an id with a suffix, such as text_ft2_source_v2,
	// matches as well.
	return source && strncmp(zoz_source_get_id(source), "text_ft2_source", 15) == 0;
}

void TextSourceToolbar::on_selectFont_clicked()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	bool ok = false;
	QFont chosen = QFontDialog::getFont(&ok, font, this, QTStr("Basic.PropertiesWindow.SelectFont.WindowTitle"));
	if (!ok)
		return;
	ApplyFont(chosen);
}

void TextSourceToolbar::ApplyFont(const QFont &chosen)
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	// Kept so that the next font dialog starts from this choice.
	font = chosen;
	zoz_data_t *fontData = zoz_data_create();
	zoz_data_set_string(fontData, "face", font.family().toUtf8().constData());
	zoz_data_set_string(fontData, "style", font.styleName().toUtf8().constData());
	zoz_data_set_int(fontData, "size", font.pointSize());
	// Each style has a bit of its own: a bold, underlined font gives 1 | 4 = 5.
	zoz_data_set_int(fontData, "flags",
			 (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
				 (font.strikeOut() ? 8 : 0));

	SnapshotSettings(source);
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_obj(settings, "font", fontData);
	zoz_source_update(source, settings);
	zoz_data_release(settings);
	zoz_data_release(fontData);
	SetUndoProperties(source);
}

void TextSourceToolbar::on_selectColor_clicked()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	zoz_property_t *prop = props ? zoz_properties_get(props, IsFreeType() ? "color1" : "color") : nullptr;
	QString title = prop ? QString::fromUtf8(zoz_property_description(prop)) : QString();
	QColor chosen = QColorDialog::getColor(color, this, title, QColorDialog::ShowAlphaChannel);
	if (!chosen.isValid())
		return;
	ApplyColor(chosen);
}

void TextSourceToolbar::ApplyColor(const QColor &chosen)
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source || !chosen.isValid())
		return;
	color = chosen;
	SnapshotSettings(source);
	zoz_data_t *settings = zoz_data_create();
	// This kind of source has two colour keys. Both get the chosen colour, while the constructor
	// reads back only "color1".
	if (IsFreeType()) {
		zoz_data_set_int(settings, "color1", ColorToSetting(color));
		zoz_data_set_int(settings, "color2", ColorToSetting(color));
	} else {
		zoz_data_set_int(settings, "color", ColorToSetting(color));
	}
	zoz_source_update(source, settings);
	zoz_data_release(settings);
	SetUndoProperties(source);
}

void TextSourceToolbar::on_text_textChanged()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	QByteArray value = text->text().toUtf8();
	zoz_data_t *settings = zoz_source_get_settings(source);
	// Stops the call made by the constructor's setText, and any other that brings no new text,
	// before it reaches the undo stack.
	if (strcmp(value.constData(), zoz_data_get_string(settings, "text")) == 0) {
		zoz_data_release(settings);
		return;
	}
	// Unlike the other slots, this one edits the settings object obtained from the source itself,
	// so the snapshot must come before the write below, not just before the update.
	SnapshotSettings(source);
	zoz_data_set_string(settings, "text", value.constData());
	// The new text is already in the source's settings; null means that there is nothing further
	// to merge, and the source only has to apply them.
	zoz_source_update(source, nullptr);
	zoz_data_release(settings);
	// Each keystroke gets here, so the action is marked repeatable; the slots for single choices
	// leave that argument out.
	SetUndoProperties(source, true);
}
