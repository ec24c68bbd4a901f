/*
 * Runs the dialog for the full live settings: it loads them, watches for changes and saves them.
 * setTopicInfo starts a chain of requests, topics, then fan levels, then stored settings, each
 * sent from the end of the one before, because the last step selects entries that the first two
 * add. Until the chain has ended updateApplyButton does nothing, so filling the widgets does not
 * count as an edit. applyCastInfo then saves in full outside a live or sends the live update
 * during one, and success closes the dialog as accepted.
 */
#include "tavix/broadcast/CastSetPage.hpp"
#include "tavix/widgets/PanelWindow.hpp"
#include "tavix/widgets/ScreenFit.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/broadcast/CastLive.hpp"
#include "tavix/broadcast/CastResources.hpp"
#include "tavix/broadcast/MCSettingWindow.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/FrameLess.hpp"

#include "ui_CastSetPage.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Upper bound for the fan levels offered, whatever rank the service reports.
constexpr int maxFanLevels = 100;
// Minutes per entry of the time limit box: indexes 1 to 6 stand for 30 to 180 minutes, index 0 for
// no limit. Loading divides by it and saving multiplies by it, so both must use the same step.
constexpr int limitStepMinutes = 30;

QString pageTr(const char *text)
{
	return QCoreApplication::translate("CastSetPage", text);
}

} // namespace

CastSetPage::CastSetPage(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui_CastSetPage>())
{
	initCastResources();
	ui->setupUi(this);
	KeepInsideScreen(this);
	setAttribute(Qt::WA_TranslucentBackground);
	setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
	ui->frame_6->setStyleSheet(DarkPanelStyle(ui->frame_6->objectName()));
	for (QPushButton *sw :
	     {ui->btnPrivate, ui->btnHostVisit, ui->btnGiftListShow, ui->btnWatchShow, ui->btnGiftVoice})
		applySwitchIcon(sw);

	// Takes index 0, so that the "FAN 1" added later lands on index 1 and the combo box index is
	// the level itself.
	ui->cbFanLevel->addItem(pageTr("설정 안함"));
	ServiceState *state = ServiceState::instance();
	// This order fixes the indexes that on_currentIndexChanged_CastType tests: code 1 is index 0,
	// code 9 index 1 and code 10 index 2. The names come from ServiceState, so its categories must
	// be filled before the dialog is built.
	for (const char *code : {"1", "9", "10"})
		ui->cbCasttype->addItem(state->categoryName(QString::fromLatin1(code)));
	ui->cbCasttype->setCurrentIndex(0);
	// No signal is connected yet, so the state that belongs to index 0 is set by hand here and
	// below.
	ui->btnHostList->hide();
	ui->btnHostReg->hide();
	for (QPushButton *sw : {ui->btnGiftVoice, ui->btnWatchShow, ui->btnGiftListShow, ui->btnPrivate})
		sw->setChecked(false);
	ui->frame_VozoLimit->hide();
	ui->cbVozoLimitShow->addItem(pageTr("설정안함"));
	for (int i = 1; i <= 6; i++)
		ui->cbVozoLimitShow->addItem(pageTr("%1분").arg(i * limitStepMinutes));
	ui->cbVozoLimitShow->setCurrentIndex(0);

	connect(ui->cbCasttype, &QComboBox::currentIndexChanged, this, &CastSetPage::on_currentIndexChanged_CastType);
	connect(ui->cbTopic, &QComboBox::currentIndexChanged, this, &CastSetPage::on_currentIndexChanged_Topic);
	connect(ui->leTitle, &QLineEdit::textChanged, this, &CastSetPage::on_lineeditTextChanged_Title);
	connect(ui->lePwd_1, &QLineEdit::textChanged, this, &CastSetPage::on_lineeditTextChanged_Pwd_1);
	connect(ui->lePwd_2, &QLineEdit::textChanged, this, &CastSetPage::on_lineeditTextChanged_Pwd_2);
	connect(ui->lePwd_3, &QLineEdit::textChanged, this, &CastSetPage::on_lineeditTextChanged_Pwd_3);
	connect(ui->lePwd_4, &QLineEdit::textChanged, this, &CastSetPage::on_lineeditTextChanged_Pwd_4);
	connect(ui->btnHostVisit, &QPushButton::clicked, this, &CastSetPage::on_pushButtonClieck_HostVisit);
	connect(ui->btnGiftListShow, &QPushButton::clicked, this, &CastSetPage::on_pushButtonClieck_GiftListShow);
	connect(ui->btnWatchShow, &QPushButton::clicked, this, &CastSetPage::on_pushButtonClieck_WatchShow);
	connect(ui->btnGiftVoice, &QPushButton::clicked, this, &CastSetPage::on_pushButtonClieck_GiftVoice);
	connect(ui->btnHostList, &QPushButton::clicked, this, [this]() { showMCSetting(0); });
	connect(ui->btnHostReg, &QPushButton::clicked, this, [this]() { showMCSetting(1); });
	connect(ui->btnPrivate, &QPushButton::clicked, this, &CastSetPage::togglePrivate);
	connect(ui->btnViewPlus, &QPushButton::clicked, this, &CastSetPage::on_pushButtonClieck_ViewPlus);
	connect(SignalDispatcher::instance(), &SignalDispatcher::viewPlusItemUse, this, &CastSetPage::updateViewPlus);
	connect(ui->pushButton_OK, &QPushButton::clicked, this, &CastSetPage::applyCastInfo);
	connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
	/* The fan level, the time limit and the private switch are saved too, so changing them is a change. */
	connect(ui->cbFanLevel, &QComboBox::currentIndexChanged, this, &CastSetPage::updateApplyButton);
	connect(ui->cbVozoLimitShow, &QComboBox::currentIndexChanged, this, &CastSetPage::updateApplyButton);
	// Connected after togglePrivate on purpose: Qt calls slots in the order of connection, so the
	// boxes are already opened or emptied when the change check reads them.
	connect(ui->btnPrivate, &QPushButton::clicked, this, &CastSetPage::updateApplyButton);
	ui->btnViewPlus->hide();
	// Stays off until updateApplyButton finds a change; after that a failed save turns it back on
	// for a retry.
	ui->pushButton_OK->setEnabled(false);
}

