/*
 * Shows a grid with one row of audio controls per listed source and keeps it in step with the
 * engine. Signal handlers pass a source by slot name to SourceAdded or SourceRemoved, which change
 * `controls`, the list of rows sorted by name. `sigs` holds the current signal connections, and
 * SetIncludeInactive swaps that set together with the rows when the check box changes. The dialog
 * deletes itself on close, and its destructor disconnects, frees the rows and has the project
 * saved.
 */
#include "dialogs/ZOZBasicAdvAudio.hpp"

#include "app/ZOZApp.hpp"
#include "components/ZOZAdvAudioCtrl.hpp"
#include "studio/StudioContext.hpp"
#include "util/message-boxes.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/user-ini-keys.hpp"

#include <util/config-file.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

/* Builds the window's widgets under the object names its slots are connected by. */
void ZOZBasicAdvAudio::BuildForm()
{
	setObjectName(QStringLiteral("ZOZAdvAudio"));
	resize(1100, 340);
	setSizeGripEnabled(true);
	setWindowIcon(QIcon(QStringLiteral(":/tavix/zoz.png")));
	setContextMenuPolicy(Qt::CustomContextMenu);
	setWindowTitle(QTStr("Basic.AdvAudio"));

	QGridLayout *gridLayout = new QGridLayout(this);
	gridLayout->setObjectName(QStringLiteral("gridLayout"));
	gridLayout->setVerticalSpacing(11);
	gridLayout->setContentsMargins(11, 11, 11, 11);

	QScrollArea *scrollArea = new QScrollArea(this);
	scrollArea->setObjectName(QStringLiteral("scrollArea"));
	scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
	scrollArea->setWidgetResizable(true);
	// Created without a parent, because setWidget below makes the scroll area its owner.
	QWidget *contents = new QWidget();
	contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
	QGridLayout *gridLayout3 = new QGridLayout(contents);
	gridLayout3->setObjectName(QStringLiteral("gridLayout_3"));
	gridLayout3->setSpacing(0);
	gridLayout3->setContentsMargins(0, 0, 0, 0);
	QVBoxLayout *verticalLayout = new QVBoxLayout();
	verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
	verticalLayout->setSpacing(0);
	verticalLayout->setContentsMargins(4, 4, 4, 4);
	mainLayout = new QGridLayout();
	mainLayout->setObjectName(QStringLiteral("mainLayout"));
	mainLayout->setVerticalSpacing(4);
	verticalLayout->addLayout(mainLayout);
	// Takes up the spare height so that the rows stay together at the top.
	verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
	gridLayout3->addLayout(verticalLayout, 0, 0);
	scrollArea->setWidget(contents);
	gridLayout->addWidget(scrollArea, 0, 0);

	QHBoxLayout *bottom = new QHBoxLayout();
	bottom->setObjectName(QStringLiteral("horizontalLayout"));
	bottom->setSpacing(7);
	activeOnly = new QCheckBox(QTStr("Basic.AdvAudio.ActiveOnly"), this);
	activeOnly->setObjectName(QStringLiteral("activeOnly"));
	// Set before the slots are connected, so it does not trigger on_activeOnly_toggled.
	activeOnly->setChecked(true);
	bottom->addWidget(activeOnly);
	bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	closeButton = new QPushButton(QTStr("Close"), this);
	closeButton->setObjectName(QStringLiteral("closeButton"));
	bottom->addWidget(closeButton);
	gridLayout->addLayout(bottom, 1, 0);

	QFont bold = font();
	bold.setBold(true);
	auto header = [&](const char *objectName, const char *key, int column) {
		QLabel *label = new QLabel(key ? QTStr(key) : QString(), contents);
		label->setObjectName(QString::fromLatin1(objectName));
		label->setFont(bold);
		mainLayout->addWidget(label, 0, column);
		return label;
	};
	// The untitled header above the icon column; SetIconsVisible finds it again by its grid
	// position 0, 0.
	header("label_8", nullptr, 0);
	header("label", "Basic.AdvAudio.Name", 1);
	header("label_7", "Basic.Stats.Status", 2);

	QWidget *volumeTitle = new QWidget(contents);
	volumeTitle->setObjectName(QStringLiteral("widget"));
	QGridLayout *gridLayout2 = new QGridLayout(volumeTitle);
	gridLayout2->setObjectName(QStringLiteral("gridLayout_2"));
	gridLayout2->setSpacing(0);
	gridLayout2->setContentsMargins(0, 0, 0, 0);
	QHBoxLayout *volumeRow = new QHBoxLayout();
	volumeRow->setObjectName(QStringLiteral("horizontalLayout_2"));
	volumeRow->setSpacing(2);
	QLabel *volumeLabel = new QLabel(QTStr("Basic.AdvAudio.Volume"), volumeTitle);
	volumeLabel->setObjectName(QStringLiteral("label_9"));
	volumeLabel->setFont(bold);
	usePercent = new QCheckBox(QStringLiteral("%"), volumeTitle);
	usePercent->setObjectName(QStringLiteral("usePercent"));
	usePercent->setFont(bold);
	volumeRow->addWidget(volumeLabel);
	volumeRow->addWidget(usePercent);
	volumeRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
	gridLayout2->addLayout(volumeRow, 0, 0);
	mainLayout->addWidget(volumeTitle, 0, 3);

	header("label_3", "Basic.AdvAudio.Mono", 4);
	header("label_2", "Basic.AdvAudio.Balance", 5);
	header("label_4", "Basic.AdvAudio.SyncOffset", 6);
	header("label_6", "Basic.AdvAudio.Monitoring", 7);
	header("label_5", "Basic.AdvAudio.AudioTracks", 8);

	connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
	// Connects on_usePercent_toggled and on_activeOnly_toggled by matching object names, so it
	// must come after the widgets exist and are named. Renaming one of those objects breaks its
	// connection without a compile error.
	QMetaObject::connectSlotsByName(this);
}

