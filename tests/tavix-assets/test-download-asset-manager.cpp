/* The asset downloader against the stand-in over HTTPS: order and one download at a time, the cache, conversions,
 * the enciphered effect copies, failures, refused addresses and the private folders. */

#include "assets-fixture.hpp"

#include "tavix/assets/EncryptedFileManager.hpp"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <util/config-file.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat looks at the path itself and not at what a link points to, so a link in place of a folder
// does not pass with its target's mode. The mask keeps the set-id and sticky bits along with the
// permissions, so a comparison with 0700 also fails if one of them is set. A path that cannot be
// examined gives -1, which no real mode equals.
int modeOf(const QString &path)
{
	struct stat st;
	return lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

/* Every file below `root`, as paths relative to it. */
QStringList filesBelow(const QString &root)
{
	QStringList out;
	// Hidden and system entries are included so that dot files and dangling links are listed too.
	// Subdirectories are entered, but links to directories are not followed, which keeps the walk
	// inside root.
	QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
	while (it.hasNext())
		out << QDir(root).relativeFilePath(it.next());
	// The iterator promises no order, so the list is sorted to make results comparable.
	out.sort();
	return out;
}

} // namespace

using DownloadAssetManagerTest = AssetsFixture;

TEST_F(DownloadAssetManagerTest, DownloadsInOrderOneAtATimeAndTimesOutAHungServer)
{
	// The short transfer timeout ends the hung download soon. It must stay well above the 700 ms
	// waited below, or the first request could already have failed when the test checks that
	// nothing has moved.
	DownloadAssetManager downloader(options(1500));
	ASSERT_TRUE(downloader.isReady());
	const QStringList addresses{asset("/assets/hang/first.png"), asset("/assets/order/wide.png"),
				    asset("/assets/order/photo.jpg"), asset("/assets/order/anim.gif")};
	QStringList answered;
	QStringList results;
	for (const QString &address : addresses) {
		// The address is captured by value, so each callback reports its own request. The two
		// lists are shared by all four callbacks and record the order in which they ran.
		downloader.request(address, PlainAsset, [&answered, &results, address](QString path) {
			answered << address;
			results << path;
		});
	}
	/* While the first hangs, nothing else is asked for. */
	QTest::qWait(700);
	EXPECT_TRUE(answered.isEmpty());
	EXPECT_EQ(served(QStringLiteral("/assets/hang/first.png")), 1);
	EXPECT_EQ(served(QStringLiteral("/assets/order/wide.png")), 0);

	ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == addresses.size(); }, 20000));
	// Callbacks come in the order of the requests, and the failed first download does not hold
	// back the three behind it.
	EXPECT_EQ(answered, addresses);
	EXPECT_EQ(results.value(0), QString()) << "the hung download ends with a failure";
	EXPECT_EQ(readAll(results.value(1)), fixtureBytes("wide.png"));
	EXPECT_EQ(readAll(results.value(2)), fixtureBytes("photo.jpg"));
	EXPECT_EQ(readAll(results.value(3)), fixtureBytes("anim.gif"));

	QStringList order;
	for (const QJsonValue &entry : standin->requests())
		order << entry.toObject().value(QStringLiteral("path")).toString();
	EXPECT_EQ(order, (QStringList{"/assets/hang/first.png", "/assets/order/wide.png", "/assets/order/photo.jpg",
				      "/assets/order/anim.gif"}));
}

