#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

/* A JSON web token signed with an HMAC (HS256, HS384 or HS512): build, sign, parse and check its signature. */
class QJsonWebToken {
public:
	/* A token with the header {"alg":"HS256","typ":"JWT"}, an empty payload and no secret. */
	QJsonWebToken();

	/* A copy of the header document. */
	QJsonDocument getHeaderJDoc() const;
	/* The header's JSON text in `format`. */
	QString getHeaderQStr(const QJsonDocument::JsonFormat &format = QJsonDocument::Indented) const;
	/* Replaces the header by an object whose "alg" is supported; false leaves the token unchanged. */
	bool setHeaderJDoc(const QJsonDocument &document);
	/* As setHeaderJDoc, from JSON text. */
	bool setHeaderQStr(const QString &text);

	/* A copy of the payload document. */
	QJsonDocument getPayloadJDoc() const;
	/* The payload's JSON text in `format`. */
	QString getPayloadQStr(const QJsonDocument::JsonFormat &format = QJsonDocument::Indented) const;
	/* Replaces the payload by a JSON object; false leaves the token unchanged. */
	bool setPayloadJDoc(const QJsonDocument &document);
	/* As setPayloadJDoc, from JSON text. */
	bool setPayloadQStr(const QString &text);

	/* Computes and stores the signature of the current header and payload. */
	QByteArray getSignature();
	/* getSignature in standard base64 with padding. */
	QByteArray getSignatureBase64();

	/* The HMAC key. */
	QString getSecret() const;
	/* Sets the HMAC key; an empty text is refused. */
	bool setSecret(const QString &secret);
	/* Replaces the key by random characters of the random alphabet (unchanged while the alphabet is empty). */
	void setRandomSecret();

	/* The signing algorithm. */
	QString getAlgorithmStr() const;
	/* Sets a supported algorithm and resets the header to {"alg":<name>,"typ":"JWT"}. */
	bool setAlgorithmStr(const QString &algorithm);

	/* The signed token text: header segment, payload segment, signature segment. */
	QString getToken();
	/* Reads a token text (three dot-separated parts); false leaves the token unchanged. */
	bool setToken(const QString &token);

	/* The alphabet of setRandomSecret. */
	QString getRandAlphanum() const;
	/* Sets the alphabet of setRandomSecret (a null text is ignored). */
	void setRandAlphanum(const QString &alphabet);
	/* The length of setRandomSecret's keys. */
	int getRandLength() const;
	/* Sets the length of setRandomSecret's keys (0 to 1000000, others ignored). */
	void setRandLength(const int &length);

	/* Whether the stored signature matches the current header, payload, secret and algorithm (claims are not
	 * checked: a caller that trusts a token must pin the algorithm and check its expiry itself). */
	bool isValid() const;

	/* A token read from `token`, with `secret` as its key when that is not empty. */
	static QJsonWebToken fromTokenAndSecret(const QString &token, const QString &secret);

	/* Sets the payload member `name` to the text `value`. */
	void appendClaim(const QString &name, const QString &value);
	/* Removes the payload member `name`. */
	void removeClaim(const QString &name);
	/* The payload member `name` as text (empty when absent or not a string). */
	QString claim(const QString &name);

	/* "HS256", "HS384", "HS512". */
	static QList<QString> supportedAlgorithms();

private:
	static bool isAlgorithmSupported(const QString &algorithm);

	QJsonDocument header;
	QJsonDocument payload;
	QByteArray signature;
	QString secret;
	QString algorithm;
	int randLength = 10;
	QString randAlphanum;
	QByteArray signingInput;
};
