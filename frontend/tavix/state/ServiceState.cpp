/*
 * Keeps the service state of the whole program in one object: addresses and time limits from the
 * settings, the signed-in member with tokens and live keys, and the page records of the kit
 * sources. The mutex covers ownSourceTypes, kitRecords and signedIn; the settings and sign-in data
 * are used here without it. loadSettings and setMember have to come before fillKitRecords, which
 * builds the pages from webUrl and the member's key.
 */
#include "tavix/state/ServiceState.hpp"
#include "util/secret-wipe.hpp"

#include "app/ZOZApp.hpp"
#include "util/tavix-ini-keys.hpp"

#include <util/config-file.h>

#include <QCoreApplication>

#include <algorithm>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

/* The service's addresses and time-out are read again whenever the application opens tavix.ini. */
[[maybe_unused]] static const bool serviceStateConfigHandlerAdded = [] {
	// Runs during static initialisation and only registers the handler; the state object is not
	// built until instance() is first called.
	ZOZApp::AddAppConfigHandler([](config_t *config) { ServiceState::instance()->loadSettings(config); });
	return true;
}();

ServiceState *ServiceState::instance()
{
	static ServiceState state;
	return &state;
}

ServiceState::ServiceState()
{
	// The blank first row makes a category's index equal its code: "7" sits at index 7.
	static const char *const categoryTable[][2] = {
		{"", ""},          {"1", "일반"},     {"2", "프로그램"}, {"3", "팟캐스트"},
		{"4", "프라이빗"}, {"5", "유료방송"}, {"6", "기부방송"}, {"7", "공연"},
		{"8", "레드"},     {"9", "대결"},     {"10", "엑셀"},
	};
	for (const auto &row : categoryTable)
		categories.append({QString::fromUtf8(row[0]), QString::fromUtf8(row[1])});

	// The cast gives null when the application is not a ZOZApp; loadSettings then returns at once
	// and leaves the members as they were.
	auto *app = dynamic_cast<ZOZApp *>(QCoreApplication::instance());
	loadSettings(app ? app->GetAppConfig() : nullptr);
}

void ServiceState::loadSettings(config_t *config)
{
	if (!config)
		return;
	// Has to precede the reads below, so that a key missing from the file yields its default.
	tavix_ini::RegisterDefaults(config, tavix_ini::Group::Service);

	auto base = [config](const char *name) {
		QString value = QString::fromUtf8(config_get_string(config, "Service", name)).trimmed();
		// Trailing slashes go, so that a path starting with "/" can be appended without doubling
		// it.
		while (value.endsWith(QLatin1Char('/')))
			value.chop(1);
		return value;
	};
	apiUrl = base("ApiUrl");
	webUrl = base("WebUrl");
	int64_t timeout = cfg::get_int(config, tavix_ini::Service::RequestTimeoutMs);
	// A value out of range is replaced by the default, not clamped: 600000 is kept, but 0 and
	// 600001 both give the default. The check also guarantees that the value fits an int.
	requestTimeoutMs = timeout > 0 && timeout <= 600000 ? int(timeout) : defaultRequestTimeoutMs;
	int64_t deadline = cfg::get_int(config, tavix_ini::Service::RequestDeadlineMs);
	requestDeadlineMs = deadline > 0 && deadline <= 3600000 ? int(deadline) : defaultRequestDeadlineMs;
}

bool ServiceState::isOwnSourceType(const QString &typeId) const
{
	std::lock_guard lock(mutex);
	return ownSourceTypes.contains(typeId, Qt::CaseSensitive);
}

void ServiceState::setOwnSourceTypes(const QStringList &typeIds)
{
	std::lock_guard lock(mutex);
	ownSourceTypes = typeIds;
}

QStringList ServiceState::ownSourceTypeList() const
{
	std::lock_guard lock(mutex);
	return ownSourceTypes;
}

void ServiceState::onFirstSignIn()
{
	std::lock_guard lock(mutex);
	// Later calls do nothing until reset(); otherwise the four type ids would be appended again.
	if (signedIn)
		return;
	signedIn = true;
	ownSourceTypes << QStringLiteral("qlor_vede_source") << QStringLiteral("tavix_kit_alert")
		       << QStringLiteral("tavix_kit_ticker") << QStringLiteral("tavix_kit_goal");
	// emplace leaves an existing entry alone, so a record already stored by setKitRecord is not
	// overwritten with null.
	for (const char *id : {"tavix_kit_alert", "tavix_kit_ticker", "tavix_kit_goal"})
		kitRecords.emplace(QString::fromLatin1(id), nullptr);
}

// The result says whether the type is known, not whether it has a page: a known type may still
// give a null record. `record` may be null when only the answer matters.
bool ServiceState::kitRecord(const QString &typeId, std::shared_ptr<KitRecord> *record) const
{
	std::lock_guard lock(mutex);
	auto it = kitRecords.find(typeId);
	if (record)
		*record = it != kitRecords.end() ? it->second : nullptr;
	return it != kitRecords.end();
}

void ServiceState::setKitRecord(const QString &typeId, std::shared_ptr<KitRecord> record)
{
	std::lock_guard lock(mutex);
	kitRecords[typeId] = std::move(record);
}

