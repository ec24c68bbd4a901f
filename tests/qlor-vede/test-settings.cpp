// Settings of the face-mask source: defaults, change tracking per group and when the worker starts.

#include "source-qlor-vede.hpp"

#include <zoz-data.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using QlorVedeSource::Instance;

namespace {

// The field order matters: TakeFlags and the case tables fill the struct by position.
struct Flags {
	bool device, resolution, shape, skin, sticker;
	bool operator==(const Flags &o) const
	{
		return device == o.device && resolution == o.resolution && shape == o.shape && skin == o.skin &&
		       sticker == o.sticker;
	}
};

// Lets a failed comparison print the groups by name; without it gtest would show raw bytes.
std::ostream &operator<<(std::ostream &out, const Flags &f)
{
	return out << "device " << f.device << " resolution " << f.resolution << " shape " << f.shape << " skin "
		   << f.skin << " sticker " << f.sticker;
}

// Reads the five change flags and clears them, so the next call shows just the groups raised in
// between. A test that leaves this out sees the flags of earlier updates as well.
Flags TakeFlags(Instance &instance)
{
	Flags f{instance.deviceChanged, instance.resolutionChanged, instance.shapeChanged, instance.skinChanged,
		instance.stickerChanged};
	instance.deviceChanged = instance.resolutionChanged = instance.shapeChanged = instance.skinChanged =
		instance.stickerChanged = false;
	return f;
}

class SettingsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		savedStart = QlorVedeSource::startWorker;
		// Counts the starts instead of running a thread. The lambda captures the fixture, so
		// TearDown has to put the saved function back before the fixture is gone.
		QlorVedeSource::startWorker = [this](Instance *) {
			starts++;
			return startSucceeds;
		};
		settings = zoz_data_create();
		qlor_vede_source_info.get_defaults(settings);
		zoz_data_set_string(settings, "video_device_id", "Front Cam");
	}
	void TearDown() override
	{
		zoz_data_release(settings);
		QlorVedeSource::startWorker = savedStart;
	}
	void Update() { Instance::update(&instance, settings); }

	std::function<bool(Instance *)> savedStart;
	int starts = 0;
	bool startSucceeds = true;
	zoz_data_t *settings = nullptr;
	Instance instance{nullptr};
};

} // namespace

TEST_F(SettingsTest, FirstUpdateRaisesTheValueGroupsAndStoresTheDefaults)
{
	// The first camera is at position 0, where a new source starts: no device change.
	Update();
	// The value groups are raised although the settings hold just defaults, because nothing was
	// stored before the first update.
	EXPECT_EQ(TakeFlags(instance), (Flags{false, false, true, true, true}));
	EXPECT_EQ(*instance.shapeSettings[1], 40.0);
	EXPECT_EQ(*instance.shapeSettings[3], -20.0);
	EXPECT_EQ(*instance.skinSettings[0], 70.0);
	EXPECT_EQ(*instance.stickerCategory, -999);
	EXPECT_EQ(*instance.faceSizeCorrection, 0.0);
	EXPECT_TRUE(*instance.faceSizeOn);
	EXPECT_TRUE(*instance.skinCorrectionOn);
	EXPECT_EQ(starts, 0);

	Update();
	// The same settings again raise nothing: the flags follow changes of value, not calls of
	// update.
	EXPECT_EQ(TakeFlags(instance), (Flags{false, false, false, false, false}));

	// Without a camera name the position is one past the list.
	Instance unnamed(nullptr);
	zoz_data_set_string(settings, "video_device_id", "");
	Instance::update(&unnamed, settings);
	// Three cameras are listed, so 3 means that none was found; it differs from the starting
	// position 0 and raises the device flag.
	EXPECT_EQ(unnamed.deviceIndex, 3);
	EXPECT_TRUE(TakeFlags(unnamed).device);
}

TEST_F(SettingsTest, EachKeyRaisesOnlyItsGroup)
{
	struct Case {
		const char *json;
		Flags flags;
	};
	// Some changes raise nothing because the stored value stays the same: 70.6 is cut to the
	// default 70, and 1280x720 lacks the * between the numbers, so the stored size is kept. Front
	// Cam does not offer 1920*1080, which therefore validates to 0 x 0, the size already stored.
	// The keys of the last entry belong to no group.
	const Case cases[] = {
		{R"({"isfacesize":false})", {false, false, true, false, false}},
		{R"({"facesizecorrection":30})", {false, false, true, false, false}},
		{R"({"intensity_brow_space":12.5})", {false, false, true, false, false}},
		{R"({"isskinsharpen":true})", {false, false, false, true, false}},
		{R"({"isskincorrection":false})", {false, false, false, true, false}},
		{R"({"tooth_whiten":40})", {false, false, false, true, false}},
		{R"({"blur_level":70.6})", {false, false, false, false, false}},
		{R"({"isbundlecorrection":true})", {false, false, false, false, true}},
		{R"({"bundleName":"fox.bundle"})", {false, false, false, false, true}},
		{R"({"bundleDocn":2})", {false, false, false, false, true}},
		{R"({"video_device_id":"Desk \"Cam\"\\"})", {true, false, false, false, false}},
		{R"({"video_device_id":"Front Cam","resolution":"640*480"})", {false, true, false, false, false}},
		{R"({"video_device_id":"Front Cam","resolution":"1280x720"})", {false, false, false, false, false}},
		{R"({"video_device_id":"Front Cam","resolution":"1920*1080"})", {false, false, false, false, false}},
		{R"({"col":4,"row":2,"bgfilepath":"/x","ispartition":true,"video_resolution_cx":5})",
		 {false, false, false, false, false}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.json);
		// New settings for each case, so that one case's change does not carry over into the next.
		zoz_data_release(settings);
		settings = zoz_data_create();
		qlor_vede_source_info.get_defaults(settings);
		zoz_data_set_string(settings, "video_device_id", "Front Cam");
		Instance fresh(nullptr);
		Instance::update(&fresh, settings);
		// Drops the flags of the first update, which would otherwise hide what the change itself
		// raises.
		TakeFlags(fresh);
		zoz_data_t *change = zoz_data_create_from_json(c.json);
		// Applying merges the keys of the change into the settings and leaves the others at their
		// defaults.
		zoz_data_apply(settings, change);
		zoz_data_release(change);
		Instance::update(&fresh, settings);
		EXPECT_EQ(TakeFlags(fresh), c.flags);
	}
}

