/* The signed update channel against the local TLS fake: signatures, the BLAKE2b cache, and the whole check. */

#include "test-update-support.hpp"

#include <update/ZOZUpdate.hpp>
#include <net/FetchRemoteFile.hpp>
#include <update/AutoUpdateThread.hpp>
#include <update/UpdateBranches.hpp>
#include <update/UpdateChannel.hpp>
#include <update/UpdateManifest.hpp>

#include <zoz.h>

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <thread>

namespace {

// One server instance serves the whole suite, so a file or control file left in it reaches later
// tests until SetUp() removes it. It stays null when the server could not start, and SetUp() then
// fails instead of dereferencing it.
FakeUpdateChannel *channel = nullptr;

// Only the patch number varies: 4 gives version 31.0.4. The notes are pasted between quotes
// without JSON escaping, so a caller must not pass a bare quote or backslash.
QByteArray ManifestJson(int patch, const char *notes = "<b>New</b> things")
{
	return QByteArray(R"({"packages": [], "version_major": 31, "version_minor": 0, "version_patch": )") +
	       QByteArray::number(patch) +
	       R"(, "beta": 0, "rc": 0, "commit": "", "vc2019_redist_x64": "", "notes": ")" + notes + "\"}";
}

const QByteArray updaterBytes = "#!/bin/false\nthis stands for the updater program\n";

// Filled by the prompts and the launcher during a check and read by the test once the check has
// finished.
struct Recorded {
	QStringList infos;
	int updateQueries = 0;
	bool lastManual = false;
	QString lastNotes;
	int launches = 0;
	QStringList launchArgs;
	std::string launchBytes;
};

// Stands in for the platform launcher: it keeps the bytes and arguments it was handed and reports
// success, so the code after a successful launch runs without a process being started. The
// Recorded object is borrowed and must outlive the launcher.
class RecordingLauncher : public UpdaterLauncher {
public:
	explicit RecordingLauncher(Recorded *r) : rec(r) {}
	bool Launch(const std::string &bytes, const QString &, const QStringList &args, QString &) override
	{
		rec->launches++;
		rec->launchArgs = args;
		rec->launchBytes = bytes;
		return true;
	}
	Recorded *rec;
};