// Defined here, where Ui_CastSetPage is complete, because the unique_ptr deletes it.
CastSetPage::~CastSetPage() = default;

// Must be called once after construction: it starts the loading chain, and its topics are appended
// without clearing. The dialog cannot save before the chain has ended.
void CastSetPage::setTopicInfo()
{
	const bool live = castLiveRunning();
	// During a live the settings that LiveUpdate does not carry are locked; topic, title, gift
	// voice and private mode stay editable.
	for (QWidget *w : std::initializer_list<QWidget *>{ui->cbCasttype, ui->btnHostReg, ui->btnHostList,
							   ui->btnWatchShow, ui->btnGiftListShow, ui->btnHostVisit,
							   ui->cbFanLevel, ui->cbVozoLimitShow})
		w->setEnabled(!live);

	QPointer<CastSetPage> self(this);
	ApiClient::instance()->vozo_category_list(
		REQ::CAST::VozoCategoryListReq(),
		[self](const RES::CAST::VozoCategoryListRes &reply) {
			if (!self)
				return;
			for (const auto &entry : reply.vozo_category_list) {
				self->categoryList.append(copyRecord(*entry));
				self->ui->cbTopic->addItem(entry->code_nm);
			}
			self->ui->cbTopic->setCurrentIndex(0);
			self->topicLoaded = true;
			self->setFanLevel();
		},
		[self](const QString &message) {
			if (!self)
				return;
			// A failed topic list does not break the chain. topicLoaded means that the request has
			// ended, so the fan levels and the stored settings are still fetched.
			castToast(self, QString(), QString(), message);
			self->topicLoaded = true;
			self->setFanLevel();
		});

	// A boost of 300 viewers is shown with its own text; the default of 100 appears as the plain
	// number.
	const int viewers = ServiceState::instance()->activeViewPlusCount();
	ui->lbWatchCnt->setText(viewers > 100 ? pageTr("시청인원 증가 %1").arg(viewers) : QStringLiteral("100"));
}