/* Hands `source` of a global source signal to the dialog's slot `slot` on the UI thread. */
static void ForwardSource(void *data, calldata_t *params, const char *slot, bool needAudioActive)
{
	zoz_source_t *source = (zoz_source_t *)calldata_ptr(params, "source");
	if (!source || (needAudioActive && !zoz_source_audio_active(source)))
		return;
	// On the dialog's own thread the slot runs at once, from another thread it is queued. The slot
	// is looked up by its name at run time, so renaming it means changing the strings in the
	// handlers below, and a queued call needs ZOZSource to be known to Qt's meta type system.
	QMetaObject::invokeMethod(static_cast<ZOZBasicAdvAudio *>(data), slot, Qt::AutoConnection,
				  Q_ARG(ZOZSource, ZOZSource(source)));
}

static void OnAudioActivate(void *data, calldata_t *params)
{
	ForwardSource(data, params, "SourceAdded", false);
}

// A source that becomes active while its audio is off gets no row yet; the source_audio_activate
// signal can add it later.
static void OnActivate(void *data, calldata_t *params)
{
	ForwardSource(data, params, "SourceAdded", true);
}

static void OnRemoved(void *data, calldata_t *params)
{
	ForwardSource(data, params, "SourceRemoved", false);
}

// The signals for the active-only view. Losing either activity removes the row. `sigs` must be
// empty before this call, or the handlers would be connected twice.
void ZOZBasicAdvAudio::ConnectActivationSignals()
{
	signal_handler_t *handler = zoz_get_signal_handler();
	sigs.emplace_back(handler, "source_audio_activate", OnAudioActivate, this);
	sigs.emplace_back(handler, "source_audio_deactivate", OnRemoved, this);
	sigs.emplace_back(handler, "source_activate", OnActivate, this);
	sigs.emplace_back(handler, "source_deactivate", OnRemoved, this);
}

// Adds rows for sources that exist already, so `showInactive` must have its new value before the
// call. Sources that have a row are skipped in AddSourceRow, which makes repeated calls harmless
// to the list.
void ZOZBasicAdvAudio::AddShownSources()
{
	zoz_enum_sources(
		[](void *param, zoz_source_t *source) {
			auto *dialog = static_cast<ZOZBasicAdvAudio *>(param);
			// Returning true keeps the enumeration going, also for sources that are passed over.
			if (!(zoz_source_get_output_flags(source) & ZOZ_SOURCE_AUDIO))
				return true;
			if (dialog->showInactive || (zoz_source_active(source) && zoz_source_audio_active(source)))
				dialog->AddSourceRow(source);
			return true;
		},
		this);
}

ZOZBasicAdvAudio::ZOZBasicAdvAudio(StudioContext &studio_, QWidget *parent) : QDialog(parent), studio(studio_)
{
	BuildForm();
	// Connected before the existing sources are listed, so one activated in between is not missed;
	// if both ways report it, AddSourceRow drops the second.
	ConnectActivationSignals();

	config_t *user = App()->GetUserConfig();
	if (user && cfg::get_int(user, user_ini::BasicWindow::AdvAudioVolumeType) == 1)
		usePercent->setChecked(true);

	ZOZEventFilter *shortcuts = CreateShortcutFilter();
	shortcuts->setParent(this);
	installEventFilter(shortcuts);
	AddShownSources();

	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	// Closing frees the dialog, so it has to be created with new and not used after a close.
	setAttribute(Qt::WA_DeleteOnClose, true);
}

