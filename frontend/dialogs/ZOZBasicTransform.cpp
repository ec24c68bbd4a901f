/*
 * Moves a scene item's transform and crop between the engine and a form in both directions.
 * RefreshControls fills the fields from the item, and OnControlChanged and OnCropChanged write
 * them back; the flags refreshing and applyingChange keep either direction from setting off the
 * other. Engine handlers can run on other threads, so they compare the item against an atomic
 * pointer and post the widget work to the interface thread through PostItem or invokeMethod. The
 * constructor saves the scene's transform states as JSON, and the destructor compares them with
 * the closing states to decide whether an undo entry is needed.
 */
#include "dialogs/ZOZBasicTransform.hpp"

#include "app/ZOZApp.hpp"
#include "studio/StudioContext.hpp"
#include "undo/undo_stack.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/message-boxes.hpp"

#include <zoz-scene.h>
#include <zoz-source.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidgetItem>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Ties the translation key of an alignment to its engine flags; the position of an entry in the
// table doubles as its combo box row.
struct AlignEntry {
	const char *key;
	uint32_t value;
};

// BuildForm fills both alignment combo boxes from this table in order, and AlignIndex and
// AlignValue convert by position, so a row inserted here stays consistent in all three.
const AlignEntry alignments[] = {
	{QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.Alignment.TopLeft"),
	 ZOZ_ALIGN_TOP | ZOZ_ALIGN_LEFT},
	{QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.Alignment.TopCenter"), ZOZ_ALIGN_TOP},
	{QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.Alignment.TopRight"),
	 ZOZ_ALIGN_TOP | ZOZ_ALIGN_RIGHT},
	{QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.Alignment.CenterLeft"), ZOZ_ALIGN_LEFT},
	{QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.Alignment.Center"), ZOZ_ALIGN_CENTER},
	{QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.Alignment.CenterRight"), ZOZ_ALIGN_RIGHT},
	{QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.Alignment.BottomLeft"),
	 ZOZ_ALIGN_BOTTOM | ZOZ_ALIGN_LEFT},
	{QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.Alignment.BottomCenter"), ZOZ_ALIGN_BOTTOM},
	{QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.Alignment.BottomRight"),
	 ZOZ_ALIGN_BOTTOM | ZOZ_ALIGN_RIGHT},
};

// The row number is cast straight to zoz_bounds_type and back, so the order must follow the values
// of that enum, and row 0 must stay the "no bounds" entry that OnBoundsType tests for.
const char *const boundsTypes[] = {
	QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.BoundsType.None"),
	QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.BoundsType.Stretch"),
	QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.BoundsType.ScaleInner"),
	QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.BoundsType.ScaleOuter"),
	QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.BoundsType.ScaleToWidth"),
	QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.BoundsType.ScaleToHeight"),
	QT_TRANSLATE_NOOP("ZOZBasicTransform", "Basic.TransformWindow.BoundsType.MaxOnly"),
};

// Looks for an exact match of the whole flag combination: top with right gives row 2, plain
// ZOZ_ALIGN_TOP gives row 1.
int AlignIndex(uint32_t value)
{
	for (int i = 0; i < int(std::size(alignments)); i++)
		if (alignments[i].value == value)
			return i;
	// A combination missing from the table is shown as top left, and the next field edit then
	// writes top left to the item.
	return 0;
}

// Reverse of AlignIndex. A combo box without a current row reports -1, which the range test turns
// into top left instead of reading before the table.
uint32_t AlignValue(int index)
{
	return index >= 0 && index < int(std::size(alignments)) ? alignments[index].value : alignments[0].value;
}

// Enumeration callback that stores the first selected item in the ZOZSceneItem behind `param`;
// returning false stops the enumeration. A group is tested before its children, so a selected
// group wins over a selected item inside it.
bool FindFirstSelectedItem(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	auto *found = static_cast<ZOZSceneItem *>(param);
	if (zoz_sceneitem_selected(item)) {
		*found = item;
		return false;
	}
	if (zoz_sceneitem_is_group(item)) {
		zoz_sceneitem_group_enum_items(item, FindFirstSelectedItem, param);
		// A false returned inside the group ends just the group's own enumeration, so the result
		// is checked again here to stop the outer one too.
		if (*found)
			return false;
	}
	return true;
}

// Gives an empty reference when the scene is null or nothing in it is selected; PostItem accepts
// that and leaves the window without an item.
ZOZSceneItem FirstSelectedItem(zoz_scene_t *scene)
{
	ZOZSceneItem found;
	if (scene)
		zoz_scene_enum_items(scene, FindFirstSelectedItem, &found);
	return found;
}

// The spin box starts without a parent; the layout it is added to in BuildForm hands it to a
// widget that then owns it.
QDoubleSpinBox *MakeDoubleSpin(const char *name, double min, double max, int decimals, double step,
			       const QString &suffix, const QString &accessible)
{
	auto *spin = new QDoubleSpinBox();
	spin->setObjectName(QString::fromLatin1(name));
	spin->setRange(min, max);
	spin->setDecimals(decimals);
	spin->setSingleStep(step);
	spin->setSuffix(suffix);
	spin->setAccessibleName(accessible);
	return spin;
}

// Crop is counted in whole pixels cut from an edge, hence an integer field that cannot go below 0.
QSpinBox *MakeCropSpin(const char *name, const QString &accessible)
{
	auto *spin = new QSpinBox();
	spin->setObjectName(QString::fromLatin1(name));
	spin->setRange(0, 100000);
	spin->setSuffix(QStringLiteral(" px"));
	spin->setAccessibleName(accessible);
	return spin;
}

// Serializes the scene's transform states to JSON so that two moments can be compared as plain
// strings. The text is copied into the result before `states` releases its data. A null scene or a
// failed save gives an empty string.
std::string TransformStates(zoz_scene_t *scene)
{
	if (!scene)
		return std::string();
	ZOZData states = ZOZData::Adopt(zoz_scene_save_transform_states(scene, false));
	const char *json = states ? zoz_data_get_json(states) : nullptr;
	return json ? json : "";
}

} // namespace

// The order matters: the widgets must exist before they are connected, and the item is loaded
// before the opening states are saved. PostItem runs SetItemQt directly here, because the
// constructor is already on the interface thread. A null item is allowed and leaves the form
// disabled.
ZOZBasicTransform::ZOZBasicTransform(StudioContext &studio_, ZOZSceneItem item, QWidget *parent)
    : QDialog(parent), studio(studio_)
{
	// Needed for passing a ZOZSceneItem through a queued call by name, which is how PostItem
	// reaches SetItemQt from an engine thread.
	qRegisterMetaType<ZOZSceneItem>("ZOZSceneItem");
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	BuildForm();

	for (QDoubleSpinBox *spin : {positionX, positionY, rotation, sizeX, sizeY, boundsWidth, boundsHeight})
		connect(spin, &QDoubleSpinBox::valueChanged, this, &ZOZBasicTransform::OnControlChanged);
	connect(align, &QComboBox::currentIndexChanged, this, &ZOZBasicTransform::OnControlChanged);
	connect(boundsAlign, &QComboBox::currentIndexChanged, this, &ZOZBasicTransform::OnControlChanged);
	connect(cropToBounds, &QCheckBox::stateChanged, this, &ZOZBasicTransform::OnControlChanged);
	// Takes its own slot because the bounds fields have to be enabled and given starting values
	// before the change is written; OnBoundsType ends by calling OnControlChanged itself.
	connect(boundsType, &QComboBox::currentIndexChanged, this, &ZOZBasicTransform::OnBoundsType);
	for (QSpinBox *spin : {cropLeft, cropRight, cropTop, cropBottom})
		connect(spin, &QSpinBox::valueChanged, this, &ZOZBasicTransform::OnCropChanged);

	buttonBox->button(QDialogButtonBox::Close)->setDefault(true);
	// Reset passes no item: the studio applies it to its own selection, not to editedItem.
	connect(buttonBox->button(QDialogButtonBox::Reset), &QPushButton::clicked, this,
		[this]() { studio.ResetSelectedTransforms(); });
	connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

	ZOZEventFilter *filter = CreateShortcutFilter();
	filter->setParent(this);
	installEventFilter(filter);

	zoz_sceneitem_t *raw = item;
	WatchScene(raw ? zoz_sceneitem_get_scene(raw) : nullptr);
	PostItem(raw);

	zoz_source_t *source = raw ? zoz_sceneitem_get_source(raw) : nullptr;
	setWindowTitle(
		QTStr("Basic.TransformWindow.Title").arg(QString::fromUtf8(source ? zoz_source_get_name(source) : "")));

	// The snapshot is of the studio's current scene, while WatchScene above follows the scene that
	// holds the item. A weak reference is kept so that an open window does not hold a removed
	// scene alive.
	zoz_scene_t *scene = studio.CurrentScene();
	if (scene) {
		openingScene = ZOZGetWeakRef(zoz_scene_get_source(scene));
		openingStates = TransformStates(scene);
	}

	channelSignal = ZOZSignal(zoz_get_signal_handler(), "channel_change", HandleChannelChange, this);
}

ZOZBasicTransform::~ZOZBasicTransform()
{
	/* Engine handlers get this window as data: stop them (waiting for running ones) before anything goes. */
	channelSignal.Disconnect();
	sceneSignals.Clear();

	// Empty when the scene was destroyed while the window was open; there is then nothing to undo
	// and no entry is made.
	ZOZSource scene = ZOZGetStrongRef(openingScene);
	if (scene) {
		std::string closingStates = TransformStates(zoz_scene_from_source(scene));
		// An empty string means the closing states could not be saved, and equal strings mean that
		// nothing changed in the end, for example when a position was moved and then moved back.
		if (!closingStates.empty() && closingStates != openingStates) {
			/* The entry lives on the studio's own undo stack, so the studio outlives it. */
			auto apply = [main = &studio](const std::string &data) {
				// Undo and redo share this function and differ just in the JSON they receive. The
				// scene is found again by the uuid stored in that JSON, so the entry holds no
				// reference to it and does nothing once the scene is gone.
				ZOZData states = ZOZData::Adopt(zoz_data_create_from_json(data.c_str()));
				ZOZSource target = ZOZSource::Adopt(zoz_get_source_by_uuid(
					states ? zoz_data_get_string(states, "scene_uuid") : ""));
				if (!target)
					return;
				// Switches to the scene before loading the states, so the restored transform shows
				// in the scene the user is looking at.
				main->SwitchToScene(target, true);
				zoz_scene_load_transform_states(data.c_str());
			};
			studio.UndoStack().add_action(
				QTStr("Undo.Transform").arg(QString::fromUtf8(zoz_source_get_name(scene))), apply,
				apply, openingStates, closingStates, false);
		}
	}
}

// Builds the widgets and their layouts but connects nothing, so filling the combo boxes here calls
// no slot. The fields sit in `container`, apart from the buttons, which lets SetEnabled switch the
// form off while Close stays usable.
void ZOZBasicTransform::BuildForm()
{
	setObjectName(QStringLiteral("ZOZBasicTransform"));
	resize(590, 320);
	setWindowIcon(QIcon(QStringLiteral(":/tavix/zoz.png")));
	setWindowTitle(tr("Basic.TransformWindow"));

	auto *verticalLayout = new QVBoxLayout(this);
	verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
	container = new QWidget(this);
	container->setObjectName(QStringLiteral("container"));
	auto *form = new QFormLayout(container);
	form->setObjectName(QStringLiteral("formLayout"));
	form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
	form->setHorizontalSpacing(4);
	form->setVerticalSpacing(4);
	form->setContentsMargins(0, 0, 0, 0);

	auto rowLabel = [this](const char *name, const char *key) {
		auto *label = new QLabel(tr(key));
		label->setObjectName(QString::fromLatin1(name));
		label->setAccessibleName(tr(key));
		return label;
	};
	// Places two fields side by side in one form row; the zero margins keep them in line with the
	// single-field rows.
	auto pair = [](const char *widgetName, const char *layoutName, QWidget *a, QWidget *b) {
		auto *box = new QWidget();
		box->setObjectName(QString::fromLatin1(widgetName));
		auto *layout = new QHBoxLayout(box);
		layout->setObjectName(QString::fromLatin1(layoutName));
		layout->setContentsMargins(0, 0, 0, 0);
		layout->addWidget(a);
		layout->addWidget(b);
		return box;
	};
	const QString px = QStringLiteral(" px");

	positionX = MakeDoubleSpin("positionX", -90001, 90001, 4, 1, px, tr("Basic.TransformWindow.PositionX"));
	positionY = MakeDoubleSpin("positionY", -90001, 90001, 4, 1, px, tr("Basic.TransformWindow.PositionY"));
	QLabel *first = rowLabel("label", "Basic.TransformWindow.Position");
	first->setMinimumWidth(170);
	form->addRow(first, pair("widget", "horizontalLayout", positionX, positionY));

	rotation = MakeDoubleSpin("rotation", -360, 360, 2, 0.1, QStringLiteral("\u00b0"),
				  tr("Basic.TransformWindow.Rotation"));
	form->addRow(rowLabel("label_2", "Basic.TransformWindow.Rotation"), rotation);

	// Sizes may be negative because they stand for scale times source size, and a negative scale
	// mirrors the item.
	sizeX = MakeDoubleSpin("sizeX", -90001, 90001, 4, 1, px, tr("Basic.TransformWindow.Width"));
	sizeY = MakeDoubleSpin("sizeY", -90001, 90001, 4, 1, px, tr("Basic.TransformWindow.Height"));
	form->addRow(rowLabel("label_3", "Basic.TransformWindow.Size"),
		     pair("widget_2", "horizontalLayout_2", sizeX, sizeY));

	align = new QComboBox();
	align->setObjectName(QStringLiteral("align"));
	align->setAccessibleName(tr("Basic.TransformWindow.Alignment"));
	boundsAlign = new QComboBox();
	boundsAlign->setObjectName(QStringLiteral("boundsAlign"));
	boundsAlign->setAccessibleName(tr("Basic.TransformWindow.BoundsAlignment"));
	for (const AlignEntry &entry : alignments) {
		align->addItem(tr(entry.key));
		boundsAlign->addItem(tr(entry.key));
	}
	form->addRow(rowLabel("label_4", "Basic.TransformWindow.Alignment"), align);
	form->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));

	boundsType = new QComboBox();
	boundsType->setObjectName(QStringLiteral("boundsType"));
	boundsType->setAccessibleName(tr("Basic.TransformWindow.BoundsType"));
	for (const char *key : boundsTypes)
		boundsType->addItem(tr(key));
	form->addRow(rowLabel("label_5", "Basic.TransformWindow.BoundsType"), boundsType);
	form->addRow(rowLabel("label_6", "Basic.TransformWindow.BoundsAlignment"), boundsAlign);

	// Bounds start at 1, so a smaller value set from code, such as the width of a source that has
	// no size yet, becomes 1.
	boundsWidth = MakeDoubleSpin("boundsWidth", 1, 90001, 4, 1, px, tr("Basic.TransformWindow.BoundsWidth"));
	boundsHeight = MakeDoubleSpin("boundsHeight", 1, 90001, 4, 1, px, tr("Basic.TransformWindow.BoundsHeight"));
	form->addRow(rowLabel("label_7", "Basic.TransformWindow.Bounds"),
		     pair("widget_3", "horizontalLayout_3", boundsWidth, boundsHeight));

	cropToBounds = new QCheckBox(tr("Basic.TransformWindow.CropToBounds"));
	cropToBounds->setObjectName(QStringLiteral("cropToBounds"));
	cropToBounds->setAccessibleName(tr("Basic.TransformWindow.CropToBounds"));
	form->addRow(QString(), cropToBounds);
	form->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));

	cropLeft = MakeCropSpin("cropLeft", tr("Basic.TransformWindow.CropLeft"));
	cropRight = MakeCropSpin("cropRight", tr("Basic.TransformWindow.CropRight"));
	cropTop = MakeCropSpin("cropTop", tr("Basic.TransformWindow.CropTop"));
	cropBottom = MakeCropSpin("cropBottom", tr("Basic.TransformWindow.CropBottom"));
	auto *grid = new QGridLayout();
	grid->setObjectName(QStringLiteral("gridLayout"));
	auto small = [](const char *name, const char *text, QWidget *buddy) {
		auto *label = new QLabel(tr(text));
		label->setObjectName(QString::fromLatin1(name));
		label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
		label->setBuddy(buddy);
		return label;
	};
	grid->addWidget(small("label_9", "Left", cropLeft), 0, 0);
	grid->addWidget(cropLeft, 0, 1);
	grid->addWidget(small("label_10", "Right", cropRight), 0, 2);
	grid->addWidget(cropRight, 0, 3);
	grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
	grid->addWidget(small("label_11", "Top", cropTop), 1, 0);
	grid->addWidget(cropTop, 1, 1);
	grid->addWidget(small("label_12", "Bottom", cropBottom), 1, 2);
	grid->addWidget(cropBottom, 1, 3);
	form->addRow(rowLabel("label_8", "Basic.TransformWindow.Crop"), grid);

	// Matches row 0 of boundsType, which is current from the start. For an item without bounds,
	// RefreshControls sets that same row, no change signal follows, and OnBoundsType would not run
	// to disable these fields.
	boundsAlign->setEnabled(false);
	boundsWidth->setEnabled(false);
	boundsHeight->setEnabled(false);
	cropToBounds->setEnabled(false);

	buttonBox = new QDialogButtonBox(QDialogButtonBox::Reset | QDialogButtonBox::Close);
	buttonBox->setObjectName(QStringLiteral("buttonBox"));
	verticalLayout->addWidget(container);
	verticalLayout->addStretch(5);
	verticalLayout->addWidget(buttonBox);
}

