/*
 * Turns a set of properties into a scrolling form whose controls show the settings and change them
 * through WidgetInfo records. ReloadProperties, first queued by the constructor, fetches
 * properties through the callback; RefreshProperties then drops the old rows and builds new ones
 * through AddPropertyRow, which calls itself again for the content of groups. Builders set a
 * control's value before they connect its change signal, so showing a stored value is not an edit.
 * The destroying and refreshing flags stop or postpone rebuilds asked for at the wrong moment.
 */
#include "properties/ZOZPropertiesView.hpp"

#include "components/DoubleSlider.hpp"
#include "components/SpinBoxIgnoreScroll.hpp"
#include "components/ZOZPlainTextEdit.hpp"
#include "properties/IconLabel.hpp"
#include "properties/WidgetInfo.hpp"
#include "properties/ZOZFrameRatePropertyWidget.hpp"
#include "util/property-helpers.hpp"

#include <zoz-frontend-api.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Holds the object by a weak reference, so an open view does not keep it alive. A null object is
// allowed; the reload callback is then skipped, as LockObject returns null.
ZOZPropertiesView::ZOZPropertiesView(zoz_data_t *settings_, void *object, PropertiesReloadCallback reload,
				     PropertiesUpdateCallback update, PropertiesVisualUpdateCallback visualUpdate)
    : VScrollArea(nullptr), settings(settings_), reloadCallback(std::move(reload)), callback(std::move(update)),
      visUpdateCb(std::move(visualUpdate))
{
	weakObj = object ? zoz_object_get_weak_object(static_cast<zoz_object_t *>(object)) : nullptr;
	// Set even for a null object, which would otherwise take the type-name branch of
	// ReloadProperties.
	hasObject = true;
	Init();
}

// Shows properties by type name, with no object behind them. A null type becomes an empty string,
// because its characters are what the reload callback receives. A minSize other than 0 becomes the
// minimum width of the row labels.
ZOZPropertiesView::ZOZPropertiesView(zoz_data_t *settings_, const char *type_, PropertiesReloadCallback reload,
				     int minSize_)
    : VScrollArea(nullptr), settings(settings_), type(type_ ? type_ : ""), reloadCallback(std::move(reload)),
      minSize(minSize_)
{
	Init();
}

/* The view's icons (help marks of labels) live in the static library's resources, which nothing else loads. */
static void InitPropertiesResources()
{
	Q_INIT_RESOURCE(properties);
}

void ZOZPropertiesView::Init()
{
	static const bool resourcesLoaded = (InitPropertiesResources(), true);
	(void)resourcesLoaded;
	setFrameShape(QFrame::NoFrame);
	// Queued, so the reload callback runs from the event loop and not inside the constructor.
	QMetaObject::invokeMethod(this, "ReloadProperties", Qt::QueuedConnection);
}

ZOZPropertiesView::~ZOZPropertiesView()
{
	// From here on ReloadProperties and RefreshProperties return at once, so a report sent by a
	// dying record cannot start a rebuild.
	destroying = true;
	/* Pending reports go out while the settings and the object reference are still held. */
	std::vector<std::unique_ptr<WidgetInfo>> records = std::move(children);
	records.clear();
	zoz_weak_object_release(weakObj);
	weakObj = nullptr;
	settings = nullptr;
	zoz_properties_destroy(properties);
	properties = nullptr;
}

// Gives a strong reference that the caller has to release, or null when there is no object to
// lock.
zoz_object_t *ZOZPropertiesView::LockObject() const
{
	return weakObj ? zoz_weak_object_get_object(weakObj) : nullptr;
}

// The visual callback is a fallback for views without the full one, so at most one of them runs.
// The object passed may be null; its reference is held until the callback returns.
void ZOZPropertiesView::CommitSettings()
{
	zoz_object_t *obj = LockObject();
	if (callback)
		callback(obj, nullptr, settings);
	else if (visUpdateCb)
		visUpdateCb(obj, settings);
	if (obj)
		zoz_object_release(obj);
}

void ZOZPropertiesView::SetFitContentHeight(bool fit)
{
	fitContentHeight = fit;
	RefreshProperties();
}

void ZOZPropertiesView::SignalChanged()
{
	emit Changed();
}

void ZOZPropertiesView::resizeEvent(QResizeEvent *event)
{
	emit PropertiesResized();
	VScrollArea::resizeEvent(event);
}

// With an object, the callback gets the locked pointer; if the object is gone, the present
// properties stay. Otherwise it gets the type name, and the settings are applied to the result. A
// missing callback or a null result leaves no properties, and the form then shows the text for an
// empty view.
void ZOZPropertiesView::ReloadProperties()
{
	if (destroying)
		return;
	if (hasObject) {
		zoz_object_t *obj = LockObject();
		if (obj) {
			zoz_properties_t *fresh = reloadCallback ? reloadCallback(obj) : nullptr;
			zoz_object_release(obj);
			zoz_properties_destroy(properties);
			properties = fresh;
		}
	} else {
		zoz_properties_t *fresh = reloadCallback ? reloadCallback((void *)type.c_str()) : nullptr;
		zoz_properties_destroy(properties);
		properties = fresh;
		if (properties)
			zoz_properties_apply_settings(properties, settings);
	}

	deferUpdate = properties && (zoz_properties_get_flags(properties) & ZOZ_PROPERTIES_DEFER_UPDATE) != 0;
	RefreshProperties();
}

