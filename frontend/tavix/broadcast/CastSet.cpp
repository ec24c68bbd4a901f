/*
 * Drives the dock panel that shows live counters and edits the quick live settings. The
 * constructor wires the widgets and requests the topics; setCastInfo fetches the stored settings,
 * puts them into ServiceState and fills the widgets from there. Apply sends the full settings
 * outside a live and the smaller live update during one, and a successful reply writes the sent
 * values back to ServiceState. checkStreamStart compares the widgets with that same state, so
 * every path that stores settings must keep it current. Replies can outlive the panel, hence the
 * QPointer guards around them.
 */
#include "tavix/broadcast/CastSet.hpp"

#include "tavix/state/FormatNumber.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/broadcast/CastLive.hpp"
#include "tavix/broadcast/CastResources.hpp"
#include "tavix/broadcast/CastSetPage.hpp"
#include "tavix/login/ClickOverlayHelper.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include "ui_CastSet.h"

#include <QCoreApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>

namespace {

// Fixes the translation context to "CastSet", so the lambdas and helper calls below look their
// texts up in one place.
QString tr_(const char *text)
{
	return QCoreApplication::translate("CastSet", text);
}

} // namespace

CastSet::CastSet(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui_CastSet>())
{
	initCastResources();
	ui->setupUi(this);
	/* The switches' labels show their whole texts in either language (the form caps them at 120 pixels and lets
	 * them shrink to 20 beside their switches). */
	for (QLabel *label : {ui->label_4, ui->label_2, ui->label, ui->label_22}) {
		// Polishing applies the style's font first; a size hint taken earlier could be measured
		// with another font.
		label->ensurePolished();
		const int needed = label->sizeHint().width();
		label->setMinimumWidth(needed);
		// The cap is only ever raised: a needed width of 150 lifts 120 to 150, while 90 leaves it
		// at 120. A maximum below the minimum would contradict the line above.
		label->setMaximumWidth(std::max(label->maximumWidth(), needed));
	}

	connect(ui->cbTopic, &QComboBox::currentIndexChanged, this, &CastSet::on_currentIndexChanged_Topic);
	connect(ui->leTitle, &QLineEdit::textChanged, this, &CastSet::on_lineeditTextChanged_Title);
	connect(ui->lePwd_1, &QLineEdit::textChanged, this, &CastSet::on_lineeditTextChanged_Pwd_1);
	connect(ui->lePwd_2, &QLineEdit::textChanged, this, &CastSet::on_lineeditTextChanged_Pwd_2);
	connect(ui->lePwd_3, &QLineEdit::textChanged, this, &CastSet::on_lineeditTextChanged_Pwd_3);
	connect(ui->lePwd_4, &QLineEdit::textChanged, this, &CastSet::on_lineeditTextChanged_Pwd_4);
	connect(ui->btnApply, &QPushButton::clicked, this, &CastSet::on_pushButtonClieck_Apply);
	connect(ui->btnCancel, &QPushButton::clicked, this, &CastSet::on_pushButtonClieck_Cancel);
	// clicked is emitted for the host's click but not for setChecked, so filling the switch from
	// stored settings neither empties the password boxes nor moves the focus.
	connect(ui->btnPrivate, &QPushButton::clicked, this, &CastSet::togglePrivate);
	connect(SignalDispatcher::instance(), &SignalDispatcher::changedBookMark, this, &CastSet::onBookMarkChanged);
	connect(ui->pushButton, &QPushButton::clicked, this, &CastSet::openSettingsDialog);

	overlay = new ClickOverlayHelper(this);
	connect(overlay, &ClickOverlayHelper::clicked, this, &CastSet::onOverlayClicked);
	// These object names come back as the argument of onOverlayClicked and must match the form's.
	overlay->attach(
		this, {QStringLiteral("frame_user"), QStringLiteral("frame_bookmark"), QStringLiteral("frame_point")});

	for (QPushButton *sw :
	     {ui->btnPrivate, ui->btnWatchShow, ui->btnGiftVoice, ui->btnHostVisit, ui->btnGiftListShow}) {
		applySwitchIcon(sw);
		sw->setChecked(false);
	}
	/* Until the host's settings are loaded the panel holds defaults: applying them would overwrite the saved ones.
	 */
	ui->btnApply->setEnabled(false);

	setTopicInfo();
}

// Defined here because deleting the unique_ptr needs the complete Ui_CastSet, which the header
// only declares.
CastSet::~CastSet() = default;

