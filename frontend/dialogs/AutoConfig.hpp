#pragma once

/* The auto-configuration wizard: what the studio is mainly used for, the streaming service and key, a test of the
 * uplink and of the machine's encoders, and the video, output and stream settings that follow, written into the
 * current profile on Finish. */

#include "AutoConfigRules.hpp"

#include <zoz.h>

#include <QPointer>
#include <QWizard>
#include <QWizardPage>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class Auth;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;
class StudioContext;
class UrlPushButton;
class AutoConfigStreamPage;

class AutoConfig : public QWizard {
	Q_OBJECT

public:
	enum class Service { Twitch = 0, AmazonIVS = 2, Other = 3 };
	enum class Quality { Stream = 0, High = 1 };
	enum class Encoder { x264 = 0, NVENC = 1, QSV = 2, AMD = 3, Apple = 4, Stream = 5 };
	enum class Type { Streaming = 1, Recording = 2, VirtualCam = 3 };
	enum class FPSType { PreferHighFPS = 0, PreferHighRes = 1, UseCurrent = 2, FPS30 = 3, FPS60 = 4 };
	enum PageId { StartPage = 0, VideoPage = 1, StreamPage = 2, TestPage = 3 };

	struct ServerEntry {
		std::string name;
		std::string address;
	};

	/* Builds the wizard from the profile of `studio`; the studio's outputs stay disabled while it exists. */
	AutoConfig(StudioContext &studio, QWidget *parent);
	~AutoConfig() override;

	/* The studio the wizard configures. */
	StudioContext &studio;

	/* The profile's saved service settings (new reference) and its type, or null without service.json. */
	zoz_data_t *LoadServiceSettings(std::string &type);

	/* Writes the chosen service, bitrate, stream encoder and multitrack keys (streaming only). */
	void SaveStreamSettings();
	/* Writes the output mode, recording choices, canvas and output size and frame rate, then resets video and
	 * outputs and saves the profile. */
	void SaveSettings();

	/* The profile string of an encoder kind ("x264" for unknown kinds). */
	static const char *EncoderProfileName(Encoder encoder);

	/* Grows the window until the page shown gets the height its texts need at its width (wider when the screen is
	 * too low for that), within the screen, so that no text is squeezed and the buttons keep their height; run
	 * whenever a page is shown or changes its contents. */
	void FitToContents();

	AutoConfigStreamPage *streamPage = nullptr;

	Service service = Service::Other;
	Quality recordingQuality = Quality::Stream;
	Encoder recordingEncoder = Encoder::Stream;
	Encoder streamingEncoder = Encoder::x264;
	Type type = Type::Streaming;
	FPSType fpsType = FPSType::PreferHighFPS;
	int idealBitrate = (int)basic_ini::SimpleOutput::VBitrate.value;
	std::optional<int> multitrackTargetBitrate;
	std::optional<int> multitrackVideoBitrate;
	bool multitrackVideoActive = false;
	int baseResolutionCX = 1920;
	int baseResolutionCY = 1080;
	int idealResolutionCX = 1280;
	int idealResolutionCY = 720;
	int idealFPSNum = 60;
	int idealFPSDen = 1;
	std::string serviceName;
	std::string serverName;
	std::string server;
	std::vector<ServerEntry> serviceConfigServers;
	std::string key;

	bool hardwareEncodingAvailable = false;
	bool nvencAvailable = false;
	bool qsvAvailable = false;
	bool amdAvailable = false;
	bool appleAvailable = false;

	int startingBitrate = (int)basic_ini::SimpleOutput::VBitrate.value;
	bool customServer = false;
	bool bandwidthTest = false;
	bool testMultitrackVideo = false;
	bool testRegions = true;
	bool twitchAuto = false;
	bool amazonIVSAuto = false;
	bool regionUS = true;
	bool regionEU = true;
	bool regionAsia = true;
	bool regionOther = true;
	bool preferHighFPS = false;
	bool preferHardware = false;
	int specificFPSNum = 0;
	int specificFPSDen = 0;

protected:
	void done(int result) override;
	void showEvent(QShowEvent *event) override;
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	void scheduleFit();
	bool fitPending = false;
};

class AutoConfigStartPage : public QWizardPage {
	Q_OBJECT

public:
	explicit AutoConfigStartPage(StudioContext &studio, QWidget *parent = nullptr);
	int nextId() const override;

public slots:
	void on_prioritizeStreaming_clicked();
	void on_prioritizeRecording_clicked();
	void PrioritizeVCam();

private:
	AutoConfig *Wizard() const { return static_cast<AutoConfig *>(wizard()); }

	StudioContext &studio;
};

class AutoConfigVideoPage : public QWizardPage {
	Q_OBJECT

public:
	explicit AutoConfigVideoPage(QWidget *parent = nullptr);
	int nextId() const override;
	bool validatePage() override;

	QComboBox *canvasRes = nullptr;
	QComboBox *fps = nullptr;

private:
	AutoConfig *Wizard() const { return static_cast<AutoConfig *>(wizard()); }
};

class AutoConfigStreamPage : public QWizardPage {
	Q_OBJECT

	friend class AutoConfig;

public:
	explicit AutoConfigStreamPage(StudioContext &studio, QWidget *parent = nullptr);
	~AutoConfigStreamPage() override;

	bool isComplete() const override;
	int nextId() const override;
	bool validatePage() override;

