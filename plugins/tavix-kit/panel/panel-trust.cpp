/*
 * Gives the web engine's certificate errors a second hearing: a chain with an unknown issuer is
 * checked against the service's own trust, and anything not vouched for there is logged and
 * rejected.
 */
#include "panel-trust.hpp"
#include "kit-certificates.hpp"

#include <util/base.h>

#include <QSslCertificate>
#include <QUrl>
#include <QWebEngineCertificateError>

#include <string>
#include <vector>

namespace kit {

std::string LoggableUrl(const QString &url)
{
	return QUrl(url)
		.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
		.toString()
		.toStdString();
}

void DecideCertificate(QWebEngineCertificateError error)
{
	const QUrl url = error.url();
	std::string why = error.description().toStdString();
	// Other error types, and errors the engine won't let be overridden, skip the chain check and
	// keep the engine's description as the reason.
	if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid && error.isOverridable()) {
		std::vector<std::string> chain;
		for (const QSslCertificate &certificate : error.certificateChain())
			chain.push_back(certificate.toDer().toStdString());
		if (ServiceChainTrusted(GetServiceTrust(), url.host().toStdString(), chain, &why)) {
			error.acceptCertificate();
			return;
		}
	}
	blog(LOG_WARNING, "[tavix-kit]: The certificate of '%s' was refused: %s", LoggableUrl(url.toString()).c_str(),
	     why.c_str());
	error.rejectCertificate();
}

} // namespace kit
