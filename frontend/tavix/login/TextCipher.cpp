#include "TextCipher.hpp"

#include "app/locale.hpp"

#include <util/config-file.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QList>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <memory>
#include <string>
#include <vector>

Q_LOGGING_CATEGORY(lcCredentialCipher, "tavix.login.cipher")

namespace {

constexpr int keyBytes = 32;
constexpr int blockBytes = 16;
constexpr int ivTableSize = 252;
/* Envelopes have always drawn from the first 250 entries only; the last two stay unused. */
constexpr quint64 ivDrawnCount = 250;

struct CipherData {
	QByteArray key;
	std::vector<QByteArray> ivs;
};

CipherData loadCipherData()
{
	CipherData data;
	std::string path;
	if (!GetDataFilePath("credential-cipher.ini", path)) {
		qCWarning(lcCredentialCipher) << "credential-cipher.ini not found: saved sign-in is unavailable";
		return data;
	}
	config_t *ini = nullptr;
	if (config_open(&ini, path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS) {
		qCWarning(lcCredentialCipher) << "credential-cipher.ini cannot be read: saved sign-in is unavailable";
		return data;
	}

	const char *key = config_get_string(ini, "Cipher", "Key");
	if (key && qstrlen(key) == keyBytes)
		data.key = QByteArray(key);
	else
		qCWarning(lcCredentialCipher) << "credential-cipher.ini: the key is missing or not 32 characters";

	std::vector<QByteArray> ivs;
	ivs.reserve(ivTableSize);
	for (int i = 0; i < ivTableSize; i++) {
		const QByteArray hex = QByteArray(config_get_string(ini, "IV", std::to_string(i).c_str())).toLower();
		const QByteArray iv = QByteArray::fromHex(hex);
		/* fromHex skips stray characters: only a clean 32-digit entry without ':' counts. */
		if (iv.size() != blockBytes || iv.toHex() != hex || iv.contains(':')) {
			qCWarning(lcCredentialCipher) << "credential-cipher.ini: IV entry" << i << "is malformed";
			ivs.clear();
			break;
		}
		ivs.push_back(iv);
	}
	data.ivs = std::move(ivs);
	config_close(ini);
	return data;
}

const CipherData &cipherData()
{
	static const CipherData data = loadCipherData();
	return data;
}

/* Runs AES-256-CBC over whole blocks; padding is added and removed by the callers. Empty on failure. */
QByteArray aesCbc(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &in)
{
	std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
	if (!ctx)
		return {};
	const auto *keyData = reinterpret_cast<const unsigned char *>(key.constData());
	const auto *ivData = reinterpret_cast<const unsigned char *>(iv.constData());
	if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, keyData, ivData, encrypt ? 1 : 0) != 1)
		return {};
	EVP_CIPHER_CTX_set_padding(ctx.get(), 0);

	QByteArray out(in.size() + blockBytes, Qt::Uninitialized);
	auto *outData = reinterpret_cast<unsigned char *>(out.data());
	int written = 0;
	int finalWritten = 0;
	if (EVP_CipherUpdate(ctx.get(), outData, &written, reinterpret_cast<const unsigned char *>(in.constData()),
			     int(in.size())) != 1 ||
	    EVP_CipherFinal_ex(ctx.get(), outData + written, &finalWritten) != 1) {
		OPENSSL_cleanse(out.data(), size_t(out.size()));
		return {};
	}
	out.resize(written + finalWritten);
	return out;
}

QByteArray encryptWithIv(const QByteArray &key, const QByteArray &iv, const QString &text)
{
	QByteArray plain = text.toUtf8();
	const int pad = blockBytes - int(plain.size() % blockBytes);
	plain.append(pad, char(pad));
	const QByteArray cipher = aesCbc(true, key, iv, plain);
	OPENSSL_cleanse(plain.data(), size_t(plain.size()));
	if (cipher.isEmpty())
		return {};

	QByteArray envelope = (cipher.toBase64() + "::" + iv).toBase64();
	envelope.replace("+/", "-_");
	while (envelope.endsWith('='))
		envelope.chop(1);
	return envelope;
}

QByteArray decryptEnvelope(const QByteArray &key, const QString &envelope)
{
	QByteArray outer = envelope.toUtf8();
	outer.replace("-_", "+/");
	const QList<QByteArray> parts = QByteArray::fromBase64(outer).split(':');
	if (parts.size() < 3 || parts[2].size() < blockBytes)
		return {};
	const QByteArray cipher = QByteArray::fromBase64(parts[0]);
	if (cipher.isEmpty() || cipher.size() % blockBytes != 0)
		return {};

	QByteArray plain = aesCbc(false, key, parts[2].left(blockBytes), cipher);
	if (plain.isEmpty())
		return {};
	/* The padding length is taken as written, without checking the padding bytes: envelopes of earlier
	 * installations are read the same way. */
	const int pad = static_cast<signed char>(plain.back());
	if (pad >= 1 && pad <= plain.size())
		plain.chop(pad);
	return plain;
}

} // namespace

QByteArray encryptString(const QByteArray &key, const QString &text)
{
	if (text.isEmpty() || key.size() != keyBytes)
		return {};
	const std::vector<QByteArray> &ivs = cipherData().ivs;
	if (ivs.size() != ivTableSize)
		return {};
	const quint64 draw = QRandomGenerator::system()->generate();
	return encryptWithIv(key, ivs[size_t((draw * ivDrawnCount) >> 32)], text);
}

QString decryptString(const QByteArray &key, const QString &envelope)
{
	if (envelope.isEmpty() || key.size() != keyBytes)
		return {};
	QByteArray plain = decryptEnvelope(key, envelope);
	const QString text = QString::fromUtf8(plain);
	OPENSSL_cleanse(plain.data(), size_t(plain.size()));
	return text;
}

QByteArray savedCredentialKey()
{
	return cipherData().key;
}
