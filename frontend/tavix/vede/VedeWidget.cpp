/*
 * Runs a settings panel for one face-effect source of a scene. setScene finds the source and takes
 * its settings object; RefreshProperties then rebuilds the camera and size combos and has
 * LoadSettings bring the other controls to the stored values. User edits go the opposite way: a
 * slot writes into the same settings object, mostly through ApplyVirtual, and UpdateSource hands
 * it to the source. The order matters while loading: combos are filled before their signals are
 * connected and sliders are set with signals blocked, so a half-loaded panel does not write itself
 * back. A connection to the source's signals, shared under a lock, returns the panel to its empty
 * page once the source is destroyed.
 */
#include "tavix/vede/VedeWidget.hpp"
#include "ui_VedeWidget.h"

#include "app/config-paths.hpp"
#include "tavix/vede/VedeResources.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/message-boxes.hpp"

#include <callback/signal.h>
#include <util/base.h>
#include <zoz-data.h>
#include <zoz-scene.h>
#include <zoz-source.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

// CollectVedeItems compares this with the id of each item's source, so it decides which sources
// the panel can bind to.
const char *const VedeWidget::SourceId = "qlor_vede_source";

namespace {

/* Keeps a slider's value label as wide as the longest value of the slider's range (the minus sign included), in
 * whatever font the theme gives the label. */
void KeepValueLabelWide(QSlider *slider, QLabel *label)
{
	// Measures afresh on each call, because the label's font can change while the panel lives.
	const auto fit = [slider, label]() {
		const QFontMetrics metrics(label->font());
		// Either end can be the wider text: in a range of -50 to 50 the minimum wins by its minus
		// sign, in 0 to 100 the maximum wins by its digits.
		const int widest = std::max(metrics.horizontalAdvance(QString::number(slider->minimum())),
					    metrics.horizontalAdvance(QString::number(slider->maximum())));
		// A fixed width covers the whole label, so the contents margins and the label's own margin
		// on both sides are added to the text. A text 24 wide with no contents margins and a
		// margin of 1 gives 24 + 0 + 2 + 2 = 28.
		const QMargins margins = label->contentsMargins();
		label->setFixedWidth(widest + margins.left() + margins.right() + 2 * label->margin() + 2);
	};
	label->installEventFilter(new ZOZEventFilter(
		[fit](QObject *, QEvent *event) {
			if (event->type() == QEvent::FontChange || event->type() == QEvent::Polish)
				fit();
			// False lets the label go on to handle the event itself.
			return false;
		},
		label));
	// The first fit is made here, as no font or polish event need come before the label is shown.
	fit();
}

} // namespace

/* The face-shape keys with the values their clear button restores, in the order they are written. */
static const std::pair<const char *, int> faceShapeKeys[] = {
	{"cheek_thinning_mode2", 0},
	{"eye_enlarging_mode3", 40},
	{"intensity_eye_circle", 0},
	{"intensity_chin", -20},
	{"intensity_forehead_mode2", -20},
	{"intensity_nose_mode2", 50},
	{"intensity_mouth_mode3", -10},
	{"cheek_v", 50},
	{"cheek_narrow_mode2", 0},
	{"cheek_short", 0},
	{"cheek_small_mode2", 0},
	{"intensity_cheekbones", 0},
	{"intensity_lower_jaw", 0},
	{"intensity_canthus", 0},
	{"intensity_eye_space", 0},
	{"intensity_eye_rotate", 0},
	{"intensity_long_nose", 0},
	{"intensity_philtrum", 0},
	{"intensity_smile", 0},
	{"intensity_brow_height", 0},
	{"intensity_brow_space", 0},
};

/* The skin keys with the values their clear button restores, in the order they are written. */
static const std::pair<const char *, int> skinKeys[] = {
	{"blur_level", 70},
	{"color_level_mode2", 30},
	{"red_level", 30},
	{"sharpen", 20},
	{"eye_bright", 0},
	{"tooth_whiten", 0},
	{"remove_pouch_strength_mode2", 0},
	{"remove_nasolabial_folds_strength_mode2", 0},
};

/* The capture size the camera chooses itself, as written for the combo's first entry. */
static const char *const defaultResolution = "0*0";
// ChooseResolution looks this up in the combo, so it must keep the width*height form that
// FillResolutions builds, or the lookup finds nothing.
static const char *const preferredResolution = "1280*720";