TEST_F(DownloadAssetManagerTest, SecondRequestIsACacheHitWithoutDownload)
{
	const QString address = asset("/assets/profiles/7/wide.png?size=large");
	QString first;
	{
		DownloadAssetManager downloader(options());
		// Each flag starts with the opposite of the value expected, so a fetch that left it
		// untouched would fail the check.
		bool immediate = true;
		first = fetch(downloader, address, PlainAsset, &immediate);
		EXPECT_FALSE(immediate);
		ASSERT_FALSE(first.isEmpty());
		EXPECT_EQ(readAll(first), fixtureBytes("wide.png"));
		EXPECT_TRUE(first.startsWith(downloader.options().tempFolder + "/"));
		// The name is the SHA-256 of the whole address in lower-case hex, followed by the
		// extension. That is how wide.png of profile 7 and wide.png of profile 8 get separate
		// files.
		EXPECT_EQ(QFileInfo(first).fileName(),
			  QString::fromLatin1(
				  QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex()) +
				  ".png");

		const QString second = fetch(downloader, address, PlainAsset, &immediate);
		EXPECT_TRUE(immediate) << "a known address is answered inside the call";
		EXPECT_EQ(second, first);
	}
	/* A later run finds the plain copy on disk. */
	DownloadAssetManager later(options());
	// The first downloader is gone by now, so this one knows nothing from memory and can answer
	// inside the call only from the file on disk.
	bool immediate = false;
	EXPECT_EQ(fetch(later, address, PlainAsset, &immediate), first);
	EXPECT_TRUE(immediate);
	// Three requests through two downloaders add up to a single download.
	EXPECT_EQ(served(QStringLiteral("/assets/profiles/7/wide.png")), 1);

	/* The same file name under another address is another asset with its own file. */
	const QString other = fetch(later, asset("/assets/profiles/8/wide.png"));
	EXPECT_NE(other, first);
	EXPECT_EQ(served(QStringLiteral("/assets/profiles/8/wide.png")), 1);
	/* Empty addresses are answered at once with "" and fetch nothing. */
	EXPECT_EQ(fetch(later, QString(), PlainAsset, &immediate), QString());
	EXPECT_TRUE(immediate);
}

TEST_F(DownloadAssetManagerTest, SvgAndWebpAreHandedOutAsPng)
{
	DownloadAssetManager downloader(options());
	// The extension is recognised whatever its case, and the raw file keeps it as written in the
	// address.
	const QString svg = fetch(downloader, asset("/assets/icons/LOGO.SVG"));
	ASSERT_TRUE(svg.endsWith(".png"));
	QImage image(svg);
	ASSERT_EQ(image.size(), QSize(128, 128));
	/* The 2:1 picture fills the square: red left half, blue right half. */
	EXPECT_EQ(image.pixelColor(20, 5), QColor(255, 0, 0));
	EXPECT_EQ(image.pixelColor(108, 120), QColor(0, 0, 255));
	// Cutting three characters removes "png" and keeps the dot, so a name ending in ".png" becomes
	// the same name ending in ".SVG".
	EXPECT_TRUE(QFileInfo::exists(svg.left(svg.size() - 3) + "SVG")) << "the raw SVG stays beside its PNG";

	/* One that does not parse gives a transparent square; one that names local files is refused. */
	const QImage broken(fetch(downloader, asset("/assets/icons/broken.svg")));
	// The size is the same as for a good SVG, so the transparent pixel in the middle is what tells
	// the two apart.
	ASSERT_EQ(broken.size(), QSize(128, 128));
	EXPECT_EQ(broken.pixelColor(64, 64).alpha(), 0);
	EXPECT_EQ(fetch(downloader, asset("/assets/icons/external.svg")), QString());

	const QString webp = fetch(downloader, asset("/assets/stickers/sticker.webp"));
	ASSERT_TRUE(webp.endsWith(".png"));
	char format[8] = {};
	QFile file(webp);
	ASSERT_TRUE(file.open(QIODevice::ReadOnly));
	// A PNG file begins with one non-text byte followed by the letters PNG, so the comparison
	// starts at the second byte. It proves that the content was converted and not just the name.
	file.read(format, 4);
	EXPECT_EQ(QByteArray(format + 1, 3), QByteArray("PNG"));
	QImage sticker(webp);
	EXPECT_EQ(sticker.size(), QSize(24, 12));
	const QColor green = sticker.pixelColor(3, 3);
	// The colour is checked with a small tolerance, since WebP can be lossy and a decoded pixel
	// need not be exactly pure green.
	EXPECT_TRUE(green.green() > 250 && green.red() < 5 && green.blue() < 5) << green.name().toStdString();

	/* A WebP that does not decode gives "" and is asked for again next time. */
	const QString corrupt = asset("/assets/corrupt/sticker.webp");
	EXPECT_EQ(fetch(downloader, corrupt), QString());
	EXPECT_EQ(fetch(downloader, corrupt), QString());
	EXPECT_EQ(served(QStringLiteral("/assets/corrupt/sticker.webp")), 2);
}