/* The new scroll position keeping the same share of the content; an extent of 0 has no share to keep. */
static int ScaledScroll(int value, int oldExtent, int newExtent, int maximum)
{
	if (oldExtent <= 0)
		return std::clamp(value, 0, std::max(maximum, 0));
	// Position 100 in an extent of 400 becomes 200 in an extent of 800. The product is formed in
	// long long because it can pass the range of int; the scroll bar itself limits the result to
	// its range.
	return int((long long)value * newExtent / oldExtent);
}

// Remembers the scroll position, drops the old records and widgets, builds a new container, then
// restores position and focus. Pointers to old records must not be used afterwards.
void ZOZPropertiesView::RefreshProperties()
{
	if (destroying)
		return;
	if (refreshing) {
		/* A report delivered while the old rows go away asked for another rebuild: run it afterwards. */
		QMetaObject::invokeMethod(this, "RefreshProperties", Qt::QueuedConnection);
		return;
	}
	refreshing = true;

	QScrollBar *hBar = horizontalScrollBar();
	QScrollBar *vBar = verticalScrollBar();
	// Maximum plus page step is the length of the whole content: a maximum of 300 and a page of
	// 100 give 400.
	int hValue = hBar->value(), hExtent = hBar->maximum() + hBar->pageStep();
	int vValue = vBar->value(), vExtent = vBar->maximum() + vBar->pageStep();

	{
		// Moved out before they are destroyed, so a report sent from a record's destructor finds
		// children empty. The old controls still exist here; they are taken away below.
		std::vector<std::unique_ptr<WidgetInfo>> records = std::move(children);
		children.clear();
		records.clear();
	}
	/* Taken out first: setting a new widget would delete the old one at once, possibly under a running signal. */
	if (QWidget *old = takeWidget())
		old->deleteLater();

	container = new QWidget(this);
	container->setObjectName(QStringLiteral("PropertiesContainer"));
	auto *layout = new QFormLayout(container);
	layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	layout->setLabelAlignment(Qt::AlignRight);

	zoz_property_t *property = properties ? zoz_properties_first(properties) : nullptr;
	// Counts hidden properties too: if all are hidden, the form stays blank without the
	// no-properties text.
	bool hasProperties = property != nullptr;
	while (property) {
		AddPropertyRow(property, layout);
		zoz_property_next(&property);
	}

	setWidgetResizable(true);
	setWidget(container);
	setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
	adjustSize();

	// The saved values belong to the old container and the extents read here to the new one, so
	// this has to follow setWidget.
	hBar->setValue(ScaledScroll(hValue, hExtent, hBar->maximum() + hBar->pageStep(), hBar->maximum()));
	vBar->setValue(ScaledScroll(vValue, vExtent, vBar->maximum() + vBar->pageStep(), vBar->maximum()));

	if (fitContentHeight)
		setMinimumHeight(container->minimumSizeHint().height());

	// The name is used for one rebuild. AddPropertyRow has set lastWidget if it met that name; the
	// pointer is cleared as well, since the next rebuild deletes the widget.
	lastFocused.clear();
	if (lastWidget) {
		lastWidget->setFocus(Qt::OtherFocusReason);
		lastWidget = nullptr;
	}

	if (!hasProperties)
		layout->addRow(new QLabel(tr("Basic.PropertiesWindow.NoProperties")));

	// Cleared before the signal, so a slot that asks for another refresh gets it at once and not
	// queued.
	refreshing = false;
	emit PropertiesRefreshed();
}

// The view owns the record, and the returned pointer is valid until the next rebuild. Growing the
// vector moves the owning pointers, not the records, so signals connected earlier still reach
// theirs.
WidgetInfo *ZOZPropertiesView::Register(zoz_property_t *property, QWidget *control)
{
	children.push_back(std::make_unique<WidgetInfo>(this, property, control));
	return children.back().get();
}

QString ZOZPropertiesView::HelpIconPath() const
{
	return zoz_frontend_is_theme_dark() ? QStringLiteral(":/res/images/help_light.svg")
					    : QStringLiteral(":/res/images/help.svg");
}

// Returns a new box that takes over the content as its child; the caller must put the box, not the
// content, into the form.
QWidget *ZOZPropertiesView::WithHelpIcon(QWidget *content, QWidget *iconParent, const QString &tip)
{
	auto *box = new QWidget();
	box->setToolTip(tip);
	auto *layout = new QHBoxLayout(box);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(0);
	layout->setAlignment(Qt::AlignLeft);
	auto *help = new IconLabel(iconParent ? iconParent : box);
	help->setIcon(QIcon(HelpIconPath()));
	help->setToolTip(tip);
	layout->addWidget(content);
	layout->addWidget(help);
	return box;
}

/* ---- builders ---- */

