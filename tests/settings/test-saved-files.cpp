/* Page by page, what the dialog leaves on disk: a widget given a new value and confirmed with Apply or OK lands in the
 * file, section and key it belongs to, as another program reading basic.ini, global.ini, user.ini or service.json
 * sees it; the same edit discarded (Cancel, or a close or Escape answered No) leaves every file as it was. */

#include "test-frame-fixture.hpp"
#include "python-files.hpp"

#include "app/ZOZApp.hpp"
#include "theme/ThemeManager.hpp"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <map>
#include <optional>
#include <utility>
#include <vector>

using namespace settingsframetest;

/* Readable QStrings in failure messages. */
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
	*out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

enum class File { Basic, Global, User, Service };

/* One edit: the widget by object name and its new value. Combo boxes take "#N" for row N, else the item whose data,
 * then whose text, is the value, or "<other>" for the row after the current one; check boxes, group boxes and radio
 * buttons "true" or "false"; spin boxes a number; line edits a text. */
struct Edit {
	const char *widget;
	const char *value;
};

struct SavedCase {
	const char *page;
	std::vector<Edit> edits;
	File file;
	const char *section; /* for service.json, the object holding the key ("settings") or "" for the top level */
	const char *key;
	const char *stored; /* nullptr: the data of the combo row the last edit chose */
};

enum class Discard { CancelButton, EscapeAnsweredNo, CloseAnsweredNo };

const char *DiscardName(Discard discard)
{
	switch (discard) {
	case Discard::CancelButton:
		return "Cancel";
	case Discard::EscapeAnsweredNo:
		return "Escape, then No";
	case Discard::CloseAnsweredNo:
		return "close, then No";
	}
	return "";
}

/* JSON values as text, the way the ini readers give them. */
QString JsonText(const QJsonValue &value)
{
	if (value.isBool())
		return value.toBool() ? "true" : "false";
	if (value.isDouble())
		return QString::number(value.toDouble());
	if (value.isUndefined())
		return "<unset>";
	return value.toString();
}

class SavedFilesTest : public SettingsFrameTest {
protected:
	void SetUp() override
	{
		if (!settingstest::HavePython())
			GTEST_SKIP() << "python3 is not installed";
		SettingsFrameTest::SetUp();
		if (HasFatalFailure())
			return;
		/* The encoder defaults the studio's start-up gives a profile. */
		main->InitProfileEncoderDefaults();
	}

	QString PathOf(File file) const
	{
		const QString profileDir = QString::fromStdString(main->GetCurrentProfile().path);
		switch (file) {
		case File::Basic:
			return profileDir + "/basic.ini";
		case File::Global:
			return config.path() + "/tavixlive/global.ini";
		case File::User:
			return config.path() + "/tavixlive/user.ini";
		case File::Service:
			return profileDir + "/service.json";
		}
		return {};
	}

	/* Every configuration file's bytes, a missing one as a null array. */
	std::map<File, QByteArray> Snapshot() const
	{
		std::map<File, QByteArray> files;
		for (File file : {File::Basic, File::Global, File::User, File::Service}) {
			QFile f(PathOf(file));
			files[file] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
		}
		return files;
	}

	/* The stored value as python reads it from disk ("<unset>" when missing). */
	QString ReadBack(const SavedCase &c) const
	{
		const QString path = PathOf(c.file);
		if (c.file != File::Service)
			return settingstest::PythonIniValue(path, c.section, c.key);
		QString error;
		QJsonObject service = settingstest::PythonReadJson(path, &error);
		EXPECT_FALSE(service.isEmpty()) << error.toStdString();
		QJsonObject holder = *c.section ? service.value(c.section).toObject() : service;
		return JsonText(holder.value(c.key));
	}

