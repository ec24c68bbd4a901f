/*
 * Builds a column of push buttons and keeps their text, checked mark, visibility and enabled state
 * in step with the main window. Clicks go outward: the constructor wires each button's click to
 * one of the panel's own signals, except the exit button, which closes the main window directly.
 * State comes back through the main window's signals, whose slots here update the buttons. The
 * slots and the width measurement use the button pointers without checks, so the constructor has
 * to create the buttons before it connects anything. The width is measured again on show, on style
 * or font changes and when the virtual camera row appears.
 */
#include "ZOZBasicControls.hpp"
#include "ZOZBasic.hpp"
#include "util/message-boxes.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

/* The panel's width does not follow its texts: a whole-width button is at least this wide, and a button beside an
 * icon button shares that width with it, so neither a longer text ("Stop Replay Buffer") nor a row that comes or goes
 * changes the dock's minimum, and through it the window's. */
constexpr int panelWidth = 150;

template <typename Button>
Button *AddButton(QBoxLayout *layout, const char *objectName, bool checkable, QSizePolicy::Policy horizontal)
{
	// Created without a parent: adding it to a layout that belongs to a widget makes that widget
	// the parent, which then deletes it.
	auto *button = new Button();
	button->setObjectName(objectName);
	button->setCheckable(checkable);
	button->setFocusPolicy(Qt::NoFocus);
	// The fixed vertical policy keeps the button at its natural height, so spare height in the
	// column goes elsewhere.
	button->setSizePolicy(horizontal, QSizePolicy::Fixed);
	// With the Ignored policy the layout disregards the size hint, and with it the text's length,
	// so this explicit minimum is the only floor. Icon buttons use Preferred and keep their hint.
	if (horizontal == QSizePolicy::Ignored)
		button->setMinimumWidth(panelWidth);
	layout->addWidget(button);
	return button;
}

/* The text button of a row with an icon button beside it: it takes the row's width less the icon button's. */
template <typename Button> Button *AddRowButton(QBoxLayout *layout, const char *objectName)
{
	// The Ignored policy makes AddButton set a minimum of 150, which the next line lowers to 75 so
	// that the icon button fits beside it.
	auto *button = AddButton<Button>(layout, objectName, true, QSizePolicy::Ignored);
	button->setMinimumWidth(panelWidth / 2);
	// The stretch goes to item 0, so this must be the first button added to its row. The icon
	// button added afterwards has no stretch and stays at its own width.
	layout->setStretch(0, 1);
	return button;
}

/* An icon-only button: tool tip, accessible name and the theme's "class" property instead of a text. */
void MakeIconButton(QPushButton *button, const char *icon, const char *key, const char *styleClass)
{
	button->setIcon(QIcon(QString::fromUtf8(icon)));
	button->setToolTip(TranslateQStr(key));
	button->setAccessibleName(TranslateQStr(key));
	// Style sheets can select on this dynamic property. It is set before the button is first
	// polished, so no repolish is needed here.
	button->setProperty("class", styleClass);
}

// A negative spacing leaves Qt's default spacing and margins alone, as the stream row does with
// -1. The other rows pass 2, a gap that FitWidthToTexts has to add in again.
QHBoxLayout *Row(QVBoxLayout *parent, const char *name, int spacing)
{
	auto *row = new QHBoxLayout();
	row->setObjectName(name);
	if (spacing >= 0) {
		row->setSpacing(spacing);
		row->setContentsMargins(0, 0, 0, 0);
	}
	parent->addLayout(row);
	return row;
}

} // namespace