// Each name is used three ways: "fox" gives the picture fox.png in the resources, the button name
// pushButton_fox and the bundle file fox.bundle that is written to the settings. Changing a name
// therefore changes all three, and the order of the list is the order in the button grid.
const std::vector<QString> &VedeWidget::StickerNames()
{
	static const std::vector<QString> names = {
		"anime_girl",    "baimao_lm_fu", "butterfly_fluttering",
		"caidao_ztt_fu", "cat_cat",      "CatGray",
		"DaisyPig",      "Deer",         "demon",
		"fantuan_lm_fu", "fashion_c",    "fenghongmao_ztt_fu",
		"fox",           "HappyRabbi",   "huahuan",
		"huanlady2",     "huanlady4",    "hudie_lm_fu",
		"item0203",      "item0205",     "item0209",
		"kulou_lm_fu",   "vede_hat",     "nanguafz_ztt_fu",
		"pig",           "pirate",       "pk_fail_to_be_ugly",
		"PrincessCrown", "qxhua_zh_fu",  "rabbit",
		"rabbit1",       "redribbt",     "sanjiantao_lm_fu",
		"sdhdj",         "sdlu_zh_fu",   "snow_white",
		"venetian_vede", "weijin_lm_fu", "wreath",
		"xxg_ztt_fu",    "yazui",
	};
	return names;
}

/* The panel a source's signals reach; the destroy callback and the panel agree under the lock which of them frees
 * the connection's data, since "destroy" may run on the destroy thread while the panel lets go. */
struct VedeWidget::SourceLink {
	// Guards the three fields below; both the signal callbacks and the panel's Disconnect take it.
	std::mutex lock;
	// The callbacks call the panel only while this is set. Disconnect clears it when it cannot
	// take the callbacks off the source.
	IVedeSourceEventHanlder *target = nullptr;
	// Set by the panel when it lets go before "destroy" has run; the destroy callback then deletes
	// the holder.
	bool released = false;
	// Set by the destroy callback when it has run; a panel that lets go afterwards deletes the
	// holder. Whichever side comes second frees it, so it is freed once.
	bool destroyed = false;
};

static void SourceRemovedCallback(void *data, calldata_t *)
{
	// The copy keeps the mutex alive for the whole call, even if the panel drops its own reference
	// meanwhile.
	std::shared_ptr<VedeWidget::SourceLink> link = *static_cast<std::shared_ptr<VedeWidget::SourceLink> *>(data);
	std::lock_guard<std::mutex> guard(link->lock);
	if (link->target)
		link->target->OnSourceRemoved();
}

static void SourceDestroyedCallback(void *data, calldata_t *)
{
	// `data` is the heap-allocated shared pointer made in Connect. The local copy holds the link,
	// so deleting the holder at the end cannot take the mutex away while it is in use.
	auto *holder = static_cast<std::shared_ptr<VedeWidget::SourceLink> *>(data);
	std::shared_ptr<VedeWidget::SourceLink> link = *holder;
	bool free = false;
	{
		std::lock_guard<std::mutex> guard(link->lock);
		if (link->target)
			link->target->OnSourceDestroyed();
		link->destroyed = true;
		// Read under the same lock that sets `destroyed`, so that the panel and this callback
		// cannot both decide to delete, nor both leave it to the other.
		free = link->released;
	}
	if (free)
		delete holder;
}

/* Sets `slider` to `value` without its signals and shows `value` itself, even where the range clamped it. */
static void SetSliderValue(QAbstractSlider *slider, QLabel *label, int value)
{
	// With signals on, setValue would reach ApplyVirtual, which writes all rows and would store
	// sliders that have not been loaded yet. Blocking also silences the slider's link to its
	// label, which is why the text is set by hand. A stored 150 on a slider ending at 100 leaves
	// the slider at 100 and the label at 150; the next ApplyVirtual writes 100.
	slider->blockSignals(true);
	slider->setValue(value);
	slider->blockSignals(false);
	label->setText(QString::number(value));
}

/* A stored number as a slider shows it: truncated toward zero, kept within what an int holds. */
static int SliderValueOf(double stored)
{
	// NaN would pass through the clamp unchanged, and converting it to int is undefined.
	if (std::isnan(stored))
		return 0;
	// The clamp comes before the cast because a double outside the int range has no defined
	// conversion. -20.7 becomes -20, and 3e10 becomes 1000000000.
	return static_cast<int>(std::clamp(std::trunc(stored), -1.0e9, 1.0e9));
}

