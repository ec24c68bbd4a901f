/*
 * Binds one audio source's settings to a row of widgets, in both directions. The constructor fills
 * the widgets from the engine and only then connects their edit signals. Engine signals reach
 * static callbacks, which copy the value and pass it to a slot on the row's thread; slots that set
 * an editable control block its signals, so the change does not come back as an edit. User edits
 * read the old value, write the new one to the engine and hand both to AddUndo, whose entry looks
 * the source up again by uuid.
 */
#include "components/ZOZAdvAudioCtrl.hpp"

#include "components/studio-window-hooks.hpp"
#include "undo/undo_stack.hpp"
#include "util/app-hooks.hpp"
#include "util/message-boxes.hpp"
#include "util/qt-helpers.hpp"
#include "util/basic-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-audio.h>
#include <util/config-file.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>

#include <cmath>
#include <cstring>

// Called once in each constructor, so pointing it at another function affects only rows made
// afterwards.
bool (*ZOZAdvAudioCtrl::monitoringProbe)() = zoz_audio_monitoring_available;

void BalanceSlider::mouseDoubleClickEvent(QMouseEvent *event)
{
	// The base handler, which would treat this as another press on the slider, is not called; the
	// row connects the signal to ResetBalance.
	emit doubleClicked();
	event->accept();
}

/* ---- engine signals: copy the value, let the row show it on the UI thread ---- */

static void RowCall(void *param, const char *slot, QGenericArgument arg = QGenericArgument())
{
	// AutoConnection runs the slot at once when the caller is on the row's thread and queues it
	// otherwise. The slot is looked up at run time by name and argument type, so a renamed slot or
	// changed parameter type still compiles here but the call fails.
	QMetaObject::invokeMethod(static_cast<ZOZAdvAudioCtrl *>(param), slot, Qt::AutoConnection, arg);
}

static void OnActivate(void *param, calldata_t *)
{
	RowCall(param, "SourceActiveChanged", Q_ARG(bool, true));
}

static void OnDeactivate(void *param, calldata_t *)
{
	RowCall(param, "SourceActiveChanged", Q_ARG(bool, false));
}

static void OnVolume(void *param, calldata_t *calldata)
{
	RowCall(param, "SourceVolumeChanged", Q_ARG(float, (float)calldata_float(calldata, "volume")));
}

static void OnSync(void *param, calldata_t *calldata)
{
	RowCall(param, "SourceSyncChanged", Q_ARG(int64_t, (int64_t)calldata_int(calldata, "offset")));
}

static void OnFlags(void *param, calldata_t *calldata)
{
	RowCall(param, "SourceFlagsChanged", Q_ARG(uint32_t, (uint32_t)calldata_int(calldata, "flags")));
}

static void OnMonitoring(void *param, calldata_t *calldata)
{
	RowCall(param, "SourceMonitoringTypeChanged", Q_ARG(int, (int)calldata_int(calldata, "type")));
}

static void OnMixers(void *param, calldata_t *calldata)
{
	RowCall(param, "SourceMixersChanged", Q_ARG(uint32_t, (uint32_t)calldata_int(calldata, "mixers")));
}

static void OnBalance(void *param, calldata_t *calldata)
{
	float balance = (float)calldata_float(calldata, "balance");
	// The slider counts in hundredths: a balance of 0.25 arrives as 25.
	RowCall(param, "SourceBalanceChanged", Q_ARG(int, (int)(balance * 100.0f)));
}

static void OnRename(void *param, calldata_t *calldata)
{
	const char *name = calldata_string(calldata, "new_name");
	// The QString holds its own copy of the name, so a queued call does not depend on the signal's
	// data still being there when it runs.
	RowCall(param, "SetSourceName", Q_ARG(QString, QString::fromUtf8(name ? name : "")));
}

static QString NameOf(zoz_source_t *source)
{
	const char *name = zoz_source_get_name(source);
	return QString::fromUtf8(name ? name : "");
}

