/* Going live through the service: the stream button's start and stop sequences, the chat hand-over of a live, what
 * the frame does when the studio's stream output starts or stops, and the lives that must not outlive the studio. */

#include "TavixBasic.hpp"
#include "ui_TavixBasic.h"

#include "app/ZOZApp.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/broadcast/CastSet.hpp"
#include "tavix/broadcast/OpenLives.hpp"
#include "tavix/broadcast/PrivatePasswordDialog.hpp"
#include "tavix/chat/ChatListWidget.hpp"
#include "tavix/chat/ChatRows.hpp"
#include "tavix/chat/QSocketIoClient.hpp"
#include "tavix/items/EffectBWidget.hpp"
#include "tavix/items/EffectLWindow.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/net/RestManager.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "studio/StudioSignals.hpp"
#include "util/basic-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <util/config-file.h>
#include <zoz.h>

#include <QMainWindow>
#include <QDockWidget>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <memory>

/* A create request is listened to for the whole run, also once the start has given up waiting for it: the service
 * makes the live when the request arrives and only the reply names it, so a late reply is the one way to end it.
 * (Nothing asks the service for a host's lives.) */
static constexpr int createListenMs = std::numeric_limits<int>::max();
/* How long the close sequence waits for the service: the end of the lives still open, and the replies of creates
 * still under way, whose lives are ended too. */
static constexpr int exitEndWaitMs = 3000;

/* Create and end requests sent and not answered yet; while any is, the close sequence has a live it may have to end
 * or see ended. */
static int liveCallsPending = 0;
static QPointer<QEventLoop> exitWait;

static void liveCallSent()
{
	liveCallsPending++;
}

static void liveCallAnswered()
{
	if (--liveCallsPending == 0 && exitWait)
		exitWait->quit();
}

QString TavixBasic::streamErrorText(const QString &code)
{
	static const std::pair<const char *, const char *> texts[] = {
		{"not_verified", "사용자 본인인증 후 가능합니다."},
		{"adults_only", "성인만 가능합니다."},
		{"not_permitted", "비밀번호를 입력해주세요."},
	};
	for (const auto &[key, text] : texts)
		if (code == QLatin1String(key))
			return TranslateQStr(text);
	return QString();
}

QString TavixBasic::sanctionTypeText(const QString &code)
{
	static const std::pair<const char *, const char *> texts[] = {
		{"10", "1일정지"},       {"11", "3일정지"},     {"12", "5일정지"},       {"13", "블랙"},
		{"14", "영구정지"},      {"15", "반려 - 회원"}, {"20", "3일 방송정지"},  {"21", "7일 방송정지"},
		{"22", "15일 방송정지"}, {"23", "계약해지"},    {"24", "반려 - bj"},     {"29", "영구 방송정지"},
		{"30", "7일정지"},       {"32", "15일정지"},    {"99", "이관유저 제재"},
	};
	for (const auto &[key, text] : texts)
		if (code == QLatin1String(key))
			return TranslateQStr(text);
	return QString();
}

bool TavixBasic::splitPushUrl(const QString &pushUrl)
{
	const QUrl url(pushUrl, QUrl::StrictMode);
	if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
		return false;
	/* The split is made on the encoded path, so an encoded "/" inside the key does not split it. */
	const QString path = url.path(QUrl::FullyEncoded);
	const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
	if (slash < 0)
		return false;
	const QString key = QUrl::fromPercentEncoding(path.mid(slash + 1).toUtf8());
	if (key.isEmpty())
		return false;
	const QString query = url.query(QUrl::FullyEncoded);
	/* Scheme, host and port as given (an ingest on another port stays reachable); no user information. */
	const QString origin =
		url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
			.toString();

	ServiceState *state = ServiceState::instance();
	state->streamServer = origin + QUrl::fromPercentEncoding(path.left(slash).toUtf8());
	state->streamKey = query.isEmpty() ? key : key + QLatin1Char('?') + query;
	return true;
}