QWidget *ZOZPropertiesView::AddCheckbox(zoz_property_t *prop)
{
	const char *name = zoz_property_name(prop);
	QString desc = QString::fromUtf8(zoz_property_description(prop));
	const char *longDesc = zoz_property_long_description(prop);

	auto *checkbox = new QCheckBox(desc);
	checkbox->setChecked(zoz_data_get_bool(settings, name));
	checkbox->setToolTip(QString::fromUtf8(longDesc));
	WidgetInfo *info = Register(prop, checkbox);
	connect(checkbox, &QCheckBox::stateChanged, info, &WidgetInfo::ControlChanged);

	// A checkbox row has no label for AddPropertyRow to decorate, so its help mark is added here.
	if (!longDesc || !*longDesc)
		return checkbox;
	return WithHelpIcon(checkbox, checkbox, QString::fromUtf8(longDesc));
}

// Adds its own row and hands back the label alone, which tells AddPropertyRow not to add another.
// It therefore has to set the enabled state of its controls itself.
void ZOZPropertiesView::AddInt(zoz_property_t *prop, QFormLayout *layout, QLabel **label)
{
	const char *name = zoz_property_name(prop);
	bool enabled = zoz_property_enabled(prop);
	int value = int(zoz_data_get_int(settings, name));

	auto *spin = new SpinBoxIgnoreScroll();
	spin->setEnabled(enabled);
	// The range comes before the value: a spin box starts with 0 to 99 and would cut a stored 500
	// down to 99. A value outside the property's own range is shown clamped.
	spin->setMinimum(zoz_property_int_min(prop));
	spin->setMaximum(zoz_property_int_max(prop));
	spin->setSingleStep(zoz_property_int_step(prop));
	spin->setValue(value);
	spin->setToolTip(QString::fromUtf8(zoz_property_long_description(prop)));
	spin->setSuffix(QString::fromUtf8(zoz_property_int_suffix(prop)));

	auto *row = new QHBoxLayout();
	if (zoz_property_int_type(prop) == ZOZ_NUMBER_SLIDER) {
		auto *slider = new SliderIgnoreScroll();
		slider->setMinimum(zoz_property_int_min(prop));
		slider->setMaximum(zoz_property_int_max(prop));
		slider->setPageStep(zoz_property_int_step(prop));
		slider->setValue(value);
		slider->setOrientation(Qt::Horizontal);
		slider->setEnabled(enabled);
		row->addWidget(slider);
		// Each side follows the other, and the round ends because setValue emits nothing for an
		// unchanged value. The spin box alone is registered, so a slider move reaches the record
		// through it.
		connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
		connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
	}
	WidgetInfo *info = Register(prop, spin);
	connect(spin, &QSpinBox::valueChanged, info, &WidgetInfo::ControlChanged);
	row->addWidget(spin);

	*label = new QLabel(QString::fromUtf8(zoz_property_description(prop)));
	layout->addRow(*label, row);
}

void ZOZPropertiesView::AddFloat(zoz_property_t *prop, QFormLayout *layout, QLabel **label)
{
	const char *name = zoz_property_name(prop);
	bool enabled = zoz_property_enabled(prop);
	double minVal = zoz_property_float_min(prop);
	double maxVal = zoz_property_float_max(prop);
	double step = zoz_property_float_step(prop);
	double value = zoz_data_get_double(settings, name);

	auto *spin = new QDoubleSpinBox();
	if (!enabled)
		spin->setEnabled(false);
	// Has to come before the range and the value, because the spin box rounds those to its
	// decimals.
	if (step > 0.0 && step < 1.0) {
		// Enough places to show one step, at most 8. The 0.99 rounds a fractional logarithm up:
		// 0.005 gives 2.30 + 0.99 = 3.29 and so 3, while 0.001 gives 3.99 and also 3. A step of
		// 0.25 gives 1, below the default of 2, and changes nothing.
		int decimals = std::min(int(std::log10(1.0 / step) + 0.99), 8);
		if (decimals > spin->decimals())
			spin->setDecimals(decimals);
	}
	spin->setMinimum(minVal);
	spin->setMaximum(maxVal);
	spin->setSingleStep(step);
	spin->setValue(value);
	spin->setToolTip(QString::fromUtf8(zoz_property_long_description(prop)));
	spin->setSuffix(QString::fromUtf8(zoz_property_float_suffix(prop)));

	auto *row = new QHBoxLayout();
	/* A slider needs a positive step to count positions; without one the spin box stands alone. */
	if (zoz_property_float_type(prop) == ZOZ_NUMBER_SLIDER && std::isfinite(step) && step > 0.0 &&
	    std::isfinite(minVal) && std::isfinite(maxVal)) {
		auto *slider = new DoubleSlider();
		slider->setDoubleRange(minVal, maxVal, step, value);
		slider->setOrientation(Qt::Horizontal);
		if (!enabled)
			slider->setEnabled(false);
		row->addWidget(slider);
		connect(slider, &DoubleSlider::doubleValChanged, spin, &QDoubleSpinBox::setValue);
		connect(spin, &QDoubleSpinBox::valueChanged, slider, &DoubleSlider::setDoubleVal);
	}
	WidgetInfo *info = Register(prop, spin);
	connect(spin, &QDoubleSpinBox::valueChanged, info, &WidgetInfo::ControlChanged);
	row->addWidget(spin);

	*label = new QLabel(QString::fromUtf8(zoz_property_description(prop)));
	layout->addRow(*label, row);
}

