// JSON web tokens: the input is a token text as the service hands it out (the chat token, the sign-in tokens). It is
// read with a key, checked, re-signed and read back, and its chat namespace taken from it the way the chat client
// routes by it. Nothing may crash; a token that reads must keep a supported algorithm, a token the studio signs must
// verify and read back with the same header and payload, and the namespace must always be a path.

#include "fuzz-support.h"

#include "tavix/chat/QSocketIoClient.hpp"
#include "tavix/net/QJsonWebToken.hpp"

#include <QJsonObject>

namespace {

const QString secret = QStringLiteral("fuzz-secret");

void check_namespace(const QString &token)
{
	const QString nsp = QSocketIoClient::namespaceOfToken(token);
	if (!nsp.startsWith(QLatin1Char('/')))
		abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
	check_namespace(text);

	QJsonWebToken token;
	if (!token.setToken(text))
		return 0;
	if (!QJsonWebToken::supportedAlgorithms().contains(token.getAlgorithmStr()) ||
	    !token.getHeaderJDoc().isObject() || !token.getPayloadJDoc().isObject())
		abort();
	token.setSecret(secret);
	(void)token.isValid();
	(void)token.claim(QStringLiteral("iss"));
	(void)token.claim(QStringLiteral("exp"));

	const QString signedText = token.getToken();
	const QJsonWebToken reread = QJsonWebToken::fromTokenAndSecret(signedText, secret);
	if (!reread.isValid() || reread.getHeaderJDoc() != token.getHeaderJDoc() ||
	    reread.getPayloadJDoc() != token.getPayloadJDoc())
		abort();
	check_namespace(signedText);
	return 0;
}
