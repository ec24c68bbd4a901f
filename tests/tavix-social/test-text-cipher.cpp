/* The saved-credential cipher: envelopes checked layer by layer against the openssl command line, round trips,
 * the envelope alphabet, and what malformed envelopes and wrong keys give. */

#include "tavix/login/TextCipher.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

namespace {

// 32 characters, one byte each: the key size of AES-256.
const QByteArray testKey = "0123456789abcdefghijABCDEFGHIJ42";

/* The IV table of the cipher's data file, read here independently of the code under test. */
QList<QByteArray> dataFileIvs()
{
	QSettings ini(QStringLiteral(SUITE_SOURCE_DIR "/../../frontend/data/credential-cipher.ini"),
		      QSettings::IniFormat);
	QList<QByteArray> ivs;
	for (int i = 0; i < 252; i++)
		ivs << QByteArray::fromHex(ini.value(QStringLiteral("IV/%1").arg(i)).toByteArray());
	return ivs;
}

/* AES-256-CBC with PKCS#7 padding by the openssl command line; empty when it is not installed. */
QByteArray opensslEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
	const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
	if (openssl.isEmpty())
		return {};
	QProcess process;
	// openssl takes key and IV as hex and adds PKCS#7 padding by default.
	process.start(openssl, {"enc", "-aes-256-cbc", "-K", QString::fromLatin1(key.toHex()), "-iv",
				QString::fromLatin1(iv.toHex())});
	process.write(plain);
	// openssl reads until its input ends, so without closing the channel it would wait for more
	// and give no final block.
	process.closeWriteChannel();
	process.waitForFinished(10000);
	return process.readAllStandardOutput();
}

/* The envelope of cipher text `c` and `iv`, built by the stored format's rules. */
QByteArray envelopeOf(const QByteArray &c, const QByteArray &iv)
{
	// Two base64 layers: the cipher text is encoded, joined to the raw IV by "::", and the whole
	// is encoded again. Only the adjacent pair "+/" is replaced, so a lone "+" or "/" stays; this
	// is not the usual URL-safe base64.
	QByteArray outer = (c.toBase64() + "::" + iv).toBase64();
	outer.replace("+/", "-_");
	while (outer.endsWith('='))
		outer.chop(1);
	return outer;
}

struct Layers {
	QByteArray c;
	QByteArray iv;
};

// Undoes envelopeOf. Standard base64 has no "-" or "_", so turning "-_" back into "+/" is
// unambiguous, and decoding does not need the dropped "=" signs. The first "::" is the separator,
// since the base64 text before it holds no colon.
Layers peel(QByteArray envelope)
{
	envelope.replace("-_", "+/");
	const QByteArray inner = QByteArray::fromBase64(envelope);
	const qsizetype separator = inner.indexOf("::");
	return {QByteArray::fromBase64(inner.left(separator)), inner.mid(separator + 2)};
}

} // namespace

TEST(TextCipher, DataFileHoldsAKeyAndTheIvTable)
{
	const QByteArray key = savedCredentialKey();
	EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{32}$")).match(QString::fromLatin1(key)).hasMatch());
	const QList<QByteArray> ivs = dataFileIvs();
	for (int i = 0; i < ivs.size(); i++) {
		// Also fails for a missing entry, which was read as empty.
		EXPECT_EQ(ivs[i].size(), 16) << "entry " << i;
		EXPECT_FALSE(ivs[i].contains(':')) << "entry " << i;
	}
}

TEST(TextCipher, EnvelopesMatchTheOpensslCommandLine)
{
	if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
		GTEST_SKIP() << "openssl is not installed";
	// The table has 252 entries, but encryption is expected to draw from the first 250 only.
	const QList<QByteArray> usableIvs = dataFileIvs().mid(0, 250);

	struct Case {
		QString text;
		int envelopeLength;
	};
	// Lengths follow from the padding. One byte pads to 16, which is 24 in base64, plus 2 for "::"
	// and 16 for the IV: 42 bytes, so 56 characters. Sixteen bytes pad to 32, giving 44 + 18 = 62
	// bytes and 83 characters without "=". The Korean text has 15 characters but 27 UTF-8 bytes,
	// so it also needs two blocks.
	const Case cases[] = {
		{QStringLiteral("a"), 56},
		{QStringLiteral("fifteen bytes!!"), 56},
		{QStringLiteral("sixteen bytes!!!"), 83},
		{QStringLiteral("thirty-one bytes of the text!!!"), 83},
		{QStringLiteral("thirty-two bytes of plain text!!"), 110},
		{QStringLiteral("방송 비밀번호 Abc123!"), 83},
	};
	for (const Case &test : cases) {
		SCOPED_TRACE(test.text.toStdString());
		const QByteArray envelope = encryptString(testKey, test.text);
		EXPECT_EQ(envelope.size(), test.envelopeLength);
		EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/_-]+$"))
				    .match(QString::fromLatin1(envelope))
				    .hasMatch());
		EXPECT_FALSE(envelope.contains("+/"));

		const Layers layers = peel(envelope);
		EXPECT_TRUE(usableIvs.contains(layers.iv)) << "the IV comes from the first 250 table entries";
		const QByteArray expected = opensslEncrypt(testKey, layers.iv, test.text.toUtf8());
		ASSERT_FALSE(expected.isEmpty());
		// The IV differs from run to run, so the expected cipher text is computed with the IV
		// found in the envelope.
		EXPECT_EQ(layers.c.toHex(), expected.toHex());
		EXPECT_EQ(envelope, envelopeOf(expected, layers.iv));

		EXPECT_EQ(decryptString(testKey, QString::fromLatin1(envelope)), test.text);
	}
}

