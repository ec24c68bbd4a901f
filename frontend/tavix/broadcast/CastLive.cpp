/*
 * Tells whether a live is running and sends changes to the running one. sendLiveUpdate joins the
 * caller's values with the member, the vod key and the viewer limit from ServiceState, and the
 * success reply writes the sent values back there before it reports. castLiveRunning asks the
 * replaceable probe first and the frontend API when none is set.
 */
#include "tavix/broadcast/CastLive.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/broadcast/CastResources.hpp"
#include "tavix/net/ApiClient.hpp"

#include <QPointer>

#include <zoz-frontend-api.h>

// A function-local static is built on first use, so setting or asking the probe does not depend on
// initialisation order between source files.
static std::function<bool()> &liveProbe()
{
	static std::function<bool()> probe;
	return probe;
}

bool castLiveRunning()
{
	if (liveProbe())
		return liveProbe()();
	return zoz_frontend_streaming_active();
}

void setCastLiveProbe(std::function<bool()> probe)
{
	liveProbe() = std::move(probe);
}

void sendLiveUpdate(const LiveUpdate &update, QObject *context,
		    std::function<void(bool ok, const QString &message)> done)
{
	ServiceState *state = ServiceState::instance();
	REQ::CAST::VozoSettingUpdateReq request;
	request.bj_user_key = state->member ? state->member->user_key : 0;
	request.vod_key = state->vodKey;
	request.max_viewer = state->activeViewPlusCount();
	request.theme_cd = update.themeCd;
	request.subject = update.subject;
	request.is_tts = yesNo(update.giftVoice);
	// With private mode off an empty password goes out, whatever update.password holds.
	request.passwd = update.privateOn ? update.password : QString();

	// The guard turns null when `context` is destroyed, which is how a late reply knows not to
	// call `done`.
	QPointer<QObject> guard(context);
	ApiClient::instance()->vozo_setting_update(
		request,
		[guard, update, isTts = request.is_tts, done](const RES::CAST::VozoSettingUpdateRes &) {
			ServiceState *state = ServiceState::instance();
			// The reply may find no record; an empty one gives the writes below a target.
			if (!state->streamingInfo)
				state->setUserStreamingInfo(QSharedPointer<UserStreamingInfo>::create());
			state->streamingInfo->subject = update.subject;
			state->streamingInfo->theme_cd = update.themeCd;
			state->streamingInfo->is_tts = isTts;
			state->privateVozo = update.privateOn;
			state->privatePassword = update.password;
			if (guard)
				done(true, QString());
		},
		[guard, done](const QString &message) {
			if (guard)
				done(false, message);
		});
}
