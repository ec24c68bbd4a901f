/* The effect cache's cipher: padding sizes and round trips checked against the openssl command line, damaged and
 * foreign cache files refused, hashed names, and the move of an older plain cache file. */

#include "tavix/assets/EncryptedFileManager.hpp"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const QString passPhrase = QStringLiteral("tavixliveFx24");
// Looks like hex but is used as text: 16 characters give 16 bytes, one AES block. Decoded as hex
// it would give only 8.
const QString ivText = QStringLiteral("5c1e8a9f03b7d246");

// SHA-256 turns a phrase of any length into 32 bytes, the key size AES-256 takes.
QByteArray keyOf(const QString &phrase)
{
	return QCryptographicHash::hash(phrase.toUtf8(), QCryptographicHash::Sha256);
}

// A missing file and an empty one both read as an empty array, so tests that must tell them apart
// also ask QFileInfo::exists().
QByteArray readFile(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing empties an existing file first, so the tests can reuse one path for
// successive contents.
bool writeFile(const QString &path, const QByteArray &data)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

/* Runs `openssl enc` over `input` with the cache's key and IV; false when the command fails. */
bool opensslEnc(bool decrypt, const QByteArray &input, QByteArray *output)
{
	QProcess openssl;
	// Giving key and IV directly in hex keeps openssl from deriving them from a password, so its
	// output carries no salt header and can be compared byte for byte.
	QStringList args{QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"),
			 QStringLiteral("-K"),  QString::fromLatin1(keyOf(passPhrase).toHex()),
			 QStringLiteral("-iv"), QString::fromLatin1(ivText.toLatin1().toHex())};
	if (decrypt)
		args << QStringLiteral("-d");
	openssl.start(QStringLiteral("openssl"), args);
	if (!openssl.waitForStarted(5000))
		return false;
	openssl.write(input);
	// openssl handles the final, padded block only at end of input; with the channel left open it
	// would keep waiting and waitForFinished() would time out.
	openssl.closeWriteChannel();
	if (!openssl.waitForFinished(10000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
		return false;
	*output = openssl.readAllStandardOutput();
	return true;
}

// Googletest builds a new fixture object for each test, so every test has its own folder, which
// QTemporaryDir removes afterwards.
class EncryptedFileManagerTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(dir.isValid());
		// Some tests write straight into this subfolder, and QFile does not create missing
		// directories.
		QDir(dir.path()).mkpath(QStringLiteral("temp"));
	}
	QString tempFolder() const { return dir.filePath(QStringLiteral("temp")); }

	QTemporaryDir dir;
};

} // namespace

TEST_F(EncryptedFileManagerTest, PaddingAndRoundTripMatchOpenssl)
{
	if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
		GTEST_SKIP() << "openssl is not installed";
	const QByteArray key = keyOf(passPhrase);
	const QByteArray iv = ivText.toLatin1();
	// Padding adds 1 to 16 bytes, so the cipher size is (n / 16 + 1) * 16: 15 bytes give 16, but
	// 16 bytes give 32 because a full block of padding is added.
	const struct {
		int plainSize;
		int cipherSize;
	} cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {4096, 4112}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.plainSize);
		QByteArray plain(c.plainSize, Qt::Uninitialized);
		for (int i = 0; i < plain.size(); ++i)
			plain[i] = char(i * 7 + 3);
		// The flag starts as the opposite of the expected result, so a call that leaves it alone
		// fails the test.
		bool ok = false;
		const QByteArray cipher = EncryptedFileManager::encryptData(plain, key, iv, &ok);
		ASSERT_TRUE(ok);
		EXPECT_EQ(cipher.size(), c.cipherSize);

		QByteArray reference;
		ASSERT_TRUE(opensslEnc(false, plain, &reference));
		EXPECT_EQ(cipher, reference) << "differs from openssl enc";
		QByteArray back;
		ASSERT_TRUE(opensslEnc(true, cipher, &back));
		EXPECT_EQ(back, plain);

		ok = false;
		EXPECT_EQ(EncryptedFileManager::decryptData(cipher, key, iv, &ok), plain);
		// For the case of size 0 the right plain text is itself empty, so only this flag tells
		// success from failure.
		EXPECT_TRUE(ok);
	}
}

