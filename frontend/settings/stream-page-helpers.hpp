#pragma once

/* Helpers of the settings dialog's stream page that stand apart from the dialog: catalogue queries, protocol
 * detection, the recommended-limits text, nearest allowed resolution and frame rate, and fallback encoders. */

#include "util/ZOZRef.hpp"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

#include <zoz-service.h>

class QComboBox;
class QFormLayout;
class QLayout;

/* The data of the server entry that stands for "specify a custom server"; never written anywhere. */
const QUuid &CustomServerMarker();

/* The catalogue's settings for the service named `service` (its links, protocol and multitrack values). */
ZOZData QueryServiceCatalogue(const QString &service);
/* One text value of the catalogue for `service`; empty when it has none. */
QString CatalogueText(const QString &service, const char *name);
/* Whether the catalogue gives `service` a multitrack video configuration address. */
bool ServiceOffersMultitrackVideo(const QString &service);

/* Item data of a service list's own entries; the catalogue's services carry none. */
enum ServiceListEntry { ShowAllEntry = 1, CustomEntry = 2, WhipEntry = 3 };

/* Refills `combo` (its signals blocked meanwhile) with the catalogue's services: its usual list, or every service it
 * knows sorted case-insensitively when `showAll`; then the WHIP entry when `offerWhip`, the show-all entry unless
 * `showAll`, and the custom entry first. `lastService` becomes current again when it is listed. */
void FillServiceCombo(QComboBox *combo, bool showAll, const QString &lastService, bool offerWhip);
/* Splits the top form's row spacing between it and the login and key pages below it, so the pages line up with
 * the rows above them. */
void SplitStreamPageSpacing(QFormLayout *top, QLayout *loginPage, QLayout *keyPage);
/* A key or credential row's label text followed by the theme's help icon (its tool tip explains the row). */
QString TextWithHelpIcon(const QString &text);
/* The catalogue's servers of `service` as (name, address) pairs, in the catalogue's order. */
std::vector<std::pair<QString, QString>> CatalogueServers(const QString &service);

/* The protocol a custom server address speaks: by its case-sensitive prefix, "RTMPS" only when registered. */
inline QString DetectCustomServerProtocol(const QString &address, bool rtmpsRegistered)
{
	if (address.isEmpty())
		return QStringLiteral("RTMP");
	if (rtmpsRegistered && address.startsWith("rtmps://"))
		return QStringLiteral("RTMPS");
	if (address.startsWith("srt://"))
		return QStringLiteral("SRT");
	if (address.startsWith("rist://"))
		return QStringLiteral("RIST");
	return QStringLiteral("RTMP");
}

/* The recommended-limits text: one line per limit the service sets (0 means none), joined by "<br>". */
QString RecommendedLimitsText(int maxVideoBitrate, int maxAudioBitrate,
			      const std::vector<zoz_service_resolution> &resolutions, int maxFps);

/* The pair of `resolutions` nearest to cx x cy by |dx| + |dy| (the first on ties); cx, cy when the list is empty. */
std::pair<int, int> NearestResolution(const std::vector<zoz_service_resolution> &resolutions, int cx, int cy);

/* Reads "WIDTHxHEIGHT"; nullopt for anything else. */
std::optional<std::pair<int, int>> ReadResolution(const QString &text);

/* Index of the rate in `rates` nearest to `current` among those not above `maxFps` (the first on ties); -1 when
 * none is allowed. Texts that do not start with a number count as not allowed. */
int NearestAllowedRate(const QStringList &rates, double current, int maxFps);

/* The leading number of a frame-rate text such as "29.97" or "25 PAL"; 0 when there is none. */
double RateOfText(const QString &text);

/* Fallbacks when a stream encoder's codec is refused by the service. */
QString FallbackVideoEncoder(const QString &encoder);
QString FallbackAudioEncoder(const QString &encoder);
QString FallbackSimpleEncoder(const QString &name);
