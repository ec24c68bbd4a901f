/*
 * Builds, signs, reads and checks HMAC-signed JSON web tokens. The header, payload, algorithm and
 * secret are the inputs; getSignature derives the signing input and signature from them, and
 * getToken joins these into text. setToken goes the other way and stores the signature it read,
 * which isValid compares with a fresh one. Check a token that was read before calling getSignature
 * or getToken, because both overwrite that stored signature.
 */
#include "tavix/net/QJsonWebToken.hpp"

#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace {

constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray segment(const QJsonDocument &document)
{
	return document.toJson(QJsonDocument::Compact).toBase64(base64Url);
}

bool decodeSegment(const QString &part, QByteArray *out)
{
	// Aborting on a foreign character, such as the "{" of plain JSON, is what lets setToken notice
	// an unencoded part and fall back.
	auto result = QByteArray::fromBase64Encoding(part.toUtf8(), QByteArray::Base64UrlEncoding |
									    QByteArray::AbortOnBase64DecodingErrors);
	if (!result)
		return false;
	*out = *result;
	return true;
}

bool isObjectDocument(const QJsonDocument &document)
{
	return !document.isNull() && !document.isEmpty() && document.isObject();
}

/* Equal bytes with a running time that does not depend on where they differ. */
bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
	if (a.size() != b.size())
		return false;
	// Collects the differing bits of all bytes without leaving early: 0x41 ^ 0x43 sets 0x02, and
	// no later byte can clear it.
	unsigned char difference = 0;
	for (qsizetype i = 0; i < a.size(); i++)
		difference |= static_cast<unsigned char>(a[i] ^ b[i]);
	return difference == 0;
}

} // namespace

QJsonWebToken::QJsonWebToken()
    : payload(QJsonObject()),
      randAlphanum(QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))
{
	setAlgorithmStr(QStringLiteral("HS256"));
}

QJsonDocument QJsonWebToken::getHeaderJDoc() const
{
	return header;
}

QString QJsonWebToken::getHeaderQStr(const QJsonDocument::JsonFormat &format) const
{
	return QString::fromUtf8(header.toJson(format));
}

bool QJsonWebToken::setHeaderJDoc(const QJsonDocument &document)
{
	if (!isObjectDocument(document))
		return false;
	// A missing or non-string "alg" reads as empty text and is refused like an unknown name.
	const QString alg = document.object().value(QStringLiteral("alg")).toString();
	if (!isAlgorithmSupported(alg))
		return false;
	// Header and algorithm change together, since getSignature picks the hash by algorithm and not
	// by the header.
	header = document;
	algorithm = alg;
	return true;
}

bool QJsonWebToken::setHeaderQStr(const QString &text)
{
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
	if (error.error != QJsonParseError::NoError)
		return false;
	return setHeaderJDoc(document);
}

QJsonDocument QJsonWebToken::getPayloadJDoc() const
{
	return payload;
}

QString QJsonWebToken::getPayloadQStr(const QJsonDocument::JsonFormat &format) const
{
	return QString::fromUtf8(payload.toJson(format));
}

bool QJsonWebToken::setPayloadJDoc(const QJsonDocument &document)
{
	if (!isObjectDocument(document))
		return false;
	payload = document;
	return true;
}

bool QJsonWebToken::setPayloadQStr(const QString &text)
{
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
	if (error.error != QJsonParseError::NoError)
		return false;
	return setPayloadJDoc(document);
}

QByteArray QJsonWebToken::getSignature()
{
	signingInput = segment(header) + '.' + segment(payload);
	QCryptographicHash::Algorithm hash;
	// A name added to supportedAlgorithms needs its hash here too; without one the signature comes
	// out empty.
	if (algorithm == QLatin1String("HS256"))
		hash = QCryptographicHash::Sha256;
	else if (algorithm == QLatin1String("HS384"))
		hash = QCryptographicHash::Sha384;
	else if (algorithm == QLatin1String("HS512"))
		hash = QCryptographicHash::Sha512;
	else {
		signature.clear();
		return signature;
	}
	signature = QMessageAuthenticationCode::hash(signingInput, secret.toUtf8(), hash);
	return signature;
}

QByteArray QJsonWebToken::getSignatureBase64()
{
	// Standard base64 keeps the padding: a 32-byte HS256 signature gives 44 characters here but 43
	// in getToken.
	return getSignature().toBase64();
}

QString QJsonWebToken::getSecret() const
{
	return secret;
}

bool QJsonWebToken::setSecret(const QString &newSecret)
{
	if (newSecret.isEmpty())
		return false;
	secret = newSecret;
	return true;
}

