#pragma once

#include <atomic>
#include <string>
#include <vector>

/* Transfer limits and trust settings shared by every request of the process. */
struct RemoteFetchSettings {
	std::string caFile;          /* CA bundle to trust instead of the system store; empty: system store */
	long connectTimeoutSec = 30; /* a server that does not answer the connection in time fails the request */
	long lowSpeedLimit = 1;      /* bytes per second below which a transfer counts as stalled */
	long lowSpeedTimeSec = 60;   /* how long a stalled transfer may last before it is aborted */
	size_t maxReplyBytes = 16 * 1024 * 1024; /* a longer (decoded) reply fails the request */
};

/* Replaces the process-wide transfer settings. */
void SetRemoteFetchSettings(const RemoteFetchSettings &settings);
/* Copy of the process-wide transfer settings. */
RemoteFetchSettings GetRemoteFetchSettings();

/* Aborts every running and future request while `cancel` is true (set when the program closes). */
void SetRemoteTransfersCancelled(bool cancel);
/* True while requests are cancelled process-wide. */
bool RemoteTransfersCancelled();

/* "zoz-basic <version> (64-bit, linux)": the User-Agent of every request. */
std::string RemoteUserAgent();

/* Whether requests may go to `url`: https anywhere, plain http only to this machine (loopback addresses). */
bool RemoteFetchAllowed(const char *url);

/* One blocking HTTP(S) request; fills `str` with the body, `error` on failure and `responseCode` (0 without a
 * reply) in every case; `signature` receives the X-Signature header; `cancel` (may be null) aborts it. Redirects
 * are not followed: a 3xx reply other than 304 fails. */
bool FetchRemoteFile(const char *url, std::string &str, std::string &error, long *responseCode = nullptr,
		     const char *contentType = nullptr, std::string request_type = std::string(),
		     const char *postData = nullptr, std::vector<std::string> extraHeaders = {},
		     std::string *signature = nullptr, int timeoutSec = 0, const std::atomic<bool> *cancel = nullptr);