ZOZAdvAudioCtrl::ZOZAdvAudioCtrl(zoz_source_t *source_) : source(source_)
{
	QString sourceName = NameOf(source);
	float vol = zoz_source_get_volume(source);
	uint32_t flags = zoz_source_get_flags(source);
	uint32_t mixerMask = zoz_source_get_audio_mixers(source);
	// Asked once and kept: without monitoring, monitoringType stays null and its signal is not
	// connected, so later code has to test the pointer before using it.
	monitoringAvailable = monitoringProbe();

	mixerContainer = new QWidget();
	balanceContainer = new QWidget();
	labelL = new QLabel();
	labelR = new QLabel();
	iconLabel = new QLabel();
	nameLabel = new QLabel();
	active = new QLabel();
	stackedWidget = new QStackedWidget();
	volume = new QDoubleSpinBox();
	percent = new QSpinBox();
	forceMono = new QCheckBox();
	balance = new BalanceSlider();
	if (monitoringAvailable)
		monitoringType = new QComboBox();
	syncOffset = new QSpinBox();
	for (QPointer<QCheckBox> &box : mixers)
		box = new QCheckBox();

	// Connected after the widgets exist, because a callback on this thread runs its slot
	// immediately and the slot uses them.
	signal_handler_t *handler = zoz_source_get_signal_handler(source);
	sigs.emplace_back(handler, "activate", OnActivate, this);
	sigs.emplace_back(handler, "deactivate", OnDeactivate, this);
	sigs.emplace_back(handler, "audio_activate", OnActivate, this);
	sigs.emplace_back(handler, "audio_deactivate", OnDeactivate, this);
	sigs.emplace_back(handler, "volume", OnVolume, this);
	sigs.emplace_back(handler, "audio_sync", OnSync, this);
	sigs.emplace_back(handler, "update_flags", OnFlags, this);
	if (monitoringAvailable)
		sigs.emplace_back(handler, "audio_monitoring", OnMonitoring, this);
	sigs.emplace_back(handler, "audio_mixers", OnMixers, this);
	sigs.emplace_back(handler, "audio_balance", OnBalance, this);
	sigs.emplace_back(handler, "rename", OnRename, this);

	QHBoxLayout *hlayout = new QHBoxLayout();
	hlayout->setContentsMargins(0, 0, 0, 0);
	mixerContainer->setLayout(hlayout);
	hlayout = new QHBoxLayout();
	hlayout->setContentsMargins(0, 0, 0, 0);
	balanceContainer->setLayout(hlayout);
	balanceContainer->setFixedWidth(150);
	labelL->setText(QStringLiteral("L"));
	labelR->setText(QStringLiteral("R"));

	QWidget *main = ShownStudioWindow();
	const char *id = zoz_source_get_id(source);
	if (main)
		iconLabel->setPixmap(StudioWindowSourceTypeIcon(main, id).pixmap(16, 16));
	iconLabel->setFixedSize(16, 16);
	iconLabel->setStyleSheet(QStringLiteral("background: none"));

	SetSourceName(sourceName);
	nameLabel->setAlignment(Qt::AlignVCenter);

	bool isActive = zoz_source_active(source) && zoz_source_audio_active(source);
	if (isActive) {
		active->setText(QTStr("Basic.Stats.Status.Active"));
		SetStyleClass(active, QStringLiteral("text-danger"));
	} else {
		active->setText(QTStr("Basic.Stats.Status.Inactive"));
	}
	active->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

	volume->setMinimum(-96.1);
	volume->setMaximum(26.0);
	volume->setSingleStep(0.1);
	volume->setDecimals(1);
	volume->setSuffix(QStringLiteral(" dB"));
	volume->setValue(zoz_mul_to_db(vol));
	volume->setAccessibleName(QTStr("Basic.AdvAudio.VolumeSource").arg(sourceName));
	// With one decimal, only the lowest step, -96.1, is below -96.0. Qt shows the special text in
	// place of the number when the box is at its minimum, so that step reads as silence.
	if (volume->value() < -96.0) {
		volume->setSpecialValueText(QStringLiteral("-inf dB"));
		volume->setAccessibleDescription(QStringLiteral("-inf dB"));
	}

	percent->setMinimum(0);
	// 2000 % is a factor of 20, about 26 dB, so both volume boxes end at nearly the same gain.
	percent->setMaximum(2000);
	percent->setSuffix(QStringLiteral("%"));
	percent->setValue((int)(vol * 100.0f));
	percent->setAccessibleName(QTStr("Basic.AdvAudio.VolumeSource").arg(sourceName));

	stackedWidget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
	stackedWidget->setFixedWidth(100);
	stackedWidget->addWidget(volume);
	stackedWidget->addWidget(percent);
	config_t *user = AppUserConfig();
	// Without a user configuration the row falls back to type 0, the dB box.
	SetVolumeDisplay(user ? (int)cfg::get_int(user, user_ini::BasicWindow::AdvAudioVolumeType) : 0);

	forceMono->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
	forceMono->setChecked((flags & ZOZ_SOURCE_FLAG_FORCE_MONO) != 0);
	forceMono->setAccessibleName(QTStr("Basic.AdvAudio.MonoSource").arg(sourceName));

	balance->setOrientation(Qt::Horizontal);
	balance->setMinimum(0);
	balance->setMaximum(100);
	balance->setTickPosition(QSlider::TicksAbove);
	balance->setTickInterval(50);
	balance->setAccessibleName(QTStr("Basic.AdvAudio.BalanceSource").arg(sourceName));
	config_t *profile = StudioWindowProfileConfig(main);
	const char *speakers = profile ? cfg::get_string(profile, basic_ini::Audio::ChannelSetup) : nullptr;
	// Only a profile set to "Mono" turns the slider off; with no profile or no stored value it
	// stays enabled.
	balance->setEnabled(!(speakers && strcmp(speakers, "Mono") == 0));
	balance->setValue((int)(zoz_source_get_balance_value(source) * 100.0f));

	syncOffset->setMinimum(-950);
	syncOffset->setMaximum(20000);
	syncOffset->setSuffix(QStringLiteral(" ms"));
	// The engine keeps the offset in nanoseconds and the box shows whole milliseconds: 250000000
	// becomes 250. Values outside -950 to 20000 are shown as the nearest limit.
	syncOffset->setValue((int)(zoz_source_get_sync_offset(source) / 1000000));
	syncOffset->setFixedWidth(100);
	syncOffset->setAccessibleName(QTStr("Basic.AdvAudio.SyncOffsetSource").arg(sourceName));

	if (monitoringType) {
		monitoringType->addItem(QTStr("Basic.AdvAudio.Monitoring.None"), (int)ZOZ_MONITORING_TYPE_NONE);
		monitoringType->addItem(QTStr("Basic.AdvAudio.Monitoring.MonitorOnly"),
					(int)ZOZ_MONITORING_TYPE_MONITOR_ONLY);
		monitoringType->addItem(QTStr("Basic.AdvAudio.Monitoring.Both"),
					(int)ZOZ_MONITORING_TYPE_MONITOR_AND_OUTPUT);
		// The item is found by its stored type, not by position; a type without an item gives -1,
		// which leaves nothing selected.
		monitoringType->setCurrentIndex(monitoringType->findData((int)zoz_source_get_monitoring_type(source)));
		monitoringType->setAccessibleName(QTStr("Basic.AdvAudio.MonitoringSource").arg(sourceName));
		monitoringType->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
	}

	for (int i = 0; i < 6; i++) {
		mixers[i]->setText(QString::number(i + 1));
		// Bit i stands for track i + 1: a mask of binary 000101 checks tracks 1 and 3.
		mixers[i]->setChecked((mixerMask & (1u << i)) != 0);
		QByteArray key = QByteArray("Basic.Settings.Output.Adv.Audio.Track") + QByteArray::number(i + 1);
		mixers[i]->setAccessibleName(QTStr(key.constData()));
	}

	balanceContainer->layout()->addWidget(labelL);
	balanceContainer->layout()->addWidget(balance);
	balanceContainer->layout()->addWidget(labelR);
	// Separate from the mono check above: this greys out the labels as well, and either condition
	// alone is enough to block the slider.
	if (zoz_source_get_speaker_layout(source) != SPEAKERS_STEREO)
		balanceContainer->setEnabled(false);

	for (QPointer<QCheckBox> &box : mixers)
		mixerContainer->layout()->addWidget(box);
	mixerContainer->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

	// Connected only after all starting values are set; earlier, each setValue above would have
	// been written back to the engine and recorded for undo.
	connect(volume.data(), &QDoubleSpinBox::valueChanged, this, &ZOZAdvAudioCtrl::volumeChanged);
	connect(percent.data(), &QSpinBox::valueChanged, this, &ZOZAdvAudioCtrl::percentChanged);
	// clicked is emitted for user action but not for setChecked, unlike valueChanged on the boxes
	// and the slider.
	connect(forceMono.data(), &QCheckBox::clicked, this, &ZOZAdvAudioCtrl::downmixMonoChanged);
	connect(balance.data(), &QSlider::valueChanged, this, &ZOZAdvAudioCtrl::balanceChanged);
	connect(balance.data(), &BalanceSlider::doubleClicked, this, &ZOZAdvAudioCtrl::ResetBalance);
	connect(syncOffset.data(), &QSpinBox::valueChanged, this, &ZOZAdvAudioCtrl::syncOffsetChanged);
	if (monitoringType)
		connect(monitoringType.data(), &QComboBox::currentIndexChanged, this,
			&ZOZAdvAudioCtrl::monitoringTypeChanged);
	for (int i = 0; i < 6; i++) {
		QCheckBox *box = mixers[i];
		zoz_source_t *src = source;
		// The box is the connection's context object, so the connection ends with the box; the
		// track index is captured by value for each one.
		connect(
			box, &QCheckBox::clicked, box, [src, i](bool checked) { setMixer(src, i, checked); },
			Qt::DirectConnection);
	}

	setObjectName(sourceName);
}

