#pragma once

#include <QString>

#include <mutex>

class QWidget;

/* The address of the setting [Links] `name` of tavix.ini, trimmed; empty when it is not set. */
QString ConfiguredWebLink(const char *name);

/* The stream-key page of a custom server: [Links] FacebookProducerPage when the server's address contains
 * [Links] FacebookCdnDomain, else `otherwise` (also when either is not set). */
QString CustomServerKeyLink(const QString &server, const QString &otherwise);

/* Tells the user that [Links] `name` is not set, so the action opened or sent nothing. */
void ShowWebLinkNotConfigured(QWidget *parent, const char *name);

/* The setting [Links] `name`, or an address set in its place for this run; read and set from any thread. */
class WebLinkSetting {
public:
	explicit WebLinkSetting(const char *name) : name(name) {}

	/* Sets the address used in place of the setting (empty: the setting again). */
	void SetOverride(const QString &address);
	/* The address set in place of the setting, else the setting's; empty when neither is set. */
	QString Address() const;

private:
	const char *name;
	mutable std::mutex mutex;
	QString override;
};