TEST_F(DownloadAssetManagerTest, EffectAssetsAreKeptEncipheredAndReadBack)
{
	DownloadAssetManager downloader(options());
	const QString address = asset("/assets/gifts/1/gift.mp4");
	const QString plain = fetch(downloader, address, EffectAsset);
	ASSERT_FALSE(plain.isEmpty());
	const QByteArray content = fixtureBytes("gift.mp4");
	EXPECT_EQ(readAll(plain), content);

	const QString enciphered = downloader.encipheredCopyPath(address);
	EXPECT_TRUE(enciphered.startsWith(downloader.options().effectsFolder + "/"));
	const QByteArray cipher = readAll(enciphered);
	// The padding adds between 1 and 16 bytes, and a full block when the content already fits. So
	// 32 bytes become 48, and 33 bytes become 48 as well.
	EXPECT_EQ(cipher.size(), (content.size() / 16 + 1) * 16);
	// An MP4 file carries the letters "ftyp" in its first box, so finding them here would mean the
	// content was stored as it came.
	EXPECT_FALSE(cipher.contains("ftyp")) << "the cache file is no plain copy";
	// The key is the SHA-256 of the pass phrase, while the IV is used as its 16 characters stand.
	// Deciphering here with a key built by the test checks the stored format itself, not just that
	// the downloader can read its own files.
	const QByteArray key = QCryptographicHash::hash("tavixliveFx24", QCryptographicHash::Sha256);
	bool ok = false;
	EXPECT_EQ(EncryptedFileManager::decryptData(cipher, key, "5c1e8a9f03b7d246", &ok), content);
	EXPECT_TRUE(ok);

	/* With the plain copy gone (the runtime folder cleared), a new run deciphers it without a download. */
	ASSERT_TRUE(QFile::remove(plain));
	{
		DownloadAssetManager later(options());
		bool immediate = false;
		// The deciphered file is written to the same path as before, because that path depends on
		// the address and the folder and not on the run that made it.
		EXPECT_EQ(fetch(later, address, EffectAsset, &immediate), plain);
		EXPECT_TRUE(immediate);
		EXPECT_EQ(readAll(plain), content);
		EXPECT_EQ(served(QStringLiteral("/assets/gifts/1/gift.mp4")), 1);
	}

	/* A picture or sound request does not look at the effects folder. */
	ASSERT_TRUE(QFile::remove(plain));
	{
		// The enciphered copy still exists at this point, so a second download shows that the kind
		// of the request decides whether that copy is used.
		DownloadAssetManager later(options());
		EXPECT_EQ(fetch(later, address, PlainAsset), plain);
		EXPECT_EQ(served(QStringLiteral("/assets/gifts/1/gift.mp4")), 2);
	}
}

TEST_F(DownloadAssetManagerTest, CorruptedCacheFileIsDownloadedAgain)
{
	const QString address = asset("/assets/gifts/2/chime.wav");
	QString plain;
	{
		DownloadAssetManager downloader(options());
		plain = fetch(downloader, address, EffectAsset);
		ASSERT_FALSE(plain.isEmpty());
	}
	// A new downloader is needed, because the first one already knows the address. The plain copy
	// is removed as well, or it would answer the request before the damaged file was read.
	DownloadAssetManager later(options());
	const QString enciphered = later.encipheredCopyPath(address);
	ASSERT_TRUE(QFile::remove(plain));
	QByteArray damaged = readAll(enciphered);
	// XOR with a non-zero value is sure to change the byte. The last byte lies in the final block,
	// which also holds the padding, and that is where the damage shows when the file is
	// deciphered.
	damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0x33);
	{
		// Opening for writing only empties the file first, and the end of the block closes it, so
		// the damaged bytes are on disk before the next fetch reads them.
		QFile file(enciphered);
		ASSERT_TRUE(file.open(QIODevice::WriteOnly));
		file.write(damaged);
	}
	EXPECT_EQ(fetch(later, address, EffectAsset), plain);
	EXPECT_EQ(readAll(plain), fixtureBytes("chime.wav"));
	// One download filled the cache and the second replaced the damaged copy. The caller gets the
	// right content and sees no failure.
	EXPECT_EQ(served(QStringLiteral("/assets/gifts/2/chime.wav")), 2);
	EXPECT_NE(readAll(enciphered), damaged) << "the damaged copy was replaced";
}

