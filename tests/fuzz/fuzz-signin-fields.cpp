// The saved sign-in as the login page reads it at start: the input is tavix.ini, whose [Login] section the engine's
// configuration reader parses. The remembered flags are read, the identifier and password envelopes are deciphered
// with the installation's key, and the block record is decoded (base64 of JSON) and its end turned into the seconds
// left. Nothing may crash; what deciphers enciphers again to an envelope that reads back the same; and the block
// record the page writes back at close reads back as the values it holds.

#include "fuzz-qt.h"
#include "fuzz-support.h"

#include "tavix/login/DateTimeCountdown.hpp"
#include "tavix/login/TextCipher.hpp"

#include <util/config-file.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

// The studio's data folder as the installed program finds it: here the source tree's.
bool GetDataFilePath(const char *file, std::string &out)
{
	out = std::string(TAVIX_DATA_DIR "/") + file;
	return true;
}

namespace {

QByteArray key;
const QString blockFormat = QStringLiteral("yyyy년 MM월 dd일 HH시 mm분 ss초");

struct Block {
	int failCount = 0;
	QString start, end;
};

// The block record as the page reads it: only a text that parses changes the values.
bool readBlock(const char *text, Block &block)
{
	QJsonParseError error;
	const QJsonDocument document =
		QJsonDocument::fromJson(QByteArray::fromBase64(QByteArray(text ? text : "")), &error);
	if (error.error != QJsonParseError::NoError)
		return false;
	const QJsonObject object = document.object();
	block.failCount = object.value(QStringLiteral("login_fail_count")).toInt(0);
	block.start = object.value(QStringLiteral("login_block_start")).toString();
	block.end = object.value(QStringLiteral("login_block_end")).toString();
	return true;
}

// The block record as the page writes it at close.
QByteArray writeBlock(const Block &block)
{
	QJsonObject object;
	object.insert(QStringLiteral("login_fail_count"), block.failCount);
	object.insert(QStringLiteral("login_block_start"), block.start);
	object.insert(QStringLiteral("login_block_end"), block.end);
	return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64();
}

void checkEnvelope(const char *stored)
{
	const QString text = decryptString(key, QString::fromLocal8Bit(stored ? stored : ""));
	if (text.isEmpty())
		return;
	const QByteArray again = encryptString(key, text);
	if (again.isEmpty() || decryptString(key, QString::fromLatin1(again)) != text)
		abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_engine_log();
	fuzz::silence_qt_log();
	key = savedCredentialKey();
	if (key.size() != 32)
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string text(reinterpret_cast<const char *>(data), size);
	config_t *ini = nullptr;
	if (config_open_string(&ini, text.c_str()) != CONFIG_SUCCESS)
		return 0;
	config_get_bool(ini, "Login", "idsave");
	config_get_bool(ini, "Login", "autologin");
	config_get_int(ini, "Login", "idtype");
	checkEnvelope(config_get_string(ini, "Login", "code"));
	checkEnvelope(config_get_string(ini, "Login", "password"));

	if (config_has_user_value(ini, "Login", "login_block_info")) {
		Block block;
		if (readBlock(config_get_string(ini, "Login", "login_block_info"), block)) {
			const QDateTime now(QDate(2026, 12, 27), QTime(23, 0), Qt::UTC);
			secsToDateTime(block.end, blockFormat, now);
			secsToDateTime(block.start, blockFormat, now);
			Block back;
			if (!readBlock(writeBlock(block).constData(), back) || back.failCount != block.failCount ||
			    back.start != block.start || back.end != block.end)
				abort();
		}
	}
	config_close(ini);
	return 0;
}
