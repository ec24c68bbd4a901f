/* The JSON web token class, cross-checked with an independent implementation (PyJWT) and RFC 7515's example. */

#include "tavix/net/QJsonWebToken.hpp"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QProcess>
#include <QSet>

namespace {

/* Runs python3 with PyJWT; empty when it is not installed. */
QString python(const QString &script, const QStringList &args, bool *available)
{
	QProcess process;
	process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
	// A failed start, a time-out of 30 seconds and a crash all count as "not available", so the
	// callers skip instead of failing.
	if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
		*available = false;
		return {};
	}
	*available = process.exitCode() != 3;
	// Any exit code but 3 leaves the flag true. A script that dies on an exception therefore
	// returns empty text, and the caller's comparison fails instead of being skipped.
	return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Has to come first in each script: exit code 3 is the agreed signal by which python() tells a
// missing PyJWT from a script that failed.
const QString pyPrelude = QStringLiteral("import sys, json\ntry:\n import jwt\nexcept ImportError:\n sys.exit(3)\n");

QByteArray segmentText(const QString &token, int index)
{
	// value() gives an empty string for a segment that does not exist, so a token with too few
	// dots fails a comparison instead of reading out of range.
	return QByteArray::fromBase64(token.split('.').value(index).toLatin1(), QByteArray::Base64UrlEncoding);
}

} // namespace

// Our side signs, PyJWT verifies. Secret and claim hold non-ASCII text, so both sides must turn
// them into the same bytes for the signature to match.
TEST(JsonWebToken, SignedTokensVerifyWithPyJwt)
{
	const struct {
		const char *algorithm;
		// The digest length of the hash: 256 / 8 = 32, 384 / 8 = 48, 512 / 8 = 64.
		int signatureBytes;
	} cases[] = {{"HS256", 32}, {"HS384", 48}, {"HS512", 64}};
	for (const auto &c : cases) {
		QJsonWebToken token;
		ASSERT_TRUE(token.setAlgorithmStr(QString::fromLatin1(c.algorithm)));
		ASSERT_TRUE(token.setSecret(QStringLiteral("sécret-키")));
		token.appendClaim(QStringLiteral("sub"), QStringLiteral("host 한"));
		token.appendClaim(QStringLiteral("iss"), QStringLiteral("tavix"));
		const QString text = token.getToken();
		EXPECT_EQ(token.getSignature().size(), c.signatureBytes);
		EXPECT_EQ(text.count('.'), 2);

		bool available = true;
		const QString out =
			python(pyPrelude + QStringLiteral("print(json.dumps(jwt.decode(sys.argv[1], "
							  "sys.argv[2], algorithms=[sys.argv[3]]), "
							  "sort_keys=True, ensure_ascii=True))"),
			       {text, QStringLiteral("sécret-키"), QString::fromLatin1(c.algorithm)}, &available);
		if (!available)
			GTEST_SKIP() << "python3 with PyJWT is not installed";
		// Sorted keys and ASCII escapes make the text independent of claim order and of the
		// console's encoding; 한 is U+D55C. If PyJWT refuses the signature, nothing is printed and
		// this fails.
		EXPECT_EQ(out.toStdString(), R"({"iss": "tavix", "sub": "host \ud55c"})") << c.algorithm;
	}
}

// The opposite direction: PyJWT signs, and our class reads the header and claims and checks the
// signature.
TEST(JsonWebToken, PyJwtTokensAreReadAndChecked)
{
	bool available = true;
	const QString text = python(pyPrelude + QStringLiteral("print(jwt.encode({'a': 'x', 'b': 'y'}, sys.argv[1], "
							       "algorithm='HS384'))"),
				    {QStringLiteral("shared")}, &available);
	if (!available)
		GTEST_SKIP() << "python3 with PyJWT is not installed";
	QJsonWebToken right = QJsonWebToken::fromTokenAndSecret(text, QStringLiteral("shared"));
	EXPECT_EQ(right.getAlgorithmStr(), QStringLiteral("HS384"));
	EXPECT_EQ(right.claim(QStringLiteral("b")), QStringLiteral("y"));
	EXPECT_TRUE(right.isValid());
	EXPECT_FALSE(QJsonWebToken::fromTokenAndSecret(text, QStringLiteral("other")).isValid());

	/* A flipped last signature character must not pass either. */
	QString tampered = text;
	// The character changed is the one before the last. 'A' becomes 'B' and anything else 'A', so
	// the text differs in every case. An HS384 signature is 48 bytes, exactly 64 base64
	// characters, so each character carries six signature bits and no padding bits that a decoder
	// could ignore.
	tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == 'A' ? 'B' : 'A';
	EXPECT_FALSE(QJsonWebToken::fromTokenAndSecret(tampered, QStringLiteral("shared")).isValid());
}