class UpdateChannel : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		channel = new FakeUpdateChannel();
		// A failed start is turned into a null pointer here, and the assertion in SetUp() then
		// reports it for the test being run.
		if (!channel->Start()) {
			delete channel;
			channel = nullptr;
		}
	}
	static void TearDownTestSuite()
	{
		delete channel;
		channel = nullptr;
	}

	void SetUp() override
	{
		ASSERT_TRUE(channel) << "the fake update channel did not start (python3, openssl and b2sum are needed)";
		ASSERT_EQ(config_open_string(&cfg, ""), CONFIG_SUCCESS);

		// The cache lives under the config root, so wiping it makes the first fetch of a test
		// unconditional. The updates folder is created again because some tests write to it or
		// look into it directly.
		QDir(channel->ConfigRoot()).removeRecursively();
		QDir().mkpath(channel->ConfigRoot() + "/tavixlive/updates");
		for (const char *name : {"branches.json", "manifest.json", "manifest_beta.json", "updater.exe"}) {
			// The .tamper and .sighdr files make the server send a bad body or signature header.
			// Their presence counts, even when they are empty, so they must be deleted and not
			// just truncated.
			channel->RemoveFile(name);
			channel->RemoveFile(QString(name) + ".tamper");
			channel->RemoveFile(QString(name) + ".sighdr");
		}
		channel->WriteFile("branches.json",
				   R"([{"name": "beta", "display_name": "Beta", "windows": true, "enabled": true}])");
		// Patch 3 is what the checks below treat as nothing new, and 4 is offered as an update.
		// The beta manifest has 2, so switching to that branch offers an older version.
		channel->WriteFile("manifest.json", ManifestJson(3));
		channel->WriteFile("manifest_beta.json", ManifestJson(2));
		channel->WriteFile("updater.exe", updaterBytes);
		// Request counts in the tests start from here, so an expected count of 1 means one request
		// made by the test itself.
		channel->ClearRequests();

		RemoteFetchSettings fetch;
		// The fake server's certificate is signed by its own CA, which has to be named here or the
		// TLS connection is refused, as UntrustedServerIsRefused shows.
		fetch.caFile = channel->Path("ca.pem").toStdString();
		fetch.connectTimeoutSec = 10;
		fetch.lowSpeedTimeSec = 10;
		SetRemoteFetchSettings(fetch);

		UpdateChannelSettings s;
		s.baseUrl = channel->BaseUrl();
		s.publicKeyPath = channel->Path("ZOZPublicRSAKey.pem").toStdString();
		s.configRoot = channel->ConfigRoot().toStdString();
		s.globalConfig = cfg;
		s.portableMode = true;
		SetUpdateChannelSettings(s);
		GetUpdateBranchStore().Reset();

		// Two tests call SetUp() again for each table row on the same fixture object, so the
		// record has to be emptied here and not only by construction.
		rec = Recorded();
		UpdatePrompts prompts;
		prompts.info = [this](const QString &title, const QString &) { rec.infos.append(title); };
		prompts.queryUpdate = [this](bool manual, const QString &notes) {
			rec.updateQueries++;
			rec.lastManual = manual;
			rec.lastNotes = notes;
			// The hook runs while the check is waiting for its answer, which lets a test change
			// files between the offer and the launch.
			if (onQuery)
				onQuery();
			return answer;
		};
		prompts.queryRepair = []() { return true; };
		AutoUpdateThread::SetPrompts(prompts);
		SetUpdaterLauncher(std::make_shared<RecordingLauncher>(&rec));
	}

	void TearDown() override
	{
		// The prompts capture this fixture and the launcher points at its record, so both are
		// dropped before the fixture is destroyed. The channel settings hold cfg and are likewise
		// replaced before config_close().
		AutoUpdateThread::SetPrompts(UpdatePrompts());
		SetUpdaterLauncher(nullptr);
		SetUpdateChannelSettings(UpdateChannelSettings());
		SetRemoteFetchSettings(RemoteFetchSettings());
		GetUpdateBranchStore().Reset();
		config_close(cfg);
	}

	QString Cache(const QString &name) const { return channel->ConfigRoot() + "/tavixlive/updates/" + name; }

	// One file name gives both the cache path below the config root and the URL, while `name` is
	// the label used in log and error messages. The result is false for a file the server lacks,
	// and a bad signature throws a std::string.
	bool Fetch(const char *name, const QString &file, std::string *out, std::vector<std::string> headers = {})
	{
		return FetchSignedFile(name, "tavixlive/updates/" + file.toStdString(),
				       channel->BaseUrl() + file.toStdString(), out, headers);
	}

	/* Runs a whole check, answering its questions on this (the UI) thread. */
	void RunCheck(bool manual, bool repair = false)
	{
		// The check asks its questions through this thread, so a plain wait() would block both
		// sides. Waiting in 10 ms slices with event processing in between lets the prompts run,
		// and the loop gives up after 60 seconds.
		AutoUpdateThread thread(manual, repair);
		thread.start();
		QElapsedTimer timer;
		timer.start();
		while (!thread.wait(10) && timer.elapsed() < 60000)
			QCoreApplication::processEvents();
		ASSERT_TRUE(thread.isFinished());
		// Handles events that were posted just before the thread ended, after the loop's last
		// round.
		QCoreApplication::processEvents();
	}

	// Keeps the server's order, so index 0 is the earliest request. The path needs its leading
	// slash, unlike the bare names taken by Cache() and WriteFile().
	std::vector<QJsonObject> RequestsFor(const QString &path) const
	{
		std::vector<QJsonObject> result;
		for (const QJsonObject &r : channel->Requests())
			if (r["path"].toString() == path)
				result.push_back(r);
		return result;
	}

	config_t *cfg = nullptr;
	Recorded rec;
	int answer = ZOZUpdate::UpdateLater;
	std::function<void()> onQuery;
};

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray ReadAll(const QString &path)
{
	QFile f(path);
	return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(UpdateChannel, ValidFileIsCachedWithASignatureOpensslAccepts)
{
	std::string body;
	ASSERT_TRUE(Fetch("manifest", "manifest.json", &body));
	EXPECT_EQ(QByteArray::fromStdString(body), ManifestJson(3));
	EXPECT_EQ(ReadAll(Cache("manifest.json")), ManifestJson(3));

	/* The stored signature verifies with an outside tool and the channel's public key. */
	QByteArray sig = QByteArray::fromHex(ReadAll(Cache("manifest.json.sig")));
	// The cache stores the signature as hex text, but openssl expects raw bytes, hence the
	// decoding and the separate binary file. An empty result also covers a signature file that was
	// not written.
	ASSERT_FALSE(sig.isEmpty());
	QFile sigFile(channel->Path("manifest.sig.bin"));
	ASSERT_TRUE(sigFile.open(QIODevice::WriteOnly));
	sigFile.write(sig);
	sigFile.close();
	QByteArray out;
	EXPECT_EQ(RunTool("openssl",
			  {"dgst", "-sha512", "-verify", channel->Path("ZOZPublicRSAKey.pem"), "-signature",
			   channel->Path("manifest.sig.bin"), Cache("manifest.json")},
			  &out),
		  0);
	EXPECT_TRUE(out.contains("Verified OK"));

	auto requests = RequestsFor("/manifest.json");
	ASSERT_EQ(requests.size(), 1u);
	QJsonObject headers = requests[0]["headers"].toObject();
	// Nothing is cached yet, so there is no digest to offer and the server must send the full
	// body.
	EXPECT_FALSE(headers.contains("If-None-Match"));
	EXPECT_EQ(headers["User-Agent"].toString().toStdString(), RemoteUserAgent());
	EXPECT_TRUE(headers["User-Agent"].toString().startsWith("zoz-basic "));
	EXPECT_TRUE(headers["User-Agent"].toString().endsWith(" (64-bit, linux)"));
	QString guid = headers["X-ZOZ2-GUID"].toString();
	EXPECT_EQ(guid.size(), 40);
	EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}$").match(guid).hasMatch());
	// The id sent to the server must be the one saved in the configuration, 40 hex digits for 20
	// bytes.
	EXPECT_EQ(guid.toStdString(), config_get_string(cfg, "General", "InstallGUID"));
}