bool TavixBasic::setCustomStreamService()
{
	ServiceState *state = ServiceState::instance();
	QJsonObject settings;
	settings.insert(QStringLiteral("key"), state->streamKey);
	settings.insert(QStringLiteral("server"), state->streamServer);
	settings.insert(QStringLiteral("service"), QString());
	QJsonObject root;
	root.insert(QStringLiteral("settings"), settings);
	root.insert(QStringLiteral("type"), QStringLiteral("rtmp_custom"));

	zoz_data_t *data = zoz_data_create_from_json(QJsonDocument(root).toJson(QJsonDocument::Compact).constData());
	if (!data)
		return false;
	zoz_data_set_default_string(data, "type", "rtmp_common");
	zoz_data_t *serviceSettings = zoz_data_get_obj(data, "settings");
	zoz_data_t *hotkeys = zoz_data_get_obj(data, "hotkeys");
	zoz_service_t *service =
		zoz_service_create(zoz_data_get_string(data, "type"), "default_service", serviceSettings, hotkeys);
	if (service)
		zoz_frontend_set_streaming_service(service);
	zoz_service_release(service);
	zoz_data_release(hotkeys);
	zoz_data_release(serviceSettings);
	zoz_data_release(data);
	return service != nullptr;
}

/* The key shown in the log: its first characters only. */
static QString MaskedKey(const QString &key)
{
	return key.left(4) + QStringLiteral("…");
}

static void ShowInformation(QWidget *parent, const QString &title, const QString &reason)
{
	BTMessageBoxInfo info;
	info.title = title;
	info.reason = reason;
	BTMessageBox::showInformation(parent, info);
}

static config_t *TavixConfig()
{
	return App() ? App()->GetAppConfig() : nullptr;
}

static qint64 SignedInUserKey()
{
	const QSharedPointer<MemberGroupItem> member = ServiceState::instance()->member;
	return member ? member->user_key : 0;
}

/* Notes a live this run created on the service until its end is confirmed. */
static void RecordLive(qint64 vodKey)
{
	if (vodKey > 0 && !OpenLives::add(TavixConfig(), vodKey, SignedInUserKey()))
		blog(LOG_WARNING, "Live %lld could not be noted in the configuration", (long long)vodKey);
}

/* Tells the service a live is over; its note goes once the service confirms it, so a live whose end did not get
 * through is ended by a later start. `done` (may be empty) learns whether it is over. */
static void EndLive(qint64 vodKey, std::function<void(bool ended)> done = {})
{
	if (vodKey <= 0) {
		if (done)
			done(true);
		return;
	}
	liveCallSent();
	ApiClient::instance()->end_stream(vodKey, [vodKey, done = std::move(done)](bool ended) {
		if (ended)
			OpenLives::remove(TavixConfig(), vodKey);
		else
			blog(LOG_WARNING, "The service did not confirm the end of live %lld; a later start ends it",
			     (long long)vodKey);
		if (done)
			done(ended);
		liveCallAnswered();
	});
}

void TavixBasic::setUpGoingLive()
{
	if (goingLiveSetUp)
		return;
	goingLiveSetUp = true;
	SignalDispatcher *dispatcher = SignalDispatcher::instance();
	/* From now on the frame runs the live; the studio's own route of the button (for a studio without the frame)
	 * steps aside. */
	if (studio)
		disconnect(dispatcher, &SignalDispatcher::StreamButtonClicked, studio.data(), nullptr);
	connections << connect(dispatcher, &SignalDispatcher::StreamButtonClicked, this,
			       &TavixBasic::on_streamButton_clicked);
	connections << connect(dispatcher, &SignalDispatcher::streamStartRefused, this, &TavixBasic::liveStartRefused);
	if (studio) {
		connections << connect(&context->Signals(), &StudioSignals::StreamingStarted, this,
				       &TavixBasic::liveOutputStarted);
		connections << connect(&context->Signals(), &StudioSignals::StreamingStopped, this,
				       &TavixBasic::liveOutputStopped);
	}
	chatJoinTimer = new QTimer(this);
	chatJoinTimer->setSingleShot(true);
	connect(chatJoinTimer, &QTimer::timeout, this, [this]() {
		if (!startPending)
			return;
		blog(LOG_WARNING, "The chat of live %lld was not joined within %d ms; the start is given up",
		     (long long)ServiceState::instance()->vodKey, chatJoinTimeoutMs);
		failStart(TranslateQStr("채팅연결 실패"), TranslateQStr("채팅 서버에 연결할 수 없습니다."));
	});
}