TEST_F(DownloadAssetManagerTest, FailuresAndRefusedAddressesGiveEmptyPaths)
{
	DownloadAssetManager downloader(options());
	for (const char *status : {"404", "500", "503"}) {
		const QString address = asset(QStringLiteral("/assets/status/%1/wide.png").arg(status));
		EXPECT_EQ(fetch(downloader, address), QString()) << status;
	}
	EXPECT_EQ(fetch(downloader, asset("/assets/nowhere/missing.png")), QString());
	/* A failure is not remembered: the next request tries again. */
	EXPECT_EQ(fetch(downloader, asset("/assets/status/404/wide.png")), QString());
	// Once in the loop above and once just now: had the failure been remembered, the count would
	// have stayed at 1.
	EXPECT_EQ(served(QStringLiteral("/assets/status/404/wide.png")), 2);

	/* A redirect within https is followed; one to a local file is not. */
	EXPECT_EQ(readAll(fetch(downloader, asset("/assets/redirect/moved/photo.jpg"))), fixtureBytes("photo.jpg"));
	EXPECT_EQ(fetch(downloader, asset("/assets/redirect-local/photo.jpg")), QString());

	/* Local and unknown schemes, and http to a remote host, are refused inside the call without a request. */
	const int before = standin->requests().size();
	const QStringList refused{QStringLiteral("file:///etc/hostname"),
				  QStringLiteral("qrc:/tavix/svg/delete_ic.svg"),
				  QStringLiteral(":/tavix/svg/delete_ic.svg"),
				  QStringLiteral("data:image/png;base64,iVBORw0KGgo="),
				  QStringLiteral("ftp://127.0.0.1/wide.png"),
				  QStringLiteral("http://example.invalid/wide.png"),
				  QStringLiteral("/etc/hostname"),
				  QStringLiteral("not an address")};
	for (const QString &address : refused) {
		bool immediate = false;
		// Asked for as an effect asset, so the refusal has to come before both cache folders are
		// consulted. The fetch helper would also notice a late answer, because the flag would then
		// be false.
		EXPECT_EQ(fetch(downloader, address, EffectAsset, &immediate), QString()) << address.toStdString();
		EXPECT_TRUE(immediate) << address.toStdString();
		EXPECT_EQ(downloader.prefetch(address), QString());
	}
	QTest::qWait(200);
	EXPECT_EQ(standin->requests().size(), before);
	EXPECT_TRUE(filesBelow(downloader.options().tempFolder).filter("hostname").isEmpty());

	/* A body above the limit ends the download. */
	DownloadAssetManager::Options small = options();
	// The limit is smaller than the picture served, so the download must end early.
	small.maxBodyBytes = 100;
	DownloadAssetManager capped(small);
	EXPECT_EQ(fetch(capped, asset("/assets/capped/wide.png")), QString());
	// The path is worked out from the address without a download, which lets the test check that
	// no partial file was left under the final name.
	EXPECT_FALSE(QFileInfo::exists(capped.plainCopyPath(asset("/assets/capped/wide.png"))));

	/* http to the loopback host is allowed (the tests' plain listener). */
	EXPECT_EQ(readAll(fetch(downloader, standin->httpUrl() + "/assets/plain/photo.jpg")),
		  fixtureBytes("photo.jpg"));
}