TEST_F(EncryptedFileManagerTest, FilesRoundTripAndDamagedFilesFail)
{
	EncryptedFileManager manager(passPhrase, ivText, tempFolder());
	ASSERT_TRUE(manager.isValid());
	const QString source = dir.filePath(QStringLiteral("effect.mp4"));
	const QString cache = dir.filePath(QStringLiteral("cache.bin"));
	// The text is 42 bytes, so the file has 126; its cipher is (126 / 16 + 1) * 16 = 128 bytes,
	// with 2 bytes of padding.
	const QByteArray plain = QByteArray("an effect file of forty-two bytes, or so..").repeated(3);
	ASSERT_TRUE(writeFile(source, plain));
	ASSERT_TRUE(manager.encryptFile(source, cache));
	const QByteArray cipher = readFile(cache);
	EXPECT_EQ(cipher.size(), (plain.size() / 16 + 1) * 16);
	EXPECT_NE(cipher.left(16), plain.left(16));

	const QString name = EncryptedFileManager::hashedFileName(QStringLiteral("effect.mp4"));
	const QString plainPath = manager.decryptFileToTemp(cache, name);
	EXPECT_EQ(plainPath, QDir(tempFolder()).filePath(name));
	EXPECT_EQ(readFile(plainPath), plain);

	/* An existing plain copy is replaced. */
	ASSERT_TRUE(writeFile(plainPath, "stale"));
	EXPECT_EQ(manager.decryptFileToTemp(cache, name), plainPath);
	EXPECT_EQ(readFile(plainPath), plain);

	/* Damage of every kind is a failure that writes nothing, never a shortened or garbled plain file. */
	QByteArray flipped = cipher;
	// In CBC mode a change to one cipher byte garbles its whole deciphered block, here the last
	// one, which holds the padding.
	flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ 0x5a);
	// 128 - 5 = 123 bytes, no longer a multiple of the 16-byte block.
	const QByteArray truncated = cipher.left(cipher.size() - 5);
	// 112 bytes is still a whole number of blocks, so the length gives nothing away and only the
	// padding can.
	const QByteArray lastBlockGone = cipher.left(cipher.size() - 16);
	// The 48 bytes of garbage are exactly three blocks, so their size alone does not rule them
	// out. The empty file is damage too, since even an empty plain text enciphers to 16 bytes.
	const struct {
		const char *what;
		QByteArray data;
	} damaged[] = {{"last byte flipped", flipped},
		       {"cut inside a block", truncated},
		       {"garbage", QByteArray(48, 'x')},
		       {"empty file", QByteArray()}};
	for (const auto &d : damaged) {
		SCOPED_TRACE(d.what);
		// The good copy from the steps above has to go first, or the exists() check below would
		// find it.
		QFile::remove(plainPath);
		ASSERT_TRUE(writeFile(cache, d.data));
		EXPECT_EQ(manager.decryptFileToTemp(cache, name), QString());
		EXPECT_FALSE(QFileInfo::exists(plainPath));
		bool ok = true;
		EncryptedFileManager::decryptData(d.data, keyOf(passPhrase), ivText.toLatin1(), &ok);
		EXPECT_FALSE(ok);
	}
	/* Dropping whole trailing blocks may leave valid-looking padding only by chance; here it does not. */
	bool ok = true;
	EncryptedFileManager::decryptData(lastBlockGone, keyOf(passPhrase), ivText.toLatin1(), &ok);
	EXPECT_FALSE(ok);

	/* Another installation's pass phrase cannot read the file. */
	ASSERT_TRUE(writeFile(cache, cipher));
	// IV and folder are the same as before, so the refusal comes from the pass phrase alone.
	EncryptedFileManager other(QStringLiteral("another phrase"), ivText, tempFolder());
	EXPECT_EQ(other.decryptFileToTemp(cache, name), QString());

	/* A zero-byte asset deciphers to nothing: no file. */
	ASSERT_TRUE(writeFile(source, QByteArray()));
	ASSERT_TRUE(manager.encryptFile(source, cache));
	// One block of nothing but padding. Enciphering an empty file therefore succeeds, and it is
	// decryptFileToTemp() that answers with an empty path.
	EXPECT_EQ(readFile(cache).size(), 16);
	QFile::remove(plainPath);
	EXPECT_EQ(manager.decryptFileToTemp(cache, name), QString());
	EXPECT_FALSE(QFileInfo::exists(plainPath));

	/* Names that would leave the temporary folder are refused. */
	ASSERT_TRUE(writeFile(cache, cipher));
	// The cache file is intact again, so only the name can cause the refusal. The backslash counts
	// because it separates folders on Windows.
	for (const QString &bad : {QStringLiteral("../escape.mp4"), QStringLiteral(".."), QStringLiteral("a\\b")})
		EXPECT_EQ(manager.decryptFileToTemp(cache, bad), QString()) << bad.toStdString();
}

