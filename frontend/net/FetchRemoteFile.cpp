#include "net/FetchRemoteFile.hpp"

#include <zoz.h>

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

std::mutex settingsMutex;
RemoteFetchSettings settings;
std::atomic<bool> cancelAll{false};

struct Transfer {
	std::string *body;
	std::vector<std::string> headers;
	bool captureHeaders;
	const std::atomic<bool> *cancel;
};

size_t WriteBody(char *data, size_t size, size_t count, void *param)
{
	auto *t = static_cast<Transfer *>(param);
	size_t total = size * count;
	t->body->append(data, total);
	return total;
}

size_t WriteHeader(char *data, size_t size, size_t count, void *param)
{
	auto *t = static_cast<Transfer *>(param);
	size_t total = size * count;
	if (t->captureHeaders) {
		std::string line(data, total);
		while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
			line.pop_back();
		t->headers.push_back(std::move(line));
	}
	return total;
}

int Progress(void *param, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
	auto *t = static_cast<Transfer *>(param);
	if (cancelAll.load() || (t->cancel && t->cancel->load()))
		return 1;
	return 0;
}

struct CurlDeleter {
	void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
	void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

void SetRemoteFetchSettings(const RemoteFetchSettings &newSettings)
{
	std::lock_guard lock(settingsMutex);
	settings = newSettings;
}

RemoteFetchSettings GetRemoteFetchSettings()
{
	std::lock_guard lock(settingsMutex);
	return settings;
}

void SetRemoteTransfersCancelled(bool cancel)
{
	cancelAll = cancel;
}

bool RemoteTransfersCancelled()
{
	return cancelAll.load();
}

std::string RemoteUserAgent()
{
	return std::string("zoz-basic ") + zoz_get_version_string() + " (64-bit, linux)";
}

bool FetchRemoteFile(const char *url, std::string &str, std::string &error, long *responseCode, const char *contentType,
		     std::string request_type, const char *postData, std::vector<std::string> extraHeaders,
		     std::string *signature, int timeoutSec, const std::atomic<bool> *cancel)
{
	RemoteFetchSettings opts = GetRemoteFetchSettings();
	std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
	char errbuf[CURL_ERROR_SIZE] = {};
	Transfer transfer{&str, {}, signature != nullptr, cancel};

	if (responseCode)
		*responseCode = 0;
	if (!curl) {
		error = "Could not initialise the HTTP client";
		return false;
	}

	std::string userAgent = "User-Agent: " + RemoteUserAgent();
	curl_slist *list = curl_slist_append(nullptr, userAgent.c_str());
	std::string contentTypeLine;
	if (contentType) {
		contentTypeLine = std::string("Content-Type: ") + contentType;
		list = curl_slist_append(list, contentTypeLine.c_str());
	}
	for (const std::string &h : extraHeaders)
		list = curl_slist_append(list, h.c_str());
	std::unique_ptr<curl_slist, SlistDeleter> headers(list);

	CURL *c = curl.get();
	curl_easy_setopt(c, CURLOPT_URL, url);
	curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
	curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
	curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
	curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
	curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
	curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
	curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, WriteHeader);
	curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
	curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
	curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
	curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, (long)CURLSSLOPT_REVOKE_BEST_EFFORT);
	/* Peer and host verification stay at libcurl's default (on); only the trusted roots may change. */
	if (!opts.caFile.empty())
		curl_easy_setopt(c, CURLOPT_CAINFO, opts.caFile.c_str());

	/* A stalled or silent server must not hold the caller (and so the program's exit) forever. */
	curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, opts.connectTimeoutSec);
	curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, opts.lowSpeedLimit);
	curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, opts.lowSpeedTimeSec);
	if (timeoutSec > 0)
		curl_easy_setopt(c, CURLOPT_TIMEOUT, (long)timeoutSec);

	if (request_type == "POST") {
		curl_easy_setopt(c, CURLOPT_POST, 1L);
		curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, postData ? postData : "{}");
	} else {
		if (!request_type.empty() && request_type != "GET")
			curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request_type.c_str());
		if (postData)
			curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, postData);
	}

	CURLcode code = curl_easy_perform(c);

	long status = 0;
	curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
	if (responseCode)
		*responseCode = status;

	if (code != CURLE_OK) {
		error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
		return false;
	}

	if (signature) {
		for (const std::string &line : transfer.headers) {
			for (const char *prefix : {"X-Signature: ", "x-signature: "}) {
				if (line.compare(0, strlen(prefix), prefix) == 0) {
					*signature = line.substr(strlen(prefix));
					return true;
				}
			}
		}
	}
	return true;
}