void QJsonWebToken::setRandomSecret()
{
	/* An empty alphabet has nothing to draw from: keep the current key. */
	if (randAlphanum.isEmpty())
		return;
	QString random(randLength, Qt::Uninitialized);
	// bounded excludes its upper limit, so the 62 default characters give indexes 0 to 61.
	for (int i = 0; i < randLength; i++)
		random[i] = randAlphanum.at(int(QRandomGenerator::system()->bounded(quint32(randAlphanum.size()))));
	secret = random;
}

QString QJsonWebToken::getAlgorithmStr() const
{
	return algorithm;
}

bool QJsonWebToken::setAlgorithmStr(const QString &newAlgorithm)
{
	if (!isAlgorithmSupported(newAlgorithm))
		return false;
	algorithm = newAlgorithm;
	// The whole header is replaced, so other members set through setHeaderJDoc are lost.
	header = QJsonDocument(
		QJsonObject{{QStringLiteral("typ"), QStringLiteral("JWT")}, {QStringLiteral("alg"), newAlgorithm}});
	return true;
}

QString QJsonWebToken::getToken()
{
	// Must run first: it refreshes both signingInput and signature, which may be stale or empty
	// after a change.
	getSignature();
	return QString::fromLatin1(signingInput + '.' + signature.toBase64(base64Url));
}

bool QJsonWebToken::setToken(const QString &token)
{
	// Empty parts count, so "a.b." has three parts while "a.b" has two and is refused.
	const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
	if (parts.size() != 3)
		return false;

	// Parsing fills a scratch token, so a failure at any part leaves this one untouched.
	QJsonWebToken read;
	bool encoded = false;
	QByteArray headerBytes, payloadBytes, signatureBytes;
	if (decodeSegment(parts[0], &headerBytes) && read.setHeaderJDoc(QJsonDocument::fromJson(headerBytes)) &&
	    decodeSegment(parts[1], &payloadBytes)) {
		const QJsonDocument payloadDocument = QJsonDocument::fromJson(payloadBytes);
		if (isObjectDocument(payloadDocument) && decodeSegment(parts[2], &signatureBytes)) {
			read.payload = payloadDocument;
			encoded = true;
		}
	}
	if (!encoded) {
		// Second attempt: header and payload as plain JSON text, with the third part's bytes taken
		// as the signature. The reset drops whatever the first attempt had stored.
		read = QJsonWebToken();
		if (!read.setHeaderQStr(parts[0]) || !read.setPayloadQStr(parts[1]))
			return false;
		signatureBytes = parts[2].toUtf8();
	}

	// Both texts already passed the same checks in the scratch token. The secret of this token is
	// kept.
	setHeaderQStr(read.getHeaderQStr(QJsonDocument::Indented));
	setPayloadQStr(read.getPayloadQStr(QJsonDocument::Indented));
	signature = signatureBytes;
	signingInput.clear();
	return true;
}

QString QJsonWebToken::getRandAlphanum() const
{
	return randAlphanum;
}

void QJsonWebToken::setRandAlphanum(const QString &alphabet)
{
	// Only a null text is ignored; an empty one is stored and makes setRandomSecret do nothing.
	if (alphabet.isNull())
		return;
	randAlphanum = alphabet;
}

int QJsonWebToken::getRandLength() const
{
	return randLength;
}

void QJsonWebToken::setRandLength(const int &length)
{
	if (length < 0 || length > 1000000)
		return;
	randLength = length;
}

bool QJsonWebToken::isValid() const
{
	// Signing overwrites the stored signature, so it is done on a copy and the original stays
	// available for the comparison.
	QJsonWebToken copy(*this);
	return constantTimeEqual(copy.getSignature(), signature);
}

QJsonWebToken QJsonWebToken::fromTokenAndSecret(const QString &token, const QString &secret)
{
	QJsonWebToken result;
	// A refused text leaves the default token with no signature, so isValid returns false: 32
	// computed bytes never equal zero stored ones.
	result.setToken(token);
	if (!secret.isEmpty())
		result.setSecret(secret);
	return result;
}

void QJsonWebToken::appendClaim(const QString &name, const QString &value)
{
	// object() returns a copy, so the edited object has to be wrapped and stored again. The stored
	// signature is not recomputed.
	QJsonObject object = payload.object();
	object.insert(name, value);
	payload = QJsonDocument(object);
}

void QJsonWebToken::removeClaim(const QString &name)
{
	QJsonObject object = payload.object();
	object.remove(name);
	payload = QJsonDocument(object);
}

QString QJsonWebToken::claim(const QString &name)
{
	// A numeric claim also reads as empty text: {"exp":1700000000} gives "" for "exp".
	return payload.object().value(name).toString();
}

QList<QString> QJsonWebToken::supportedAlgorithms()
{
	return {QStringLiteral("HS256"), QStringLiteral("HS384"), QStringLiteral("HS512")};
}

bool QJsonWebToken::isAlgorithmSupported(const QString &name)
{
	// The match is case-sensitive, so "hs256" is refused.
	return supportedAlgorithms().contains(name);
}
