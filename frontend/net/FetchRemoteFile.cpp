/*
 * Performs one blocking HTTP request through libcurl, bounded in size, time and destination.
 * AllowedScheme vets the address before anything is sent, and the scheme it returns also becomes
 * the one protocol libcurl may use. During curl_easy_perform the callbacks WriteBody, WriteHeader
 * and Progress share a Transfer that lives on FetchRemoteFile's stack. The process-wide settings
 * are copied out under a mutex, so a change affects later requests and not a running one. The
 * global cancel flag is polled while a transfer runs.
 */
#include "net/FetchRemoteFile.hpp"

#include <zoz.h>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

std::mutex settingsMutex;
RemoteFetchSettings settings;
// Atomic rather than guarded by settingsMutex, because Progress polls it from whichever thread
// runs the transfer.
std::atomic<bool> cancelAll{false};

// State of a single request, handed to the callbacks as their user pointer. It holds pointers to
// the caller's body string and cancel flag, so both must outlive the blocking call.
struct Transfer {
	std::string *body;
	std::vector<std::string> headers;
	bool captureHeaders;
	const std::atomic<bool> *cancel;
	size_t maxBytes;
	bool tooLarge = false;
};

size_t WriteBody(char *data, size_t size, size_t count, void *param)
{
	auto *t = static_cast<Transfer *>(param);
	size_t total = size * count;
	/* Counted after decoding, so a small compressed reply cannot grow past the bound either. */
	if (t->body->size() + total > t->maxBytes) {
		// Returning fewer bytes than received makes libcurl abort with a plain write error. The
		// flag lets FetchRemoteFile report the size limit instead.
		t->tooLarge = true;
		return 0;
	}
	t->body->append(data, total);
	return total;
}

size_t WriteHeader(char *data, size_t size, size_t count, void *param)
{
	auto *t = static_cast<Transfer *>(param);
	size_t total = size * count;
	if (t->captureHeaders) {
		std::string line(data, total);
		// libcurl hands over header lines with their CRLF, which would otherwise end up in the
		// signature value.
		while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
			line.pop_back();
		t->headers.push_back(std::move(line));
	}
	return total;
}

// A nonzero return makes libcurl abort the transfer. The request's own flag may be null, so it is
// tested before it is read.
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
struct UrlDeleter {
	void operator()(CURLU *u) const { curl_url_cleanup(u); }
};

// Copies the part into a std::string because libcurl allocates the text and wants it back through
// curl_free. A missing part and a failed lookup both give an empty string.
std::string UrlPart(CURLU *url, CURLUPart part)
{
	char *text = nullptr;
	if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text)
		return std::string();
	std::string result(text);
	curl_free(text);
	return result;
}

bool IsLoopbackHost(std::string host)
{
	std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return (char)tolower(c); });
	if (host == "localhost")
		return true;
	// libcurl returns an IPv6 host in brackets, as in "[::1]", which inet_pton does not accept.
	if (host.size() > 2 && host.front() == '[' && host.back() == ']')
		host = host.substr(1, host.size() - 2);
	in_addr v4 = {};
	if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
		return (ntohl(v4.s_addr) >> 24) == 127;
	in6_addr v6 = {};
	return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

/* The scheme of an allowed address ("https" or "http"), empty when requests may not go there. */
std::string AllowedScheme(const char *address)
{
	// Parsing with libcurl's own URL parser keeps this check in line with how the request will
	// read the address. Without flags the parser rejects an address that has no scheme, so none is
	// guessed.
	std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
	if (!address || !url || curl_url_set(url.get(), CURLUPART_URL, address, 0) != CURLUE_OK)
		return std::string();
	std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME);
	std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return (char)tolower(c); });
	std::string host = UrlPart(url.get(), CURLUPART_HOST);
	if (host.empty())
		return std::string();
	if (scheme == "https" || (scheme == "http" && IsLoopbackHost(host)))
		return scheme;
	return std::string();
}

/* The value of a "X-Signature" header line, whatever the spelling of its name. */
bool SignatureValue(const std::string &line, std::string &value)
{
	static const char name[] = "x-signature";
	size_t len = sizeof(name) - 1;
	// The length test comes first so that line[len] exists. For "X-Signature: abc" the colon is at
	// index 11, begin is 13 and end is 15, which yields "abc".
	if (line.size() <= len || line[len] != ':' || strncasecmp(line.c_str(), name, len) != 0)
		return false;
	size_t begin = line.find_first_not_of(" \t", len + 1);
	size_t end = line.find_last_not_of(" \t");
	// A header with nothing but blanks after the colon still counts as found and gives an empty
	// value.
	value = begin == std::string::npos ? std::string() : line.substr(begin, end - begin + 1);
	return true;
}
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

