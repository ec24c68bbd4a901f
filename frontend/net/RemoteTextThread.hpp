#pragma once

#include <QThread>

#include <atomic>
#include <string>
#include <vector>

/* One HTTP request on its own thread; emits Result once. A running thread is waited for before deletion. */
class RemoteTextThread : public QThread {
	Q_OBJECT

public:
	RemoteTextThread(std::string url, std::string contentType = std::string(), std::string postData = std::string(),
			 std::vector<std::string> extraHeaders = {}, int timeoutSec = 0);

	/* Aborts the request; Result then carries the abort as its error. */
	void Cancel() { cancelled = true; }

signals:
	void Result(const QString &text, const QString &errorText);

protected:
	void run() override;

private:
	std::string url;
	std::string contentType;
	std::string postData;
	std::vector<std::string> extraHeaders;
	int timeoutSec;
	std::atomic<bool> cancelled{false};
};