ZOZAdvAudioCtrl::~ZOZAdvAudioCtrl()
{
	// Only the outer widgets are listed: the volume boxes, the L and R labels, the slider and the
	// track boxes are children of these and go with them.
	for (QWidget *widget :
	     std::initializer_list<QWidget *>{iconLabel, nameLabel, active, stackedWidget, forceMono, balanceContainer,
					      syncOffset, monitoringType, mixerContainer}) {
		// The QPointer members turn null when a widget was already destroyed, for instance along
		// with the window that held the grid.
		if (widget)
			widget->deleteLater();
	}
	/* Disconnected before the QObject goes: the engine runs no callback after its disconnection returned. */
	sigs.clear();
}

void ZOZAdvAudioCtrl::PlaceInGrid(QGridLayout *layout)
{
	// rowCount() does not shrink when widgets leave, so placing a row again moves it below all
	// earlier rows and leaves its old row empty.
	int row = layout->rowCount();
	int col = 0;
	layout->addWidget(iconLabel, row, col++);
	layout->addWidget(nameLabel, row, col++);
	layout->addWidget(active, row, col++);
	layout->addWidget(stackedWidget, row, col++);
	layout->addWidget(forceMono, row, col++);
	layout->addWidget(balanceContainer, row, col++);
	layout->addWidget(syncOffset, row, col++);
	// Without monitoring no column is left free: the tracks then go into column 7 instead of 8, so
	// any column headings must skip it too.
	if (monitoringType)
		layout->addWidget(monitoringType, row, col++);
	layout->addWidget(mixerContainer, row, col++);
	layout->setAlignment(mixerContainer, Qt::AlignVCenter);
	layout->setHorizontalSpacing(15);
}