VedeWidget::VedeWidget(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui_VedeWidgetClass>())
{
	// Must come before the sticker buttons are made, since their pictures are read from resource
	// paths.
	InitVedeResources();
	ui->setupUi(this);

	// The form's own combos stay hidden; ReplaceCombo creates the camera and size combos that are
	// really used.
	ui->comboBox_device->hide();
	ui->comboBox_restype->hide();
	ui->comboBox_resolution->hide();
	ui->comboBox_fps->hide();
	// Page 0 is shown while no source is bound; setScene switches to page 1.
	ui->stackedWidget->setCurrentIndex(0);

	// `clicked` comes from the user's click and not from setChecked, so LoadSettings can set the
	// switch without causing a write. For the same reason LoadSettings has to enable the page
	// itself.
	connect(ui->btnFacesize, &QPushButton::clicked, this, [this]() {
		ui->scrollArea_2->setEnabled(ui->btnFacesize->isChecked());
		ApplyVirtual(isbgstatic, bgfilepath);
	});
	connect(ui->btnSkin, &QPushButton::clicked, this, [this]() {
		ui->scrollAreaWidgetContents_3->setEnabled(ui->btnSkin->isChecked());
		ApplyVirtual(isbgstatic, bgfilepath);
	});
	connect(ui->checkBox_skinsharpen, &QCheckBox::clicked, this,
		[this]() { ApplyVirtual(isbgstatic, bgfilepath); });
	// QGroupBox also emits `clicked` only for user action, so setting the boxes in LoadSettings
	// does not get here.
	for (QGroupBox *box : {ui->groupBox_partition, ui->groupBox_virtual})
		connect(box, &QGroupBox::clicked, this, [this]() { ApplyVirtual(isbgstatic, bgfilepath); });

	// Ties each settings key to its widgets by object name: "cheek_v" needs
	// horizontalSlider_cheek_v and label_cheek_v_pos in the form. A key added to a table needs
	// both widgets, because the assertion is gone in release builds and the pointers are used
	// right after it.
	auto addRows = [this](const auto &keys, std::vector<SliderRow> &rows, const char *slot) {
		for (const auto &[key, resetValue] : keys) {
			const QString name = QString::fromLatin1(key);
			auto *slider = findChild<QSlider *>(QStringLiteral("horizontalSlider_") + name);
			auto *label = findChild<QLabel *>(QStringLiteral("label_%1_pos").arg(name));
			Q_ASSERT(slider && label);
			// Rows keep the order of the table, and ApplyVirtual writes them in that order.
			rows.push_back({key, resetValue, slider, label});
			KeepValueLabelWide(slider, label);
			// The slot arrives as text from SLOT(), so it is looked up at run time; a renamed slot
			// still compiles but is no longer connected.
			connect(slider, SIGNAL(valueChanged(int)), this, slot);
			connect(slider, &QSlider::valueChanged, label, qOverload<int>(&QLabel::setNum));
		}
	};
	addRows(faceShapeKeys, faceRows, SLOT(on_valueChanged_facesize_slider(int)));
	addRows(skinKeys, skinRows, SLOT(on_valueChanged_skin_slider(int)));

	connect(ui->pushButton_fasesize_clear, &QPushButton::clicked, this,
		&VedeWidget::on_pushButton_clicked_fasesize_clear);
	connect(ui->pushButton_faceskin_clear, &QPushButton::clicked, this,
		&VedeWidget::on_pushButton_clicked_faceskin_clear);
	connect(ui->spinBox_partitioncol, SIGNAL(valueChanged(int)), this, SLOT(on_valueChanged_partitioncol(int)));
	connect(ui->spinBox_partitionrow, SIGNAL(valueChanged(int)), this, SLOT(on_valueChanged_partitionrow(int)));

	/* The partition and virtual background pages are out of view; their controls still load and are written. */
	ui->checkBox_skinsharpen->hide();
	// The higher index goes first: removing tab 4 first would move tab 5 down to 4.
	ui->tabWidget->removeTab(5);
	ui->tabWidget->removeTab(4);

	CreateStickerButtons();

	// Holds the reason why face effects are unavailable. It stays hidden until ShowEffectsState
	// has a text for it.
	effectsOff = new QLabel(ui->page_setting);
	effectsOff->setObjectName(QStringLiteral("label_effects_off"));
	effectsOff->setWordWrap(true);
	effectsOff->setProperty("class", "text-warning");
	effectsOff->hide();
	ui->verticalLayout_7->insertWidget(0, effectsOff);
}

VedeWidget::~VedeWidget()
{
	// The callbacks hold a plain pointer to this panel, so they must be detached before any member
	// is destroyed.
	Disconnect();
	weakSource.reset();
}

// Gives a strong reference that keeps the source alive while the caller works with it, or an empty
// one when the source is gone. Callers have to test it.
ZOZSource VedeWidget::BoundSource() const
{
	return ZOZGetStrongRef(weakSource);
}

/* The picture at `path` decoded at the size it is shown: the sticker pictures are twice that, and some forty of
 * them are held for as long as the panel lives. */
static QIcon IconAtSize(const QString &path, QSize size, qreal ratio)
{
	QImageReader reader(path);
	// The shown size is in logical units: 60 by 60 at a ratio of 1.5 needs 90 by 90 pixels.
	const QSize pixels = size * ratio;
	// Scales down only. A smaller picture, or one whose size cannot be read in advance, is decoded
	// as it is.
	if (reader.size().isValid() && reader.size().width() > pixels.width())
		reader.setScaledSize(reader.size().scaled(pixels, Qt::KeepAspectRatio));
	QPixmap picture = QPixmap::fromImage(reader.read());
	// Marks the 90 pixels of the example as 60 logical units; without it the icon would count as
	// larger than the button's icon size.
	picture.setDevicePixelRatio(ratio);
	return QIcon(picture);
}

