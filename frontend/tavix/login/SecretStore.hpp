#pragma once

#include <QString>

#include <memory>
#include <optional>

/* Where the login page keeps the remembered password: the desktop's secret store (the Secret Service of the session's
 * D-Bus, e.g. GNOME Keyring or KWallet), never a file of the program. */
class SecretStore {
public:
	virtual ~SecretStore() = default;
	/* Stores `secret` under `key`; false with `error` (may be null) filled when no store took it. */
	virtual bool write(const QString &key, const QString &secret, QString *error) = 0;
	/* The secret under `key`; an empty text when there is none, nothing (with `error`) when the store failed. */
	virtual std::optional<QString> read(const QString &key, QString *error) = 0;
	/* Removes the secret under `key`; true when none is left. */
	virtual bool remove(const QString &key) = 0;

	/* The process-wide store (borrowed): the desktop's secret store unless replaced. */
	static SecretStore *instance();
	/* Replaces the process-wide store (an empty pointer restores the desktop's). */
	static void setInstance(std::shared_ptr<SecretStore> store);
};

/* The desktop's secret store through QtKeychain; each call waits for its answer in a local event loop, at most
 * `timeoutMs` (long enough for the desktop to ask the user to unlock the store), and a store that does not answer in
 * time counts as failed. */
class DesktopSecretStore : public SecretStore {
public:
	static constexpr int defaultTimeoutMs = 30000;
	explicit DesktopSecretStore(QString service = QStringLiteral("tavixlive"), int timeoutMs = defaultTimeoutMs);
	bool write(const QString &key, const QString &secret, QString *error) override;
	std::optional<QString> read(const QString &key, QString *error) override;
	bool remove(const QString &key) override;

private:
	QString service;
	int timeoutMs;
};