TEST_F(UpdateChannel, UnchangedFileIsAnswered304AndTakenFromTheCache)
{
	std::string first, second;
	ASSERT_TRUE(Fetch("manifest", "manifest.json", &first));
	ASSERT_TRUE(Fetch("manifest", "manifest.json", &second));
	EXPECT_EQ(first, second);

	auto requests = RequestsFor("/manifest.json");
	ASSERT_EQ(requests.size(), 2u);
	EXPECT_EQ(requests[1]["status"].toInt(), 304);
	std::string sent = requests[1]["headers"].toObject()["If-None-Match"].toString().toStdString();
	// The conditional request carries the digest of the cached bytes: 160 bits of BLAKE2b, written
	// as 40 hex digits. The separate b2sum tool supplies the expected value.
	EXPECT_EQ(sent, B2Sum160(Cache("manifest.json")));
	EXPECT_EQ(sent.size(), 40u);
}

TEST_F(UpdateChannel, FileHashMatchesB2sum)
{
	QByteArray data;
	// Random content works because the expected digest is computed by b2sum from the same file,
	// not written down here.
	for (int i = 0; i < 200000; i++)
		data.append(char(QRandomGenerator::global()->bounded(256)));
	QFile f(channel->Path("hash-input.bin"));
	ASSERT_TRUE(f.open(QIODevice::WriteOnly));
	f.write(data);
	f.close();

	UpdateFileHash hash;
	ASSERT_TRUE(CalculateFileHash(f.fileName().toStdString(), hash));
	EXPECT_EQ(HashToHex(hash), B2Sum160(f.fileName()));
	EXPECT_FALSE(CalculateFileHash(channel->Path("no-such-file").toStdString(), hash));
}