// Not calling the base class leaves the event accepted, so key presses that reach the panel end
// here and do not travel on to the parent.
void CastSet::keyPressEvent(QKeyEvent *) {}

// Adds each topic to `topics` and its name to the combo box. Nothing is cleared first, so this
// suits its single call from the constructor; a second call would double the entries.
void CastSet::setTopicInfo()
{
	QPointer<CastSet> self(this);
	ApiClient::instance()->vozo_category_list(
		REQ::CAST::VozoCategoryListReq(),
		[self](const RES::CAST::VozoCategoryListRes &reply) {
			if (!self)
				return;
			for (const auto &entry : reply.vozo_category_list) {
				self->topics.append(copyRecord(*entry));
				self->ui->cbTopic->addItem(entry->code_nm);
			}
			self->ui->cbTopic->setCurrentIndex(0);
		},
		[self](const QString &message) {
			if (self)
				castToast(self, QString(), QString(), message);
		});
}

void CastSet::setCastInfo()
{
	// Apply is off while the request runs, so half-loaded values cannot be saved. A reply turns it
	// on, with or without stored settings; a failure leaves it off.
	ui->btnApply->setEnabled(false);
	QPointer<CastSet> self(this);
	ApiClient::instance()->bt_vozo_stream_setting_info(
		REQ::CAST::VozoStreamSettingInfoReq(),
		[self](const RES::CAST::VozoStreamSettingInfoRes &reply) {
			if (!self)
				return;
			ServiceState *state = ServiceState::instance();
			const auto info = reply.user_streaming_info;
			/* A host without stored settings saves the panel's first ones. */
			self->ui->btnApply->setEnabled(true);
			// An empty record stands in for the missing settings, so Apply has something to work
			// from. `saved` false keeps checkStreamStart closed until a full save succeeds.
			if (!info) {
				state->setUserStreamingInfo(QSharedPointer<UserStreamingInfo>::create());
				self->saved = false;
				return;
			}
			self->saved = true;
			state->setUserStreamingInfo(info);
			// Must run before the private switch and the password boxes are filled below, since
			// both are read from the state it sets.
			takePrivateSetting(*info);
			/* Apply sends the title box: it shows the stored title, so a save keeps it unless the host
			 * edits it. */
			self->ui->leTitle->setText(info->subject);
			// The stored setting is a code while the combo box shows names, so `topics`
			// translates. A code that is not in the list leaves the selection as it is.
			for (const auto &topic : self->topics) {
				if (topic->code == info->theme_cd) {
					self->ui->cbTopic->setCurrentText(topic->code_nm);
					break;
				}
			}
			self->ui->btnGiftVoice->setChecked(isYesFlag(info->is_tts));
			self->ui->btnWatchShow->setChecked(isYesFlag(info->is_top_viewer));
			self->ui->btnGiftListShow->setChecked(isYesFlag(info->is_sponsor));
			self->ui->btnHostVisit->setChecked(isYesFlag(info->is_host_visit));
			self->ui->btnPrivate->setChecked(state->privateVozo);
			const QString password = state->privatePassword;
			fillPasswordBoxes(self->passwordBoxes(), password);
		},
		[self](const QString &message) {
			if (!self)
				return;
			/* Apply stays off; the host may ask again now, or later with Cancel. */
			BTMessageBoxInfo info;
			info.title = tr_("방송정보");
			info.reason = tr_("저장된 라이브 정보를 불러오지 못했습니다. 다시 불러올까요?");
			info.desc = message;
			info.yesText = tr_("다시 불러오기");
			info.noText = tr_("닫기");
			// `self` is tested again because the panel may be destroyed while the question is
			// open.
			if (BTMessageBox::showQuestion(self, info) && self)
				self->setCastInfo();
		});
}

// The count goes through onBookMarkChanged, which also serves the changedBookMark signal, so both
// sources are shown alike. A failure is silent and leaves the last count standing.
void CastSet::setFavoriteCount()
{
	QPointer<CastSet> self(this);
	ApiClient::instance()->favorite_count(
		REQ::USER::FavoriteCountReq(),
		[self](const RES::USER::FavoriteCountRes &reply) {
			if (self)
				self->onBookMarkChanged(reply.total_count);
		},
		[](const QString &) {});
}

