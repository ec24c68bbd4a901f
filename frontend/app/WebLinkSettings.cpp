/*
 * Looks up web addresses in the [Links] section of the application's configuration, giving an
 * empty string when there is no application, configuration or value, and lets WebLinkSetting put
 * an address of its own in front.
 */
#include "app/WebLinkSettings.hpp"

#include "app/ZOZApp.hpp"
#include "components/ZOZMessageBox.hpp"
#include "util/message-boxes.hpp"

#include <util/base.h>
#include <util/config-file.h>

QString ConfiguredWebLink(const char *name)
{
	config_t *config = App() ? App()->GetAppConfig() : nullptr;
	const char *value = config ? config_get_string(config, "Links", name) : nullptr;
	return QString::fromUtf8(value ? value : "").trimmed();
}

QString CustomServerKeyLink(const QString &server, const QString &otherwise)
{
	const QString domain = ConfiguredWebLink("FacebookCdnDomain");
	// The empty test is needed because contains() is true for an empty string, which would match
	// every server.
	const QString page =
		domain.isEmpty() || !server.contains(domain) ? QString() : ConfiguredWebLink("FacebookProducerPage");
	return page.isEmpty() ? otherwise : page;
}

void ShowWebLinkNotConfigured(QWidget *parent, const char *name)
{
	blog(LOG_INFO, "[Links] %s is not set: nothing is opened or sent", name);
	ZOZMessageBox::information(parent, QTStr("WebLink.NotConfigured.Title"),
				   QTStr("WebLink.NotConfigured.Text").arg(QString::fromUtf8(name)));
}

void WebLinkSetting::SetOverride(const QString &address)
{
	std::lock_guard lock(mutex);
	override = address;
}

QString WebLinkSetting::Address() const
{
	{
		// The inner block releases the mutex before the configuration is read, so the lock covers
		// the override alone.
		std::lock_guard lock(mutex);
		if (!override.isEmpty())
			return override;
	}
	return ConfiguredWebLink(name);
}