TEST_F(UpdateChannel, SignatureCheckAgreesWithOpenssl)
{
	QByteArray data = "payload signed by the channel key\n";
	QFile f(channel->Path("payload.txt"));
	ASSERT_TRUE(f.open(QIODevice::WriteOnly));
	f.write(data);
	f.close();
	QByteArray sig;
	ASSERT_EQ(RunTool("openssl", {"dgst", "-sha512", "-sign", channel->Path("sign.pem"), f.fileName()}, &sig), 0);
	std::string hex = sig.toHex().toStdString();

	EXPECT_TRUE(CheckDataSignature("payload", data.toStdString(), hex));
	LogCapture log;
	EXPECT_FALSE(CheckDataSignature("payload", data.toStdString() + "x", hex));
	EXPECT_TRUE(log.Contains(LOG_WARNING, "CheckDataSignature: Signature check failed for payload"));
	// Dropping one digit leaves an odd number of them, which cannot be decoded to bytes. That is
	// reported as an invalid signature, unlike the well-formed one above that fails the actual
	// check.
	EXPECT_FALSE(CheckDataSignature("payload", data.toStdString(), hex.substr(1)));
	EXPECT_TRUE(log.Contains(LOG_WARNING, "Missing or invalid signature for payload"));
	EXPECT_FALSE(CheckDataSignature("payload", data.toStdString(), ""));
}

TEST_F(UpdateChannel, TamperedOrBadlySignedBodiesAreRejectedAndNotCached)
{
	struct Case {
		const char *control;
		QByteArray content;
		const char *logged;
	} cases[] = {
		{"manifest.json.tamper", "", "Signature check failed for manifest"},
		{"manifest.json.sighdr", "", "Missing or invalid signature for manifest"},
		{"manifest.json.sighdr", "abc", "Missing or invalid signature for manifest: abc"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.control) + " " + c.content.toStdString());
		// Rows share the server, so the previous row's control file must go first or two faults
		// would overlap. The cached manifest is removed too, so that its absence at the end shows
		// this fetch stored nothing.
		channel->RemoveFile("manifest.json.tamper");
		channel->RemoveFile("manifest.json.sighdr");
		channel->WriteFile(c.control, c.content);
		QFile::remove(Cache("manifest.json"));

		LogCapture log;
		std::string body;
		try {
			Fetch("manifest", "manifest.json", &body);
			// Reached when Fetch() returns at all, true or false, since a bad signature has to
			// leave it by exception.
			ADD_FAILURE() << "a bad signature was accepted";
		} catch (const std::string &msg) {
			EXPECT_EQ(msg, "Invalid manifest signature");
		}
		EXPECT_TRUE(log.Contains(LOG_WARNING, c.logged));
		EXPECT_FALSE(QFile::exists(Cache("manifest.json")));
	}
}