// Shows the total from the reply instead of adding to the label, so repeated calls cannot count a
// donation twice. A failure or a reply without star_count_info keeps the number shown.
void CastSet::on_socket_Dn()
{
	QPointer<CastSet> self(this);
	ApiClient::instance()->vozo_vod_star_use_list(
		REQ::CALCULATE::VozoVodStarUseListReq(),
		[self](const RES::CALCULATE::VozoVodStarUseListRes &reply) {
			if (!self || !reply.star_count_info)
				return;
			self->ui->lbPointCnt->setText(
				tr_("%1개").arg(formatNumber(reply.star_count_info->total_use_star)));
		},
		[](const QString &) {});
}

void CastSet::showPrivatePassword(const QString &password)
{
	// fillPasswordBoxes ignores any text that is not four characters long, so an empty password
	// has to be cleared here.
	if (password.isEmpty()) {
		for (QLineEdit *box : passwordBoxes())
			box->clear();
		return;
	}
	fillPasswordBoxes(passwordBoxes(), password);
}

void CastSet::setViewerCount(int count)
{
	ui->lbUserCnt->setText(tr_("%1명").arg(formatNumber(count)));
}

void CastSet::onBookMarkChanged(int count)
{
	ui->lbBookMark->setText(tr_("%1명").arg(formatNumber(count)));
}

void CastSet::onOverlayClicked(const QString &objectName)
{
	// Only the bookmark frame reacts, and only during a live; clicks on the other two attached
	// frames are dropped.
	if (objectName == QLatin1String("frame_bookmark") && castLiveRunning())
		emit SignalDispatcher::instance()->showBookMarkUser();
}

// The array order is the order of the characters: joining, filling and focus moves all rely on it.
std::array<QLineEdit *, 4> CastSet::passwordBoxes() const
{
	return {ui->lePwd_1, ui->lePwd_2, ui->lePwd_3, ui->lePwd_4};
}

QString CastSet::privatePassword() const
{
	return joinedPassword(passwordBoxes());
}

// Translates the shown name back to its code. When names repeat, the first topic's code is taken;
// with no match, for instance before the topics have arrived, the code is empty.
QString CastSet::themeCode() const
{
	const QString shown = ui->cbTopic->currentText();
	for (const auto &topic : topics)
		if (topic->code_nm == shown)
			return topic->code;
	return QString();
}

// Compares the widgets with ServiceState, not with the service, and stops at the first difference.
// Without a record there is nothing to compare with, which counts as changed.
bool CastSet::isCastInfoChanged() const
{
	ServiceState *state = ServiceState::instance();
	const auto info = state->streamingInfo;
	if (!info)
		return true;
	const QString shown = ui->cbTopic->currentText();
	for (const auto &topic : topics) {
		// The comparison is made on codes. A shown name found in no topic is not counted as a
		// change.
		if (topic->code_nm == shown) {
			if (topic->code != info->theme_cd)
				return true;
			break;
		}
	}
	if (state->privateVozo != ui->btnPrivate->isChecked())
		return true;
	if (state->privatePassword != privatePassword())
		return true;
	// An empty title box is not treated as a change here; any other text must equal the stored
	// subject.
	if (!ui->leTitle->text().isEmpty() && ui->leTitle->text() != info->subject)
		return true;
	// Flags are compared as text: a stored empty flag equals neither "Y" nor "N" and so counts as
	// changed, whichever way the switch stands.
	if (yesNo(ui->btnHostVisit->isChecked()) != info->is_host_visit)
		return true;
	if (yesNo(ui->btnGiftVoice->isChecked()) != info->is_tts)
		return true;
	if (yesNo(ui->btnWatchShow->isChecked()) != info->is_top_viewer)
		return true;
	if (yesNo(ui->btnGiftListShow->isChecked()) != info->is_sponsor)
		return true;
	return false;
}

bool CastSet::checkStreamStart()
{
	// Tested before the comparison, so a host with nothing stored is asked to save rather than
	// told that something changed.
	if (!saved) {
		castToast(this, QString(), QString(), tr_("라이브 정보를 저장 후 시작해주세요."));
		return false;
	}
	if (isCastInfoChanged()) {
		castToast(this, QString(), QString(), tr_("변경된 정보를 저장 후 라이브를 시작해주세요."));
		return false;
	}
	return true;
}

void CastSet::on_currentIndexChanged_Topic(int) {}

void CastSet::on_lineeditTextChanged_Title(const QString &) {}