TEST_F(SettingsTest, ValuesAreReadAsTheGroupsKeepThem)
{
	zoz_data_set_double(settings, "blur_level", 70.6);
	zoz_data_set_double(settings, "color_level_mode2", 55.9);
	zoz_data_set_int(settings, "facesizecorrection", 25);
	zoz_data_set_int(settings, "bundleCategory", 2);
	zoz_data_set_string(settings, "bundleName", "sticker.bundle");
	Update();
	// Fractions are cut off, not rounded: 70.6 becomes 70 and 55.9 becomes 55.
	EXPECT_EQ(*instance.skinSettings[0], 70.0);
	EXPECT_EQ(*instance.skinSettings[1], 55.0);
	// The correction is stored scaled, 25 in the settings becoming 0.5.
	EXPECT_EQ(*instance.faceSizeCorrection, 0.5);
	EXPECT_EQ(*instance.stickerCategory, 2);
	EXPECT_EQ(instance.stickerName, "sticker.bundle");
}

TEST_F(SettingsTest, CameraNameAndSizeBecomeIndexAndValidatedSize)
{
	// The quotes and the backslash are part of the camera's name and have to match the list as
	// they are.
	zoz_data_set_string(settings, "video_device_id", "Desk \"Cam\"\\");
	zoz_data_set_string(settings, "resolution", "1920*1080");
	Update();
	EXPECT_EQ(instance.deviceIndex, 1);
	EXPECT_EQ(instance.width, 1920);
	EXPECT_EQ(instance.height, 1080);
	TakeFlags(instance);

	// A size the camera does not offer, then an unknown camera: both validate to 0 x 0.
	zoz_data_set_string(settings, "resolution", "1280*720");
	Update();
	EXPECT_EQ(instance.width, 0);
	EXPECT_EQ(instance.height, 0);
	// The stored size went from 1920 x 1080 to 0 x 0, which counts as a change.
	EXPECT_TRUE(TakeFlags(instance).resolution);

	zoz_data_set_string(settings, "video_device_id", "Gone Cam");
	Update();
	EXPECT_EQ(instance.deviceIndex, 3);
	// The size was 0 x 0 already, so losing the camera raises the device flag alone.
	EXPECT_EQ(TakeFlags(instance), (Flags{true, false, false, false, false}));

	// An unreadable size keeps the stored one.
	zoz_data_set_string(settings, "video_device_id", "Front Cam");
	zoz_data_set_string(settings, "resolution", "640*480");
	Update();
	zoz_data_set_string(settings, "resolution", "");
	Update();
	EXPECT_EQ(instance.width, 640);
	EXPECT_EQ(instance.height, 480);
}

TEST_F(SettingsTest, WorkerStartsOnceAResourcePathIsSet)
{
	Update();
	EXPECT_EQ(starts, 0);
	// Without a resource path no worker is started and the instance stays stopped.
	EXPECT_TRUE(instance.stop);

	// Also for a folder the face engine cannot use: the camera picture goes out with the effects off.
	const std::string folder = std::filesystem::temp_directory_path().string();
	for (const char *path : {"relative/folder", "/nonexistent/qlor-vede-resources", folder.c_str()}) {
		SCOPED_TRACE(path);
		Instance fresh(nullptr);
		zoz_data_set_string(settings, "resource_path", path);
		Instance::update(&fresh, settings);
		// The second update finds the worker running and must not start another: three paths give
		// three starts, not six.
		Instance::update(&fresh, settings);
		EXPECT_FALSE(fresh.stop);
		EXPECT_EQ(fresh.resourcePath, path);
		fresh.stop = true;
	}
	EXPECT_EQ(starts, 3);
}

TEST_F(SettingsTest, AWorkerThatCannotStartLeavesTheSourceStopped)
{
	startSucceeds = false;
	zoz_data_set_string(settings, "resource_path", "/tmp");
	Update();
	EXPECT_EQ(starts, 1);
	EXPECT_TRUE(instance.stop);
	Update();
	// The failed start left stop set, so the next update tries again.
	EXPECT_EQ(starts, 2);
}
