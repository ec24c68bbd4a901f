/* The virtual camera dialog: what it offers, when it warns about a restart, and which signal OK emits. */

#include "dialogs/ZOZBasicVCamConfig.hpp"

#include "bridge-test-util.hpp"

#include <zoz-frontend-api.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// The test sources keep no state. The address of a static int serves as a shared non-null handle,
// which is why DestroyTestSource has nothing to free.
void *CreateTestSource(zoz_data_t *, zoz_source_t *)
{
	static int instance;
	return &instance;
}

void DestroyTestSource(void *) {}

const char *VideoName(void *)
{
	return "Test video";
}

const char *AudioName(void *)
{
	return "Test audio";
}

/* The engine with two scenes listed by a registered bridge, and video and audio-only input sources. */
class VCamConfigTest : public testing::Test {
protected:
	void SetUp() override
	{
		// QSignalSpy can only record a VCamConfig argument if the type is known to the meta-type
		// system, so this comes before any spy is made.
		qRegisterMetaType<VCamConfig>("VCamConfig");
		// The engine may already be running in this process. Only a fixture that started it shuts
		// it down again in TearDown.
		if (!zoz_initialized()) {
			ASSERT_TRUE(zoz_startup("en-US", nullptr, nullptr));
			startedEngine = true;
		}
		zoz_source_info video = {};
		video.id = "vcam_test_video";
		video.type = ZOZ_SOURCE_TYPE_INPUT;
		video.output_flags = ZOZ_SOURCE_VIDEO;
		video.get_name = VideoName;
		video.create = CreateTestSource;
		video.destroy = DestroyTestSource;
		zoz_register_source(&video);
		zoz_source_info audio = video;
		audio.id = "vcam_test_audio";
		audio.output_flags = ZOZ_SOURCE_AUDIO;
		audio.get_name = AudioName;
		zoz_register_source(&audio);

		// The mixed case is deliberate: byte order gives Capture, Webcam, camera, while an order
		// that ignores case would put camera first.
		for (const char *name : {"camera", "Webcam", "Capture"})
			sources.push_back(zoz_source_create("vcam_test_video", name, nullptr, nullptr));
		sources.push_back(zoz_source_create("vcam_test_audio", "Mic", nullptr, nullptr));
		zoz_source_t *gone = zoz_source_create("vcam_test_video", "Removed", nullptr, nullptr);
		// The source is removed but stays referenced through sources until TearDown. Together with
		// the audio-only Mic it is an entry the dialog must leave out.
		zoz_source_remove(gone);
		sources.push_back(gone);

		auto hostOwner = std::make_unique<FakeHost>(&window);
		// Taken before ownership moves into the API object below. The pointer is valid only until
		// api is reset.
		host = hostOwner.get();
		for (const char *name : {"Scene B", "Scene A"}) {
			zoz_scene_t *scene = zoz_scene_create_private(name);
			sources.push_back(zoz_scene_get_source(scene));
			host->scenes.push_back(zoz_scene_get_source(scene));
		}
		api = std::make_unique<ZOZStudioAPI>(&window, std::move(hostOwner));
		zoz_frontend_set_callbacks_internal(api.get());
	}

	void TearDown() override
	{
		// The order matters: the callbacks are unregistered before the object behind them is
		// destroyed, and the sources are released before the engine shuts down.
		zoz_frontend_set_callbacks_internal(nullptr);
		api.reset();
		for (zoz_source_t *source : sources)
			zoz_source_release(source);
		if (startedEngine)
			zoz_shutdown();
	}

	static QStringList Items(QComboBox *box)
	{
		QStringList items;
		for (int i = 0; i < box->count(); i++)
			items.append(box->itemText(i));
		return items;
	}