void ZOZAdvAudioCtrl::SetVolumeDisplay(int type)
{
	if (type == 0 || type == 1)
		stackedWidget->setCurrentIndex(type);
}

/* ---- following the engine ---- */

void ZOZAdvAudioCtrl::SourceActiveChanged(bool isActive)
{
	// Both the source's and its audio's activation end up here, so a true is checked against the
	// audio state before the row shows active.
	if (isActive && zoz_source_audio_active(source)) {
		active->setText(QTStr("Basic.Stats.Status.Active"));
		SetStyleClass(active, QStringLiteral("text-danger"));
	} else {
		active->setText(QTStr("Basic.Stats.Status.Inactive"));
		SetStyleClass(active, QString());
	}
}

void ZOZAdvAudioCtrl::SourceFlagsChanged(uint32_t flags)
{
	QSignalBlocker block(forceMono);
	forceMono->setChecked((flags & ZOZ_SOURCE_FLAG_FORCE_MONO) != 0);
}

void ZOZAdvAudioCtrl::SourceVolumeChanged(float value)
{
	// Unblocked, setValue would call volumeChanged and percentChanged. A factor of 0.5 is about
	// -6.02 dB, shown as -6.0, and would be written back as about 0.501 with an undo entry of its
	// own.
	QSignalBlocker blockVolume(volume);
	QSignalBlocker blockPercent(percent);
	volume->setValue(zoz_mul_to_db(value));
	percent->setValue((int)std::round(value * 100.0f));
}