void CastSet::on_lineeditTextChanged_Pwd_1(const QString &text)
{
	// Box indexes start at 0, so the first password box passes 0 and the fourth passes 3.
	movePasswordFocus(passwordBoxes(), 0, text);
}

void CastSet::on_lineeditTextChanged_Pwd_2(const QString &text)
{
	movePasswordFocus(passwordBoxes(), 1, text);
}

void CastSet::on_lineeditTextChanged_Pwd_3(const QString &text)
{
	movePasswordFocus(passwordBoxes(), 2, text);
}

void CastSet::on_lineeditTextChanged_Pwd_4(const QString &text)
{
	movePasswordFocus(passwordBoxes(), 3, text);
}

// The click has already flipped the switch, so isChecked is the new state: on opens the boxes for
// typing, off empties them.
void CastSet::togglePrivate()
{
	setPasswordBoxesEnabled(passwordBoxes(), ui->btnPrivate->isChecked());
}

// Picks one of two saves. Outside a live updateCastInfo stores the full settings; during one
// vozoUpdateCastInfo changes the running live. Each check that fails returns before anything is
// sent and leaves the widgets as the host set them.
void CastSet::on_pushButtonClieck_Apply()
{
	// One save at a time: both save paths set the flag before sending, and their replies clear it
	// on success and on failure.
	if (saving)
		return;
	ServiceState *state = ServiceState::instance();
	const bool live = castLiveRunning();
	// updateCastInfo reads streamingInfo without a null test, so a missing record has to end here.
	if (!live && !state->streamingInfo) {
		castToast(this, tr_("라이브 정보 설정"), QString(), tr_("라이브 정보를 적용해 주세요."));
		return;
	}
	/* A private live always needs the full four-character password, also while it runs. */
	if (ui->btnPrivate->isChecked() && privatePassword().size() != 4) {
		castToast(this, tr_("라이브 정보 설정"), tr_("비공개 패스워드를 4자리 입력해주세요."), QString());
		ui->lePwd_1->setFocus();
		return;
	}
	if (!live) {
		updateCastInfo();
		return;
	}
	// Asked only during a live, since turning it private ends the item. Declining sends nothing.
	if (ui->btnPrivate->isChecked() && !confirmPrivateOverItems(this))
		return;
	vozoUpdateCastInfo();
}

// Throws edits away by requesting the stored settings again, so the panel ends up showing what the
// service holds, not a local copy.
void CastSet::on_pushButtonClieck_Cancel()
{
	setCastInfo();
}

// Records a successful save in ServiceState. It creates the record when there is none, so the
// caller may use streamingInfo directly afterwards.
void CastSet::storeSaved(const QString &themeCd, const QString &subject, bool privateOn, const QString &password)
{
	ServiceState *state = ServiceState::instance();
	if (!state->streamingInfo)
		state->setUserStreamingInfo(QSharedPointer<UserStreamingInfo>::create());
	state->streamingInfo->theme_cd = themeCd;
	state->streamingInfo->subject = subject;
	state->privateVozo = privateOn;
	state->privatePassword = password;
}