TEST_F(EncryptedFileManagerTest, InvalidIvTurnsTheCipherOff)
{
	// Five characters cannot fill the 16-byte IV. The object is still built, but it reports itself
	// invalid and encryptFile() returns false.
	EncryptedFileManager manager(passPhrase, QStringLiteral("short"), tempFolder());
	EXPECT_FALSE(manager.isValid());
	const QString source = dir.filePath(QStringLiteral("a.png"));
	ASSERT_TRUE(writeFile(source, "data"));
	EXPECT_FALSE(manager.encryptFile(source, dir.filePath(QStringLiteral("out"))));
}

TEST(EncryptedFileManagerNames, HashedNames)
{
	// Digests written out as literals pin the names on their own; the table below computes its
	// digests with QCryptographicHash.
	const QString effectDigest = QStringLiteral("404b207f50a1788c192b65c96e4a4d5bb5547fac191f4b8de9932616681fd1b4");
	const QString upperDigest = QStringLiteral("213c720596f73ce0334239c9438569f26d733dc717dd72a1228bbb49cf6d4268");
	EXPECT_EQ(EncryptedFileManager::hashedFileName(QStringLiteral("effect.mp4")), effectDigest + ".mp4");
	EXPECT_EQ(EncryptedFileManager::hashedFileName(QStringLiteral("A.PNG")), upperDigest + ".PNG");

	auto digest = [](const QString &name) {
		return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
	};
	// The text after the last dot is kept, in its own case, only if it is short and plain: 10
	// letters stay, 11 are dropped, and so is anything with a slash, a semicolon or a trailing
	// newline. The digest covers the full name either way, so names with a dropped suffix still
	// differ.
	const struct {
		const char *name;
		const char *suffix;
	} cases[] = {
		{"archive.tar.gz", ".gz"},
		{"noext", ""},
		{"ends.", ""},
		{"a.PnG", ".PnG"},
		{"x.p/ng", ""},
		{"x.png;rm -rf", ""},
		{"x.abcdefghijk", ""},
		{"x.abcdefghij", ".abcdefghij"},
		{"../../etc/passwd", ""},
		{"clip.mp4\n", ""},
		{"사진.jpg", ".jpg"},
	};
	for (const auto &c : cases) {
		const QString name = QString::fromUtf8(c.name);
		EXPECT_EQ(EncryptedFileManager::hashedFileName(name), digest(name) + QString::fromUtf8(c.suffix))
			<< c.name;
	}
	// The name is hashed without folding case, so the two files stay apart even on a file system
	// that ignores case.
	EXPECT_NE(EncryptedFileManager::hashedFileName(QStringLiteral("Gift.mp4")),
		  EncryptedFileManager::hashedFileName(QStringLiteral("gift.mp4")));
}

TEST_F(EncryptedFileManagerTest, MoveToTempCopiesOnceAndKeepsTheSourceOnFailure)
{
	const QString source = dir.filePath(QStringLiteral("old.png"));
	const QString target = dir.filePath(QStringLiteral("temp/new.png"));
	ASSERT_TRUE(writeFile(source, "old cache"));
	ASSERT_TRUE(writeFile(target, "already here"));
	// An existing target is never overwritten: the call fails and both files keep their contents.
	EXPECT_FALSE(EncryptedFileManager::moveToTemp(source, target));
	EXPECT_TRUE(QFileInfo::exists(source));
	EXPECT_EQ(readFile(target), QByteArray("already here"));

	QFile::remove(target);
	EXPECT_TRUE(EncryptedFileManager::moveToTemp(source, target));
	EXPECT_FALSE(QFileInfo::exists(source));
	EXPECT_EQ(readFile(target), QByteArray("old cache"));

	EXPECT_FALSE(EncryptedFileManager::moveToTemp(dir.filePath(QStringLiteral("missing")), target));
	// A folder as source is refused. Nothing exists at this target, so the target is not the
	// reason.
	EXPECT_FALSE(EncryptedFileManager::moveToTemp(dir.path(), dir.filePath(QStringLiteral("temp/dir"))));
}