TEST(JsonWebToken, Rfc7515Example)
{
	/* RFC 7515 appendix A.1: its JSON has line breaks, so the re-encoded segments differ and it is not valid here.
	 */
	const QString example = QStringLiteral(
		"eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9."
		"eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ."
		"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
	QJsonWebToken token;
	// setToken accepts a well-formed token whatever its signature; isValid is the separate step
	// that judges it, and needs the secret.
	ASSERT_TRUE(token.setToken(example));
	EXPECT_EQ(token.getAlgorithmStr(), QStringLiteral("HS256"));
	EXPECT_EQ(token.claim(QStringLiteral("iss")), QStringLiteral("joe"));
	EXPECT_EQ(token.getPayloadJDoc().object().value(QStringLiteral("exp")).toInteger(), 1300819380);
	token.setSecret(QStringLiteral("any"));
	EXPECT_FALSE(token.isValid());
}

TEST(JsonWebToken, DefaultsAndRejections)
{
	QJsonWebToken token;
	const QString text = token.getToken();
	// The default header is compared as text, since key order and spacing are part of what gets
	// signed.
	EXPECT_EQ(segmentText(text, 0), R"({"alg":"HS256","typ":"JWT"})");
	EXPECT_EQ(segmentText(text, 1), "{}");
	token.setSecret(QStringLiteral("s"));
	EXPECT_TRUE(QJsonWebToken::fromTokenAndSecret(token.getToken(), QStringLiteral("s")).isValid());
	EXPECT_FALSE(QJsonWebToken::fromTokenAndSecret(token.getToken(), QStringLiteral("t")).isValid());

	// Algorithm names are case-sensitive and "none" is not accepted. A refused name leaves the
	// earlier choice in place, as the HS256 check shows.
	EXPECT_FALSE(token.setAlgorithmStr(QStringLiteral("hs512")));
	EXPECT_FALSE(token.setAlgorithmStr(QStringLiteral("none")));
	EXPECT_EQ(token.getAlgorithmStr(), QStringLiteral("HS256"));
	EXPECT_FALSE(token.setHeaderQStr(QStringLiteral(R"({"alg":"none","typ":"JWT"})")));
	EXPECT_FALSE(token.setHeaderQStr(QStringLiteral(R"({"typ":"JWT"})")));
	EXPECT_FALSE(token.setPayloadQStr(QStringLiteral("[1]")));
	EXPECT_FALSE(token.setSecret(QString()));

	// This claim is a marker: if a rejected token had replaced or emptied the payload, it would be
	// gone after the loop.
	token.appendClaim(QStringLiteral("k"), QStringLiteral("v"));
	for (const char *bad : {"a.b", "a.b.c.d", ""})
		EXPECT_FALSE(token.setToken(QString::fromLatin1(bad))) << bad;
	EXPECT_EQ(token.claim(QStringLiteral("k")), QStringLiteral("v"));

	/* Plain JSON parts are read too; the third part is then taken as raw bytes. */
	ASSERT_TRUE(token.setToken(QStringLiteral(R"({"alg":"HS512","typ":"JWT"}.{"x":"y"}.raw)")));
	// The algorithm follows the token's header, replacing the HS256 used so far.
	EXPECT_EQ(token.getAlgorithmStr(), QStringLiteral("HS512"));
	EXPECT_EQ(token.claim(QStringLiteral("x")), QStringLiteral("y"));
	EXPECT_FALSE(token.isValid());
}

TEST(JsonWebToken, RandomSecrets)
{
	QJsonWebToken token;
	// Both values are out of range and ignored, so the length stays at its default of 10; 5000 and
	// 0 are accepted below.
	token.setRandLength(1000001);
	token.setRandLength(-1);
	EXPECT_EQ(token.getRandLength(), 10);

	token.setRandLength(5000);
	token.setRandomSecret();
	const QString secret = token.getSecret();
	ASSERT_EQ(secret.size(), 5000);
	// With 62 equally likely characters, a given one is missing from 5000 draws with a chance of
	// (61/62)^5000, about 5e-36, so this does not fail by bad luck.
	QSet<QChar> seen(secret.begin(), secret.end());
	EXPECT_EQ(seen.size(), 62) << "every character of the default alphabet, 'z' included, can be drawn";

	/* An empty alphabet has nothing to draw from: the secret stays. */
	token.setRandAlphanum(QStringLiteral(""));
	token.setRandomSecret();
	EXPECT_EQ(token.getSecret(), secret);
	token.setRandAlphanum(QString());
	EXPECT_TRUE(token.getRandAlphanum().isEmpty());

	// A usable alphabet is set again so that the empty secret below comes from length 0 and not
	// from having nothing to draw.
	token.setRandAlphanum(QStringLiteral("ab"));
	token.setRandLength(0);
	token.setRandomSecret();
	EXPECT_TRUE(token.getSecret().isEmpty());
}