// Drops the old scene's connections before making new ones, so handlers are connected to one scene
// at a time; with a null scene the window follows none.
void ZOZBasicTransform::WatchScene(zoz_scene_t *scene)
{
	sceneSignals.Clear();
	if (!scene)
		return;
	/* The window holds an item, not its scene: a scene removed while the window is open can go first. */
	sceneSignals = ZOZSourceSignals(zoz_scene_get_source(scene));
	sceneSignals.Connect("item_transform", HandleItemTransform, this);
	sceneSignals.Connect("item_remove", HandleItemRemove, this);
	sceneSignals.Connect("item_select", HandleItemSelect, this);
	sceneSignals.Connect("item_deselect", HandleItemDeselect, this);
	sceneSignals.Connect("item_locked", HandleItemLocked, this);
}

// Usable from any thread: on the interface thread SetItemQt runs at once, elsewhere it is queued.
// The ZOZSceneItem argument holds a reference, so the item survives until the slot has run.
void ZOZBasicTransform::PostItem(zoz_sceneitem_t *item)
{
	QMetaObject::invokeMethod(this, "SetItemQt", Qt::AutoConnection, Q_ARG(ZOZSceneItem, ZOZSceneItem(item)));
}

// Makes `newItem` the edited item on the interface thread. With no item the fields keep their last
// values but are disabled, and a locked item is shown but cannot be edited.
void ZOZBasicTransform::SetItemQt(ZOZSceneItem newItem)
{
	editedItem = newItem;
	// Engine handlers read this pointer instead of editedItem, which is not atomic; they use it
	// for comparison and never dereference it.
	editedItemPtr.store(editedItem.Get());
	if (editedItem)
		RefreshControls();
	bool enable = editedItem && !zoz_sceneitem_locked(editedItem);
	SetEnabled(enable);
}