QWidget *TavixBasic::castPanel() const
{
	if (CastSet *panel = findChild<CastSet *>())
		return panel;
	return studio ? studio->findChild<CastSet *>() : nullptr;
}

QWidget *TavixBasic::chatPanel() const
{
	return ui->chatlistwidget;
}

void TavixBasic::on_streamButton_clicked()
{
	if (zoz_frontend_streaming_active()) {
		stopLive(true);
		return;
	}
	/* One start at a time: a press while a start runs would create a second live. */
	if (startPending)
		return;
	startPending = true;
	requestLive();
}

void TavixBasic::stopLive(bool ask)
{
	config_t *userConfig = UserConfig();
	if (ask && userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::WarnBeforeStoppingStream) &&
	    isVisible()) {
		BTMessageBoxInfo info;
		info.title = TranslateQStr("ConfirmStop.Title");
		info.reason = TranslateQStr("ConfirmStop.Text");
		if (!BTMessageBox::showQuestion(this, info))
			return;
	}
	forgetStart();
	EndLive(ServiceState::instance()->vodKey);
	stopRequested = 1;
	zoz_frontend_streaming_stop();
	dropChatClient();
}

void TavixBasic::requestLive()
{
	if (auto *panel = qobject_cast<CastSet *>(castPanel()); panel && !panel->checkStreamStart()) {
		startPending = false;
		return;
	}

	config_t *userConfig = UserConfig();
	const bool warnStart = userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::WarnBeforeStartingStream);
	bool bandwidthTest = false;
	if (zoz_service_t *service = zoz_frontend_get_streaming_service()) {
		zoz_data_t *settings = zoz_service_get_settings(service);
		bandwidthTest = settings && zoz_data_get_bool(settings, "bwtest");
		zoz_data_release(settings);
	}
	if (isVisible() && (bandwidthTest || warnStart)) {
		BTMessageBoxInfo info;
		info.title = TranslateQStr(bandwidthTest ? "ConfirmBWTest.Title" : "ConfirmStart.Title");
		info.reason = TranslateQStr(bandwidthTest ? "ConfirmBWTest.Text" : "ConfirmStart.Text");
		if (!BTMessageBox::showQuestion(this, info)) {
			startPending = false;
			return;
		}
	}

	/* A private live whose password the studio does not know (it is not kept between runs unless the service
	 * returns it) cannot be joined: the host gives the four characters first. */
	ServiceState *state = ServiceState::instance();
	typedPassword = false;
	if (state->privateVozo && state->privatePassword.size() != 4) {
		const QString typed = PrivatePasswordDialog::ask(this);
		if (typed.size() != 4) {
			startPending = false;
			return;
		}
		state->privatePassword = typed;
		typedPassword = true;
		if (auto *panel = qobject_cast<CastSet *>(castPanel()))
			panel->showPrivatePassword(typed);
	}

	REQ::STREAM::CreateStreamReq request;
	if (config_t *profile = zoz_frontend_get_profile_config()) {
		request.video_width = int(cfg::get_int(profile, basic_ini::Video::OutputCX));
		request.video_height = int(cfg::get_int(profile, basic_ini::Video::OutputCY));
	}
	request.device_type = 0;

	/* The start waits the usual time for the reply; the request itself stays open, so that a live created by a
	 * reply that comes late is still learnt of, and ended. */
	const quint64 attempt = ++createCounter;
	createAttempt = attempt;
	const int waitMs = state->requestTimeoutMs;
	QPointer<TavixBasic> self(this);
	QTimer::singleShot(waitMs, this, [this, attempt]() {
		if (createAttempt != attempt)
			return;
		forgetStart();
		blog(LOG_WARNING, "The service did not answer the live's creation in time");
		ShowInformation(this, TranslateQStr("방송시작 실패"), RestManager::timedOutText);
	});
	/* Answered once the callback has run, so that an end it sends is under way by then. */
	struct Answered {
		~Answered() { liveCallAnswered(); }
	};
	liveCallSent();
	ApiClient::instance()->streams(
		request,
		[self, attempt](const RES::STREAM::CreateStreamRes &reply) {
			const Answered answered;
			if (!self || self->createAttempt != attempt) {
				/* The start is over (given up, or the frame is gone): a live made anyway is ended. */
				if (reply.stream && reply.stream->vod_key > 0) {
					blog(LOG_WARNING, "Live %lld was created after the start gave up; ending it",
					     (long long)reply.stream->vod_key);
					RecordLive(reply.stream->vod_key);
					EndLive(reply.stream->vod_key);
				}
				return;
			}
			self->createAttempt = 0;
			if (reply.sanction) {
				self->startPending = false;
				/* A live the reply created anyway is not left behind. */
				if (reply.stream) {
					RecordLive(reply.stream->vod_key);
					EndLive(reply.stream->vod_key);
				}
				BTMessageBoxInfo info;
				info.title = TranslateQStr("라이브 제재");
				info.subTitle = sanctionTypeText(reply.sanction->sanction_type_cd);
				info.reason = reply.sanction->title;
				info.desc = reply.sanction->content;
				info.okText = TranslateQStr("닫기");
				BTMessageBox::showInformation(self, info);
				return;
			}
			if (reply.stream) {
				ServiceState *state = ServiceState::instance();
				state->vodKey = reply.stream->vod_key;
				RecordLive(state->vodKey);
				if (!splitPushUrl(reply.stream->rtmp_push_url) || !setCustomStreamService()) {
					blog(LOG_WARNING, "Live %lld has no usable push address",
					     (long long)state->vodKey);
					self->abandonStart();
					return;
				}
				blog(LOG_INFO, "Live %lld created, stream key %s", (long long)state->vodKey,
				     MaskedKey(state->streamKey).toUtf8().constData());
				self->createWebSocket();
				self->chatServerConnect();
				/* The chat must be joined soon: the live exists already and nothing else tells the
				 * host. */
				if (self->chatJoinTimer)
					self->chatJoinTimer->start(self->chatJoinTimeoutMs);
				return;
			}
			self->startPending = false;
			if (reply.meta && reply.meta->error) {
				BTMessageBoxInfo info;
				info.title = TranslateQStr("라이브 불가");
				info.reason = streamErrorText(reply.meta->error->code);
				info.okText = TranslateQStr("닫기");
				BTMessageBox::showInformation(self, info);
			}
		},
		[self, attempt](const QString &message) {
			const Answered answered;
			if (!self || self->createAttempt != attempt)
				return;
			self->forgetStart();
			ShowInformation(self, TranslateQStr("방송시작 실패"), message);
		},
		createListenMs);
}