	void FillServiceList(bool showAll);
	bool IsCustomService() const;
	void ShowConnectedAccount();

	/* The page's widgets by their object names. */
	struct Form {
		QFormLayout *topLayout = nullptr;
		QComboBox *service = nullptr;
		UrlPushButton *moreInfoButton = nullptr;
		QStackedWidget *stackedWidget = nullptr;
		QFormLayout *loginPageLayout = nullptr;
		QPushButton *connectAccount = nullptr;
		QPushButton *useStreamKey = nullptr;
		QFormLayout *streamkeyPageLayout = nullptr;
		QLabel *serverLabel = nullptr;
		QStackedWidget *serverStackedWidget = nullptr;
		QComboBox *server = nullptr;
		QLineEdit *customServer = nullptr;
		QLabel *streamKeyLabel = nullptr;
		QWidget *streamKeyWidget = nullptr;
		QLineEdit *key = nullptr;
		QPushButton *show = nullptr;
		UrlPushButton *streamKeyButton = nullptr;
		QPushButton *connectAccount2 = nullptr;
		QLabel *connectedAccountLabel = nullptr;
		QLabel *connectedAccountText = nullptr;
		QPushButton *disconnectAccount = nullptr;
		QPushButton *useStreamKeyAdv = nullptr;
		QLabel *bitrateLabel = nullptr;
		QSpinBox *bitrate = nullptr;
		QCheckBox *preferHardware = nullptr;
		QCheckBox *doBandwidthTest = nullptr;
		QCheckBox *useMultitrackVideo = nullptr;
		QLabel *multitrackVideoInfo = nullptr;
		QGroupBox *region = nullptr;
		QCheckBox *regionUS = nullptr;
		QCheckBox *regionEU = nullptr;
		QCheckBox *regionAsia = nullptr;
		QCheckBox *regionOther = nullptr;
	};
	std::unique_ptr<Form> ui;

public slots:
	void on_show_clicked();
	void on_connectAccount_clicked();
	void on_disconnectAccount_clicked();
	void on_useStreamKey_clicked();
	void on_preferHardware_clicked();
	void ServiceChanged();
	void UpdateKeyLink();
	void UpdateMoreInfoLink();
	void UpdateServerList();
	void UpdateCompleted();
	void reset_service_ui_fields(std::string &service);

private:
	void BuildForm();
	void RunMultitrackProbe(zoz_service_t *service);
	AutoConfig *Wizard() const { return static_cast<AutoConfig *>(wizard()); }

	StudioContext &studio;
	std::shared_ptr<Auth> auth;
	QString lastService;
	bool ready = false;
};

class AutoConfigTestPage : public QWizardPage {
	Q_OBJECT

public:
	enum class TestStage { NotStarted = 0, Bandwidth = 1, StreamEncoder = 2, RecordingEncoder = 3, Done = 4 };

	/* How long the tests run; a test shortens them to keep its runs brief. */
	struct Durations {
		int bandwidthWarmupMs = 2500;
		int bandwidthMeasureMs = 10000;
		int encodeMs = 5000;
	};
	static Durations &TestDurations();

	explicit AutoConfigTestPage(StudioContext &studio, QWidget *parent = nullptr);
	~AutoConfigTestPage() override;

	void initializePage() override;
	void cleanupPage() override;
	bool isComplete() const override;
	int nextId() const override;

	TestStage Stage() const { return stage; }

	struct Form {
		QVBoxLayout *verticalLayout = nullptr;
		QStackedWidget *stackedWidget = nullptr;
		QLabel *progressLabel = nullptr;
		QLabel *subProgressLabel = nullptr;
		QProgressBar *progressBar = nullptr;
		QVBoxLayout *finishPageLayout = nullptr;
		QLabel *finalResultLabel = nullptr;
		QLabel *finalResultLabel_2 = nullptr;
		QLabel *errorLabel = nullptr;
	};
	std::unique_ptr<Form> ui;

public slots:
	void NextStage();
	void UpdateMessage(QString message);
	void Failure(QString message);
	void Progress(int percentage);

private:
	void StartWorker(void (AutoConfigTestPage::*body)());
	void CancelWorker();
	void RunBandwidthTest();
	void CollectServers(std::vector<autoconfig::TestServer> &servers);
	void RunStreamEncoderStage();
	void RunRecordingEncoderStage();
	bool RunSoftwareEncoderTest();
	void ChooseHardwareResolution();
	AutoConfig::Encoder HardwareEncoderKind() const;
	void ShowResults();
	QLabel *MakeTranslatedLabel(const char *key);
	void PostMessage(const QString &message);
	void PostProgress(int percentage);
	void PostFailure(const QString &message);
	void PostNextStage();
	/* Waits on `wakeup` until `done` holds or `cancelRequested` is set, at most `ms` (negative: no limit); true
	 * unless cancelled. */
	template <typename Pred> bool WaitFor(std::unique_lock<std::mutex> &lock, int ms, Pred done);

	AutoConfig *Wizard() const { return static_cast<AutoConfig *>(wizard()); }

	StudioContext &studio;
	QPointer<QFormLayout> resultsLayout;
	std::thread worker;
	std::condition_variable wakeup;
	std::mutex stateLock;
	bool cancelRequested = false;
	bool loggedStart = false;
	TestStage stage = TestStage::NotStarted;
	bool softwareTested = false;
};

/* The display name of an encoder kind. */
QString EncoderDisplayName(AutoConfig::Encoder encoder);