ZOZBasicAdvAudio::~ZOZBasicAdvAudio()
{
	/* The engine's handlers go first, so no queued row change reaches a row being deleted. */
	sigs.clear();
	for (ZOZAdvAudioCtrl *control : controls)
		delete control;
	controls.clear();
	// Saving happens once, when the dialog goes away, and not on single changes made here.
	studio.SaveProjectChanges();
}

void ZOZBasicAdvAudio::SetIconsVisible(bool visible)
{
	// Remembered so that SetIncludeInactive can apply it to rows it adds later.
	iconsVisible = visible;
	if (QLayoutItem *item = mainLayout->itemAtPosition(0, 0)) {
		if (QWidget *title = item->widget())
			title->setVisible(visible);
	}
	for (ZOZAdvAudioCtrl *control : controls) {
		if (QLabel *icon = control->IconLabel())
			icon->setVisible(visible);
	}
}

void ZOZBasicAdvAudio::SourceAdded(ZOZSource source)
{
	// The check is needed because source_create also reports sources that have no audio.
	if (source && (zoz_source_get_output_flags(source) & ZOZ_SOURCE_AUDIO))
		AddSourceRow(source);
}

// Deletes the row of `source`; a source without a row is ignored, which happens when both its
// audio and the source itself are deactivated.
void ZOZBasicAdvAudio::SourceRemoved(ZOZSource source)
{
	if (!source || !(zoz_source_get_output_flags(source) & ZOZ_SOURCE_AUDIO))
		return;
	for (auto it = controls.begin(); it != controls.end(); ++it) {
		if ((*it)->GetSource() == source) {
			delete *it;
			controls.erase(it);
			// The loop must end here, as the erase invalidates the iterator.
			return;
		}
	}
}

void ZOZBasicAdvAudio::AddSourceRow(zoz_source_t *source)
{
	// One source can be reported by several signals, so a second row for it is prevented here.
	for (ZOZAdvAudioCtrl *control : controls) {
		if (control->GetSource() == source)
			return;
	}

	ZOZAdvAudioCtrl *row = new ZOZAdvAudioCtrl(source);
	QString name = row->objectName();
	// Finds the first row whose name sorts after the new one: with Desktop and Mic present, Game
	// goes in at index 1. Equal names do not satisfy the test, so a new row lands behind its
	// namesakes.
	auto pos = std::find_if(controls.begin(), controls.end(), [&name](ZOZAdvAudioCtrl *existing) {
		return QString::localeAwareCompare(name, existing->objectName()) < 0;
	});
	controls.insert(pos, row);

	// The insertion moves the rows behind it, so the whole list is placed in the grid again.
	for (ZOZAdvAudioCtrl *control : controls)
		control->PlaceInGrid(mainLayout);
}

void ZOZBasicAdvAudio::on_usePercent_toggled(bool checked)
{
	// The constructor tests the stored setting for this same 1 when it restores the check box.
	int type = checked ? 1 : 0;
	for (ZOZAdvAudioCtrl *control : controls)
		control->SetVolumeDisplay(type);
	if (config_t *user = App()->GetUserConfig())
		cfg::set_int(user, user_ini::BasicWindow::AdvAudioVolumeType, type);
}

void ZOZBasicAdvAudio::on_activeOnly_toggled(bool checked)
{
	SetIncludeInactive(!checked);
}

static void OnCreated(void *data, calldata_t *params)
{
	ForwardSource(data, params, "SourceAdded", false);
}

// Switches between two exclusive sets of signals. With inactive sources included, rows follow
// creation and removal and survive a deactivation; without them, rows follow activity.
void ZOZBasicAdvAudio::SetIncludeInactive(bool include)
{
	if (showInactive == include)
		return;
	showInactive = include;
	// Drops the old set first; a deactivation handler left connected would still remove rows that
	// are now meant to stay.
	sigs.clear();

	if (include) {
		signal_handler_t *handler = zoz_get_signal_handler();
		sigs.emplace_back(handler, "source_create", OnCreated, this);
		sigs.emplace_back(handler, "source_remove", OnRemoved, this);
		AddShownSources();
		// The rows just added do not know the icon setting yet.
		SetIconsVisible(iconsVisible);
	} else {
		ConnectActivationSignals();
		for (auto it = controls.begin(); it != controls.end();) {
			zoz_source_t *source = (*it)->GetSource();
			// Rows of sources that are fully active are kept as they are; the others go, and erase
			// supplies the next position.
			if (zoz_source_active(source) && zoz_source_audio_active(source)) {
				++it;
				continue;
			}
			delete *it;
			it = controls.erase(it);
		}
	}
}