// Second step of the chain. Success and failure both go on to setCastInfo, since without it
// settingRequestEnded would never be set and saving would stay blocked.
void CastSetPage::setFanLevel()
{
	QPointer<CastSetPage> self(this);
	ApiClient::instance()->max_fan_level(
		REQ::CAST::VozoFanLevelReq(),
		[self](const RES::CAST::VozoFanLevelRes &reply) {
			if (!self)
				return;
			// A reported rank of 130 gives 100 entries; 0 gives none, which leaves only the "not
			// set" entry.
			const int levels = qMin(reply.max_fan_grade_rank, maxFanLevels);
			for (int k = 1; k <= levels; k++)
				self->ui->cbFanLevel->addItem(pageTr("FAN %1").arg(k));
			self->ui->cbFanLevel->setCurrentIndex(0);
			self->fanLevelLoaded = true;
			self->setCastInfo();
		},
		[self](const QString &message) {
			if (!self)
				return;
			castToast(self, QString(), QString(), message);
			self->fanLevelLoaded = true;
			self->setCastInfo();
		});
}

// Last step of the chain: takes the stored settings into ServiceState first and then fills the
// widgets from them, so that updateApplyButton later compares against the same record.
void CastSetPage::setCastInfo()
{
	QPointer<CastSetPage> self(this);
	ApiClient::instance()->bt_vozo_stream_setting_info(
		REQ::CAST::VozoStreamSettingInfoReq(),
		[self](const RES::CAST::VozoStreamSettingInfoRes &reply) {
			if (!self)
				return;
			ServiceState *state = ServiceState::instance();
			const auto info = reply.user_streaming_info;
			self->settingLoadFailed = false;
			if (!info) {
				// Set before updateApplyButton is called, which would otherwise return early. With
				// settingInfoLoaded false the check reports a change, so a host without stored
				// settings can save the defaults at once.
				self->settingRequestEnded = true;
				state->setUserStreamingInfo(QSharedPointer<UserStreamingInfo>::create());
				self->settingInfoLoaded = false;
				self->updateApplyButton();
				return;
			}
			state->setUserStreamingInfo(info);
			takePrivateSetting(*info);
			// The type goes before the private mode: selecting index 1 or 2 runs the slot that
			// unchecks the private switch and empties the boxes, which would undo a later fill. A
			// kind outside the three offered keeps the current selection.
			const int typeIndex = self->ui->cbCasttype->findText(state->categoryName(info->kind));
			if (typeIndex >= 0)
				self->ui->cbCasttype->setCurrentIndex(typeIndex);
			for (const auto &topic : self->categoryList) {
				if (topic->code == info->theme_cd) {
					self->ui->cbTopic->setCurrentText(topic->code_nm);
					break;
				}
			}
			/* The save sends the title box: it starts from the stored title. */
			self->ui->leTitle->setText(info->subject);
			self->ui->btnGiftVoice->setChecked(isYesFlag(info->is_tts));
			self->ui->btnWatchShow->setChecked(isYesFlag(info->is_top_viewer));
			self->ui->btnGiftListShow->setChecked(isYesFlag(info->is_sponsor));
			self->ui->btnHostVisit->setChecked(isYesFlag(info->is_host_visit));
			// The level is the index, which holds because setFanLevel has added its entries by
			// now.
			self->ui->cbFanLevel->setCurrentIndex(info->allow_fan_chatting_level);
			// 90 minutes selects index 3; 45 is rounded down to index 1. Zero or less selects "not
			// set".
			self->ui->cbVozoLimitShow->setCurrentIndex(
				info->vozo_broadcast_time > 0 ? int(info->vozo_broadcast_time / limitStepMinutes) : 0);
			self->ui->btnPrivate->setChecked(state->privateVozo);
			const QString password = state->privatePassword;
			fillPasswordBoxes(self->passwordBoxes(), password);
			self->settingInfoLoaded = true;
			/* Filling the widgets is not a change: Apply waits for the host's first edit. */
			self->settingRequestEnded = true;
		},
		[self](const QString &message) {
			if (!self)
				return;
			self->settingRequestEnded = true;
			/* The dialog holds defaults, not the host's settings: saving them would overwrite the
			 * service's. */
			self->settingLoadFailed = true;
			BTMessageBoxInfo info;
			info.title = pageTr("방송정보");
			info.reason = message;
			BTMessageBox::showInformation(self, info);
			self->updateApplyButton();
		});
}