void ZOZAdvAudioCtrl::SourceSyncChanged(int64_t offset)
{
	QSignalBlocker block(syncOffset);
	syncOffset->setValue((int)(offset / 1000000));
}

void ZOZAdvAudioCtrl::SourceMonitoringTypeChanged(int type)
{
	if (!monitoringType)
		return;
	QSignalBlocker block(monitoringType);
	monitoringType->setCurrentIndex(monitoringType->findData(type));
}

void ZOZAdvAudioCtrl::SourceMixersChanged(uint32_t mask)
{
	for (int i = 0; i < 6; i++) {
		QSignalBlocker block(mixers[i]);
		mixers[i]->setChecked((mask & (1u << i)) != 0);
	}
}

void ZOZAdvAudioCtrl::SourceBalanceChanged(int value)
{
	QSignalBlocker block(balance);
	balance->setValue(value);
}

void ZOZAdvAudioCtrl::SetSourceName(QString newName)
{
	SetTruncatedLabelText(nameLabel, newName);
}

/* ---- user edits ---- */

/* Adds one undo entry for `source` whose two sides apply `apply` with `undoValue` and `redoValue` to the source found
 * by uuid. */
template <typename T, typename Apply>
static void AddUndo(zoz_source_t *source, const char *key, T undoValue, T redoValue, bool repeatable, Apply apply)
{
	// Without an undo stack the edit still stands in the engine; it just gets no entry.
	undo_stack *undo = StudioWindowUndoStack(ShownStudioWindow());
	if (!undo)
		return;
	// Builds one direction of the entry, holding the value by copy. The source is looked up when
	// the entry runs, not kept from now, and if the uuid no longer matches one, nothing happens.
	auto side = [apply](T value) {
		return [apply, value](const std::string &uuid) {
			ZOZSource target = ZOZSource::Adopt(zoz_get_source_by_uuid(uuid.c_str()));
			if (target)
				apply(target.Get(), value);
		};
	};
	std::string uuid = zoz_source_get_uuid(source);
	// The uuid is passed once for undo and once for redo and comes back as the argument of each
	// side. Volume, balance and sync offset edits pass `repeatable` as true; clicks and list
	// choices pass false.
	undo->add_action(QTStr(key).arg(NameOf(source)), side(undoValue), side(redoValue), uuid, uuid, repeatable);
}

static void ApplyVolume(zoz_source_t *source, float value)
{
	zoz_source_set_volume(source, value);
}

void ZOZAdvAudioCtrl::volumeChanged(double db)
{
	// Read before the write below, or undo would restore the new value.
	float prev = zoz_source_get_volume(source);
	if (db < -96.0) {
		// The constructor sets this text only for a row that starts at the bottom, so it is set
		// here for one that gets there later.
		volume->setSpecialValueText(QStringLiteral("-inf dB"));
		db = -INFINITY;
	}
	float next = zoz_db_to_mul((float)db);
	zoz_source_set_volume(source, next);
	AddUndo(source, "Undo.Volume.Change", prev, next, true, ApplyVolume);
}

void ZOZAdvAudioCtrl::percentChanged(int value)
{
	float prev = zoz_source_get_volume(source);
	float next = (float)value / 100.0f;
	// The dB box is not touched here; it follows when the engine's "volume" signal reaches
	// SourceVolumeChanged.
	zoz_source_set_volume(source, next);
	AddUndo(source, "Undo.Volume.Change", prev, next, true, ApplyVolume);
}

static void ApplyForceMono(zoz_source_t *source, bool on)
{
	// The flags are read afresh each time, so undoing changes the mono bit alone and keeps
	// whatever the other flags are by then.
	uint32_t flags = zoz_source_get_flags(source);
	zoz_source_set_flags(source, on ? (flags | ZOZ_SOURCE_FLAG_FORCE_MONO) : (flags & ~ZOZ_SOURCE_FLAG_FORCE_MONO));
}