	/* The form's widgets by object name. */
	struct Form {
		// Looks the widgets up by object name. A renamed widget gives a null pointer here, not an
		// error.
		explicit Form(QDialog &dialog)
		    : outputType(dialog.findChild<QComboBox *>("outputType")),
		      outputSelection(dialog.findChild<QComboBox *>("outputSelection")),
		      warningLabel(dialog.findChild<QLabel *>("warningLabel")),
		      buttonBox(dialog.findChild<QDialogButtonBox *>("buttonBox"))
		{
		}
		QComboBox *outputType;
		QComboBox *outputSelection;
		QLabel *warningLabel;
		QDialogButtonBox *buttonBox;
	};

	// Selects the entry whose item data equals the enum value as an int. A kind that is not
	// offered makes findData return -1, which clears the selection.
	static void Choose(ZOZBasicVCamConfig &dialog, VCamOutputType type)
	{
		QComboBox *box = Form(dialog).outputType;
		box->setCurrentIndex(box->findData((int)type));
	}

	static void PressOK(ZOZBasicVCamConfig &dialog)
	{
		Form(dialog).buttonBox->button(QDialogButtonBox::Ok)->click();
	}

	bool startedEngine = false;
	QMainWindow window;
	FakeHost *host = nullptr;
	std::unique_ptr<ZOZStudioAPI> api;
	// Holds one reference for each source and scene that SetUp creates; TearDown releases them.
	std::vector<zoz_source_t *> sources;
};

TEST_F(VCamConfigTest, OffersTheFourKindsAndTheirChoices)
{
	VCamConfig config;
	config.type = VCamOutputType::SceneOutput;
	config.scene = "Scene A";
	config.source = "Webcam";
	ZOZBasicVCamConfig dialog(config, false, nullptr);
	Form form(dialog);
	Form *ui = &form;

	QList<int> types;
	for (int i = 0; i < ui->outputType->count(); i++)
		types.append(ui->outputType->itemData(i).toInt());
	// These are VCamOutputType values in the order of the list, the same integers that Choose
	// searches for.
	EXPECT_EQ(types, (QList<int>{3, 4, 1, 2}));

	/* Scenes in list order with the stored one current. */
	EXPECT_EQ(Items(ui->outputSelection), (QStringList{"Scene B", "Scene A"}));
	EXPECT_EQ(ui->outputSelection->currentText(), "Scene A");

	/* Video sources that are not removed, in byte order (upper case first); switching back refills. */
	Choose(dialog, VCamOutputType::SourceOutput);
	EXPECT_EQ(Items(ui->outputSelection), (QStringList{"Capture", "Webcam", "camera"}));
	EXPECT_EQ(ui->outputSelection->currentText(), "Webcam");
	EXPECT_TRUE(ui->outputSelection->isEnabled());
	Choose(dialog, VCamOutputType::SceneOutput);
	EXPECT_EQ(Items(ui->outputSelection), (QStringList{"Scene B", "Scene A"}));
	EXPECT_EQ(ui->outputSelection->currentText(), "Scene A");

	Choose(dialog, VCamOutputType::PreviewOutput);
	EXPECT_EQ(ui->outputSelection->count(), 1);
	EXPECT_FALSE(ui->outputSelection->isEnabled());
}