TEST_F(DownloadAssetManagerTest, TraversalLookingAddressesStayInsideTheFolders)
{
	DownloadAssetManager downloader(options());
	const QString temp = downloader.options().tempFolder;
	// The addresses hide separators and parent folders behind percent encoding: %2F is a slash,
	// %5C a backslash, %2E a dot and %00 a NUL byte. Decoding them into a file name would let the
	// path climb out of its folder or end early.
	const QStringList addresses{
		asset("/assets/a/..%2F..%2F..%2Fescape.png"),
		asset("/assets/a/%2E%2E%2F%2E%2E%2Fescape2.jpg"),
		asset("/assets/a/..%5C..%5Cescape3.gif"),
		asset("/assets/a/photo.jpg%00.sh"),
		asset("/assets/a/x.p%2Fng"),
		asset("/assets/a/.."),
	};
	// Taken after the downloader was built, so files made by its construction are not mistaken for
	// downloaded ones.
	const QStringList before = filesBelow(scratch.path());
	for (const QString &address : addresses) {
		for (const QString &path :
		     {downloader.plainCopyPath(address), downloader.encipheredCopyPath(address)}) {
			// The folder has to equal one of the two exactly, so a path in a subfolder fails just
			// as one outside does.
			const QString folder = QFileInfo(path).absolutePath();
			EXPECT_TRUE(folder == temp || folder == downloader.options().effectsFolder)
				<< path.toStdString();
			// 64 hex digits are the SHA-256, and the optional extension is limited to ten letters
			// or digits. An address like the one ending in x.p%2Fng therefore cannot bring a slash
			// in through the extension.
			EXPECT_TRUE(QFileInfo(path).fileName().contains(
				QRegularExpression("^[0-9a-f]{64}(\\.[A-Za-z0-9]{1,10})?$")))
				<< path.toStdString();
		}
		fetch(downloader, address, EffectAsset);
	}
	/* Whatever was fetched landed in the two cache folders only. */
	for (const QString &file : filesBelow(scratch.path())) {
		if (before.contains(file))
			continue;
		EXPECT_TRUE(file.startsWith("runtime/assets/") || file.startsWith("config/effects/display/"))
			<< file.toStdString();
	}
	// These two places lie two levels and one level above the folder for plain copies, where a
	// name with parent steps would have landed.
	EXPECT_FALSE(QFileInfo::exists(scratch.filePath("escape.png")));
	EXPECT_FALSE(QFileInfo::exists(scratch.filePath("runtime/escape.png")));
}

TEST_F(DownloadAssetManagerTest, FoldersArePrivateToTheUser)
{
	/* A folder left open by an earlier run is closed to others. */
	const DownloadAssetManager::Options o = options();
	ASSERT_TRUE(QDir().mkpath(o.tempFolder));
	// mkpath is subject to the process's umask, so the mode is set explicitly to make sure the
	// folder really starts out open to others.
	ASSERT_EQ(chmod(QFile::encodeName(o.tempFolder).constData(), 0755), 0);
	{
		DownloadAssetManager downloader(o);
		EXPECT_TRUE(downloader.isReady());
		// The constructor narrows the existing folder and creates the two that were missing, all
		// with access for the owner alone.
		for (const QString &folder : {o.tempFolder, o.effectsFolder, o.resourceFolder})
			EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
		const QString path = fetch(downloader, asset("/assets/private/wide.png"));
		EXPECT_EQ(QFileInfo(path).absolutePath(), o.tempFolder);
	}

	/* A symbolic link in place of the folder, or a folder of another user, turns the cache off. */
	QTemporaryDir elsewhere;
	DownloadAssetManager::Options linked = options();
	linked.tempFolder = scratch.filePath(QStringLiteral("linked"));
	// The link leads to a valid folder of the same user, so the link itself is the one thing the
	// downloader can object to.
	ASSERT_TRUE(QFile::link(elsewhere.path(), linked.tempFolder));
	{
		DownloadAssetManager downloader(linked);
		EXPECT_FALSE(downloader.isReady());
		bool immediate = false;
		// With the cache off, a request is answered inside the call with an empty path, and a
		// caller is not left waiting for its callback.
		EXPECT_EQ(fetch(downloader, asset("/assets/private/photo.jpg"), PlainAsset, &immediate), QString());
		EXPECT_TRUE(immediate);
	}
	// Giving a folder to another user needs root rights, so this part is left out in an ordinary
	// run.
	if (geteuid() == 0) {
		DownloadAssetManager::Options foreign = options();
		foreign.tempFolder = scratch.filePath(QStringLiteral("foreign"));
		ASSERT_TRUE(QDir().mkpath(foreign.tempFolder));
		ASSERT_EQ(chown(QFile::encodeName(foreign.tempFolder).constData(), 65534, 65534), 0);
		DownloadAssetManager downloader(foreign);
		EXPECT_FALSE(downloader.isReady());
	}
}