void VedeWidget::CreateStickerButtons()
{
	/* The themes give every push button a minimum height, which the style puts in place of the button's own
	 * whenever it polishes it: the squares are set again after each polish. */
	auto *keepSquare = new ZOZEventFilter(
		[](QObject *object, QEvent *event) {
			if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
				static_cast<QWidget *>(object)->setMinimumSize(65, 65);
			return false;
		},
		this);
	const std::vector<QString> &names = StickerNames();
	// Three buttons to a row, filled from the left: index 7 lands in row 2, column 1, both counted
	// from 0.
	for (size_t i = 0; i < names.size(); i++) {
		auto *button = new QPushButton(ui->scrollAreaWidgetContents_6);
		button->setObjectName(QStringLiteral("pushButton_%1").arg(names[i]));
		button->setMinimumSize(65, 65);
		button->setMaximumSize(65, 65);
		button->setIcon(IconAtSize(QStringLiteral(":/tavix/faceunity/itemsticker/%1.png").arg(names[i]),
					   QSize(60, 60), button->devicePixelRatioF()));
		button->setIconSize(QSize(60, 60));
		button->setCheckable(true);
		button->setChecked(false);
		button->installEventFilter(keepSquare);
		// All buttons share one slot, which tells them apart by sender().
		connect(button, &QPushButton::clicked, this, &VedeWidget::on_pushButton_clicked_sticker);
		// The bundle name kept here is compared with the stored "bundleName" when loading and is
		// written there on a click.
		stickers.push_back({button, QStringLiteral("%1.bundle").arg(names[i])});
		ui->gridLayout_6->addWidget(button, int(i / 3), int(i % 3), 1, 1);
	}
}

/* Adds to `found` every face-mask item of `scene` and of its expanded groups, top-most first. */
static void CollectVedeItems(zoz_scene_t *scene, std::vector<ZOZSceneItem> &found)
{
	// Groups are entered by recursion into the same list, so items inside a group and outside it
	// end up in one order.
	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			auto &items = *static_cast<std::vector<ZOZSceneItem> *>(param);
			if (zoz_sceneitem_is_group(item)) {
				ZOZData priv = ZOZData::Adopt(zoz_sceneitem_get_private_settings(item));
				if (!zoz_data_get_bool(priv, "collapsed"))
					CollectVedeItems(zoz_sceneitem_group_get_scene(item), items);
			}
			zoz_source_t *source = zoz_sceneitem_get_source(item);
			const char *id = source ? zoz_source_get_id(source) : nullptr;
			// Inserting at the front reverses the order of the walk: visiting A, B, C leaves C, B,
			// A, which puts the last visited item first.
			if (id && strcmp(id, VedeWidget::SourceId) == 0)
				items.insert(items.begin(), ZOZSceneItem(item));
			// True continues the walk; stopping at the first match would find the first item
			// visited instead of the last.
			return true;
		},
		&found);
}

// Binds the panel to the first item CollectVedeItems lists, even when the scene has several. An
// empty scene, or one without such an item, unbinds the panel and shows the empty page.
void VedeWidget::setScene(ZOZScene newScene)
{
	scene = std::move(newScene);

	std::vector<ZOZSceneItem> found;
	if (scene)
		CollectVedeItems(scene, found);
	if (found.empty()) {
		on_clear();
		return;
	}

	zoz_source_t *source = zoz_sceneitem_get_source(found.front());
	// The weak reference, the settings and the property list must all belong to the new source
	// before RefreshProperties runs, as it reads the three together and may already update the
	// source.
	weakSource = ZOZGetWeakRef(source);
	settings = ZOZData::Adopt(zoz_source_get_settings(source));
	properties.reset(zoz_source_properties(source));
	RefreshProperties();
	Connect(source);
	ui->stackedWidget->setCurrentIndex(1);
}

void VedeWidget::Connect(zoz_source_t *source)
{
	/* One connection per panel: the same source stays connected, an earlier one is let go first. */
	if (link) {
		// If the earlier source is gone, this reference is empty and differs from `source`, so the
		// stale connection is let go as well.
		ZOZSource linked = ZOZGetStrongRef(linkedSource);
		if (linked.Get() == source)
			return;
		Disconnect();
	}
	link = std::make_shared<SourceLink>();
	link->target = this;
	// The signal calls carry a single plain pointer, so a shared pointer is placed on the heap and
	// its address passed. Disconnecting needs this same address again.
	linkHolder = new std::shared_ptr<SourceLink>(link);
	linkedSource = ZOZGetWeakRef(source);
	signal_handler_t *handler = zoz_source_get_signal_handler(source);
	signal_handler_connect(handler, "remove", SourceRemovedCallback, linkHolder);
	signal_handler_connect(handler, "destroy", SourceDestroyedCallback, linkHolder);
}