TEST_F(UpdateChannel, CachedCopyThatFailsVerificationIsFetchedAgain)
{
	std::string body;
	ASSERT_TRUE(Fetch("manifest", "manifest.json", &body));

	/* Same bytes, forged signature: the server answers 304, the cache fails its check and is replaced. */
	QFile sig(Cache("manifest.json.sig"));
	ASSERT_TRUE(sig.open(QIODevice::WriteOnly | QIODevice::Truncate));
	// These 512 letters are valid hex for 256 bytes of 0xaa, so the signature gets past decoding
	// and fails in the verification itself.
	sig.write(QByteArray(512, 'a'));
	sig.close();

	LogCapture log;
	std::string again;
	ASSERT_TRUE(Fetch("manifest", "manifest.json", &again));
	EXPECT_EQ(again, body);
	auto requests = RequestsFor("/manifest.json");
	// The first request filled the cache, the second was conditional and got 304, and the third
	// followed the failed verification. It must omit If-None-Match, or the server would answer 304
	// again and no fresh body would arrive.
	ASSERT_EQ(requests.size(), 3u);
	EXPECT_EQ(requests[1]["status"].toInt(), 304);
	EXPECT_EQ(requests[2]["status"].toInt(), 200);
	EXPECT_FALSE(requests[2]["headers"].toObject().contains("If-None-Match"));
	EXPECT_TRUE(log.Contains(LOG_WARNING, "Cached manifest file failed verification"));

	/* Changed bytes on disk no longer match the server's digest: a full reply replaces them. */
	QFile cached(Cache("manifest.json"));
	ASSERT_TRUE(cached.open(QIODevice::WriteOnly | QIODevice::Truncate));
	cached.write(R"({"notes": "<script>evil</script>"})");
	cached.close();
	std::string third;
	ASSERT_TRUE(Fetch("manifest", "manifest.json", &third));
	EXPECT_EQ(third, body);
	EXPECT_EQ(ReadAll(Cache("manifest.json")).toStdString(), body);
}

TEST_F(UpdateChannel, MissingFileIsSilentAndStalledServerCanBeCancelled)
{
	LogCapture log;
	std::string body;
	EXPECT_FALSE(Fetch("updater", "nothing-here.json", &body));
	// A higher number is a less severe level, so anything at LOG_INFO or more serious fails here.
	for (const auto &line : log.Lines())
		EXPECT_GT(line.first, LOG_INFO) << line.second; /* only the debug note that no cached copy exists */

	std::atomic<bool> cancel{false};
	std::thread canceller([&cancel]() {
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		cancel = true;
	});
	std::string error;
	long status = -1;
	bool ok = FetchRemoteFile((channel->BaseUrl() + "stall/x").c_str(), body, error, &status, nullptr, "", nullptr,
				  {}, nullptr, 0, &cancel);
	// The thread refers to the local `cancel` flag, so it has to be joined before the test
	// returns. Doing it ahead of the checks keeps that true whatever they report.
	canceller.join();
	EXPECT_FALSE(ok);
	EXPECT_FALSE(error.empty());
	// The status started at -1, so 0 shows that the call wrote it although no HTTP reply came in.
	EXPECT_EQ(status, 0);
}

TEST_F(UpdateChannel, UntrustedServerIsRefused)
{
	SetRemoteFetchSettings(RemoteFetchSettings()); /* system roots only: the test CA is unknown */
	std::string body, error;
	long status = -1;
	EXPECT_FALSE(FetchRemoteFile((channel->BaseUrl() + "manifest.json").c_str(), body, error, &status));
	EXPECT_FALSE(error.empty());
	EXPECT_TRUE(body.empty());
}

TEST_F(UpdateChannel, ManualCheckOfferAndLaunchWithArgumentVector)
{
	channel->WriteFile("manifest.json", ManifestJson(4));
	answer = ZOZUpdate::UpdateNow;
	// The arguments are process-wide and will point at the local argv array, so the old ones are
	// put back right after the check, before an assertion can end the test early.
	zoz_cmdline_args previous = zoz_get_cmdline_args();
	const char *argv[] = {"tavixlive", "--collection", "x --foo", "--verbose"};
	zoz_set_cmdline_args(4, argv);

	RunCheck(true);
	zoz_set_cmdline_args(previous.argc, previous.argv);

	EXPECT_EQ(rec.updateQueries, 1);
	EXPECT_TRUE(rec.lastManual);
	EXPECT_EQ(rec.lastNotes, "<b>New</b> things");
	ASSERT_EQ(rec.launches, 1);
	// The program name is dropped, "x --foo" stays one argument despite its space, and --portable
	// is added because SetUp() turned portable mode on.
	EXPECT_EQ(rec.launchArgs, QStringList({"--collection", "x --foo", "--verbose", "--portable"}));
	EXPECT_EQ(QByteArray::fromStdString(rec.launchBytes), updaterBytes);
	EXPECT_STREQ(config_get_string(cfg, "General", "SkipUpdateVersion"), "0");
	EXPECT_EQ(config_get_int(cfg, "General", "LastUpdateCheck"), 0);

	/* Branch list and manifest are asked with the manual-check header only on the manifest. */
	ASSERT_EQ(RequestsFor("/manifest.json").size(), 1u);
	EXPECT_EQ(RequestsFor("/manifest.json")[0]["headers"].toObject()["X-ZOZ2-ManualUpdate"].toString(), "1");
	EXPECT_FALSE(RequestsFor("/branches.json")[0]["headers"].toObject().contains("X-ZOZ2-ManualUpdate"));
}

