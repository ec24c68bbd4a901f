/* Going live through the service: the stream button's start and stop sequences, the chat hand-over of a live, and
 * what the frame does when the studio's stream output starts or stops. */

#include "TavixBasic.hpp"
#include "ui_TavixBasic.h"

#include "app/ZOZApp.hpp"
#include "tavix/ServiceState.hpp"
#include "tavix/SignalDispatcher.hpp"
#include "tavix/broadcast/CastSet.hpp"
#include "tavix/chat/ChatListWidget.hpp"
#include "tavix/chat/ChatRows.hpp"
#include "tavix/chat/QSocketIoClient.hpp"
#include "tavix/items/EffectBWidget.hpp"
#include "tavix/items/EffectLWindow.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "util/message-boxes.hpp"
#include "window/ZOZBasic.hpp"

#include <util/config-file.h>
#include <zoz.h>

#include <QDockWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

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

/* Tells the service a live is over; the reply is not awaited. */
static void DestroyLive(qint64 vodKey)
{
	if (vodKey <= 0)
		return;
	ApiClient::instance()->streams_delete(
		vodKey, REQ::STREAM::DestroyStreamReq(), [](const RES::STREAM::DestroyStreamRes &) {},
		[](const QString &) {});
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
	if (studio) {
		connections << connect(studio.data(), &ZOZBasic::StreamingStarted, this,
				       &TavixBasic::liveOutputStarted);
		connections << connect(studio.data(), &ZOZBasic::StreamingStopped, this,
				       &TavixBasic::liveOutputStopped);
	}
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
	config_t *userConfig = App() ? App()->GetUserConfig() : nullptr;
	if (ask && userConfig && config_get_bool(userConfig, "BasicWindow", "WarnBeforeStoppingStream") &&
	    isVisible()) {
		BTMessageBoxInfo info;
		info.title = TranslateQStr("ConfirmStop.Title");
		info.reason = TranslateQStr("ConfirmStop.Text");
		if (!BTMessageBox::showQuestion(this, info))
			return;
	}
	startPending = false;
	DestroyLive(ServiceState::instance()->vodKey);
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

	config_t *userConfig = App() ? App()->GetUserConfig() : nullptr;
	const bool warnStart = userConfig && config_get_bool(userConfig, "BasicWindow", "WarnBeforeStartingStream");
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

	REQ::STREAM::CreateStreamReq request;
	if (config_t *profile = zoz_frontend_get_profile_config()) {
		request.video_width = int(config_get_int(profile, "Video", "OutputCX"));
		request.video_height = int(config_get_int(profile, "Video", "OutputCY"));
	}
	request.device_type = 0;

	QPointer<TavixBasic> self(this);
	ApiClient::instance()->streams(
		request,
		[self](const RES::STREAM::CreateStreamRes &reply) {
			if (!self)
				return;
			if (reply.sanction) {
				self->startPending = false;
				BTMessageBoxInfo info;
				info.title = TranslateQStr("라이브 제재");
				info.subTitle = sanctionTypeText(reply.sanction->sanction_type_cd);
				info.reason = reply.sanction->title;
				info.desc = reply.sanction->content;
				info.okText = TranslateQStr("닫기");
				BTMessageBox::showInformation(self, info);
				/* A live the reply created anyway is not left behind. */
				if (reply.stream)
					DestroyLive(reply.stream->vod_key);
				return;
			}
			if (reply.stream) {
				ServiceState *state = ServiceState::instance();
				state->vodKey = reply.stream->vod_key;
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
		[self](const QString &message) {
			if (!self)
				return;
			self->startPending = false;
			ShowInformation(self, TranslateQStr("방송시작 실패"), message);
		});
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
			if (!self->chatClient->connectServer(reply.token, reply.socket_host)) {
				ShowInformation(self, TranslateQStr("채팅연결 실패"), reply.socket_host);
				if (self->startPending)
					self->abandonStart();
			}
		},
		[self](const QString &message) {
			if (!self)
				return;
			ShowInformation(self, TranslateQStr("채팅연결 실패"), message);
			if (self->startPending)
				self->abandonStart();
		});
}

void TavixBasic::on_socket_Connected(ContainerPtr, UserPtr, UserSocketPtr)
{
	/* A connection that greets again ends the pauses between re-requests. */
	chatRetryDelayMs = 1000;
	REQ::STREAM::JoinStreamReq request;
	request.passwd = ServiceState::instance()->privatePassword;
	request.apply_hide_user = false;
	QPointer<TavixBasic> self(this);
	ApiClient::instance()->streams_join(
		ServiceState::instance()->vodKey, request,
		[self](const RES::STREAM::JoinStreamRes &) {
			if (!self)
				return;
			if (QWidget *chat = self->chatPanel();
			    chat && chat->metaObject()->indexOfMethod("resetChat()") >= 0)
				QMetaObject::invokeMethod(chat, "resetChat");
			if (self->chatClient)
				self->chatClient->joinChannel(ServiceState::instance()->vodKey);
			/* A rejoin after the chat reconnected during a live starts nothing. */
			if (self->startPending && !zoz_frontend_streaming_active())
				zoz_frontend_streaming_start();
			self->stopRequested = 0;
		},
		[self](const QString &message) {
			if (!self)
				return;
			ShowInformation(self, TranslateQStr("채팅입장 실패"), message);
			if (self->startPending)
				self->abandonStart();
		});
}

void TavixBasic::abandonStart()
{
	startPending = false;
	DestroyLive(ServiceState::instance()->vodKey);
	dropChatClient();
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
	if (startPending) {
		ShowInformation(this, TranslateQStr("채팅연결 실패"), TranslateQStr("채팅 서버에 연결할 수 없습니다."));
		abandonStart();
	}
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
	/* Only entry, manager and block notices have a row; a lifted block hides it. */
	if (type != 0 && type != 6 && type != 40 && type != 45)
		return;
	panel->triggerItem()->setTrigger(type, status, nick);
	if (type == 0 || type == 6 || status)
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