// Returns the control when AddPropertyRow is to build the row, and null when the row is already
// added here, as for passwords and info texts.
QWidget *ZOZPropertiesView::AddText(zoz_property_t *prop, QFormLayout *layout, QLabel *&label)
{
	const char *name = zoz_property_name(prop);
	QString value = QString::fromUtf8(zoz_data_get_string(settings, name));
	QString desc = QString::fromUtf8(zoz_property_description(prop));
	QString longDesc = QString::fromUtf8(zoz_property_long_description(prop));
	enum zoz_text_type textType = zoz_property_text_type(prop);

	if (textType == ZOZ_TEXT_MULTILINE) {
		auto *edit = new ZOZPlainTextEdit(this, zoz_property_text_monospace(prop));
		edit->setPlainText(value);
		edit->setTabStopDistance(40);
		edit->setToolTip(longDesc);
		WidgetInfo *info = Register(prop, edit);
		// Unlike textEdited, this signal also fires for changes made by code, so it is connected
		// after the stored text is set.
		connect(edit, &QPlainTextEdit::textChanged, info, &WidgetInfo::ControlChanged);
		return edit;
	}

	if (textType == ZOZ_TEXT_PASSWORD) {
		auto *row = new QHBoxLayout();
		auto *edit = new QLineEdit();
		auto *show = new QPushButton();
		show->setText(tr("Show"));
		show->setCheckable(true);
		edit->setText(value);
		edit->setEchoMode(QLineEdit::Password);
		edit->setToolTip(longDesc);
		row->addWidget(edit);
		row->addWidget(show);
		WidgetInfo *info = Register(prop, edit);
		connect(show, &QAbstractButton::toggled, edit, [edit, show](bool visible) {
			edit->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
			show->setText(visible ? tr("Hide") : tr("Show"));
		});
		connect(edit, &QLineEdit::textEdited, info, &WidgetInfo::ControlChanged);
		label = new QLabel(desc);
		layout->addRow(label, row);
		return nullptr;
	}

	if (textType == ZOZ_TEXT_INFO) {
		auto *info = new QLabel(value);
		// With neither value nor long description, the description becomes the text and there is
		// no label. With a value, a long description goes into the tool tip behind a help mark.
		// With a long description alone, that becomes the text.
		if (value.isEmpty() && longDesc.isEmpty()) {
			label = nullptr;
			info->setText(desc);
		} else {
			label = new QLabel(desc);
		}
		if (!longDesc.isEmpty() && !info->text().isEmpty()) {
			// Both arguments go through one arg call, which replaces the markers in a single pass,
			// so a %2 inside the text itself is left alone.
			info->setText(QStringLiteral("<html>%1 <img src='%2' style=' \t\t\t\tvertical-align: bottom; ' "
						     "/></html>")
					      .arg(info->text(), HelpIconPath()));
			info->setToolTip(longDesc);
		} else if (!longDesc.isEmpty()) {
			info->setText(longDesc);
		}
		/* The text may come from a plug-in or from the network: only web addresses are opened. */
		info->setOpenExternalLinks(false);
		info->setTextInteractionFlags(Qt::TextBrowserInteraction);
		connect(info, &QLabel::linkActivated, info, [](const QString &link) { OpenWebLink(link); });
		info->setWordWrap(zoz_property_text_info_word_wrap(prop));
		enum zoz_text_info_type infoType = zoz_property_text_info_type(prop);
		if (infoType == ZOZ_TEXT_INFO_WARNING)
			info->setProperty("class", "text-warning");
		else if (infoType == ZOZ_TEXT_INFO_ERROR)
			info->setProperty("class", "text-danger");
		layout->addRow(label, info);
		return nullptr;
	}

	auto *edit = new QLineEdit();
	edit->setText(value);
	edit->setToolTip(longDesc);
	WidgetInfo *info = Register(prop, edit);
	connect(edit, &QLineEdit::textEdited, info, &WidgetInfo::ControlChanged);
	return edit;
}

// The read-only line edit shows the path and is the registered control, but the change signal
// comes from the button: ControlChanged runs on the click, before the line edit has a new text.
void ZOZPropertiesView::AddPath(zoz_property_t *prop, QFormLayout *layout, QLabel **label)
{
	const char *name = zoz_property_name(prop);
	auto *row = new QHBoxLayout();
	auto *edit = new QLineEdit();
	auto *button = new QPushButton(tr("Browse"));
	if (!zoz_property_enabled(prop)) {
		edit->setEnabled(false);
		button->setEnabled(false);
	}
	edit->setText(QString::fromUtf8(zoz_data_get_string(settings, name)));
	edit->setReadOnly(true);
	edit->setToolTip(QString::fromUtf8(zoz_property_long_description(prop)));
	row->addWidget(edit);
	row->addWidget(button);

	WidgetInfo *info = Register(prop, edit);
	connect(button, &QPushButton::clicked, info, &WidgetInfo::ControlChanged);

	*label = new QLabel(QString::fromUtf8(zoz_property_description(prop)));
	layout->addRow(*label, row);
}