void TavixBasic::chatServerConnect()
{
	QPointer<TavixBasic> self(this);
	ApiClient::instance()->sockets(
		REQ::SOCKET::ConnectSocketReq(),
		[self](const RES::SOCKET::ConnectSocketRes &reply) {
			ServiceState *state = ServiceState::instance();
			state->socketHost = reply.socket_host;
			state->socketToken = reply.token;
			if (!self || !self->chatClient)
				return;
			if (!self->chatClient->connectServer(reply.token, reply.socket_host))
				self->failChat(TranslateQStr("채팅연결 실패"), reply.socket_host);
		},
		[self](const QString &message) {
			if (self)
				self->failChat(TranslateQStr("채팅연결 실패"), message);
		});
}

void TavixBasic::failChat(const QString &title, const QString &reason)
{
	if (startPending)
		failStart(title, reason);
	else
		ShowInformation(this, title, reason);
}

void TavixBasic::failStart(const QString &title, const QString &reason)
{
	/* The live is ended before the box, which waits for the host. */
	abandonStart();
	ShowInformation(this, title, reason);
}

void TavixBasic::on_socket_Connected(ContainerPtr, UserPtr, UserSocketPtr)
{
	/* A connection that greets again ends the pauses between re-requests. */
	chatRetryDelayMs = 1000;
	const qint64 vodKey = ServiceState::instance()->vodKey;
	REQ::STREAM::JoinStreamReq request;
	request.passwd = ServiceState::instance()->privatePassword;
	request.apply_hide_user = false;
	QPointer<TavixBasic> self(this);
	ApiClient::instance()->streams_join(
		vodKey, request,
		[self, vodKey](const RES::STREAM::JoinStreamRes &reply) {
			/* A start given up meanwhile has no chat client any more: nothing to join. */
			if (!self || !self->chatClient || ServiceState::instance()->vodKey != vodKey)
				return;
			if (reply.restrict && reply.restrict->state) {
				blog(LOG_WARNING, "The service refused the chat of live %lld", (long long)vodKey);
				self->failChat(TranslateQStr("채팅입장 실패"), reply.restrict->msg);
				return;
			}
			if (self->chatJoinTimer)
				self->chatJoinTimer->stop();
			if (QWidget *chat = self->chatPanel();
			    chat && chat->metaObject()->indexOfMethod("resetChat()") >= 0)
				QMetaObject::invokeMethod(chat, "resetChat");
			self->chatClient->joinChannel(vodKey);
			self->stopRequested = 0;
			/* A rejoin after the chat reconnected during a live starts nothing. */
			if (self->startPending) {
				if (zoz_frontend_streaming_active())
					self->startPending = false;
				else
					zoz_frontend_streaming_start();
			}
		},
		[self](const QString &message) {
			if (!self)
				return;
			/* A password typed for this start may be what the service refused: the next start asks again.
			 */
			if (self->startPending && self->typedPassword) {
				ServiceState::instance()->privatePassword.clear();
				if (auto *panel = qobject_cast<CastSet *>(self->castPanel()))
					panel->showPrivatePassword(QString());
			}
			self->failChat(TranslateQStr("채팅입장 실패"), message);
		});
}