void ZOZAdvAudioCtrl::downmixMonoChanged(bool checked)
{
	bool current = (zoz_source_get_flags(source) & ZOZ_SOURCE_FLAG_FORCE_MONO) != 0;
	// Nothing to write when the engine already has this state, and no empty undo entry is made.
	if (current == checked)
		return;
	ApplyForceMono(source, checked);
	AddUndo(source, checked ? "Undo.ForceMono.On" : "Undo.ForceMono.Off", !checked, checked, false, ApplyForceMono);
}

static void ApplyBalance(zoz_source_t *source, float value)
{
	zoz_source_set_balance_value(source, value);
}

void ZOZAdvAudioCtrl::balanceChanged(int value)
{
	float prev = zoz_source_get_balance_value(source);
	float next = (float)value / 100.0f;
	/* Near the middle the slider snaps to it, so a centred balance is easy to reach by hand. */
	if (std::abs(50 - value) < 10) {
		// Snapping covers 41 to 59; 40 and 60 stay as they are. Without the blocker, setValue(50)
		// would re-enter this method and record a second undo entry.
		QSignalBlocker block(balance);
		balance->setValue(50);
		next = 0.5f;
	}
	zoz_source_set_balance_value(source, next);
	AddUndo(source, "Undo.Balance.Change", prev, next, true, ApplyBalance);
}

void ZOZAdvAudioCtrl::ResetBalance()
{
	// Left unblocked on purpose: the change runs through balanceChanged, which writes 0.5 and
	// records the undo. At 50 already, no signal follows and nothing is recorded.
	balance->setValue(50);
}

static void ApplySyncOffset(zoz_source_t *source, int64_t value)
{
	zoz_source_set_sync_offset(source, value);
}

void ZOZAdvAudioCtrl::syncOffsetChanged(int milliseconds)
{
	int64_t prev = zoz_source_get_sync_offset(source);
	// Compared in whole milliseconds, so an offset of 20400000 ns, shown as 20, is not cut to
	// 20000000 by an edit that yields 20 again.
	if (prev / 1000000 == milliseconds)
		return;
	// Widened before multiplying: 20000 ms is 20000000000 ns, too large for a 32-bit int.
	int64_t next = (int64_t)milliseconds * 1000000;
	zoz_source_set_sync_offset(source, next);
	AddUndo(source, "Undo.SyncOffset.Change", prev, next, true, ApplySyncOffset);
}

static void ApplyMonitoring(zoz_source_t *source, int type)
{
	zoz_source_set_monitoring_type(source, (enum zoz_monitoring_type)type);
}

void ZOZAdvAudioCtrl::monitoringTypeChanged(int index)
{
	if (!monitoringType)
		return;
	int prev = (int)zoz_source_get_monitoring_type(source);
	// The type comes from the item's data, so the order of the list can change without changing
	// what is written.
	int type = monitoringType->itemData(index).toInt();
	zoz_source_set_monitoring_type(source, (enum zoz_monitoring_type)type);

	const char *name = zoz_source_get_name(source);
	// Indexed by the type's numeric value, so the order must match the enum; the range check below
	// covers other values.
	static const char *const typeNames[] = {"none", "monitor only", "monitor and output"};
	blog(LOG_INFO, "User changed audio monitoring for source '%s' to: %s", name ? name : "(null)",
	     type >= 0 && type <= 2 ? typeNames[type] : "unknown");

	AddUndo(source, "Undo.MonitoringType.Change", prev, type, false, ApplyMonitoring);
}

static void ApplyMixers(zoz_source_t *source, uint32_t mask)
{
	zoz_source_set_audio_mixers(source, mask);
}

void setMixer(zoz_source_t *source, const int mixerIdx, const bool checked)
{
	uint32_t mask = zoz_source_get_audio_mixers(source);
	// Only this track's bit changes, but the undo entry stores whole masks: checking index 2 on
	// binary 000011 gives 000111, and undo writes 000011 back.
	uint32_t next = checked ? (mask | (1u << mixerIdx)) : (mask & ~(1u << mixerIdx));
	zoz_source_set_audio_mixers(source, next);
	AddUndo(source, "Undo.Mixers.Change", mask, next, false, ApplyMixers);
}