/* The settings value or list item value of a list property, as the list's format stores it. */
static QVariant ListSettingValue(zoz_data_t *settings, const char *name, enum zoz_combo_format format)
{
	switch (format) {
	case ZOZ_COMBO_FORMAT_INT:
		return QVariant::fromValue<long long>(zoz_data_get_int(settings, name));
	case ZOZ_COMBO_FORMAT_FLOAT:
		return QVariant::fromValue<double>(zoz_data_get_double(settings, name));
	case ZOZ_COMBO_FORMAT_STRING:
		return QByteArray(zoz_data_get_string(settings, name));
	case ZOZ_COMBO_FORMAT_BOOL:
		return QVariant::fromValue<bool>(zoz_data_get_bool(settings, name));
	default:
		return QVariant();
	}
}

static QVariant ListAutoselectValue(zoz_data_t *settings, const char *name, enum zoz_combo_format format)
{
	switch (format) {
	case ZOZ_COMBO_FORMAT_INT:
		return QVariant::fromValue<long long>(zoz_data_get_autoselect_int(settings, name));
	case ZOZ_COMBO_FORMAT_FLOAT:
		return QVariant::fromValue<double>(zoz_data_get_autoselect_double(settings, name));
	case ZOZ_COMBO_FORMAT_STRING:
		return QByteArray(zoz_data_get_autoselect_string(settings, name));
	case ZOZ_COMBO_FORMAT_BOOL:
		return QVariant::fromValue<bool>(zoz_data_get_autoselect_bool(settings, name));
	default:
		return QVariant();
	}
}

// The variant types must stay the same as in ListSettingValue and ListAutoselectValue, such as
// long long for integers: FindItem compares the type too, and an int here would match nothing.
static QVariant ListItemValue(zoz_property_t *prop, size_t idx, enum zoz_combo_format format)
{
	switch (format) {
	case ZOZ_COMBO_FORMAT_INT:
		return QVariant::fromValue<long long>(zoz_property_list_item_int(prop, idx));
	case ZOZ_COMBO_FORMAT_FLOAT:
		return QVariant::fromValue<double>(zoz_property_list_item_float(prop, idx));
	case ZOZ_COMBO_FORMAT_STRING:
		return QByteArray(zoz_property_list_item_string(prop, idx));
	case ZOZ_COMBO_FORMAT_BOOL:
		return QVariant::fromValue<bool>(zoz_property_list_item_bool(prop, idx));
	default:
		return QVariant();
	}
}

// Returns the first item with this value, or -1. An unknown format gives an invalid value, which
// is refused at the start because the items then carry invalid data as well. The type test keeps
// values of different types apart, such as 1 and true.
static int FindItem(QComboBox *combo, const QVariant &value)
{
	if (!value.isValid())
		return -1;
	for (int i = 0; i < combo->count(); i++) {
		QVariant data = combo->itemData(i);
		if (data.metaType() == value.metaType() && data == value)
			return i;
	}
	return -1;
}

// Raises the warning when the stored value belongs to a disabled item of a plain combo box;
// AddPropertyRow then marks the label.
QWidget *ZOZPropertiesView::AddList(zoz_property_t *prop, bool &warning)
{
	const char *name = zoz_property_name(prop);
	enum zoz_combo_type listType = zoz_property_list_type(prop);
	enum zoz_combo_format format = zoz_property_list_format(prop);
	size_t count = zoz_property_list_item_count(prop);
	QVariant value = ListSettingValue(settings, name, format);

	if (listType == ZOZ_COMBO_TYPE_RADIO) {
		auto *box = new QWidget();
		auto *layout = new QFormLayout(box);
		layout->setContentsMargins(0, 0, 0, 0);
		auto *group = new QButtonGroup(box);
		group->setExclusive(true);
		QRadioButton *first = nullptr;
		for (size_t i = 0; i < count; i++) {
			QVariant itemValue = ListItemValue(prop, i, format);
			auto *radio = new QRadioButton(QString::fromUtf8(zoz_property_list_item_name(prop, i)));
			radio->setChecked(value.isValid() && itemValue.metaType() == value.metaType() &&
					  itemValue == value);
			radio->setProperty("value", itemValue);
			group->addButton(radio);
			layout->addRow(radio);
			if (!first)
				first = radio;
		}
		if (first) {
			// One record serves the whole group through its first button. An empty list has
			// neither button nor record.
			WidgetInfo *info = Register(prop, first);
			connect(group, &QButtonGroup::buttonClicked, info, &WidgetInfo::ControlChanged);
		}
		return box;
	}

	auto *combo = new QComboBox();
	auto *model = qobject_cast<QStandardItemModel *>(combo->model());
	for (size_t i = 0; i < count; i++) {
		QString itemName = QString::fromUtf8(zoz_property_list_item_name(prop, i));
		combo->addItem(itemName, ListItemValue(prop, i, format));
		if (zoz_property_list_item_disabled(prop, i) && model) {
			/* The marked item itself, even when another item shares its name. */
			if (QStandardItem *item = model->item(combo->count() - 1))
				item->setFlags(Qt::NoItemFlags);
		}
	}
	combo->setEditable(listType == ZOZ_COMBO_TYPE_EDITABLE);
	combo->setMaxVisibleItems(40);
	combo->setToolTip(QString::fromUtf8(zoz_property_long_description(prop)));

	WidgetInfo *info = Register(prop, combo);
	if (listType == ZOZ_COMBO_TYPE_EDITABLE) {
		if (format == ZOZ_COMBO_FORMAT_STRING)
			combo->setEditText(QString::fromUtf8(zoz_data_get_string(settings, name)));
		connect(combo, &QComboBox::editTextChanged, info, &WidgetInfo::ControlChanged);
		return combo;
	}

	int index = FindItem(combo, value);
	if (index != -1) {
		combo->setCurrentIndex(index);
		if (zoz_data_has_autoselect_value(settings, name)) {
			int autoIndex = FindItem(combo, ListAutoselectValue(settings, name, format));
			// When the stored and the automatic choice differ, the stored entry's text is rebuilt
			// from both names. Its data stays as it was, so the value behind the entry is the
			// same.
			if (autoIndex != -1 && autoIndex != index)
				combo->setItemText(index,
						   tr("Basic.PropertiesWindow.AutoSelectFormat")
							   .arg(combo->itemText(index), combo->itemText(autoIndex)));
		}
		if (model && model->item(index) && model->item(index)->flags() == Qt::NoItemFlags)
			warning = true;
	}
	connect(combo, &QComboBox::currentIndexChanged, info, &WidgetInfo::ControlChanged);

	// The settings hold none of the listed values, yet the combo box has already moved to its
	// first item, before the signal was connected. The record is told by hand: with items 1, 2 and
	// 3 and a stored 7, item 1 is handled like a choice of the user.
	if (count > 0 && index == -1)
		info->ControlChanged();
	return combo;
}