// The type is recognised by its shown name, which the constructor took from the same categoryName
// lookup.
bool CastSetPage::contestShown() const
{
	return ui->cbCasttype->currentText() == ServiceState::instance()->categoryName(QStringLiteral("9"));
}

bool CastSetPage::excelShown() const
{
	return ui->cbCasttype->currentText() == ServiceState::instance()->categoryName(QStringLiteral("10"));
}

// Index 4 gives 120 minutes. "Not set" and an empty selection (-1) both give 0, the value
// updateApplyButton expects when no limit is stored.
qint64 CastSetPage::selectedTimeLimit() const
{
	const int index = ui->cbVozoLimitShow->currentIndex();
	return index > 0 ? qint64(index) * limitStepMinutes : 0;
}

// The first topic with the shown name gives the code; without a match it is empty.
QString CastSetPage::themeCode() const
{
	const QString shown = ui->cbTopic->currentText();
	for (const auto &topic : categoryList)
		if (topic->code_nm == shown)
			return topic->code;
	return QString();
}

std::array<QLineEdit *, 4> CastSetPage::passwordBoxes() const
{
	return {ui->lePwd_1, ui->lePwd_2, ui->lePwd_3, ui->lePwd_4};
}

QString CastSetPage::privatePassword() const
{
	return joinedPassword(passwordBoxes());
}

// Adapts the dialog to the type. Index 0 offers private mode and hides the host buttons; 1 and 2
// force private mode off and show them. The time limit belongs to index 1 alone.
void CastSetPage::on_currentIndexChanged_CastType(int index)
{
	auto clearBoxes = [this](bool enable) {
		for (QLineEdit *box : passwordBoxes()) {
			// Disabled before it is emptied, so the focus move that clearing triggers finds the
			// preceding box already closed.
			box->setEnabled(enable);
			if (!enable)
				box->clear();
		}
	};
	if (index == 0) {
		clearBoxes(ui->btnPrivate->isChecked());
		ui->frame_password->show();
	} else {
		// setChecked emits no clicked signal, so togglePrivate does not run and the boxes have to
		// be closed separately.
		ui->btnPrivate->setChecked(false);
		clearBoxes(false);
		ui->frame_password->hide();
		// Index -1, no selection, is not a type: it falls through to the hiding below.
		if (index > 0) {
			ui->btnHostList->show();
			ui->btnHostReg->show();
			ui->frame_VozoLimit->setVisible(index == 1);
			// The frame may be visible during a live, but the limit itself stays locked, as
			// setTopicInfo set it.
			ui->cbVozoLimitShow->setEnabled(index == 1 && !castLiveRunning());
			updateApplyButton();
			return;
		}
	}
	ui->btnHostList->hide();
	ui->btnHostReg->hide();
	ui->frame_VozoLimit->hide();
	ui->cbVozoLimitShow->setEnabled(false);
	updateApplyButton();
}