// The panel starts without a parent, so whoever creates it must place it in a widget or delete it.
// `main` is used for connections only and isn't stored.
ZOZBasicControls::ZOZBasicControls(ZOZBasic *main) : QFrame(nullptr)
{
	setObjectName("ZOZBasicControls");
	resize(318, 213);
	auto *outer = new QVBoxLayout(this);
	outer->setObjectName("verticalLayout_9");
	outer->setSpacing(0);
	outer->setContentsMargins(1, 0, 1, 1);

	auto *frame = new QFrame(this);
	frame->setObjectName("controlsFrame");
	outer->addWidget(frame);
	auto *buttons = new QVBoxLayout(frame);
	buttons->setObjectName("buttonsVLayout");
	buttons->setSpacing(0);
	buttons->setContentsMargins(0, 0, 0, 0);

	QHBoxLayout *streamRow = Row(buttons, "horizontalLayout_7", -1);
	streamButton = AddButton<NonCheckableButton>(streamRow, "streamButton", true, QSizePolicy::Ignored);
	broadcastButton = AddButton<NonCheckableButton>(streamRow, "broadcastButton", true, QSizePolicy::Ignored);

	QHBoxLayout *recordRow = Row(buttons, "recordingLayout", 2);
	recordButton = AddRowButton<NonCheckableButton>(recordRow, "recordButton");
	pauseRecordButton = AddButton<QPushButton>(recordRow, "pauseRecordButton", true, QSizePolicy::Preferred);

	QHBoxLayout *replayRow = Row(buttons, "replayBufferLayout", 2);
	replayBufferButton = AddRowButton<NonCheckableButton>(replayRow, "replayBufferButton");
	saveReplayButton = AddButton<QPushButton>(replayRow, "saveReplayButton", false, QSizePolicy::Preferred);

	QHBoxLayout *vcamRow = Row(buttons, "virtualCamLayout", 2);
	virtualCamButton = AddRowButton<NonCheckableButton>(vcamRow, "virtualCamButton");
	virtualCamConfigButton =
		AddButton<QPushButton>(vcamRow, "virtualCamConfigButton", false, QSizePolicy::Preferred);

	modeSwitch = AddButton<NonCheckableButton>(buttons, "modeSwitch", true, QSizePolicy::Ignored);
	settingsButton = AddButton<QPushButton>(buttons, "settingsButton", false, QSizePolicy::Ignored);
	exitButton = AddButton<QPushButton>(buttons, "exitButton", false, QSizePolicy::Ignored);
	// An empty item that expands vertically takes all the height left over and so keeps the
	// buttons together at the top.
	buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

	streamButton->setText(TranslateQStr("Basic.Main.StartStreaming"));
	broadcastButton->setText(TranslateQStr("Basic.Main.StartBroadcast"));
	recordButton->setText(TranslateQStr("Basic.Main.StartRecording"));
	replayBufferButton->setText(TranslateQStr("Basic.Main.StartReplayBuffer"));
	virtualCamButton->setText(TranslateQStr("Basic.Main.StartVirtualCam"));
	modeSwitch->setText(TranslateQStr("Basic.TogglePreviewProgramMode"));
	settingsButton->setText(TranslateQStr("Settings"));
	exitButton->setText(TranslateQStr("Exit"));
	MakeIconButton(pauseRecordButton, ":/res/images/media-pause.svg", "Basic.Main.PauseRecording",
		       "icon-media-pause");
	MakeIconButton(saveReplayButton, ":/res/images/save.svg", "Basic.Main.SaveReplay", "icon-save");
	MakeIconButton(virtualCamConfigButton, ":/settings/images/settings/general.svg", "Basic.Main.VirtualCamConfig",
		       "icon-gear");
	// This is the starting value only. Later changes go through SetBroadcastState, because by then
	// the style has already been applied.
	broadcastButton->setProperty("broadcastState", "idle");

	// The menu has no parent and attaching it to a button doesn't transfer ownership, so the
	// destructor deletes it. Its actions belong to the menu.
	streamMenu = new QMenu();
	startStreamAction = streamMenu->addAction(TranslateQStr("Basic.Main.StartStreaming"), this,
						  &ZOZBasicControls::StartStreamMenuActionClicked);
	stopStreamAction = streamMenu->addAction(TranslateQStr("Basic.Main.StopStreaming"), this,
						 &ZOZBasicControls::StopStreamMenuActionClicked);
	// No pointer is kept to this action because its visibility doesn't change, while the start and
	// stop actions take turns.
	streamMenu->addAction(TranslateQStr("Basic.Main.ForceStopStreaming"), this,
			      &ZOZBasicControls::ForceStopStreamMenuActionClicked);

	// These buttons stay hidden until a slot shows them. The casts give the braced list a single
	// element type, which the mix of button classes would otherwise prevent.
	for (QPushButton *optional : {static_cast<QPushButton *>(broadcastButton), pauseRecordButton,
				      static_cast<QPushButton *>(replayBufferButton), saveReplayButton,
				      static_cast<QPushButton *>(virtualCamButton), virtualCamConfigButton})
		optional->hide();

	// A click on a NonCheckableButton only emits the signal. The checked mark moves later, when
	// the main window reports the new state, so a request that fails leaves no wrong mark behind.
	connect(streamButton, &QPushButton::clicked, this, &ZOZBasicControls::StreamButtonClicked);
	connect(broadcastButton, &QPushButton::clicked, this, &ZOZBasicControls::BroadcastButtonClicked);
	connect(recordButton, &QPushButton::clicked, this, &ZOZBasicControls::RecordButtonClicked);
	// This is a plain checkable button, so a click flips it at once. RecordingPaused and
	// RecordingUnpaused then set the mark to the reported state.
	connect(pauseRecordButton, &QPushButton::clicked, this, &ZOZBasicControls::PauseRecordButtonClicked);
	connect(replayBufferButton, &QPushButton::clicked, this, &ZOZBasicControls::ReplayBufferButtonClicked);
	connect(saveReplayButton, &QPushButton::clicked, this, &ZOZBasicControls::SaveReplayBufferButtonClicked);
	connect(virtualCamButton, &QPushButton::clicked, this, &ZOZBasicControls::VirtualCamButtonClicked);
	connect(virtualCamConfigButton, &QPushButton::clicked, this, &ZOZBasicControls::VirtualCamConfigButtonClicked);
	connect(modeSwitch, &QPushButton::clicked, this, &ZOZBasicControls::StudioModeButtonClicked);
	connect(settingsButton, &QPushButton::clicked, this, &ZOZBasicControls::SettingsButtonClicked);
	// Going through close() delivers a close event to the main window, which can still refuse to
	// close.
	connect(exitButton, &QPushButton::clicked, main, &QWidget::close);

	// From here on the signals run from the main window to the panel. Qt drops these connections
	// when either object is destroyed.
	connect(main, &ZOZBasic::StreamingPreparing, this, &ZOZBasicControls::StreamingPreparing);
	connect(main, &ZOZBasic::StreamingStarting, this, &ZOZBasicControls::StreamingStarting);
	connect(main, &ZOZBasic::StreamingStarted, this, &ZOZBasicControls::StreamingStarted);
	connect(main, &ZOZBasic::StreamingStopping, this, &ZOZBasicControls::StreamingStopping);
	connect(main, &ZOZBasic::StreamingStopped, this, &ZOZBasicControls::StreamingStopped);
	connect(main, &ZOZBasic::BroadcastStreamReady, this, &ZOZBasicControls::BroadcastStreamReady);
	connect(main, &ZOZBasic::BroadcastStreamActive, this, &ZOZBasicControls::BroadcastStreamActive);
	connect(main, &ZOZBasic::BroadcastStreamStarted, this, &ZOZBasicControls::BroadcastStreamStarted);
	connect(main, &ZOZBasic::RecordingStarted, this, &ZOZBasicControls::RecordingStarted);
	connect(main, &ZOZBasic::RecordingPaused, this, &ZOZBasicControls::RecordingPaused);
	connect(main, &ZOZBasic::RecordingUnpaused, this, &ZOZBasicControls::RecordingUnpaused);
	connect(main, &ZOZBasic::RecordingStopping, this, &ZOZBasicControls::RecordingStopping);
	connect(main, &ZOZBasic::RecordingStopped, this, &ZOZBasicControls::RecordingStopped);
	connect(main, &ZOZBasic::ReplayBufStarted, this, &ZOZBasicControls::ReplayBufferStarted);
	connect(main, &ZOZBasic::ReplayBufStopping, this, &ZOZBasicControls::ReplayBufferStopping);
	connect(main, &ZOZBasic::ReplayBufStopped, this, &ZOZBasicControls::ReplayBufferStopped);
	connect(main, &ZOZBasic::VirtualCamStarted, this, &ZOZBasicControls::VirtualCamStarted);
	connect(main, &ZOZBasic::VirtualCamStopped, this, &ZOZBasicControls::VirtualCamStopped);
	connect(main, &ZOZBasic::PreviewProgramModeChanged, this, &ZOZBasicControls::UpdateStudioModeState);
	connect(main, &ZOZBasic::BroadcastFlowEnabled, this, &ZOZBasicControls::EnableBroadcastFlow);
	connect(main, &ZOZBasic::ReplayBufEnabled, this, &ZOZBasicControls::EnableReplayBufferButtons);
	connect(main, &ZOZBasic::VirtualCamEnabled, this, &ZOZBasicControls::EnableVirtualCamButtons);
}