// Disabling the container leaves the fields' own enabled states alone, so bounds or size fields
// that were switched off separately stay off when the container is enabled again.
void ZOZBasicTransform::SetEnabled(bool enable)
{
	container->setEnabled(enable);
	buttonBox->button(QDialogButtonBox::Reset)->setEnabled(enable);
}

// Copies the item's state into the fields and the window title, on the interface thread. It is
// also called by name from HandleItemTransform, so it must remain a slot.
void ZOZBasicTransform::RefreshControls()
{
	if (!editedItem)
		return;

	zoz_transform_info info;
	zoz_sceneitem_crop crop;
	zoz_sceneitem_get_info2(editedItem, &info);
	zoz_sceneitem_get_crop(editedItem, &crop);
	zoz_source_t *source = zoz_sceneitem_get_source(editedItem);
	uint32_t width = zoz_source_get_width(source);
	uint32_t height = zoz_source_get_height(source);

	// Without this flag the first setValue would run OnControlChanged, which writes the whole
	// form, and so put values left over from the previous item into this one.
	refreshing = true;
	positionX->setValue(info.pos.x);
	positionY->setValue(info.pos.y);
	rotation->setValue(info.rot);
	// The form shows pixels where the engine stores a factor: scale 0.5 on a source 1920 wide
	// reads 960.
	sizeX->setValue(info.scale.x * width);
	sizeY->setValue(info.scale.y * height);
	align->setCurrentIndex(AlignIndex(info.alignment));
	// A source without width or height always gives size 0, from which no scale can be worked
	// back, so the size fields are locked.
	bool sized = width && height;
	sizeX->setEnabled(sized);
	sizeY->setEnabled(sized);
	// A changed row still runs OnBoundsType, which enables or disables the bounds fields even
	// during a refresh; just its writes are held back.
	boundsType->setCurrentIndex(int(info.bounds_type));
	boundsAlign->setCurrentIndex(AlignIndex(info.bounds_alignment));
	boundsWidth->setValue(info.bounds.x);
	boundsHeight->setValue(info.bounds.y);
	cropToBounds->setChecked(info.crop_to_bounds);
	cropLeft->setValue(crop.left);
	cropRight->setValue(crop.right);
	cropTop->setValue(crop.top);
	cropBottom->setValue(crop.bottom);
	refreshing = false;

	setWindowTitle(QTStr("Basic.TransformWindow.Title").arg(QString::fromUtf8(zoz_source_get_name(source))));
}