TEST_F(DownloadAssetManagerTest, PrefetchQueuesWithoutCallbackAndLaterRequestsFindTheFile)
{
	DownloadAssetManager downloader(options());
	const QString address = asset("/assets/gifts/3/anim.gif");
	// An empty result means here that the file is not there yet; the download has been queued.
	// Refused addresses give the same answer, so a caller cannot tell the two apart by it.
	EXPECT_EQ(downloader.prefetch(address), QString());
	ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(downloader.plainCopyPath(address)); }, 10000));
	// The plain and the enciphered copy are separate files and need not appear at the same moment,
	// so each has its own wait.
	ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(downloader.encipheredCopyPath(address)); }, 10000));
	// Once the file exists, the same call returns its path instead of an empty string.
	EXPECT_EQ(downloader.prefetch(address), downloader.plainCopyPath(address));
	bool immediate = false;
	EXPECT_EQ(fetch(downloader, address, EffectAsset, &immediate), downloader.plainCopyPath(address));
	EXPECT_TRUE(immediate);
	EXPECT_EQ(served(QStringLiteral("/assets/gifts/3/anim.gif")), 1);
}

TEST_F(DownloadAssetManagerTest, LoggedAddressesCarryNoQuery)
{
	// Beyond the query, the user name, password and fragment are dropped as well, while scheme,
	// host and path stay. The function is static and needs no downloader.
	EXPECT_EQ(DownloadAssetManager::loggableAddress(
			  QStringLiteral("https://user:pw@cdn.example/a/b.png?token=secret&sig=1#frag")),
		  QStringLiteral("https://cdn.example/a/b.png"));
}

TEST_F(DownloadAssetManagerTest, OlderPlainCacheFileIsEncipheredAndMovedOnce)
{
	const DownloadAssetManager::Options o = options();
	ASSERT_TRUE(QDir().mkpath(o.effectsFolder));
	// The older cache named files after the last part of the address and kept them unenciphered in
	// the effects folder, whereas the present one uses a hash of the whole address.
	const QString legacy = QDir(o.effectsFolder).filePath("gift.mp4");
	{
		QFile file(legacy);
		ASSERT_TRUE(file.open(QIODevice::WriteOnly));
		file.write(fixtureBytes("gift.mp4"));
	}
	/* A link named like an asset is no file of the older cache. */
	ASSERT_TRUE(QFile::link("/etc/hostname", QDir(o.effectsFolder).filePath("hostname.png")));

	DownloadAssetManager downloader(o);
	const QString address = asset("/assets/legacy/gift.mp4");
	bool immediate = false;
	const QString plain = fetch(downloader, address, EffectAsset, &immediate);
	// An answer inside the call, together with the request count of 0 below, shows that the old
	// file was used and nothing was downloaded.
	EXPECT_TRUE(immediate);
	EXPECT_EQ(plain, downloader.plainCopyPath(address));
	EXPECT_EQ(readAll(plain), fixtureBytes("gift.mp4"));
	// The old file must be gone, because its content now exists as a plain copy in the runtime
	// folder and an enciphered one here. Leaving it would keep a readable copy among the
	// enciphered ones.
	EXPECT_FALSE(QFileInfo::exists(legacy));
	EXPECT_TRUE(QFileInfo::exists(downloader.encipheredCopyPath(address)));
	EXPECT_EQ(served("/assets/legacy/gift.mp4"), 0);

	/* A link named like the asset is no older cache file: it stays as it is and the asset is asked for. */
	EXPECT_EQ(fetch(downloader, asset("/assets/legacy/%2E%2E%2Fhostname.png"), EffectAsset), QString());
	// The one request proves that the link was passed over. Following it would have answered with
	// the content of a system file.
	EXPECT_EQ(standin->requestsTo("hostname.png").size(), 1);
	EXPECT_TRUE(QFileInfo(QDir(o.effectsFolder).filePath("hostname.png")).isSymLink());
}