ZOZBasicControls::~ZOZBasicControls()
{
	// This runs before the base class deletes the child buttons. The two QPointer members become
	// null as the menu takes its actions with it.
	delete streamMenu;
}

/* The width `button` needs to show `texts` whole: the widest text and the button's own padding. */
static int WidthForTexts(QPushButton *button, std::initializer_list<const char *> texts)
{
	// Applies the style sheet first. Without it, a button that was never shown would be measured
	// with the wrong font and padding.
	button->ensurePolished();
	const QFontMetrics metrics = button->fontMetrics();
	// The padding is whatever the size hint adds to the current text. With a hint of 120 and a
	// text 90 wide it is 30, so a widest text of 100 gives a result of 130.
	const int padding = button->sizeHint().width() - metrics.horizontalAdvance(button->text());
	int widest = 0;
	for (const char *key : texts)
		widest = std::max(widest, metrics.horizontalAdvance(TranslateQStr(key)));
	// A hint narrower than the text would make the padding negative, and the result would then cut
	// the widest text short.
	return widest + std::max(padding, 0);
}

void ZOZBasicControls::FitWidthToTexts()
{
	/* The texts of both states of every row, whether the row shows or not: the panel is as wide stopped as
	 * running, with the replay buffer's row or without it. The passing texts ("Stopping Recording...") are left
	 * out, and the virtual camera's row counts only where there is a virtual camera: with them the panel would
	 * make the bottom row of docks wider than a 1280-pixel screen leaves it. */
	auto beside = [](QPushButton *icon) {
		// The icon button may still be hidden and unstyled, so it is polished before its hint is
		// read. The 2 matches the spacing given to Row.
		icon->ensurePolished();
		return icon->sizeHint().width() + 2;
	};
	// Takes the largest need of any row, never below panelWidth. A record text needing 130 beside
	// an icon button of 28 asks for 130 + 28 + 2 = 160.
	int width = std::max(
		{panelWidth, WidthForTexts(streamButton, {"Basic.Main.StartStreaming", "Basic.Main.StopStreaming"}),
		 WidthForTexts(recordButton, {"Basic.Main.StartRecording", "Basic.Main.StopRecording"}) +
			 beside(pauseRecordButton),
		 WidthForTexts(replayBufferButton, {"Basic.Main.StartReplayBuffer", "Basic.Main.StopReplayBuffer"}) +
			 beside(saveReplayButton),
		 WidthForTexts(modeSwitch, {"Basic.TogglePreviewProgramMode"}),
		 WidthForTexts(settingsButton, {"Settings"}), WidthForTexts(exitButton, {"Exit"})});
	// isHidden() reports an explicit hide on the button itself. isVisible() would also be false
	// while the panel as a whole isn't on screen, and the row would be missed.
	if (!virtualCamButton->isHidden())
		width = std::max(width, WidthForTexts(virtualCamButton,
						      {"Basic.Main.StartVirtualCam", "Basic.Main.StopVirtualCam"}) +
						beside(virtualCamConfigButton));
	// Setting the minimum on whole-width buttons is enough: the column gives its rows the same
	// width, and the text buttons there stretch to fill it.
	for (QPushButton *button : {static_cast<QPushButton *>(streamButton), static_cast<QPushButton *>(modeSwitch),
				    settingsButton, exitButton})
		button->setMinimumWidth(width);
}