// Index -1 means that no row is current and is ignored. The enabling part runs during refreshes as
// well, while the starting size is filled in for a change made by the user.
void ZOZBasicTransform::OnBoundsType(int index)
{
	if (index == -1)
		return;
	bool enable = index != 0;
	boundsAlign->setEnabled(enable);
	boundsWidth->setEnabled(enable);
	boundsHeight->setEnabled(enable);
	cropToBounds->setEnabled(enable);

	if (!refreshing && editedItem && enable) {
		zoz_transform_info info;
		zoz_sceneitem_get_info2(editedItem, &info);
		// Nothing has been written yet, so the item still carries its former type. Going from none
		// to a bounds type starts the box at the unscaled source size, say 1280 by 720; switching
		// between two bounds types keeps the size already entered.
		if (info.bounds_type == ZOZ_BOUNDS_NONE) {
			zoz_source_t *source = zoz_sceneitem_get_source(editedItem);
			boundsWidth->setValue(zoz_source_get_width(source));
			boundsHeight->setValue(zoz_source_get_height(source));
		}
	}
	// Needed even after the setValue calls above, since those emit nothing when the value stays
	// the same and the new type would then not reach the item.
	OnControlChanged();
}

// Writes the whole form, crop excepted, whichever field changed. The item's current info is read
// first, so members that have no field here keep their values.
void ZOZBasicTransform::OnControlChanged()
{
	if (refreshing || !editedItem)
		return;

	zoz_source_t *source = zoz_sceneitem_get_source(editedItem);
	double width = double(zoz_source_get_width(source));
	double height = double(zoz_source_get_height(source));
	zoz_transform_info info;
	zoz_sceneitem_get_info2(editedItem, &info);

	// Avoids dividing by zero and keeps the present scale while the source has no size. Otherwise
	// the pixels become a factor again: 960 entered for a source 1920 wide gives 0.5.
	if (width != 0.0 && height != 0.0) {
		info.scale.x = float(sizeX->value() / width);
		info.scale.y = float(sizeY->value() / height);
	}
	info.pos.x = float(positionX->value());
	info.pos.y = float(positionY->value());
	info.rot = float(rotation->value());
	info.alignment = AlignValue(align->currentIndex());
	info.bounds_type = zoz_bounds_type(boundsType->currentIndex());
	info.bounds_alignment = AlignValue(boundsAlign->currentIndex());
	info.bounds.x = float(boundsWidth->value());
	info.bounds.y = float(boundsHeight->value());
	info.crop_to_bounds = cropToBounds->isChecked();

	// Marks the item_transform signals raised during the call as this window's own.
	// HandleItemTransform skips them, so the fields are not refilled with rounded values while the
	// user is typing.
	applyingChange = true;
	zoz_sceneitem_set_info2(editedItem, &info);
	applyingChange = false;
}

