#pragma once

/* The client side of the go-live configuration service: building the request, finding the service address,
 * posting the request and acting on the status of the reply. */

#include "GoVozoApi.hpp"

#include <zoz.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QWidget;

/* The request for `stream_key` and the user's limits, filled from the engine and the machine; never fails. */
GoVozoPostData BuildGoVozoPostData(const QString &stream_key, std::optional<uint64_t> maximum_aggregate_bitrate,
				   std::optional<uint32_t> maximum_video_tracks, bool vod_track_audio);

/* The configuration address: the "--config-url" argument of this run when given, else the service's
 * "multitrack_video_configuration_url" setting (empty when unset). */
QString GetGoVozoConfigUrl(zoz_service_t *service);

/* Posts `post_data` to `url` and returns the reply's layout; throws MultitrackVideoError on every failure. Blocks;
 * the warning dialog runs on `parent`'s thread while a caller on another thread waits. */
GoVozoConfig RequestGoVozoConfig(QWidget *parent, const QString &url, const GoVozoPostData &post_data,
				 const QString &multitrack_video_name);

/* Fills the machine part of a request in place from the platform layer; never fails. */
void FillSystemInfo(GoVozoApi::Capabilities &capabilities);

/* Text form of a copy of `value` with every string "authentication" member replaced by "CENSORED"; indented by 4
 * when `pretty`, compact otherwise. */
QString CensoredJsonText(nlohmann::json value, bool pretty);

/* The address after the first "--config-url" of `arguments` (program path first), or nothing when the option is
 * absent or last. */
std::optional<QString> FindConfigUrlArgument(const QStringList &arguments);

/* `url` without user name, password, query and fragment, for the log. */
QString UrlForLog(const QString &url);

/* Whether the configuration address may receive the stream key: https, or http to a loopback host. */
bool IsAcceptableConfigUrl(const QString &url);

/* Rich text from the service reduced to a few formatting tags (p, br, b, i, strong, em, ul, ol, li) without
 * attributes; every other tag is dropped, script and style with their content. */
QString SanitizeServiceHtml(const QString &html);