bool RemoteFetchAllowed(const char *url)
{
	return !AllowedScheme(url).empty();
}

std::string RemoteUserAgent()
{
	return std::string("zoz-basic ") + zoz_get_version_string() + " (64-bit, linux)";
}

bool FetchRemoteFile(const char *url, std::string &str, std::string &error, long *responseCode, const char *contentType,
		     std::string request_type, const char *postData, std::vector<std::string> extraHeaders,
		     std::string *signature, int timeoutSec, const std::atomic<bool> *cancel)
{
	// A private copy keeps the limits and the caFile text stable for the whole request, even if
	// another thread replaces the settings.
	RemoteFetchSettings opts = GetRemoteFetchSettings();
	std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
	char errbuf[CURL_ERROR_SIZE] = {};
	Transfer transfer{&str, {}, signature != nullptr, cancel, opts.maxReplyBytes};

	// Set before the first early return, so a refused address reports 0 and not a leftover value.
	if (responseCode)
		*responseCode = 0;
	std::string scheme = AllowedScheme(url);
	if (scheme.empty()) {
		error = "Refused address: only https (or http to this machine) is used";
		return false;
	}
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
	bool typeGiven = contentType != nullptr;
	for (const std::string &h : extraHeaders) {
		list = curl_slist_append(list, h.c_str());
		typeGiven = typeGiven || strncasecmp(h.c_str(), "content-type:", 13) == 0;
	}
	/* libcurl would label a body as a form; without a content type the request carries none. */
	if (!typeGiven)
		list = curl_slist_append(list, "Content-Type:");
	// libcurl keeps the pointer to this list and does not copy it, so the owner has to stay in
	// scope until the transfer is over.
	std::unique_ptr<curl_slist, SlistDeleter> headers(list);

	CURL *c = curl.get();
	curl_easy_setopt(c, CURLOPT_URL, url);
	curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme.c_str());
	curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
	curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
	// This stops a reply whose announced length is too large before its body is read. WriteBody
	// covers replies that announce no length or grow when decoded.
	curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)opts.maxReplyBytes);
	curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
	curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
	curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
	// Statuses of 400 and above become a libcurl error, so they leave through the code != CURLE_OK
	// branch below.
	curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
	// Keeps libcurl from using signals for timeouts, which is unsuitable when requests run on
	// several threads.
	curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
	curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
	curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, WriteHeader);
	curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
	curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
	curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
	// libcurl calls the progress callback only when this is 0; without it neither cancel flag
	// would have an effect.
	curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, (long)CURLSSLOPT_REVOKE_BEST_EFFORT);
	/* Peer and host verification stay at libcurl's default (on); only the trusted roots may change. */
	if (!opts.caFile.empty())
		curl_easy_setopt(c, CURLOPT_CAINFO, opts.caFile.c_str());

	/* A stalled or silent server must not hold the caller (and so the program's exit) forever. */
	curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, opts.connectTimeoutSec);
	curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, opts.lowSpeedLimit);
	curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, opts.lowSpeedTimeSec);
	// With 0 or less there is no limit on the total time, and the connect and low speed limits
	// above still apply.
	if (timeoutSec > 0)
		curl_easy_setopt(c, CURLOPT_TIMEOUT, (long)timeoutSec);

	if (request_type == "POST") {
		curl_easy_setopt(c, CURLOPT_POST, 1L);
		// libcurl takes its own copy and measures it as a C string, so the body ends at the first
		// null byte. A POST without data sends an empty JSON object.
		curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, postData ? postData : "{}");
	} else {
		// The custom name replaces just the method word, so a PUT with postData still sends that
		// data as its body.
		if (!request_type.empty() && request_type != "GET")
			curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request_type.c_str());
		if (postData)
			curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, postData);
	}

	CURLcode code = curl_easy_perform(c);

	long status = 0;
	// Read before the error checks, so a failed request such as a 404 still hands its status to
	// the caller.
	curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
	if (responseCode)
		*responseCode = status;

	// Tested before the general error branch, since an abort from WriteBody would otherwise read
	// as a write failure. The partial body is dropped.
	if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
		str.clear();
		error = "The reply is larger than " + std::to_string(opts.maxReplyBytes) + " bytes";
		return false;
	}
	if (code != CURLE_OK) {
		error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
		return false;
	}
	/* A redirect's body is not the resource asked for; 304 is the answer to a conditional request. */
	if (status >= 300 && status < 400 && status != 304) {
		str.clear();
		error = "The server answered " + std::to_string(status) + " (redirects are not followed)";
		return false;
	}

	if (signature) {
		// The first matching header wins. Without a match the caller's string keeps its previous
		// content.
		for (const std::string &line : transfer.headers)
			if (SignatureValue(line, *signature))
				break;
	}
	return true;
}