void ZOZBasicControls::showEvent(QShowEvent *event)
{
	FitWidthToTexts();
	QFrame::showEvent(event);
}

void ZOZBasicControls::changeEvent(QEvent *event)
{
	// The base class handles the event first, so the measurement below sees the frame's updated
	// style.
	QFrame::changeEvent(event);
	// Only a new style or font changes the text metrics or padding, so other change events cost no
	// measurement.
	if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
		FitWidthToTexts();
}

void ZOZBasicControls::SetBroadcastState(const char *state)
{
	broadcastButton->setProperty("broadcastState", state);
	// Style rules that select on a property are evaluated when the widget is polished, so a new
	// value shows only after this unpolish and polish.
	broadcastButton->style()->unpolish(broadcastButton);
	broadcastButton->style()->polish(broadcastButton);
}

void ZOZBasicControls::StreamingPreparing()
{
	// The button stays disabled through connecting, until StreamingStarted or StreamingStopped
	// enables it again.
	streamButton->setEnabled(false);
	streamButton->setText(TranslateQStr("Basic.Main.PreparingStream"));
}

void ZOZBasicControls::StreamingStarting(bool broadcastAutoStart)
{
	streamButton->setText(TranslateQStr("Basic.Main.Connecting"));
	// With automatic start the broadcast button is left as it is. Otherwise it waits, disabled,
	// until BroadcastStreamActive enables it.
	if (broadcastAutoStart)
		return;
	broadcastButton->setEnabled(false);
	broadcastButton->setText(TranslateQStr("Basic.Main.StartBroadcast"));
	SetBroadcastState("ready");
}

