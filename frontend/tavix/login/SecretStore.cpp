#include "SecretStore.hpp"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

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

DesktopSecretStore::DesktopSecretStore(QString service_, int timeoutMs_)
    : service(std::move(service_)), timeoutMs(timeoutMs_)
{
}

/* Runs `job` (made with new; it deletes itself once it has finished) until it finishes or `timeoutMs` pass; its
 * error code, with `errorText` and, when it finished without error, `text` filled. A store that does not answer
 * counts as failed: the caller goes on instead of waiting for it. */
static QKeychain::Error Run(QKeychain::Job *job, int timeoutMs, QString *errorText, QString *text = nullptr)
{
	job->setAutoDelete(true);
	/* A store that is not there is reported, never replaced by a plain file. */
	job->setInsecureFallback(false);
	QEventLoop loop;
	QKeychain::Error result = QKeychain::OtherError;
	bool finished = false;
	/* The loop is the connection's context: a job that finishes after the time-out reaches nobody. */
	QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
		finished = true;
		result = done->error();
		if (errorText)
			*errorText = done->errorString();
		if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done); read && text)
			*text = read->textData();
		loop.quit();
	});
	QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
	job->start();
	if (!finished)
		loop.exec(QEventLoop::ExcludeUserInputEvents);
	if (!finished && errorText)
		*errorText = QStringLiteral("the secret store did not answer within %1 ms").arg(timeoutMs);
	return result;
}

bool DesktopSecretStore::write(const QString &key, const QString &secret, QString *error)
{
	auto *job = new QKeychain::WritePasswordJob(service);
	job->setKey(key);
	job->setTextData(secret);
	return Run(job, timeoutMs, error) == QKeychain::NoError;
}

std::optional<QString> DesktopSecretStore::read(const QString &key, QString *error)
{
	auto *job = new QKeychain::ReadPasswordJob(service);
	job->setKey(key);
	QString text;
	switch (Run(job, timeoutMs, error, &text)) {
	case QKeychain::NoError:
		return text;
	case QKeychain::EntryNotFound:
		return QString();
	default:
		return std::nullopt;
	}
}

bool DesktopSecretStore::remove(const QString &key)
{
	auto *job = new QKeychain::DeletePasswordJob(service);
	job->setKey(key);
	const QKeychain::Error result = Run(job, timeoutMs, nullptr);
	return result == QKeychain::NoError || result == QKeychain::EntryNotFound;
}