namespace {

/* The theme gives buttons an explicit minimum height of its font's only, below what their padding needs, and the
 * scrolling rows are squeezed down to their minimums before a scroll bar appears: a button beside a one-line label
 * would lose the bottom of its text (the top of a Hangul one). Its minimum is kept at what it needs, taken again
 * each time the style sheet has set its own. */
class WholeButton : public QObject {
public:
	// The button becomes the parent, so callers create the filter without keeping a pointer and it
	// goes when the button goes.
	explicit WholeButton(QPushButton *button) : QObject(button), button(button)
	{
		button->installEventFilter(this);
	}

	bool eventFilter(QObject *watched, QEvent *event) override
	{
		const QEvent::Type type = event->type();
		if (watched == button && (type == QEvent::Polish || type == QEvent::StyleChange ||
					  type == QEvent::Show || type == QEvent::FontChange)) {
			const int needed = button->sizeHint().height();
			if (button->minimumHeight() != needed)
				button->setMinimumHeight(needed);
		}
		// False lets the button handle the event as usual.
		return false;
	}

private:
	QPushButton *button;
};

} // namespace

// The color label is the registered control, while the button beside it sends the change. Both are
// disabled here, because AddPropertyRow reaches just the row label and a widget it gets back.
void ZOZPropertiesView::AddColor(zoz_property_t *prop, QFormLayout *layout, QLabel *&label, bool alpha)
{
	const char *name = zoz_property_name(prop);
	QString longDesc = QString::fromUtf8(zoz_property_long_description(prop));
	auto *button = new QPushButton(tr("Basic.PropertiesWindow.SelectColor"));
	auto *colorLabel = new QLabel();
	button->setToolTip(longDesc);
	colorLabel->setToolTip(longDesc);
	if (!zoz_property_enabled(prop)) {
		button->setEnabled(false);
		colorLabel->setEnabled(false);
	}

	colorLabel->setFrameStyle(QFrame::Sunken | QFrame::Panel);
	ShowColorOnLabel(colorLabel, ColorFromInt(zoz_data_get_int(settings, name)), alpha);

	auto *row = new QHBoxLayout();
	row->setContentsMargins(0, 0, 0, 0);
	row->addWidget(colorLabel);
	row->addWidget(button);

	WidgetInfo *info = Register(prop, colorLabel);
	connect(button, &QPushButton::clicked, info, &WidgetInfo::ControlChanged);

	label = new QLabel(QString::fromUtf8(zoz_property_description(prop)));
	layout->addRow(label, row);
	new WholeButton(button);
}

QWidget *ZOZPropertiesView::AddButton(zoz_property_t *prop)
{
	auto *button = new QPushButton(QString::fromUtf8(zoz_property_description(prop)));
	button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	button->setToolTip(QString::fromUtf8(zoz_property_long_description(prop)));
	WidgetInfo *info = Register(prop, button);
	connect(button, &QPushButton::clicked, info, &WidgetInfo::ControlChanged);
	return button;
}