void TavixBasic::forgetStart()
{
	startPending = false;
	createAttempt = 0;
	if (chatJoinTimer)
		chatJoinTimer->stop();
}

void TavixBasic::abandonStart()
{
	forgetStart();
	EndLive(ServiceState::instance()->vodKey);
	dropChatClient();
}

void TavixBasic::liveStartRefused(int why)
{
	if (!startPending)
		return;
	const char *reason = nullptr;
	switch (StudioContext::StreamRefusal(why)) {
	case StudioContext::StreamRefusal::OutputsLocked:
		reason = "설정 창이나 자동 구성 마법사가 열려 있는 동안에는 라이브를 시작할 수 없습니다. 창을 닫은 후 "
			 "다시 시작해주세요.";
		break;
	case StudioContext::StreamRefusal::SetupRunning:
		reason = "방송 준비가 이미 진행 중입니다. 잠시 후 다시 시작해주세요.";
		break;
	case StudioContext::StreamRefusal::Closing:
		reason = "프로그램을 종료하는 중입니다.";
		break;
	default:
		reason = "방송 출력을 준비할 수 없습니다. 출력 설정을 확인해주세요.";
		break;
	}
	blog(LOG_WARNING, "The studio refused to start the stream of live %lld",
	     (long long)ServiceState::instance()->vodKey);
	failStart(TranslateQStr("방송시작 실패"), TranslateQStr(reason));
}

void TavixBasic::endLeftoverLives()
{
	const qint64 userKey = SignedInUserKey();
	if (userKey == 0)
		return;
	ServiceState *state = ServiceState::instance();
	const bool liveNow = startPending || zoz_frontend_streaming_active();
	QPointer<TavixBasic> self(this);
	/* The lives of another studio that still runs on this configuration are its own business. */
	for (const qint64 vodKey : OpenLives::endable(TavixConfig(), userKey)) {
		if (liveNow && vodKey == state->vodKey)
			continue;
		blog(LOG_INFO, "Live %lld was left open by an earlier run; ending it", (long long)vodKey);
		EndLive(vodKey, [self](bool ended) {
			if (ended && self)
				ShowInformation(self, TranslateQStr("라이브 종료"),
						TranslateQStr("지난번에 종료되지 않은 라이브를 종료했습니다."));
		});
	}
}