// May be called repeatedly; without a link it does nothing.
void VedeWidget::Disconnect()
{
	if (!link)
		return;
	// Getting a strong reference decides who frees the holder: while it is held, the source cannot
	// be destroyed, and both callbacks can be taken off it.
	ZOZSource linked = ZOZGetStrongRef(linkedSource);
	if (linked) {
		/* Disconnecting waits for calls running on other threads, so the data can go right after. */
		signal_handler_t *handler = zoz_source_get_signal_handler(linked);
		signal_handler_disconnect(handler, "remove", SourceRemovedCallback, linkHolder);
		signal_handler_disconnect(handler, "destroy", SourceDestroyedCallback, linkHolder);
		delete linkHolder;
	} else {
		/* The source is being destroyed: its "destroy" call may still come, and then frees the data itself. */
		std::lock_guard<std::mutex> guard(link->lock);
		// From here on a late callback finds no panel to call. The two flags then settle the rest:
		// if "destroy" has already run, the holder is deleted here, otherwise that call deletes
		// it.
		link->target = nullptr;
		if (link->destroyed)
			delete linkHolder;
		else
			link->released = true;
	}
	linkHolder = nullptr;
	// Dropped only after the guard above has gone out of scope, since this may be the last
	// reference to the mutex.
	link.reset();
	linkedSource.reset();
}

// Lets the source go and shows the empty page. The settings object and property list stay, but
// UpdateSource returns early as long as no source is bound.
void VedeWidget::on_clear()
{
	Disconnect();
	weakSource.reset();
	ui->stackedWidget->setCurrentIndex(0);
}

// Removal alone changes nothing in the panel; it reacts to "destroy" or to the next setScene.
void VedeWidget::OnSourceRemoved() {}

void VedeWidget::OnSourceDestroyed()
{
	// Queued for two reasons: the signal may arrive on another thread, where widgets must not be
	// touched, and the callback still holds the link's lock, which Disconnect may take too. The
	// slot is found by its name as text.
	QMetaObject::invokeMethod(this, "on_clear", Qt::QueuedConnection);
}

// Returns a new, empty combo without connections, so callers can fill it and select an entry
// without triggering a slot, and connect it afterwards.
QComboBox *VedeWidget::ReplaceCombo(QPointer<QComboBox> &combo, QBoxLayout *layout)
{
	if (combo) {
		/* The old combo lingers until the event loop deletes it; it must write nothing meanwhile. */
		combo->disconnect(this);
		combo->hide();
		combo->deleteLater();
	}
	// Created without a parent; adding it to the layout gives it one, which then owns it.
	combo = new QComboBox();
	layout->addWidget(combo);
	return combo;
}

// Passes the edited settings to the source, then asks the first property whether the list must be
// rebuilt. The rebuild is queued, because it replaces the combos and this may be running inside a
// signal from one of them.
void VedeWidget::UpdateSource()
{
	ZOZSource source = BoundSource();
	if (!source || !settings)
		return;
	zoz_source_update(source, settings);
	zoz_property_t *first = properties ? zoz_properties_first(properties.get()) : nullptr;
	if (first && zoz_property_modified(first, settings))
		QMetaObject::invokeMethod(this, "RefreshProperties", Qt::QueuedConnection);
}