void ZOZPropertiesView::AddFont(zoz_property_t *prop, QFormLayout *layout, QLabel *&label)
{
	const char *name = zoz_property_name(prop);
	QString longDesc = QString::fromUtf8(zoz_property_long_description(prop));
	// Adopt takes over the reference that the getter returns. The object may be null, and face and
	// style then come out empty.
	ZOZData fontObj = ZOZData::Adopt(zoz_data_get_obj(settings, name));
	auto *button = new QPushButton(tr("Basic.PropertiesWindow.SelectFont"));
	auto *fontLabel = new QLabel();
	button->setToolTip(longDesc);
	fontLabel->setToolTip(longDesc);
	if (!zoz_property_enabled(prop)) {
		button->setEnabled(false);
		fontLabel->setEnabled(false);
	}

	QFont font = fontLabel->font();
	// The size passed is at least 28: a label font of 9 points gives 28, one of 36 gives 36. A
	// font sized in pixels reports -1 and also gives 28.
	FontFromData(font, fontObj, std::max(font.pointSize(), 28));
	fontLabel->setFont(font);
	QString face = fontObj ? QString::fromUtf8(zoz_data_get_string(fontObj, "face")) : QString();
	QString style = fontObj ? QString::fromUtf8(zoz_data_get_string(fontObj, "style")) : QString();
	fontLabel->setText(QStringLiteral("%1 %2").arg(face, style));
	fontLabel->setFrameStyle(QFrame::Sunken | QFrame::Panel);
	fontLabel->setAlignment(Qt::AlignCenter);

	auto *row = new QHBoxLayout();
	row->setContentsMargins(0, 0, 0, 0);
	row->addWidget(fontLabel);
	row->addWidget(button);

	WidgetInfo *info = Register(prop, fontLabel);
	connect(button, &QPushButton::clicked, info, &WidgetInfo::ControlChanged);

	label = new QLabel(QString::fromUtf8(zoz_property_description(prop)));
	layout->addRow(label, row);
	new WholeButton(button);
}

// Each list row mirrors one array element: its text, selection, hidden state and an identifier
// kept under UserRole. The array's order is the row order, so sorting stays off.
void ZOZPropertiesView::AddEditableList(zoz_property_t *prop, QFormLayout *layout, QLabel *&label)
{
	const char *name = zoz_property_name(prop);
	ZOZDataArray array = ZOZDataArray::Adopt(zoz_data_get_array(settings, name));
	auto *list = new QListWidget();
	if (!zoz_property_enabled(prop))
		list->setEnabled(false);
	list->setSortingEnabled(false);
	list->setSelectionMode(QAbstractItemView::ExtendedSelection);
	list->setToolTip(QString::fromUtf8(zoz_property_long_description(prop)));
	list->setSpacing(1);

	size_t count = array ? zoz_data_array_count(array) : 0;
	for (size_t i = 0; i < count; i++) {
		ZOZData element = ZOZData::Adopt(zoz_data_array_item(array, i));
		// A null element makes no row, so row numbers can fall behind i: with element 1 null,
		// element 2 is row 1. The new item is therefore fetched as the last one.
		if (!element)
			continue;
		list->addItem(QString::fromUtf8(zoz_data_get_string(element, "value")));
		QListWidgetItem *item = list->item(list->count() - 1);
		item->setSelected(zoz_data_get_bool(element, "selected"));
		item->setHidden(zoz_data_get_bool(element, "hidden"));
		QString uuid = QString::fromUtf8(zoz_data_get_string(element, "uuid"));
		if (uuid.isEmpty()) {
			uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
			// A new identifier goes into the element as well as into the row, so both carry the
			// same one.
			zoz_data_set_string(element, "uuid", uuid.toUtf8().constData());
		}
		item->setData(Qt::UserRole, uuid);
	}

	WidgetInfo *info = Register(prop, list);
	list->setDragDropMode(QAbstractItemView::InternalMove);
	connect(list->model(), &QAbstractItemModel::rowsMoved, info, [info]() { info->EditableListChanged(); });

	auto *buttons = new QVBoxLayout();
	// Pairs an icon name, also used as the object name, with the record's slot that a click runs.
	// Table order is the order of the buttons from top to bottom.
	struct Tool {
		const char *icon;
		void (WidgetInfo::*slot)();
	};
	const Tool tools[] = {
		{"icon-plus", &WidgetInfo::EditListAdd},  {"icon-trash", &WidgetInfo::EditListRemove},
		{"icon-gear", &WidgetInfo::EditListEdit}, {"icon-up", &WidgetInfo::EditListUp},
		{"icon-down", &WidgetInfo::EditListDown},
	};
	for (const Tool &tool : tools) {
		auto *button = new QPushButton();
		button->setFlat(true);
		button->setProperty("class", QStringLiteral("btn-tool ") + tool.icon);
		button->setObjectName(QString::fromLatin1(tool.icon));
		connect(button, &QPushButton::clicked, info, tool.slot);
		buttons->addWidget(button);
	}
	buttons->addStretch(0);

	auto *row = new QHBoxLayout();
	row->addWidget(list);
	row->addLayout(buttons);

	label = new QLabel(QString::fromUtf8(zoz_property_description(prop)));
	layout->addRow(label, row);
}

// The order matters: the widget must know the label before UpdateLabels, which sets the label's
// style class, and Connect comes last so that nothing done here is reported as an edit.
void ZOZPropertiesView::AddFrameRate(zoz_property_t *prop, bool &warning, QFormLayout *layout, QLabel *&label)
{
	const char *name = zoz_property_name(prop);
	auto *widget = ZOZFrameRatePropertyWidget::Create(prop, settings, warning);
	WidgetInfo *info = Register(prop, widget);
	QString longDesc = QString::fromUtf8(zoz_property_long_description(prop));
	widget->setToolTip(longDesc);
	widget->SetEnabled(zoz_property_enabled(prop));

	label = new QLabel(QString::fromUtf8(zoz_property_description(prop)));
	widget->SetWarningLabel(label);
	layout->addRow(label, widget);
	widget->UpdateLabels();
	widget->SetToolTips(longDesc);
	widget->Connect([info]() { info->ControlChanged(); });
	(void)name;
}