void TavixBasic::endLivesForExit()
{
	forgetStart();
	stopRequested = 1;
	dropChatClient();
	const QList<qint64> open = OpenLives::endable(TavixConfig(), SignedInUserKey());
	if (!open.isEmpty())
		blog(LOG_INFO, "Ending %d live(s) on the service before exit", int(open.size()));
	for (const qint64 vodKey : open)
		EndLive(vodKey);
	if (liveCallsPending == 0)
		return;
	/* The start was given up above, so a create reply that comes now ends the live it names; it and the ends
	 * share one wait. */
	QEventLoop loop;
	exitWait = &loop;
	QTimer::singleShot(exitEndWaitMs, &loop, &QEventLoop::quit);
	loop.exec();
	exitWait = nullptr;
	if (liveCallsPending > 0)
		blog(LOG_WARNING,
		     "%d request(s) creating or ending a live went unanswered before exit; a live they leave is "
		     "ended by the next start when it was noted",
		     liveCallsPending);
}

void TavixBasic::dropChatClient()
{
	if (!chatClient)
		return;
	releaseWebSocket();
	chatClient->close();
	chatClient->deleteLater();
	chatClient = nullptr;
}

void TavixBasic::createWebSocket()
{
	/* A client held from an earlier live is replaced, not leaked. */
	dropChatClient();
	chatClient = new QSocketIoClient();
	/* The client has no parent: it goes with the frame at the latest. */
	QSocketIoClient *client = chatClient;
	connect(this, &QObject::destroyed, client, [client]() { delete client; });
	chatConnections << connect(client, &QSocketIoClient::connected, this, &TavixBasic::on_socket_Connected);
	chatConnections << connect(client, &QSocketIoClient::disconnected, this, &TavixBasic::on_socket_DisConnected);
	chatConnections << connect(client, &QSocketIoClient::error, this, &TavixBasic::on_socket_Error);
	chatConnections << connect(client, &QSocketIoClient::channel_count, this, &TavixBasic::on_socket_ChannelCount);
	chatConnections << connect(client, &QSocketIoClient::channel_enter, this, &TavixBasic::on_socket_ChannelEnter);
	chatConnections << connect(client, &QSocketIoClient::channel_exit, this, &TavixBasic::on_socket_ChannelExit);
	chatConnections << connect(client, &QSocketIoClient::channel_removed, this,
				   &TavixBasic::on_socket_ChannelRemoved);
	chatConnections << connect(client, &QSocketIoClient::channel_kick, this, &TavixBasic::on_socket_ChannelKick);
	chatConnections << connect(client, &QSocketIoClient::user_updated, this, &TavixBasic::on_socket_UserUpdated);
	chatConnections << connect(client, &QSocketIoClient::talk, this, &TavixBasic::on_socket_Talk);
	chatConnections << connect(client, &QSocketIoClient::dn, this, &TavixBasic::on_socket_Dn);
	chatConnections << connect(client, &QSocketIoClient::cn, this, &TavixBasic::on_socket_Cn);
	chatConnections << connect(client, &QSocketIoClient::str, this, &TavixBasic::on_socket_Str);
	chatConnections << connect(client, &QSocketIoClient::mng, this, &TavixBasic::on_socket_Mng);
	chatConnections << connect(client, &QSocketIoClient::notice, ui->chatlistwidget,
				   &ChatListWidget::showChatNotice);
}

void TavixBasic::releaseWebSocket()
{
	for (const QMetaObject::Connection &connection : chatConnections)
		disconnect(connection);
	chatConnections.clear();
	if (chatRetryTimer)
		chatRetryTimer->stop();
}

void TavixBasic::on_socket_DisConnected(const QString &)
{
	if (zoz_frontend_streaming_active() && stopRequested == 0) {
		/* A chat server that closes at once must not be asked again at once, over and over. */
		if (!chatRetryTimer) {
			chatRetryTimer = new QTimer(this);
			chatRetryTimer->setSingleShot(true);
			connect(chatRetryTimer, &QTimer::timeout, this, [this]() {
				if (chatClient && zoz_frontend_streaming_active() && stopRequested == 0)
					chatServerConnect();
			});
		}
		if (!chatRetryTimer->isActive()) {
			chatRetryTimer->start(chatRetryDelayMs);
			chatRetryDelayMs = std::min(chatRetryDelayMs * 2, 30000);
		}
		return;
	}
	/* The chat ended before the live went on air: the start cannot complete. */
	if (startPending)
		failStart(TranslateQStr("채팅연결 실패"), TranslateQStr("채팅 서버에 연결할 수 없습니다."));
}

void TavixBasic::on_socket_Error(AlertPtr) {}