void VedeWidget::RefreshProperties()
{
	zoz_property_t *property = properties ? zoz_properties_first(properties.get()) : nullptr;
	if (!property || !settings)
		return;

	// The camera list travels as JSON in the description of the "video_device_ids" property. If no
	// visible property has that name, the text from an earlier refresh is used again.
	do {
		const char *name = zoz_property_name(property);
		if (zoz_property_visible(property) && name && strcmp(name, "video_device_ids") == 0) {
			const char *description = zoz_property_description(property);
			cameraListText = QString::fromUtf8(description ? description : "");
			break;
		}
	} while (zoz_property_next(&property));

	// Both combos are replaced before anything is filled, as FillResolutions reads the camera
	// combo and writes the size combo.
	ReplaceCombo(deviceCombo, ui->horizontalLayout_device);
	ReplaceCombo(resolutionCombo, ui->horizontalLayout_resolution);

	if (!cameraListText.isEmpty()) {
		// The text has the form
		// {"video_device_ids":[{"name":"Cam","caps":[{"cx":1280,"cy":720}]}]}. Text that does not
		// parse yields an empty array, and so an empty combo.
		capabilities.clear();
		const QJsonDocument document = QJsonDocument::fromJson(cameraListText.toUtf8());
		const QJsonArray cameras = document.object().value(QStringLiteral("video_device_ids")).toArray();
		for (const QJsonValue &camera : cameras) {
			const QJsonObject entry = camera.toObject();
			const QString name = entry.value(QStringLiteral("name")).toString();
			deviceCombo->addItem(name);
			// Looked up later by the name shown in the combo; if two cameras share a name, the
			// later one's sizes are kept.
			capabilities.insert(name, entry.value(QStringLiteral("caps")).toArray());
		}
	}
	/* An empty list says so instead of showing nothing; the text is no entry, so no camera name is written. */
	deviceCombo->setPlaceholderText(TranslateQStr("VedeWidgetNoCamera"));
	deviceCombo->setEnabled(deviceCombo->count() > 0);

	bool updateDue = false;
	const QString storedCamera = QString::fromUtf8(zoz_data_get_string(settings, "video_device_id"));
	const int cameraIndex = deviceCombo->findText(storedCamera, Qt::MatchExactly | Qt::MatchCaseSensitive);
	if (cameraIndex >= 0) {
		deviceCombo->setCurrentIndex(cameraIndex);
		FillResolutions();
	} else {
		// The stored camera is not listed, so the first one takes its place. With an empty list
		// nothing can be selected, and an empty id is written.
		deviceCombo->setCurrentIndex(0);
		FillResolutions();
		zoz_data_set_string(settings, "video_device_id", deviceCombo->currentText().toUtf8().constData());
		updateDue = true;
	}
	// Connected only after the selection above, which would otherwise run the slot during loading.
	connect(deviceCombo.data(), SIGNAL(currentIndexChanged(int)), this, SLOT(on_currentIndexChanged_device(int)));

	ChooseResolution();
	connect(resolutionCombo.data(), SIGNAL(currentIndexChanged(int)), this,
		SLOT(on_currentIndexChanged_resolution(int)));

	// Filled in only when empty, so a folder already stored is kept.
	if (!*zoz_data_get_string(settings, "resource_path")) {
		const std::string folder = GetAppConfigPathString("tavixlive/faceunity");
		const QString absolute = QDir::cleanPath(QFileInfo(QString::fromStdString(folder)).absoluteFilePath());
		zoz_data_set_string(settings, "resource_path", absolute.toUtf8().constData());
		updateDue = true;
	}

	LoadSettings();

	if (updateDue)
		UpdateSource();
	ShowEffectsState();
}

void VedeWidget::ShowEffectsState()
{
	ZOZSource source = BoundSource();
	if (!source || !settings)
		return;
	/* Asked afresh: the held list is from before this panel filled in the resource folder. */
	std::unique_ptr<zoz_properties_t, PropertiesDeleter> current(zoz_source_properties(source));
	// The source reports through this property's description: a missing property or an empty text
	// means that the effects work.
	zoz_property_t *off = current ? zoz_properties_get(current.get(), "face_effects_off") : nullptr;
	const char *reason = off ? zoz_property_description(off) : nullptr;
	const bool on = !reason || !*reason;
	effectsOff->setText(on ? QString() : QString::fromUtf8(reason));
	effectsOff->setVisible(!on);
	for (QWidget *page : {ui->tabWidgetPage2, ui->tabWidgetPage3, ui->tabWidgetPage4}) {
		page->setEnabled(on);
		page->setToolTip(on ? QString() : effectsOff->text());
	}
	// With effects off the pages are disabled as a whole, so the single stickers need no check.
	if (!on)
		return;

	/* A sticker acts only when its bundle is in the face engine's sticker folder. */
	const QDir folder(QString::fromUtf8(zoz_data_get_string(settings, "resource_path")) +
			  QStringLiteral("/assets/items/ItemSticker"));
	// Checked file by file: for "fox" the file assets/items/ItemSticker/fox.bundle under the
	// resource folder must exist. A missing one disables only its own button.
	for (const StickerRecord &sticker : stickers) {
		const bool installed = QFileInfo(folder.filePath(sticker.bundle)).isFile();
		sticker.button->setEnabled(installed);
		sticker.button->setToolTip(installed ? QString() : TranslateQStr("VedeWidgetStickerMissing"));
	}
}

// Selects the stored size if the camera offers it, else 1280*720, else the default entry. With
// "1920*1080" stored and a camera offering 1280*720 and 640*480, it selects and stores "1280*720".
// It only changes the settings; passing them to the source is left to the caller.
void VedeWidget::ChooseResolution()
{
	const QString stored = QString::fromUtf8(zoz_data_get_string(settings, "resolution"));
	/* The default entry stands for "0*0", so a camera left at its own size keeps it. */
	if (stored == QLatin1String(defaultResolution)) {
		resolutionCombo->setCurrentIndex(0);
		return;
	}
	int index = resolutionCombo->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive);
	if (index >= 0) {
		resolutionCombo->setCurrentIndex(index);
		return;
	}
	index = resolutionCombo->findText(QLatin1String(preferredResolution),
					  Qt::MatchExactly | Qt::MatchCaseSensitive);
	if (index >= 0) {
		zoz_data_set_string(settings, "resolution", preferredResolution);
		resolutionCombo->setCurrentIndex(index);
	} else {
		zoz_data_set_string(settings, "resolution", defaultResolution);
		resolutionCombo->setCurrentIndex(0);
	}
}