// Crop has its own engine call and structure, so it is written apart from the transform, with the
// same two guards as OnControlChanged.
void ZOZBasicTransform::OnCropChanged()
{
	if (refreshing || !editedItem)
		return;
	zoz_sceneitem_crop crop;
	crop.left = cropLeft->value();
	crop.top = cropTop->value();
	crop.right = cropRight->value();
	crop.bottom = cropBottom->value();

	applyingChange = true;
	zoz_sceneitem_set_crop(editedItem, &crop);
	applyingChange = false;
}

// Changes just which scene's signals are followed; the edited item is replaced later by a
// selection or channel signal. A null entry, as when the list is emptied, keeps the scene watched
// so far.
void ZOZBasicTransform::OnSceneChanged(QListWidgetItem *current, QListWidgetItem *)
{
	if (!current)
		return;
	ZOZScene scene = current->data(Qt::UserRole).value<ZOZScene>();
	WatchScene(scene);
}

/* ---- engine signals (any thread) ---- */

void ZOZBasicTransform::HandleChannelChange(void *data, calldata_t *params)
{
	// Just channel 0 decides which scene the window follows; changes on other channels are
	// ignored.
	if (calldata_int(params, "channel") != 0)
		return;
	auto *window = static_cast<ZOZBasicTransform *>(data);
	// Holds a reference for the posted function, which may run after the signal's parameters are
	// gone.
	ZOZSource source(static_cast<zoz_source_t *>(calldata_ptr(params, "source")));
	QMetaObject::invokeMethod(window, [window, source]() {
		// With no source the scene is null, so the window stops watching and the posted empty item
		// disables the form.
		zoz_scene_t *scene = source ? zoz_scene_from_source(source) : nullptr;
		window->WatchScene(scene);
		window->PostItem(FirstSelectedItem(scene));
	});
}

