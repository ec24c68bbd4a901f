#pragma once

/* The service's CA vouches for the service's own hosts, in overlay pages and browser panels alike. */

class QWebEngineCertificateError;

namespace kit {

/* Accepts a certificate the service's CA vouches for on one of the service's hosts, and refuses every other
 * certificate the engine doubts, saying so in the log. */
void DecideCertificate(QWebEngineCertificateError error);

} // namespace kit