void ZOZBasicControls::StreamingStarted(bool withDelay)
{
	streamButton->setEnabled(true);
	streamButton->setChecked(true);
	streamButton->setText(TranslateQStr("Basic.Main.StopStreaming"));
	if (!withDelay)
		return;
	// With a menu attached, pressing the button opens the menu, which offers stop and forced stop
	// while the stream runs.
	streamButton->setMenu(streamMenu);
	if (startStreamAction)
		startStreamAction->setVisible(false);
	if (stopStreamAction)
		stopStreamAction->setVisible(true);
}

void ZOZBasicControls::StreamingStopping()
{
	streamButton->setText(TranslateQStr("Basic.Main.StoppingStreaming"));
}

void ZOZBasicControls::StreamingStopped(bool withDelay)
{
	streamButton->setEnabled(true);
	streamButton->setChecked(false);
	streamButton->setText(TranslateQStr("Basic.Main.StartStreaming"));
	// Without a delay the button returns to plain clicks. With one, the menu stays and offers
	// start in place of stop, with forced stop still listed.
	if (!withDelay) {
		streamButton->setMenu(nullptr);
		return;
	}
	if (!streamButton->menu())
		streamButton->setMenu(streamMenu);
	if (startStreamAction)
		startStreamAction->setVisible(true);
	if (stopStreamAction)
		stopStreamAction->setVisible(false);
}

void ZOZBasicControls::BroadcastStreamReady(bool ready)
{
	broadcastButton->setChecked(ready);
}

void ZOZBasicControls::BroadcastStreamActive()
{
	broadcastButton->setEnabled(true);
}

void ZOZBasicControls::BroadcastStreamStarted(bool autoStop)
{
	broadcastButton->setText(TranslateQStr(autoStop ? "Basic.Main.AutoStopEnabled" : "Basic.Main.StopBroadcast"));
	// With auto-stop the button becomes a disabled notice. Otherwise it stays clickable for
	// stopping the broadcast.
	if (autoStop)
		broadcastButton->setEnabled(false);
	SetBroadcastState("active");
}