void VedeWidget::FillResolutions()
{
	resolutionCombo->clear();
	// Must stay the first entry: ChooseResolution and the size slot both take index 0 to mean
	// "0*0".
	resolutionCombo->addItem(TranslateQStr("기본 설정 사용"));

	// A name without an entry gives an empty array, which leaves just the default entry.
	const QJsonArray caps = capabilities.value(deviceCombo->currentText());
	std::vector<std::pair<int, int>> sizes;
	for (const QJsonValue &cap : caps) {
		const QJsonObject size = cap.toObject();
		const std::pair<int, int> pair(size.value(QStringLiteral("cx")).toInt(),
					       size.value(QStringLiteral("cy")).toInt());
		// A size listed more than once gets a single entry.
		if (std::find(sizes.begin(), sizes.end(), pair) == sizes.end())
			sizes.push_back(pair);
	}
	// Pairs compare by width and then by height, largest first: 1280*960, 1280*720, 640*480.
	std::sort(sizes.begin(), sizes.end(), [](const auto &a, const auto &b) { return a > b; });
	for (const auto &[width, height] : sizes)
		resolutionCombo->addItem(QStringLiteral("%1*%2").arg(width).arg(height));
}

void VedeWidget::on_currentIndexChanged_device(int index)
{
	if (index < 0 || !settings)
		return;
	// Each camera has its own sizes. The new combo has no connection while it is filled, so a
	// camera change leads to one update, made at the end.
	ReplaceCombo(resolutionCombo, ui->horizontalLayout_resolution);
	FillResolutions();
	ChooseResolution();
	connect(resolutionCombo.data(), SIGNAL(currentIndexChanged(int)), this,
		SLOT(on_currentIndexChanged_resolution(int)));
	zoz_data_set_string(settings, "video_device_id", deviceCombo->currentText().toUtf8().constData());
	UpdateSource();
}

void VedeWidget::on_currentIndexChanged_resolution(int index)
{
	if (index < 0 || !settings)
		return;
	// Entry 0 shows a translated text, so its fixed value is written in place of what the combo
	// displays.
	const QByteArray text = index > 0 ? resolutionCombo->currentText().toUtf8() : QByteArray(defaultResolution);
	zoz_data_set_string(settings, "resolution", text.constData());
	UpdateSource();
}

void VedeWidget::LoadSettings()
{
	// Read before the spin boxes are set further down: their slots return when the new value
	// equals these members, so loading a value within a box's range writes nothing.
	partitionCol = int(zoz_data_get_int(settings, "col"));
	partitionRow = int(zoz_data_get_int(settings, "row"));
	isbgstatic = zoz_data_get_bool(settings, "isbgstatic");
	bgfilepath = QString::fromUtf8(zoz_data_get_string(settings, "bgfilepath"));

	/* The switches' pages follow their state, as a click leaves them. */
	ui->btnFacesize->setChecked(zoz_data_get_bool(settings, "isfacesize"));
	ui->scrollArea_2->setEnabled(ui->btnFacesize->isChecked());
	for (const SliderRow &row : faceRows)
		SetSliderValue(row.slider, row.label, SliderValueOf(zoz_data_get_double(settings, row.key)));
	ui->btnSkin->setChecked(zoz_data_get_bool(settings, "isskincorrection"));
	ui->scrollAreaWidgetContents_3->setEnabled(ui->btnSkin->isChecked());
	for (const SliderRow &row : skinRows)
		SetSliderValue(row.slider, row.label, SliderValueOf(zoz_data_get_double(settings, row.key)));

	/* The whole sticker state comes back, so the next write keeps a sticker that was on. */
	isbundlecorrection = zoz_data_get_bool(settings, "isbundlecorrection");
	// A missing key would read as 0; -999 keeps "nothing stored" apart from a stored 0.
	// ApplyVirtual writes it back unchanged.
	bundleCategory = zoz_data_has_user_value(settings, "bundleCategory") ||
					 zoz_data_has_default_value(settings, "bundleCategory")
				 ? int(zoz_data_get_int(settings, "bundleCategory"))
				 : -999;
	// A name that matches no button leaves them all unchecked, yet it stays in the member and is
	// written again by the next ApplyVirtual.
	bundleName = QString::fromUtf8(zoz_data_get_string(settings, "bundleName"));
	for (const StickerRecord &sticker : stickers)
		sticker.button->setChecked(isbundlecorrection && sticker.bundle == bundleName);

	ui->checkBox_skinsharpen->setChecked(zoz_data_get_bool(settings, "isskinsharpen"));
	ui->groupBox_partition->setChecked(zoz_data_get_bool(settings, "ispartition"));
	ui->spinBox_partitioncol->setValue(partitionCol);
	ui->spinBox_partitionrow->setValue(partitionRow);
	ui->groupBox_virtual->setChecked(zoz_data_get_bool(settings, "isbackgroundsubstractor"));
}