// Inner rows go through AddPropertyRow into the group's own form, so groups can nest, and their
// records are registered before the group's. Neither label nor widget goes back, as the row is
// complete.
void ZOZPropertiesView::AddGroup(zoz_property_t *prop, QFormLayout *layout)
{
	const char *name = zoz_property_name(prop);
	bool checkable = zoz_property_group_type(prop) == ZOZ_GROUP_CHECKABLE;
	auto *group = new QGroupBox(QString::fromUtf8(zoz_property_description(prop)));
	group->setCheckable(checkable);
	group->setChecked(checkable ? zoz_data_get_bool(settings, name) : true);
	group->setAccessibleName(QStringLiteral("group"));
	group->setEnabled(zoz_property_enabled(prop));

	auto *content = new QFormLayout(group);
	content->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	zoz_property_t *inner = zoz_properties_first(zoz_property_group_content(prop));
	while (inner) {
		AddPropertyRow(inner, content);
		zoz_property_next(&inner);
	}

	// The row count is the index after the last row, so this appends a row across both columns.
	layout->setWidget(layout->rowCount(), QFormLayout::SpanningRole, group);

	WidgetInfo *info = Register(prop, group);
	connect(group, &QGroupBox::toggled, info, &WidgetInfo::ControlChanged);
}

// A builder either returns a widget, which is labelled and added below, or adds its row itself and
// hands back at most the label. Hidden, invalid and unknown properties get no row and no record.
void ZOZPropertiesView::AddPropertyRow(zoz_property_t *property, QFormLayout *layout)
{
	if (!zoz_property_visible(property))
		return;

	const char *name = zoz_property_name(property);
	enum zoz_property_type propType = zoz_property_get_type(property);
	QLabel *label = nullptr;
	QWidget *widget = nullptr;
	bool warning = false;

	switch (propType) {
	case ZOZ_PROPERTY_INVALID:
		return;
	case ZOZ_PROPERTY_BOOL:
		widget = AddCheckbox(property);
		break;
	case ZOZ_PROPERTY_INT:
		AddInt(property, layout, &label);
		break;
	case ZOZ_PROPERTY_FLOAT:
		AddFloat(property, layout, &label);
		break;
	case ZOZ_PROPERTY_TEXT:
		widget = AddText(property, layout, label);
		break;
	case ZOZ_PROPERTY_PATH:
		AddPath(property, layout, &label);
		break;
	case ZOZ_PROPERTY_LIST:
		widget = AddList(property, warning);
		break;
	case ZOZ_PROPERTY_COLOR:
		AddColor(property, layout, label, false);
		break;
	case ZOZ_PROPERTY_COLOR_ALPHA:
		AddColor(property, layout, label, true);
		break;
	case ZOZ_PROPERTY_FONT:
		AddFont(property, layout, label);
		break;
	case ZOZ_PROPERTY_BUTTON:
		widget = AddButton(property);
		break;
	case ZOZ_PROPERTY_EDITABLE_LIST:
		AddEditableList(property, layout, label);
		break;
	case ZOZ_PROPERTY_FRAME_RATE:
		AddFrameRate(property, warning, layout, label);
		break;
	case ZOZ_PROPERTY_GROUP:
		AddGroup(property, layout);
		break;
	default:
		return;
	}

	// Groups and info texts without a label end here, already complete.
	if (!widget && !label)
		return;

	// Serves lists and the texts that return their control; checkboxes and buttons carry their own
	// text.
	if (!label && propType != ZOZ_PROPERTY_BOOL && propType != ZOZ_PROPERTY_BUTTON &&
	    propType != ZOZ_PROPERTY_GROUP)
		label = new QLabel(QString::fromUtf8(zoz_property_description(property)));

	if (label) {
		if (warning)
			label->setObjectName(QStringLiteral("errorLabel"));
		if (minSize) {
			label->setMinimumWidth(minSize);
			label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
		}
		if (!zoz_property_enabled(property))
			label->setEnabled(false);
	}

	// The builder has already added this row, so its label was all that was left to adjust.
	if (!widget)
		return;

	if (!zoz_property_enabled(property))
		widget->setEnabled(false);

	QWidget *leftCell = label;
	const char *longDesc = zoz_property_long_description(property);
	if (label && longDesc && *longDesc)
		leftCell = WithHelpIcon(label, nullptr, QString::fromUtf8(longDesc));

	if (propType == ZOZ_PROPERTY_BOOL || propType == ZOZ_PROPERTY_BUTTON)
		layout->addRow(widget);
	else
		layout->addRow(leftCell, widget);

	// RefreshProperties gives this widget the focus once the whole form is in place.
	if (!lastFocused.empty() && lastFocused == name)
		lastWidget = widget;
}
