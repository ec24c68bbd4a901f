#include "SecretStore.hpp"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

static std::shared_ptr<SecretStore> &StoreSlot()
{
	static std::shared_ptr<SecretStore> store;
	return store;
}

SecretStore *SecretStore::instance()
{
	std::shared_ptr<SecretStore> &store = StoreSlot();
	if (!store)
		store = std::make_shared<DesktopSecretStore>();
	return store.get();
}

void SecretStore::setInstance(std::shared_ptr<SecretStore> store)
{
	StoreSlot() = std::move(store);
}

DesktopSecretStore::DesktopSecretStore(QString service_) : service(std::move(service_)) {}

/* Runs the job to its end; its error code. */
static QKeychain::Error Run(QKeychain::Job &job)
{
	job.setAutoDelete(false);
	/* A store that is not there is reported, never replaced by a plain file. */
	job.setInsecureFallback(false);
	QEventLoop loop;
	QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
	job.start();
	loop.exec(QEventLoop::ExcludeUserInputEvents);
	return job.error();
}

bool DesktopSecretStore::write(const QString &key, const QString &secret, QString *error)
{
	QKeychain::WritePasswordJob job(service);
	job.setKey(key);
	job.setTextData(secret);
	if (Run(job) == QKeychain::NoError)
		return true;
	if (error)
		*error = job.errorString();
	return false;
}

std::optional<QString> DesktopSecretStore::read(const QString &key, QString *error)
{
	QKeychain::ReadPasswordJob job(service);
	job.setKey(key);
	switch (Run(job)) {
	case QKeychain::NoError:
		return job.textData();
	case QKeychain::EntryNotFound:
		return QString();
	default:
		if (error)
			*error = job.errorString();
		return std::nullopt;
	}
}

bool DesktopSecretStore::remove(const QString &key)
{
	QKeychain::DeletePasswordJob job(service);
	job.setKey(key);
	const QKeychain::Error result = Run(job);
	return result == QKeychain::NoError || result == QKeychain::EntryNotFound;
}