// Writes the whole panel, not just the control that changed: moving one slider stores all 21
// face-shape and 8 skin values again. The controls and sticker members must therefore hold the
// loaded state before this runs, or the stored one is overwritten.
void VedeWidget::ApplyVirtual(bool bgStatic, const QString &bgPath)
{
	blog(LOG_INFO, "%s", "VedeWidget::ApplyVirtual");
	if (!settings)
		return;
	zoz_data_t *data = settings;
	zoz_data_set_bool(data, "isfacesize", ui->btnFacesize->isChecked());
	for (const SliderRow &row : faceRows)
		zoz_data_set_double(data, row.key, row.slider->value());
	zoz_data_set_bool(data, "isskincorrection", ui->btnSkin->isChecked());
	for (const SliderRow &row : skinRows)
		zoz_data_set_double(data, row.key, row.slider->value());
	// The sticker state comes from the members, not from the buttons, so it does not matter here
	// which buttons are checked at the moment.
	zoz_data_set_bool(data, "isbundlecorrection", isbundlecorrection);
	zoz_data_set_int(data, "bundleCategory", bundleCategory);
	zoz_data_set_string(data, "bundleName", bundleName.toUtf8().constData());
	zoz_data_set_int(data, "bundleDocn", bundleDocn);
	zoz_data_set_bool(data, "isskinsharpen", ui->checkBox_skinsharpen->isChecked());
	zoz_data_set_bool(data, "ispartition", ui->groupBox_partition->isChecked());
	zoz_data_set_int(data, "col", ui->spinBox_partitioncol->value());
	zoz_data_set_int(data, "row", ui->spinBox_partitionrow->value());
	zoz_data_set_bool(data, "isbackgroundsubstractor", ui->groupBox_virtual->isChecked());
	zoz_data_set_bool(data, "isbgstatic", bgStatic);
	zoz_data_set_string(data, "bgfilepath", bgPath.toUtf8().constData());
	UpdateSource();
}

// The new value is not needed, since ApplyVirtual reads every slider itself.
void VedeWidget::on_valueChanged_facesize_slider(int)
{
	ApplyVirtual(isbgstatic, bgfilepath);
}

void VedeWidget::on_valueChanged_skin_slider(int)
{
	ApplyVirtual(isbgstatic, bgfilepath);
}

void VedeWidget::on_valueChanged_partitioncol(int value)
{
	// Also stops the change that LoadSettings makes, as the member already holds that value by
	// then.
	if (value == partitionCol)
		return;
	partitionCol = value;
	ApplyVirtual(isbgstatic, bgfilepath);
}

void VedeWidget::on_valueChanged_partitionrow(int value)
{
	// A value above 2 returns here, leaving partitionRow at its last accepted value and starting
	// no write.
	if (value == partitionRow || value > 2)
		return;
	partitionRow = value;
	ApplyVirtual(isbgstatic, bgfilepath);
}

// Keeps at most one sticker checked. Clicking the active one again unchecks it, which stores
// isbundlecorrection as false while the bundle name stays.
void VedeWidget::on_pushButton_clicked_sticker()
{
	blog(LOG_INFO, "%s", "VedeWidget::on_pushButton_clicked_sticker");
	auto *clicked = qobject_cast<QPushButton *>(sender());
	for (const StickerRecord &sticker : stickers) {
		if (sticker.button == clicked) {
			isbundlecorrection = clicked->isChecked();
			bundleCategory = 2;
			bundleName = sticker.bundle;
			// Runs before the later buttons are unchecked, which is fine because ApplyVirtual
			// reads the members. Unchecking emits no `clicked`, so the slot does not call itself.
			ApplyVirtual(isbgstatic, bgfilepath);
		} else {
			sticker.button->setChecked(false);
		}
	}
}

// The sliders are set with signals blocked, so the reset ends in one write instead of one per
// slider. Not every value returns to 0: intensity_chin goes to -20 and cheek_v to 50.
void VedeWidget::on_pushButton_clicked_fasesize_clear()
{
	for (const SliderRow &row : faceRows)
		SetSliderValue(row.slider, row.label, row.resetValue);
	ApplyVirtual(isbgstatic, bgfilepath);
}

// Works like the face-shape reset, on the skin rows; blur_level, for example, returns to 70. The
// sharpen check box is not part of the rows and keeps its state.
void VedeWidget::on_pushButton_clicked_faceskin_clear()
{
	for (const SliderRow &row : skinRows)
		SetSliderValue(row.slider, row.label, row.resetValue);
	ApplyVirtual(isbgstatic, bgfilepath);
}