void ZOZBasicControls::RecordingStarted(bool pausable)
{
	recordButton->setChecked(true);
	recordButton->setText(TranslateQStr("Basic.Main.StopRecording"));
	if (!pausable)
		return;
	pauseRecordButton->show();
	// RecordingStopped only hides the pause button, so a mark and tool tip left from an earlier
	// paused recording are reset here.
	RecordingUnpaused();
}

void ZOZBasicControls::RecordingPaused()
{
	pauseRecordButton->setChecked(true);
	// The tool tip and accessible name state what the next click does, so a paused recording shows
	// the unpause text.
	QString text = TranslateQStr("Basic.Main.UnpauseRecording");
	pauseRecordButton->setAccessibleName(text);
	pauseRecordButton->setToolTip(text);
	saveReplayButton->setEnabled(false);
}

void ZOZBasicControls::RecordingUnpaused()
{
	pauseRecordButton->setChecked(false);
	QString text = TranslateQStr("Basic.Main.PauseRecording");
	pauseRecordButton->setAccessibleName(text);
	pauseRecordButton->setToolTip(text);
	saveReplayButton->setEnabled(true);
}

void ZOZBasicControls::RecordingStopping()
{
	recordButton->setText(TranslateQStr("Basic.Main.StoppingRecording"));
}

void ZOZBasicControls::RecordingStopped()
{
	recordButton->setChecked(false);
	recordButton->setText(TranslateQStr("Basic.Main.StartRecording"));
	pauseRecordButton->hide();
}

void ZOZBasicControls::ReplayBufferStarted()
{
	replayBufferButton->setChecked(true);
	replayBufferButton->setText(TranslateQStr("Basic.Main.StopReplayBuffer"));
	// The save button is visible only between this slot and ReplayBufferStopped, whatever the
	// state of the other outputs.
	saveReplayButton->show();
}

void ZOZBasicControls::ReplayBufferStopping()
{
	replayBufferButton->setText(TranslateQStr("Basic.Main.StoppingReplayBuffer"));
}

void ZOZBasicControls::ReplayBufferStopped()
{
	replayBufferButton->setChecked(false);
	replayBufferButton->setText(TranslateQStr("Basic.Main.StartReplayBuffer"));
	saveReplayButton->hide();
}

void ZOZBasicControls::VirtualCamStarted()
{
	virtualCamButton->setChecked(true);
	virtualCamButton->setText(TranslateQStr("Basic.Main.StopVirtualCam"));
}

void ZOZBasicControls::VirtualCamStopped()
{
	virtualCamButton->setChecked(false);
	virtualCamButton->setText(TranslateQStr("Basic.Main.StartVirtualCam"));
}

void ZOZBasicControls::UpdateStudioModeState(bool enabled)
{
	// The mark follows the reported mode, so it also stays right when the mode is changed from
	// somewhere other than this button.
	modeSwitch->setChecked(enabled);
}

void ZOZBasicControls::EnableBroadcastFlow(bool enabled)
{
	// Visibility and enabled state follow the same flag, while text and state return to the setup
	// stage in both cases, dropping whatever an earlier broadcast left.
	broadcastButton->setVisible(enabled);
	broadcastButton->setEnabled(enabled);
	broadcastButton->setText(TranslateQStr("Basic.Main.SetupBroadcast"));
	SetBroadcastState("idle");
}

void ZOZBasicControls::EnableReplayBufferButtons(bool enabled)
{
	// The save button is left out because it follows the running buffer. No new width is needed,
	// since the replay row is counted even while hidden.
	replayBufferButton->setVisible(enabled);
}

void ZOZBasicControls::EnableVirtualCamButtons()
{
	virtualCamButton->show();
	virtualCamConfigButton->show();
	// This must come after show(), because the measurement skips the virtual camera's row while
	// its button is hidden.
	FitWidthToTexts();
}