TEST(TextCipher, ReadsEnvelopesWithAnyCarriedIv)
{
	if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
		GTEST_SKIP() << "openssl is not installed";
	/* An IV outside the table whose bytes put "+/", a lone "+" and a lone "/" into the outer base64 layer. */
	const QByteArray iv = QByteArray::fromHex("1122fbff00f8000003f0004455667788");
	const QString text = QStringLiteral("예전 설치의 아이디");
	const QByteArray envelope = envelopeOf(opensslEncrypt(testKey, iv, text.toUtf8()), iv);
	// These two checks guard the example itself: if the chosen IV did not produce the pair and the
	// lone signs, the decryption below would prove nothing about them.
	ASSERT_TRUE(envelope.contains("-_"));
	ASSERT_TRUE(envelope.contains("+A") && envelope.contains("A/"));
	EXPECT_EQ(decryptString(testKey, QString::fromLatin1(envelope)), text);
}

TEST(TextCipher, RoundTripsAndVariesTheIv)
{
	const QString texts[] = {QStringLiteral("x"),
				 QStringLiteral("tavixdemo"),
				 QStringLiteral("Demo1234!"),
				 QStringLiteral("0123456789abcdef"),
				 QStringLiteral("한글로 된 아이디와 비밀번호"),
				 QString(200, QChar(u'가'))};
	for (const QString &text : texts)
		EXPECT_EQ(decryptString(testKey, QString::fromLatin1(encryptString(testKey, text))), text);

	// IVs may repeat, so the envelopes need not all differ; more than one distinct result shows
	// that the IV is not fixed.
	QSet<QByteArray> envelopes;
	for (int i = 0; i < 12; i++)
		envelopes.insert(encryptString(testKey, QStringLiteral("same text")));
	EXPECT_GT(envelopes.size(), 1);
}

TEST(TextCipher, RefusesEmptyInputsMalformedEnvelopesAndBadKeys)
{
	EXPECT_TRUE(encryptString(testKey, QString()).isEmpty());
	EXPECT_TRUE(encryptString("short key", QStringLiteral("text")).isEmpty());
	EXPECT_TRUE(decryptString(testKey, QString()).isEmpty());

	const QByteArray iv = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
	const QByteArray block(16, 'C');
	struct Case {
		const char *what;
		QByteArray envelope;
	};
	// All but the first are valid base64 outside, so their refusal has to come from the checks on
	// the separator, the IV length and the cipher text length.
	const Case cases[] = {
		{"not base64 at all", "!!!***"},
		{"no separator", QByteArray("plain text without colons").toBase64()},
		{"one colon", (block.toBase64() + ":" + iv).toBase64()},
		{"short IV", (block.toBase64() + "::" + iv.left(15)).toBase64()},
		{"cipher text not whole blocks", (QByteArray(15, 'C').toBase64() + "::" + iv).toBase64()},
		{"empty cipher text", ("::" + iv).toBase64()},
	};
	for (const Case &test : cases)
		EXPECT_TRUE(decryptString(testKey, QString::fromLatin1(test.envelope)).isEmpty()) << test.what;

	const QString text = QStringLiteral("secret password 1");
	const QString envelope = QString::fromLatin1(encryptString(testKey, text));
	// This key has the right length, so decryption is attempted. Wrong output can end in valid
	// padding by chance, so the test asks only that the text differs, not that the result is
	// empty.
	EXPECT_NE(decryptString("ABCDEFGHIJ0123456789abcdefghij99", envelope), text);
	EXPECT_TRUE(decryptString("short key", envelope).isEmpty());
}