void ZOZBasicTransform::HandleItemTransform(void *data, calldata_t *params)
{
	auto *window = static_cast<ZOZBasicTransform *>(data);
	auto *item = static_cast<zoz_sceneitem_t *>(calldata_ptr(params, "item"));
	// Changes made outside the window, such as dragging in the preview, refresh the fields; its
	// own writes are filtered out through applyingChange.
	if (window->IsEditedItem(item) && !window->applyingChange)
		QMetaObject::invokeMethod(window, "RefreshControls");
}

// Moves on to the first item still selected in the scene, or to none, so the window does not go on
// editing a removed item.
void ZOZBasicTransform::HandleItemRemove(void *data, calldata_t *params)
{
	auto *window = static_cast<ZOZBasicTransform *>(data);
	auto *item = static_cast<zoz_sceneitem_t *>(calldata_ptr(params, "item"));
	auto *scene = static_cast<zoz_scene_t *>(calldata_ptr(params, "scene"));
	if (window->IsEditedItem(item))
		window->PostItem(FirstSelectedItem(scene));
}

// The latest selected item takes over, even while others remain selected. An item already being
// edited is not loaded again.
void ZOZBasicTransform::HandleItemSelect(void *data, calldata_t *params)
{
	auto *window = static_cast<ZOZBasicTransform *>(data);
	auto *item = static_cast<zoz_sceneitem_t *>(calldata_ptr(params, "item"));
	if (item && !window->IsEditedItem(item))
		window->PostItem(item);
}