// The type ids must match those in onFirstSignIn. The second column is the prefix of the setting
// names: "Alert" leads to "AlertPath", "AlertWidth" and "AlertHeight".
const std::array<ServiceState::KitDefaults, 3> ServiceState::kitDefaults = {{
	{"tavix_kit_alert", "Alert", "/kit/alert", 800, 600},
	{"tavix_kit_ticker", "Ticker", "/kit/ticker", 1280, 80},
	{"tavix_kit_goal", "Goal", "/kit/goal", 600, 120},
}};

/* Larger pages than this are refused by the engine's canvas anyway; a wrong setting falls back to the default. */
static constexpr int maxKitSide = 8192;

void ServiceState::fillKitRecords(config_t *config)
{
	// Without a member the key is 0, and the loop below stores null for the three kits.
	const qint64 userKey = member ? member->user_key : 0;
	for (const KitDefaults &kit : kitDefaults) {
		const QString key = QString::fromLatin1(kit.key);
		auto text = [&](const QString &name, const char *fallback) {
			const char *value =
				config ? config_get_string(config, "Kit", (key + name).toUtf8().constData()) : nullptr;
			QString read = QString::fromUtf8(value ? value : "").trimmed();
			return read.isEmpty() ? QString::fromUtf8(fallback) : read;
		};
		auto side = [&](const QString &name, int fallback) {
			if (!config || !config_has_user_value(config, "Kit", (key + name).toUtf8().constData()))
				return fallback;
			int64_t value = config_get_int(config, "Kit", (key + name).toUtf8().constData());
			return value > 0 && value <= maxKitSide ? int(value) : fallback;
		};

		std::shared_ptr<KitRecord> record;
		if (userKey > 0) {
			QString path = text(QStringLiteral("Path"), kit.path);
			while (path.endsWith(QLatin1Char('/')))
				path.chop(1);
			if (!path.startsWith(QLatin1Char('/')))
				path.prepend(QLatin1Char('/'));
			// Keeps a path that webUrl already has: "/app" with "/kit/alert" and key 42 becomes
			// "/app/kit/alert/42".
			QUrl url(webUrl);
			QString basePath = url.path();
			while (basePath.endsWith(QLatin1Char('/')))
				basePath.chop(1);
			/* Decoded: a "?" or "#" in the setting stays part of the path instead of starting a query. */
			url.setPath(basePath + path + QLatin1Char('/') + QString::number(userKey), QUrl::DecodedMode);
			const bool web =
				url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
			// An empty or non-web address leaves the record null instead of producing a page that
			// cannot load.
			if (url.isValid() && web && !url.host().isEmpty()) {
				record = std::make_shared<KitRecord>();
				record->url = url.toString(QUrl::FullyEncoded);
				record->width = side(QStringLiteral("Width"), kit.width);
				record->height = side(QStringLiteral("Height"), kit.height);
			}
		}
		// Runs for a null record too, which replaces a page left from an earlier member. The lock
		// is taken per kit, so a reader may briefly see new and old records side by side.
		setKitRecord(QString::fromLatin1(kit.typeId), std::move(record));
	}
}

void ServiceState::reset()
{
	std::lock_guard lock(mutex);
	ownSourceTypes.clear();
	kitRecords.clear();
	// Lets the next onFirstSignIn add the types again; the member and tokens are left to
	// clearSignIn.
	signedIn = false;
}

void ServiceState::setMember(QSharedPointer<MemberGroupItem> newMember)
{
	member = std::move(newMember);
}

void ServiceState::clearSignIn()
{
	/* Nothing of the host who left stays in memory for the next one: tokens, live and chat keys, the private
	 * password and the host's live settings. */
	/* The tokens are of no use to anybody once the session is over: copies that still share them (a request or a
	 * record let go later) lose them too. */
	wipeText(accessToken);
	wipeText(refreshToken);
	// Drops only this reference; the record lives on while others hold it.
	member.reset();
	streamServer.clear();
	wipe(streamKey);
	vodKey = 0;
	socketHost.clear();
	wipe(socketToken);
	streamingInfo.reset();
	privateVozo = false;
	wipe(privatePassword);
	starCount = 0;
	activeItems.clear();
}

void ServiceState::wipe(QString &text)
{
	// Overwrites only an unshared buffer. On a shared one, data() would first make a private copy
	// and blank that, leaving the original as it was, so the text is then merely released.
	if (text.isDetached() && !text.isEmpty())
		std::fill(text.data(), text.data() + text.size(), QChar(u'\0'));
	text.clear();
}

void ServiceState::setTopFanKeys(qint64 first, qint64 second, qint64 third)
{
	QCoreApplication *app = QCoreApplication::instance();
	/* The chat connection reports from its network thread; the readers are on the UI thread. */
	if (app && QThread::currentThread() != app->thread()) {
		// Queued, so the keys change when the application's thread handles the event, not by the
		// time this method returns.
		QMetaObject::invokeMethod(
			app,
			[this, first, second, third]() {
				topFanKeys = {first, second, third};
			},
			Qt::QueuedConnection);
		return;
	}
	topFanKeys = {first, second, third};
}