void TavixBasic::on_socket_ChannelCount(ChannelCounterPtr counter)
{
	if (auto *panel = qobject_cast<CastSet *>(castPanel()); panel && counter)
		panel->setViewerCount(counter->userCount);
}

void TavixBasic::on_socket_ChannelEnter(UserChannelPtr userChannel, UserPtr user)
{
	if (auto *panel = qobject_cast<ChatListWidget *>(chatPanel()))
		panel->showEnterNotice(userChannel, user);
}

void TavixBasic::on_socket_ChannelExit(UserChannelPtr, UserPtr) {}

void TavixBasic::on_socket_ChannelKick(UserChannelPtr, UserPtr, AlertPtr) {}

void TavixBasic::on_socket_UserUpdated(UserPtr) {}

void TavixBasic::on_socket_Talk(const QString &channelId, const QString &text, UserPtr user, UserChannelPtr userChannel)
{
	if (auto *panel = qobject_cast<ChatListWidget *>(chatPanel()))
		panel->addTalkMessage(channelId, text, user, userChannel);
}

void TavixBasic::on_socket_Dn(const QString &serialized, UserPtr user, UserChannelPtr userChannel)
{
	if (user && userChannel) {
		showGiftWindows();
		if (giftListWindow)
			giftListWindow->addDonation(serialized, *user, *userChannel);
	}
	if (auto *chat = qobject_cast<ChatListWidget *>(chatPanel()))
		chat->addDonation(serialized, user, userChannel);
	if (auto *panel = qobject_cast<CastSet *>(castPanel()))
		panel->on_socket_Dn();
	if (user && userChannel && giftBanner)
		giftBanner->Init();
}

void TavixBasic::on_socket_Cn(qint64, int type, bool status, const QString &nick, qint64)
{
	auto *panel = qobject_cast<ChatListWidget *>(chatPanel());
	if (!panel || !panel->triggerItem())
		return;
	/* Only entry, manager and block notices have a row; a lifted block leaves the row as it is. */
	if (type != 0 && type != 6 && type != 40 && type != 45)
		return;
	if ((type == 40 || type == 45) && !status)
		return;
	panel->triggerItem()->setTrigger(type, status, nick);
	panel->showTriggerItem();
}

void TavixBasic::on_socket_Str(qint64, bool) {}

void TavixBasic::on_socket_Mng(qint64, int type, bool status, const QString &message)
{
	if (auto *panel = qobject_cast<ChatListWidget *>(chatPanel()))
		panel->showManageNotice(type, status, message);
}

void TavixBasic::on_socket_ChannelRemoved(ChannelPtr, AlertPtr alert)
{
	if (!alert || !zoz_frontend_streaming_active())
		return;
	const QString reason = alert->code;
	const bool killed = reason == QLatin1String("kill:a");
	if (!killed && reason != QLatin1String("maintenance"))
		return;
	BTMessageBoxInfo info;
	info.reason = TranslateQStr(killed ? "관리자에 의해 라이브가 강제종료되며, 로그아웃 처리 됩니다."
					   : "시스템점검으로 인해 라이브가 강제 종료됩니다.");
	BTMessageBox::showToast(this, info);
	if (killed)
		forcedLogout = true;
	/* The server has ended the live already: nothing to ask. */
	stopLive(false);
}

void TavixBasic::liveOutputStarted()
{
	startPending = false;
	if (chatJoinTimer)
		chatJoinTimer->stop();
	ui->chatDock->setVisible(true);
	for (QWidget *panel : {chatPanel(), castPanel()})
		if (panel && panel->metaObject()->indexOfMethod("StreamingStart()") >= 0)
			QMetaObject::invokeMethod(panel, "StreamingStart");
}

void TavixBasic::liveOutputStopped()
{
	/* The output never went live (e.g. the ingest is unreachable): the live created for it goes too. */
	if (startPending)
		abandonStart();
	for (QWidget *panel : {chatPanel(), castPanel()})
		if (panel && panel->metaObject()->indexOfMethod("StreamingStop()") >= 0)
			QMetaObject::invokeMethod(panel, "StreamingStop");
	if (forcedLogout) {
		forcedLogout = false;
		onMyWindowLogout();
	}
}