// Switches Apply on at the first difference and never off, so typing a value and restoring it
// leaves the button on. It returns early while loading is unfinished, after a failed load and
// while a save is running; the slots can therefore call it freely, also when code fills the
// widgets.
void CastSetPage::updateApplyButton()
{
	if (!topicLoaded || !fanLevelLoaded || !settingRequestEnded || settingLoadFailed || saving)
		return;
	ServiceState *state = ServiceState::instance();
	const auto r = state->streamingInfo;
	auto changed = [&]() {
		// Nothing stored counts as a change, which makes the first save possible.
		if (!r || !settingInfoLoaded)
			return true;
		if (state->categoryCode(ui->cbCasttype->currentText()) != r->kind)
			return true;
		// For a contest the flag, the limit and the hosts count. Any chosen host is a change, as
		// the check does not compare the choice with a stored list. Every other type must have "N"
		// and a limit of 0 stored; an empty flag differs from "N" and counts as a change.
		if (contestShown()) {
			if (r->vozo_contest_yn != QLatin1String("Y") || r->vozo_broadcast_time != selectedTimeLimit() ||
			    !mcMap.isEmpty())
				return true;
		} else if (r->vozo_contest_yn != QLatin1String("N") || r->vozo_broadcast_time != 0) {
			return true;
		}
		// Same rule as for the contest, without a time limit.
		if (excelShown()) {
			if (r->vozo_excel_yn != QLatin1String("Y") || !mcMap.isEmpty())
				return true;
		} else if (r->vozo_excel_yn != QLatin1String("N")) {
			return true;
		}
		if (r->subject != ui->leTitle->text() || r->theme_cd != themeCode())
			return true;
		if (r->is_host_visit != yesNo(ui->btnHostVisit->isChecked()) ||
		    r->is_tts != yesNo(ui->btnGiftVoice->isChecked()) ||
		    r->is_top_viewer != yesNo(ui->btnWatchShow->isChecked()) ||
		    r->is_sponsor != yesNo(ui->btnGiftListShow->isChecked()))
			return true;
		if (r->allow_fan_chatting_level != ui->cbFanLevel->currentIndex())
			return true;
		if (state->privateVozo != ui->btnPrivate->isChecked())
			return true;
		if (r->passwd != privatePassword())
			return true;
		// The viewer limit has no input of its own but is part of the save: with 100 stored, a
		// newly active boost of 300 alone turns Apply on.
		return r->max_viewer != state->activeViewPlusCount();
	};
	if (changed())
		ui->pushButton_OK->setEnabled(true);
}