	/* Gives the named widget its new value; the data of the chosen row for a combo box, nothing when the widget is
	 * missing or already holds the value (a failure either way). */
	std::optional<QString> ApplyEdit(const Edit &edit)
	{
		QWidget *widget = Widget<QWidget>(edit.widget);
		EXPECT_NE(widget, nullptr) << edit.widget;
		if (!widget)
			return std::nullopt;
		const QString value = QString::fromUtf8(edit.value);
		if (auto *combo = qobject_cast<QComboBox *>(widget)) {
			int row;
			if (combo->count() == 0)
				row = -1;
			else if (value == "<other>")
				row = (combo->currentIndex() + 1) % combo->count();
			else if (value.startsWith('#'))
				row = value.mid(1).toInt();
			else if ((row = combo->findData(value)) == -1)
				row = combo->findText(value);
			EXPECT_NE(row, -1) << edit.widget << " has no row for " << edit.value;
			EXPECT_NE(row, combo->currentIndex()) << edit.widget << " already shows " << edit.value;
			if (row == -1 || row == combo->currentIndex())
				return std::nullopt;
			/* A user's choice: the selection, then the activated signal. */
			combo->setCurrentIndex(row);
			emit combo->activated(row);
			return combo->currentData().toString();
		}
		bool on = value == "true";
		if (auto *box = qobject_cast<QGroupBox *>(widget)) {
			EXPECT_NE(box->isChecked(), on) << edit.widget;
			box->setChecked(on);
		} else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
			EXPECT_NE(button->isChecked(), on) << edit.widget;
			button->click();
			dockstest::Settle();
		} else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
			EXPECT_NE(spin->value(), value.toInt()) << edit.widget;
			spin->setValue(value.toInt());
		} else if (auto *spin = qobject_cast<QDoubleSpinBox *>(widget)) {
			EXPECT_NE(spin->value(), value.toDouble()) << edit.widget;
			spin->setValue(value.toDouble());
		} else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
			EXPECT_NE(line->text(), value) << edit.widget;
			line->clear();
			QTest::keyClicks(line, value);
		} else {
			ADD_FAILURE() << edit.widget << " is of no kind this table edits";
		}
		return QString();
	}

	/* Opens the dialog and makes the case's edits; the data of the last chosen combo row. */
	QString MakeEdits(const SavedCase &c)
	{
		Open();
		QString chosen;
		/* Questions an edit raises (a multichannel or low-latency warning) are answered Yes. */
		boxes.button = QMessageBox::Yes;
		for (const Edit &edit : c.edits)
			if (std::optional<QString> data = ApplyEdit(edit))
				chosen = *data;
		QCoreApplication::processEvents();
		EXPECT_TRUE(Button(QDialogButtonBox::Apply)->isEnabled()) << "the edit marked nothing";
		return chosen;
	}

	/* Runs each case twice: discarded by the way its row number picks, then saved with Apply (even rows) or OK (odd
	 * rows), each time on a newly opened dialog. */
	void Run(const std::vector<SavedCase> &cases)
	{
		const Discard discards[] = {Discard::CancelButton, Discard::EscapeAnsweredNo, Discard::CloseAnsweredNo};
		for (size_t row = 0; row < cases.size(); row++) {
			const SavedCase &c = cases[row];
			const Discard discard = discards[row % 3];
			const bool viaApply = row % 2 == 0;
			SCOPED_TRACE(std::string(c.page) + ": " + c.edits.back().widget + " -> [" + c.section + "] " +
				     c.key + ", discarded with " + DiscardName(discard) + ", saved with " +
				     (viaApply ? "Apply" : "OK"));

			const std::map<File, QByteArray> before = Snapshot();
			const QString old = ReadBack(c);
			MakeEdits(c);
			boxes.button = QMessageBox::No;
			boxes.titles.clear();
			switch (discard) {
			case Discard::CancelButton:
				Button(QDialogButtonBox::Cancel)->click();
				break;
			case Discard::EscapeAnsweredNo:
				QTest::keyClick(dialog.get(), Qt::Key_Escape);
				break;
			case Discard::CloseAnsweredNo:
				dialog->close();
				break;
			}
			QCoreApplication::processEvents();
			EXPECT_FALSE(dialog->isVisible());
			EXPECT_EQ(boxes.titles.contains(QTStr("Basic.Settings.ConfirmTitle")),
				  discard != Discard::CancelButton);
			dialog.reset();
			const std::map<File, QByteArray> after = Snapshot();
			for (const auto &[file, bytes] : before)
				EXPECT_EQ(after.at(file), bytes) << PathOf(file).toStdString() << " changed";
			EXPECT_EQ(ReadBack(c), old);

			const QString chosen = MakeEdits(c);
			boxes.button = QMessageBox::Yes;
			boxes.titles.clear();
			Button(viaApply ? QDialogButtonBox::Apply : QDialogButtonBox::Ok)->click();
			QCoreApplication::processEvents();
			EXPECT_TRUE(boxes.titles.isEmpty()) << boxes.titles.join(", ").toStdString();
			EXPECT_EQ(dialog->isVisible(), viaApply);
			if (viaApply) {
				EXPECT_FALSE(Button(QDialogButtonBox::Apply)->isEnabled());
			}
			dialog.reset();
			EXPECT_EQ(ReadBack(c), c.stored ? QString::fromUtf8(c.stored) : chosen);
		}
	}
};

} // namespace

TEST_F(SavedFilesTest, GeneralPage)
{
	Run({
		{"general",
		 {{"warnBeforeStreamStart", "true"}},
		 File::User,
		 "BasicWindow",
		 "WarnBeforeStartingStream",
		 "true"},
		{"general", {{"openStatsOnStartup", "true"}}, File::Basic, "General", "OpenStatsOnStartup", "true"},
		{"general", {{"snapDistance", "25"}}, File::User, "BasicWindow", "SnapDistance", "25"},
		/* The fifth row carries 5, the sixth 4. */
		{"general", {{"multiviewLayout", "#4"}}, File::User, "BasicWindow", "MultiviewLayout", "5"},
		{"general", {{"systemTrayEnabled", "false"}}, File::User, "BasicWindow", "SysTrayEnabled", "false"},
		{"general", {{"enableAutoUpdates", "false"}}, File::Global, "General", "EnableAutoUpdates", "false"},
	});
}