// Sends the full settings. Fields the panel has no widget for, such as the kind, the fan level and
// the broadcast time, are copied from the stored record, so that a save here keeps what the
// settings dialog chose. Needs a non-null streamingInfo, which Apply checks.
void CastSet::updateCastInfo()
{
	ServiceState *state = ServiceState::instance();
	const auto info = state->streamingInfo;
	REQ::CAST::UserBoilerplateTextReq request;
	request.is_boilerplate_text = QStringLiteral("N");
	request.kind = info->kind;
	/* A host who never saved has no type flags yet: they go out as "N", never empty. */
	request.vozo_contest_yn = flagOrNo(info->vozo_contest_yn);
	request.vozo_excel_yn = flagOrNo(info->vozo_excel_yn);
	request.allow_fan_chatting_level = info->allow_fan_chatting_level;
	request.vozo_broadcast_time = info->vozo_broadcast_time;
	request.subject = ui->leTitle->text();
	request.theme_cd = themeCode();
	request.max_viewer = state->activeViewPlusCount();
	request.is_host_visit = yesNo(ui->btnHostVisit->isChecked());
	request.is_tts = yesNo(ui->btnGiftVoice->isChecked());
	request.is_top_viewer = yesNo(ui->btnWatchShow->isChecked());
	request.is_sponsor = yesNo(ui->btnGiftListShow->isChecked());
	const bool privateOn = ui->btnPrivate->isChecked();
	const QString joined = privatePassword();
	// The service gets the password only with private mode on; an empty one makes
	// takePrivateSetting read the settings as not private at the next load.
	request.passwd = privateOn ? joined : QString();

	/* What was sent is what the service now holds, whatever the widgets show when the reply comes. */
	const QString themeCd = request.theme_cd, subject = request.subject, isTts = request.is_tts,
		      isTopViewer = request.is_top_viewer, isSponsor = request.is_sponsor,
		      isHostVisit = request.is_host_visit;
	saving = true;
	QPointer<CastSet> self(this);
	ApiClient::instance()->user_boilerplate_text_proc(
		request,
		[self, themeCd, subject, isTts, isTopViewer, isSponsor, isHostVisit, privateOn,
		 joined](const RES::CAST::UserBoilerplateTextRes &) {
			if (!self)
				return;
			self->saving = false;
			// Comes before the flags are written because it guarantees the record they go into.
			self->storeSaved(themeCd, subject, privateOn, joined);
			const auto info = ServiceState::instance()->streamingInfo;
			info->is_tts = isTts;
			info->is_top_viewer = isTopViewer;
			info->is_sponsor = isSponsor;
			info->is_host_visit = isHostVisit;
			/* The settings are stored on the service now, so a live may start with them. */
			self->saved = true;
			castToast(self, tr_("라이브 정보 설정"), tr_("저장 하였습니다."), QString());
		},
		[self](const QString &message) {
			if (!self)
				return;
			// Cleared before the failure box opens, so the host can press Apply again once it is
			// closed.
			self->saving = false;
			saveFailureBox(self, tr_("라이브 설정 실패"), tr_("라이브 설정정보 저장에 실패하였습니다."),
				       message);
		});
}

// Sends only what LiveUpdate carries. sendLiveUpdate stores the sent values in ServiceState
// itself, so unlike updateCastInfo the reply here has nothing to record.
void CastSet::vozoUpdateCastInfo()
{
	const LiveUpdate update{themeCode(), ui->leTitle->text(), ui->btnGiftVoice->isChecked(),
				ui->btnPrivate->isChecked(), privatePassword()};
	saving = true;
	// Capturing `this` is allowed because the panel is passed as the context, and `done` runs only
	// while that lives.
	sendLiveUpdate(update, this, [this](bool ok, const QString &message) {
		saving = false;
		if (ok)
			castToast(this, tr_("라이브 정보 설정"), tr_("저장 하였습니다."), QString());
		else
			saveFailureBox(this, tr_("라이브 정보 변경 실패"), tr_("라이브 정보 변경에 실패하였습니다."),
				       message);
	});
}

// Topic, title, gift voice and private mode stay open, as vozoUpdateCastInfo can send them. The
// button of the full settings dialog is locked along with the three switches.
void CastSet::StreamingStart()
{
	for (QWidget *w : {static_cast<QWidget *>(ui->btnWatchShow), static_cast<QWidget *>(ui->btnGiftListShow),
			   static_cast<QWidget *>(ui->btnHostVisit), static_cast<QWidget *>(ui->pushButton)})
		w->setEnabled(false);
}

void CastSet::StreamingStop()
{
	ui->lbUserCnt->setText(QStringLiteral("0"));
	ui->lbBookMark->setText(QStringLiteral("0"));
	ui->lbPointCnt->setText(QStringLiteral("0"));
	for (QWidget *w : {static_cast<QWidget *>(ui->btnWatchShow), static_cast<QWidget *>(ui->btnGiftListShow),
			   static_cast<QWidget *>(ui->btnHostVisit), static_cast<QWidget *>(ui->pushButton)})
		w->setEnabled(true);
	// Loading again replaces edits that were left unsaved during the live with the stored
	// settings.
	setCastInfo();
	/* The favourites are the host's, not the live's: their count is asked for again rather than left at 0. */
	setFavoriteCount();
}

void CastSet::openSettingsDialog()
{
	auto *dialog = new CastSetPage(this);
	// Starts the requests that fill the dialog; their replies arrive while exec runs its event
	// loop.
	dialog->setTopicInfo();
	dialog->setModal(true);
	const int result = dialog->exec();
	/* One dialog per click: it is not kept once it has ended. */
	dialog->deleteLater();
	// An accepted dialog has saved, so the panel fetches the new settings. After a rejected one
	// the panel keeps its values, unsaved edits included.
	if (result == QDialog::Accepted)
		setCastInfo();
}