TEST_F(VCamConfigTest, RestartWarningAndSignalFollowTheRunningCamera)
{
	// A restart is expected only when the camera runs and the kind changes, except from a scene to
	// a source. For example, active with ProgramView to SceneOutput shows the warning and fires
	// AcceptedAndRestart once and Accepted not at all; the same change with the camera off fires
	// only Accepted.
	const struct {
		bool active;
		VCamOutputType opening, chosen;
		bool restart;
	} cases[] = {
		{true, VCamOutputType::ProgramView, VCamOutputType::SceneOutput, true},
		{true, VCamOutputType::ProgramView, VCamOutputType::ProgramView, false},
		{true, VCamOutputType::SceneOutput, VCamOutputType::SourceOutput, false},
		{true, VCamOutputType::PreviewOutput, VCamOutputType::ProgramView, true},
		{false, VCamOutputType::ProgramView, VCamOutputType::SceneOutput, false},
		{false, VCamOutputType::SceneOutput, VCamOutputType::ProgramView, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.active << " " << (int)c.opening << "->" << (int)c.chosen);
		VCamConfig config;
		config.type = c.opening;
		ZOZBasicVCamConfig dialog(config, c.active, nullptr);
		QSignalSpy accepted(&dialog, &ZOZBasicVCamConfig::Accepted);
		QSignalSpy restart(&dialog, &ZOZBasicVCamConfig::AcceptedAndRestart);

		Choose(dialog, c.chosen);
		// The dialog is never shown, so isVisible() would be false for the label in each case.
		// isHidden() reports the label's own flag instead.
		EXPECT_EQ(!Form(dialog).warningLabel->isHidden(), c.restart);
		PressOK(dialog);

		EXPECT_EQ(dialog.result(), QDialog::Accepted);
		EXPECT_EQ(accepted.count(), c.restart ? 0 : 1);
		EXPECT_EQ(restart.count(), c.restart ? 1 : 0);
		QSignalSpy &fired = c.restart ? restart : accepted;
		ASSERT_EQ(fired.count(), 1);
		const VCamConfig result = fired.at(0).at(0).value<VCamConfig>();
		EXPECT_EQ(result.type, c.chosen);
		// The opening config names no scene, so the first one in list order, Scene B, is expected.
		if (c.chosen == VCamOutputType::SceneOutput) {
			EXPECT_EQ(result.scene, "Scene B");
		}
	}
}

TEST_F(VCamConfigTest, SourceChoiceKeepsTheStoredSceneName)
{
	VCamConfig config;
	config.type = VCamOutputType::SceneOutput;
	config.scene = "Scene A";
	ZOZBasicVCamConfig dialog(config, false, nullptr);
	QSignalSpy accepted(&dialog, &ZOZBasicVCamConfig::Accepted);
	Choose(dialog, VCamOutputType::SourceOutput);
	Form(dialog).outputSelection->setCurrentText("camera");
	PressOK(dialog);

	ASSERT_EQ(accepted.count(), 1);
	const VCamConfig result = accepted.at(0).at(0).value<VCamConfig>();
	EXPECT_EQ(result.type, VCamOutputType::SourceOutput);
	EXPECT_EQ(result.source, "camera");
	// The scene name is not on screen while a source is chosen, yet it must come back in the
	// result so that a later switch to scenes finds it.
	EXPECT_EQ(result.scene, "Scene A");
}

TEST_F(VCamConfigTest, UnsetTypeSelectsNothingAndOKEmitsNothing)
{
	VCamConfig config;
	config.type = VCamOutputType::Invalid;
	// Opened as if the camera were running, so both the plain and the restart signal have to stay
	// silent when OK is pressed without a kind.
	ZOZBasicVCamConfig dialog(config, true, nullptr);
	QSignalSpy accepted(&dialog, &ZOZBasicVCamConfig::Accepted);
	QSignalSpy restart(&dialog, &ZOZBasicVCamConfig::AcceptedAndRestart);

	EXPECT_EQ(Form(dialog).outputType->currentIndex(), -1);
	EXPECT_EQ(Form(dialog).outputSelection->count(), 1);
	EXPECT_FALSE(Form(dialog).outputSelection->isEnabled());
	PressOK(dialog);
	EXPECT_EQ(accepted.count() + restart.count(), 0);

	/* Cancel never emits either. */
	ZOZBasicVCamConfig cancelled(VCamConfig(), false, nullptr);
	QSignalSpy none(&cancelled, &ZOZBasicVCamConfig::Accepted);
	Form(cancelled).buttonBox->button(QDialogButtonBox::Cancel)->click();
	EXPECT_EQ(none.count(), 0);
}

} // namespace
