/* Checks a page's certificate chain against the service's CA file with OpenSSL, the file's authorities being the only
 * trusted ones. */

#include "kit-certificates.hpp"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>

#include <memory>
#include <mutex>

namespace kit {

namespace {

// Guards current_trust. Setter and getter move or copy the whole struct under it, so a reader
// never pairs the CA file of one setting with the hosts of another.
std::mutex trust_lock;
ServiceTrust current_trust;

struct X509Free {
	void operator()(X509 *cert) const { X509_free(cert); }
};
struct StoreFree {
	void operator()(X509_STORE *store) const { X509_STORE_free(store); }
};
struct ContextFree {
	void operator()(X509_STORE_CTX *ctx) const { X509_STORE_CTX_free(ctx); }
};
// Frees the certificates along with the stack, so whatever is pushed must belong to the stack
// alone.
struct StackFree {
	void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

// d2i_X509 advances the pointer it is given, hence the local `data`. The result is null when the
// bytes do not parse.
std::unique_ptr<X509, X509Free> FromDer(const std::string &der)
{
	const unsigned char *data = reinterpret_cast<const unsigned char *>(der.data());
	return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &data, (long)der.size()));
}

// Sixteen bytes hold an IPv6 address, the larger of the two forms.
bool IsIpAddress(const std::string &host)
{
	unsigned char buffer[16];
	return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

} // namespace

void SetServiceTrust(ServiceTrust trust)
{
	std::lock_guard<std::mutex> guard(trust_lock);
	current_trust = std::move(trust);
}

ServiceTrust GetServiceTrust()
{
	std::lock_guard<std::mutex> guard(trust_lock);
	return current_trust;
}

// Hosts are lowercased and kept once, in order of first appearance. ServiceChainTrusted lowercases
// its host too, so its plain comparison works.
std::vector<std::string> ServiceHostsOf(const std::string &addresses)
{
	std::vector<std::string> hosts;
	for (const QString &line : QString::fromStdString(addresses).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
		const QString host = QUrl(line.trimmed()).host().toLower();
		if (!host.isEmpty() && std::find(hosts.begin(), hosts.end(), host.toStdString()) == hosts.end())
			hosts.push_back(host.toStdString());
	}
	return hosts;
}

bool ServiceChainTrusted(const ServiceTrust &trust, const std::string &host, const std::vector<std::string> &der_chain,
			 std::string *why)
{
	auto refuse = [why](const std::string &reason) {
		if (why)
			*why = reason;
		return false;
	};
	const std::string lower = QString::fromStdString(host).toLower().toStdString();
	if (std::find(trust.hosts.begin(), trust.hosts.end(), lower) == trust.hosts.end())
		return refuse("not a host of the service");
	if (trust.ca_file.empty())
		return refuse("no service CA file is set");
	if (der_chain.empty())
		return refuse("no certificate");

	// A fresh store holds nothing but the CA file's authorities; the system's are not loaded.
	std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
	if (!store || X509_STORE_load_file(store.get(), trust.ca_file.c_str()) != 1) {
		ERR_clear_error();
		return refuse("the service CA file '" + trust.ca_file + "' cannot be read");
	}
	std::unique_ptr<X509, X509Free> leaf = FromDer(der_chain[0]);
	if (!leaf)
		return refuse("the server's certificate cannot be read");
	std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
	// The rest of the chain only helps to build a path and is not trusted for being sent. An
	// unreadable certificate is skipped, and verification fails later if the path needed it.
	// Ownership passes to the stack only when the push succeeds.
	for (size_t i = 1; i < der_chain.size(); i++) {
		std::unique_ptr<X509, X509Free> cert = FromDer(der_chain[i]);
		if (cert && sk_X509_push(untrusted.get(), cert.get()))
			cert.release();
	}

	// The context refers to the store, leaf and stack without owning them. Being declared last, it
	// is destroyed first.
	std::unique_ptr<X509_STORE_CTX, ContextFree> ctx(X509_STORE_CTX_new());
	if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
		return refuse("the chain cannot be checked");
	X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx.get());
	X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
	// Addresses and DNS names are matched against different certificate entries, so the host's
	// form picks the check.
	if (IsIpAddress(lower))
		X509_VERIFY_PARAM_set1_ip_asc(param, lower.c_str());
	else
		X509_VERIFY_PARAM_set1_host(param, lower.c_str(), lower.size());
	const bool verified = X509_verify_cert(ctx.get()) == 1;
	// The reason is kept in the context, not in OpenSSL's per-thread error queue, which is emptied
	// so that later OpenSSL calls on this thread do not find old errors.
	const int error = X509_STORE_CTX_get_error(ctx.get());
	ERR_clear_error();
	if (!verified)
		return refuse(X509_verify_cert_error_string(error));
	return true;
}

} // namespace kit