// Matters just for the edited item; deselecting another one leaves the window as it is.
void ZOZBasicTransform::HandleItemDeselect(void *data, calldata_t *params)
{
	auto *window = static_cast<ZOZBasicTransform *>(data);
	auto *item = static_cast<zoz_sceneitem_t *>(calldata_ptr(params, "item"));
	auto *scene = static_cast<zoz_scene_t *>(calldata_ptr(params, "scene"));
	if (!window->IsEditedItem(item))
		return;
	// Must be posted before the new item: if another item is still selected, RefreshControls then
	// replaces this title with that item's name, and otherwise the "no selection" title stays.
	QMetaObject::invokeMethod(
		window, [window]() { window->setWindowTitle(QTStr("Basic.TransformWindow.NoSelectedSource")); });
	// The temporary reference returned by FirstSelectedItem lives until PostItem returns, by which
	// time PostItem has made its own.
	window->PostItem(FirstSelectedItem(scene));
}

// Called by name so that SetEnabled runs on the interface thread; the field values need no
// refresh, as locking changes just whether they may be edited.
void ZOZBasicTransform::HandleItemLocked(void *data, calldata_t *params)
{
	auto *window = static_cast<ZOZBasicTransform *>(data);
	auto *item = static_cast<zoz_sceneitem_t *>(calldata_ptr(params, "item"));
	bool locked = calldata_bool(params, "locked");
	if (window->IsEditedItem(item))
		QMetaObject::invokeMethod(window, "SetEnabled", Q_ARG(bool, !locked));
}