void CastSetPage::showMCSetting(int page)
{
	// A contest takes up to 3 hosts; otherwise the picker gets 20 as its maximum.
	const int maximum = contestShown() ? 3 : 20;
	auto *picker = new MCSettingWindow(this, maximum);
	auto *frameLess = new FrameLess(picker, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	frameLess->setParent(picker);
	picker->setModal(false);
	// The picker starts from the present choice, so accepting it unchanged keeps that choice.
	picker->setMCList(mcMap.values());
	picker->Init(page);
	QPointer<MCSettingWindow> guard(picker);
	// The guard is checked before mcList is read, because the picker can be destroyed while exec
	// runs. A cancelled picker leaves mcMap untouched.
	if (picker->exec() == QDialog::Accepted && guard)
		setChosenMCs(guard->mcList);
	updateApplyButton();
}

void CastSetPage::setChosenMCs(const QList<QSharedPointer<BjListItem>> &list)
{
	// Emptied first, so the new list replaces the old choice instead of adding to it. The records
	// must not be null, since user_key is read from each.
	mcMap.clear();
	for (const auto &record : list)
		mcMap.insert(record->user_key, record);
}

void CastSetPage::togglePrivate()
{
	setPasswordBoxesEnabled(passwordBoxes(), ui->btnPrivate->isChecked());
}

// Refreshes the label when a viewer boost is used. The count is asked first because it drops an
// ended boost, which hasActiveItem would otherwise still report.
void CastSetPage::updateViewPlus()
{
	ServiceState *state = ServiceState::instance();
	const int viewers = state->activeViewPlusCount();
	ui->lbWatchCnt->setText(viewers > 100 && state->hasActiveItem(4) ? pageTr("시청인원 증가 %1명").arg(viewers)
									 : pageTr("100명"));
}

// True means that a save was started, not that it succeeded: the reply closes the dialog or shows
// the failure. False means nothing was sent, because a save is running, the password is incomplete
// or the host declined.
bool CastSetPage::applyCastInfo()
{
	if (saving)
		return false;
	/* A private live always needs the full four-character password, also while it runs. */
	if (ui->btnPrivate->isChecked() && privatePassword().size() != 4) {
		castToast(this, pageTr("라이브 정보 설정"), pageTr("비공개 패스워드를 4자리 입력해주세요."), QString());
		ui->lePwd_1->setFocus();
		return false;
	}
	if (!castLiveRunning()) {
		updateCastInfo();
		return true;
	}
	if (ui->btnPrivate->isChecked() && !confirmPrivateOverItems(this))
		return false;
	vozoUpdateCastInfo();
	return true;
}

// Ends a save on either path. After a failure the button comes back for a retry; after a success
// it stays off, as the dialog closes next.
void CastSetPage::finishSave(bool ok)
{
	saving = false;
	if (!ok)
		ui->pushButton_OK->setEnabled(true);
}

// Builds the full settings from the widgets. The request is shared with the success handler, which
// copies the stored values out of it, so edits made while waiting cannot slip into ServiceState.
void CastSetPage::updateCastInfo()
{
	ServiceState *state = ServiceState::instance();
	const bool contest = contestShown(), excel = excelShown();
	auto request = QSharedPointer<REQ::CAST::UserBoilerplateTextReq>::create();
	request->is_boilerplate_text = QStringLiteral("N");
	request->kind = state->categoryCode(ui->cbCasttype->currentText());
	request->vozo_contest_yn = yesNo(contest);
	request->vozo_excel_yn = yesNo(excel);
	// Other types send 0, matching the check in updateApplyButton.
	request->vozo_broadcast_time = contest ? selectedTimeLimit() : 0;
	// Hosts picked for one type stay in mcMap after a switch to another; they are sent only for a
	// contest or excel type.
	if (contest || excel) {
		for (const auto &mc : mcMap) {
			auto item = QSharedPointer<ContestBJItem>::create();
			item->bj_user_key = mc->user_key;
			request->contest_bj.append(item);
		}
	}
	request->subject = ui->leTitle->text();
	request->theme_cd = themeCode();
	request->max_viewer = state->activeViewPlusCount();
	request->is_host_visit = yesNo(ui->btnHostVisit->isChecked());
	request->is_tts = yesNo(ui->btnGiftVoice->isChecked());
	request->is_top_viewer = yesNo(ui->btnWatchShow->isChecked());
	request->is_sponsor = yesNo(ui->btnGiftListShow->isChecked());
	request->allow_fan_chatting_level = ui->cbFanLevel->currentIndex();
	const bool privateOn = ui->btnPrivate->isChecked();
	const QString joined = privatePassword();
	request->passwd = privateOn ? joined : QString();

	// Set before sending, so that an edit made while waiting cannot turn the button on through
	// updateApplyButton.
	saving = true;
	ui->pushButton_OK->setEnabled(false);
	QPointer<CastSetPage> self(this);
	ApiClient::instance()->user_boilerplate_text_proc(
		*request,
		[self, request, privateOn, joined](const RES::CAST::UserBoilerplateTextRes &) {
			/* The service holds what was sent: store exactly that, even if the dialog is gone. */
			ServiceState *state = ServiceState::instance();
			if (!state->streamingInfo)
				state->setUserStreamingInfo(QSharedPointer<UserStreamingInfo>::create());
			// Shares the record with ServiceState, so the writes below change the state itself.
			const auto r = state->streamingInfo;
			r->kind = request->kind;
			r->theme_cd = request->theme_cd;
			r->subject = request->subject;
			r->is_tts = request->is_tts;
			r->is_top_viewer = request->is_top_viewer;
			r->is_sponsor = request->is_sponsor;
			r->is_host_visit = request->is_host_visit;
			r->allow_fan_chatting_level = request->allow_fan_chatting_level;
			r->vozo_broadcast_time = request->vozo_broadcast_time;
			r->vozo_contest_yn = request->vozo_contest_yn;
			r->vozo_excel_yn = request->vozo_excel_yn;
			state->privateVozo = privateOn;
			state->privatePassword = joined;
			// From here on the dialog is needed, so a destroyed one ends the handler; the state
			// above is already stored.
			if (!self)
				return;
			self->finishSave(true);
			// Ends exec in CastSet with Accepted, on which the panel requests its settings again.
			self->accept();
		},
		[self](const QString &message) {
			if (!self)
				return;
			self->finishSave(false);
			saveFailureBox(self, pageTr("라이브 설정 실패"),
				       pageTr("라이브 설정정보 저장에 실패하였습니다."), message);
		});
}

// The running live takes only topic, title, gift voice and private mode. Type, fan level and time
// limit are not sent, which is why setTopicInfo locks them.
void CastSetPage::vozoUpdateCastInfo()
{
	const LiveUpdate update{themeCode(), ui->leTitle->text(), ui->btnGiftVoice->isChecked(),
				ui->btnPrivate->isChecked(), privatePassword()};
	saving = true;
	ui->pushButton_OK->setEnabled(false);
	// The dialog is the context, so this handler runs only while it exists. sendLiveUpdate has
	// stored the values by then, even for a dialog that is gone.
	sendLiveUpdate(update, this, [this](bool ok, const QString &message) {
		finishSave(ok);
		if (ok)
			accept();
		else
			saveFailureBox(this, pageTr("라이브 정보 변경 실패"),
				       pageTr("라이브 정보 변경에 실패하였습니다."), message);
	});
}

void CastSetPage::on_currentIndexChanged_Topic(int)
{
	updateApplyButton();
}

void CastSetPage::on_lineeditTextChanged_Title(const QString &)
{
	updateApplyButton();
}

void CastSetPage::on_lineeditTextChanged_Pwd_1(const QString &text)
{
	// Index 0 is the first box. The focus moves before the change check, which reads all four
	// boxes whichever has the focus.
	movePasswordFocus(passwordBoxes(), 0, text);
	updateApplyButton();
}

void CastSetPage::on_lineeditTextChanged_Pwd_2(const QString &text)
{
	movePasswordFocus(passwordBoxes(), 1, text);
	updateApplyButton();
}

void CastSetPage::on_lineeditTextChanged_Pwd_3(const QString &text)
{
	movePasswordFocus(passwordBoxes(), 2, text);
	updateApplyButton();
}

void CastSetPage::on_lineeditTextChanged_Pwd_4(const QString &text)
{
	movePasswordFocus(passwordBoxes(), 3, text);
	updateApplyButton();
}

void CastSetPage::on_pushButtonClieck_HostVisit()
{
	// Reached by the host's click only, since setChecked during loading emits no clicked signal.
	updateApplyButton();
}

void CastSetPage::on_pushButtonClieck_GiftListShow()
{
	updateApplyButton();
}

void CastSetPage::on_pushButtonClieck_WatchShow()
{
	updateApplyButton();
}

void CastSetPage::on_pushButtonClieck_GiftVoice()
{
	updateApplyButton();
}

void CastSetPage::on_pushButtonClieck_Cancel()
{
	setCastInfo();
}

void CastSetPage::on_pushButtonClieck_ViewPlus()
{
	// Only passes the click on; whoever listens to itemClicked decides what opens.
	emit itemClicked();
}