TEST_F(UpdateChannel, UpdaterChangedInTheCacheBeforeLaunchIsNotStarted)
{
	channel->WriteFile("manifest.json", ManifestJson(4));
	answer = ZOZUpdate::UpdateNow;
	// By the time of the question the updater has already been downloaded and cached. Overwriting
	// it now shows that the cached bytes are verified again before launch, not only on download.
	onQuery = [this]() {
		QFile f(Cache("updater.exe"));
		ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
		f.write("#!/bin/sh\nrm -rf ~\n");
	};

	LogCapture log;
	RunCheck(false);
	EXPECT_EQ(rec.updateQueries, 1);
	EXPECT_EQ(rec.launches, 0);
	EXPECT_TRUE(rec.infos.contains("Updater.FailedToLaunch"));
	EXPECT_TRUE(log.Contains(LOG_WARNING, "AutoUpdateThread::run: The cached updater failed verification"));
}

TEST_F(UpdateChannel, PlatformLauncherNeverStartsTheUpdater)
{
	channel->WriteFile("manifest.json", ManifestJson(4));
	answer = ZOZUpdate::UpdateNow;
	// Null selects the platform's own launcher in place of the recording one.
	SetUpdaterLauncher(nullptr);

	LogCapture log;
	RunCheck(false);
	EXPECT_EQ(rec.updateQueries, 1);
	EXPECT_TRUE(log.Contains(LOG_WARNING, "Can't launch updater"));
	// A launch that fails must leave the setting untouched, whereas the successful one above
	// resets it to "0".
	EXPECT_FALSE(config_has_user_value(cfg, "General", "SkipUpdateVersion"));
}

TEST_F(UpdateChannel, ClosingProgramIsNeverAskedAnything)
{
	channel->WriteFile("manifest.json", ManifestJson(4));
	answer = ZOZUpdate::UpdateNow;
	// The flag is static and outlives the test, so it is cleared before the assertion that could
	// return early. RunCheck() is not used because it would process events, and a question wrongly
	// posted to this thread would then be answered instead of running into the 30 second limit.
	AutoUpdateThread::SetClosing(true);
	AutoUpdateThread thread(true);
	thread.start();
	/* The UI thread does not run events here, as in a close sequence waiting for the check. */
	bool finished = thread.wait(30000);
	AutoUpdateThread::SetClosing(false);
	ASSERT_TRUE(finished);
	EXPECT_EQ(rec.updateQueries, 0);
	EXPECT_EQ(rec.launches, 0);
	EXPECT_TRUE(rec.infos.isEmpty());
}