TEST_F(DownloadAssetManagerTest, HttpsDownloadsTrustTheServiceCaOfTheSettingsOnly)
{
	/* A second authority the stand-in's certificate does not come from. */
	QTemporaryDir otherCa;
	ASSERT_TRUE(otherCa.isValid());
	QProcess maker;
	// The script writes a fresh authority into the folder, and its ca.pem is used by the second
	// case below. This needs node on the search path.
	maker.start(QStringLiteral("node"),
		    {StandinProcess::standinDir() + QStringLiteral("/lib/certs.js"), otherCa.path()});
	ASSERT_TRUE(maker.waitForFinished(30000) && maker.exitCode() == 0)
		<< maker.readAllStandardError().toStdString();

	/* The process's own default trusts the system's authorities alone, as before anything trusted the service. */
	const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
	QSslConfiguration systemOnly = before;
	systemOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
	QSslConfiguration::setDefaultConfiguration(systemOnly);

	config_t *config = nullptr;
	struct Case {
		const char *name;
		QString caFile;
		bool downloads;
	} cases[] = {
		{"the stand-in's CA", standin->caFile(), true},
		{"another CA", otherCa.filePath(QStringLiteral("ca.pem")), false},
		{"no CA file", QString(), false},
		{"an unreadable CA file", otherCa.filePath(QStringLiteral("missing.pem")), false},
	};
	int n = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		/* As the program builds it: [Service] CaFile of tavix.ini. */
		ASSERT_EQ(config_open_string(&config, QStringLiteral("[Service]\nCaFile=%1\n").arg(c.caFile).toUtf8()),
			  CONFIG_SUCCESS);
		DownloadAssetManager::Options o = options();
		// Only the CA file is taken from the settings. The folders stay those of the scratch
		// directory, so the test does not touch the user's own cache.
		o.caFile = DownloadAssetManager::defaultOptions(config).caFile;
		config_close(config);
		EXPECT_EQ(o.caFile, c.caFile);
		// Each case gets its own pair of folders: without them the later cases would find the file
		// downloaded by the first one and seem to succeed. The number is raised on the second
		// line, so both folders of a case share it.
		o.tempFolder += QString::number(n);
		o.effectsFolder += QString::number(n++);
		DownloadAssetManager downloader(o);
		const QString path = fetch(downloader, asset("/assets/trust/photo.jpg"), EffectAsset);
		if (c.downloads)
			EXPECT_EQ(readAll(path), fixtureBytes(QStringLiteral("photo.jpg")));
		else
			EXPECT_EQ(path, QString());
	}
	// The default configuration belongs to the whole process, so it is put back for the tests that
	// run after this one.
	QSslConfiguration::setDefaultConfiguration(before);
}

TEST(DownloadAssetOptions, CachePassPhraseAndIvComeFromTheSettings)
{
	config_t *config = nullptr;
	// The settings name just the IV, so the pass phrase checked below has to come from the
	// built-in default.
	ASSERT_EQ(config_open_string(&config, "[Assets]\nCacheIv=0123456789abcdef\n"), CONFIG_SUCCESS);
	const DownloadAssetManager::Options options = DownloadAssetManager::defaultOptions(config);
	EXPECT_EQ(options.iv, QStringLiteral("0123456789abcdef"));
	EXPECT_EQ(options.passPhrase, QStringLiteral("tavixliveFx24"));
	// The options are still read after this call, which works because they hold strings of their
	// own and no pointers into the configuration.
	config_close(config);

	/* The folders: enciphered copies under the configuration folder, plain ones in the user's runtime folder. */
	EXPECT_EQ(options.effectsFolder,
		  QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME") + "/tavixlive/effects/display"));
	EXPECT_EQ(options.tempFolder, QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/tavixlive/assets"));
}
