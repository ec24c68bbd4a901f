#pragma once

/* The service's own certificate authority for its pages: the studio is configured with a CA file ([Service] CaFile)
 * that the web engine does not know, so a page of one of the service's hosts whose chain the engine finds no
 * authority for is checked against that file alone. */

#include <string>
#include <vector>

namespace kit {

/* The CA file of the studio's settings and the hosts of the service's addresses. */
struct ServiceTrust {
	std::string ca_file;
	std::vector<std::string> hosts;
};

/* The trust the pages made from now on use (set while the module loads). */
void SetServiceTrust(ServiceTrust trust);
ServiceTrust GetServiceTrust();

/* The hosts of the service's addresses, one address a line (lines without a host are skipped). */
std::vector<std::string> ServiceHostsOf(const std::string &addresses);

/* Whether `der_chain` (DER certificates, the server's first) presented by `host` chains to an authority of the CA file
 * of `trust`, is valid now and names `host`, with `host` one of the service's; `why` says why not. */
bool ServiceChainTrusted(const ServiceTrust &trust, const std::string &host, const std::vector<std::string> &der_chain,
			 std::string *why);

} // namespace kit
