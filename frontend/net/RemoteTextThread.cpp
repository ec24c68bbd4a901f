/*
 * Runs a blocking FetchRemoteFile call on a Qt thread and reports the outcome through Result, with
 * either the text or the error filled in. Cancel sets an atomic flag that the transfer polls.
 */
#include "net/RemoteTextThread.hpp"
#include "net/FetchRemoteFile.hpp"

#include <util/base.h>

RemoteTextThread::RemoteTextThread(std::string url_, std::string contentType_, std::string postData_,
				   std::vector<std::string> extraHeaders_, int timeoutSec_)
    : url(std::move(url_)), contentType(std::move(contentType_)), postData(std::move(postData_)),
      extraHeaders(std::move(extraHeaders_)), timeoutSec(timeoutSec_)
{
}

void RemoteTextThread::run()
{
	std::string body, error;
	// Non-empty postData is what turns the request into a POST.
	bool post = !postData.empty();

	bool ok = FetchRemoteFile(url.c_str(), body, error, nullptr,
				  contentType.empty() ? nullptr : contentType.c_str(), post ? "POST" : "",
				  post ? postData.c_str() : nullptr, extraHeaders, nullptr, timeoutSec, &cancelled);
	if (ok) {
		emit Result(QString::fromUtf8(body.data(), (qsizetype)body.size()), QString());
	} else {
		blog(LOG_WARNING, "RemoteTextThread: HTTP request failed. %s", error.c_str());
		emit Result(QString(), QString::fromUtf8(error.c_str()));
	}
}
