#pragma once

/* The service's CA vouches for the service's own hosts, in overlay pages and browser panels alike. */

#include <string>

class QString;
class QWebEngineCertificateError;

namespace kit {

/* `url` without its query, fragment and user info, for the log: addresses of pages may carry private keys there. */
std::string LoggableUrl(const QString &url);

/* Accepts a certificate the service's CA vouches for on one of the service's hosts, and refuses every other
 * certificate the engine doubts, saying so in the log. */
void DecideCertificate(QWebEngineCertificateError error);

} // namespace kit