TEST_F(SavedFilesTest, AppearancePage)
{
	/* The program's themes, with the default one current and nothing stored. */
	ThemeEnvironment env;
	env.userConfig = App()->GetUserConfig();
	App()->GetThemeManager()->SetEnvironment(env);
	ASSERT_TRUE(App()->GetThemeManager()->InitTheme());
	config_remove_value(App()->GetUserConfig(), "Appearance", "Theme");
	config_save(App()->GetUserConfig());
	Run({
		{"appearance", {{"themeVariant", "<other>"}}, File::User, "Appearance", "Theme", nullptr},
	});
}

TEST_F(SavedFilesTest, StreamPage)
{
	Run({
		{"stream", {{"key", "typed-key"}}, File::Service, "settings", "key", "typed-key"},
		{"stream",
		 {{"customServer", "rtmp://127.0.0.1:1935/other"}},
		 File::Service,
		 "settings",
		 "server",
		 "rtmp://127.0.0.1:1935/other"},
		{"stream",
		 {{"useAuth", "true"}, {"authUsername", "ann"}},
		 File::Service,
		 "settings",
		 "username",
		 "ann"},
		{"stream", {{"ignoreRecommended", "true"}}, File::Basic, "Stream1", "IgnoreRecommended", "true"},
		{"stream", {{"key", "another-key"}}, File::Service, "", "type", "rtmp_custom"},
	});
}

TEST_F(SavedFilesTest, AdvancedOutputPage)
{
	/* The first row's save leaves the profile in advanced mode, where the later rows edit. */
	Run({
		{"output", {{"outputMode", "#1"}}, File::Basic, "Output", "Mode", "Advanced"},
		{"output",
		 {{"advOutRecPath", "/tmp/elsewhere"}},
		 File::Basic,
		 "AdvOut",
		 "RecFilePath",
		 "/tmp/elsewhere"},
		{"output", {{"advOutTrack2", "true"}}, File::Basic, "AdvOut", "TrackIndex", "2"},
		{"output", {{"flvTrack5", "true"}}, File::Basic, "AdvOut", "FLVTrack", "5"},
		{"output", {{"advOutSplitFileType", "#2"}}, File::Basic, "AdvOut", "RecSplitFileType", "Manual"},
		{"output", {{"advOutTrack3Bitrate", "96"}}, File::Basic, "AdvOut", "Track3Bitrate", "96"},
	});
}

TEST_F(SavedFilesTest, AudioPage)
{
	Run({
		{"audio", {{"sampleRate", "#0"}}, File::Basic, "Audio", "SampleRate", "44100"},
		{"audio", {{"channelSetup", "#0"}}, File::Basic, "Audio", "ChannelSetup", "Mono"},
		{"audio", {{"meterDecayRate", "#2"}}, File::Basic, "Audio", "MeterDecayRate", "8.57"},
		{"audio", {{"peakMeterType", "#1"}}, File::Basic, "Audio", "PeakMeterType", "1"},
		{"audio", {{"lowLatencyBuffering", "true"}}, File::User, "Audio", "LowLatencyAudioBuffering", "true"},
	});
}

TEST_F(SavedFilesTest, AccessibilityPage)
{
	/* The preset row edits with the overrides the first row turned on. */
	Run({
		{"accessibility", {{"colorsGroupBox", "true"}}, File::User, "Accessibility", "OverrideColors", "true"},
		{"accessibility", {{"colorPreset", "#1"}}, File::User, "Accessibility", "ColorPreset", "1"},
	});
}

TEST_F(SavedFilesTest, AdvancedPage)
{
	Run({
		{"advanced", {{"colorFormat", "I444"}}, File::Basic, "Video", "ColorFormat", "I444"},
		{"advanced", {{"streamDelaySec", "45"}}, File::Basic, "Output", "DelaySec", "45"},
		{"advanced", {{"reconnectMaxRetries", "7"}}, File::Basic, "Output", "MaxRetries", "7"},
		{"advanced", {{"simpleRBPrefix", "Clip"}}, File::Basic, "SimpleOutput", "RecRBPrefix", "Clip"},
		{"advanced", {{"confirmOnExit", "false"}}, File::User, "General", "ConfirmOnExit", "false"},
		{"advanced",
		 {{"hotkeyFocusType", "DisableHotkeysOutOfFocus"}},
		 File::User,
		 "General",
		 "HotkeyFocusType",
		 "DisableHotkeysOutOfFocus"},
		{"advanced",
		 {{"processPriority", "BelowNormal"}},
		 File::Global,
		 "General",
		 "ProcessPriority",
		 "BelowNormal"},
		{"advanced", {{"browserHWAccel", "false"}}, File::Global, "General", "BrowserHWAccel", "false"},
	});
}