TEST_F(UpdateChannel, CheckOutcomeTable)
{
	struct Case {
		const char *name;
		int patch;
		bool manual;
		bool repair;
		const char *branch; /* General/UpdateBranch, null: unset */
		const char *skip;   /* General/SkipUpdateVersion, null: unset */
		int answer;
		QStringList infos;
		int queries;
		// True as soon as an update is offered, even if the answer is not to install it, because
		// the updater is fetched before the question.
		bool updaterFetched;
	} cases[] = {
		{"manual, nothing new",
		 3,
		 true,
		 false,
		 nullptr,
		 nullptr,
		 0,
		 {"Updater.NoUpdatesAvailable.Title"},
		 0,
		 false},
		{"automatic, nothing new", 3, false, false, nullptr, nullptr, 0, {}, 0, false},
		{"automatic, skipped version", 4, false, false, nullptr, "34084860723200", 0, {}, 0, false},
		{"manual ignores skip", 4, true, false, nullptr, "34084860723200", 0, {}, 1, true},
		{"repair but update",
		 4,
		 false,
		 true,
		 nullptr,
		 nullptr,
		 0,
		 {"Updater.RepairButUpdatesAvailable.Title"},
		 0,
		 false},
		{"branch vanished", 3, false, false, "gone", nullptr, 0, {"Updater.BranchNotFound.Title"}, 0, false},
		{"beta offers older", 3, false, false, "beta", nullptr, ZOZUpdate::UpdateSkip, {}, 1, true},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The framework has already called SetUp() once, so each row first closes that state and
		// opens a new one. The last row's state is closed by the framework's own TearDown(), which
		// keeps the calls paired. The manifest is written afterwards because SetUp() restores
		// patch 3.
		TearDown();
		SetUp();
		channel->WriteFile("manifest.json", ManifestJson(c.patch));
		if (c.branch)
			config_set_string(cfg, "General", "UpdateBranch", c.branch);
		if (c.skip)
			config_set_string(cfg, "General", "SkipUpdateVersion", c.skip);
		answer = c.answer;

		RunCheck(c.manual, c.repair);

		EXPECT_EQ(rec.infos, c.infos);
		EXPECT_EQ(rec.updateQueries, c.queries);
		EXPECT_EQ(!RequestsFor("/updater.exe").empty(), c.updaterFetched);
		EXPECT_EQ(rec.launches, 0);
		// A branch missing from the list is reported once and the setting falls back to "stable",
		// so the next check does not ask for it again.
		if (c.branch && std::string(c.branch) == "gone") {
			EXPECT_STREQ(config_get_string(cfg, "General", "UpdateBranch"), "stable");
		}
		if (c.answer == ZOZUpdate::UpdateSkip) {
			// Skipping stores the offered version as decimal text. The beta manifest offers
			// 31.0.2, so that is packed here and not the 31.0.3 of the stable one.
			EXPECT_STREQ(config_get_string(cfg, "General", "SkipUpdateVersion"),
				     std::to_string(PackUpdateVersion(31, 0, 2, 0, 0)).c_str());
			EXPECT_EQ(RequestsFor("/manifest_beta.json").size(), 1u);
		}
	}
}

TEST_F(UpdateChannel, ManualCheckReportsChannelFailures)
{
	struct Case {
		const char *name;
		std::function<void()> breakIt;
		const char *logged;
	} cases[] = {
		{"manifest missing", [] { channel->RemoveFile("manifest.json"); }, "The manifest file does not exist"},
		{"manifest tampered", [] { channel->WriteFile("manifest.json.tamper", ""); },
		 "Invalid manifest signature"},
		{"manifest not json", [] { channel->WriteFile("manifest.json", "<html>"); },
		 "Failed to parse manifest"},
		{"updater missing",
		 [] {
			 // With the default patch 3 the check would end at nothing new and not notice the
			 // absent updater, so this row needs version 4 as well.
			 channel->WriteFile("manifest.json", ManifestJson(4));
			 channel->RemoveFile("updater.exe");
		 },
		 "The updater file does not exist"},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TearDown();
		SetUp();
		// Must come after SetUp(), which rewrites the server's files and would undo the damage.
		c.breakIt();
		LogCapture log;
		RunCheck(true);
		// The user sees the same title for every one of these failures, and only the log tells
		// them apart.
		EXPECT_EQ(rec.infos, QStringList({"Updater.CheckFailed.Title"}));
		EXPECT_TRUE(log.Contains(LOG_WARNING, std::string("AutoUpdateThread::run: ") + c.logged));
	}
}
