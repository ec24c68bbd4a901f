/*
 * Connects the camera source to its host: it publishes defaults and properties, takes in changed
 * settings and governs the life of the worker thread. Instance::update compares each setting with
 * the stored one under groupLock and raises a changed flag per group, so the worker can apply just
 * what differs. The first update with a resource path starts the worker, and Destroy stops and
 * joins it before the instance is freed. The tables of setting keys are shared by the defaults,
 * the properties and update, which keeps the three in step.
 */
#include "source-qlor-vede.hpp"

#include "camera-ds.hpp"
#include "item-catalogue.hpp"

#include <zoz.h>
#include <zoz-module.h>
#include <zoz-properties.h>
#include <util/base.h>

#include <cstdio>

namespace QlorVedeSource {

// The position of a key is its index in Instance::shapeSettings, so reordering this table moves
// values to other parameters. Each key also needs its row in kShapeDefaults, which supplies the
// default and the slider range.
const char *const kShapeKeys[21] = {
	"cheek_thinning_mode2",     "eye_enlarging_mode3",  "intensity_eye_circle",  "intensity_chin",
	"intensity_forehead_mode2", "intensity_nose_mode2", "intensity_mouth_mode3", "cheek_v",
	"cheek_narrow_mode2",       "cheek_short",          "cheek_small_mode2",     "intensity_cheekbones",
	"intensity_lower_jaw",      "intensity_canthus",    "intensity_eye_space",   "intensity_eye_rotate",
	"intensity_long_nose",      "intensity_philtrum",   "intensity_smile",       "intensity_brow_height",
	"intensity_brow_space",
};

const char *const kSkinKeys[8] = {
	"blur_level",
	"color_level_mode2",
	"red_level",
	"sharpen",
	"eye_bright",
	"tooth_whiten",
	"remove_pouch_strength_mode2",
	"remove_nasolabial_folds_strength_mode2",
};

// std::thread throws system_error when no thread can be created. It is turned into false here, so
// update can put the stop flag back instead of letting the exception reach the host.
std::function<bool(Instance *)> startWorker = [](Instance *instance) {
	try {
		instance->worker = std::thread([instance] { WorkerMain(instance); });
	} catch (const std::system_error &) {
		return false;
	}
	return true;
};

namespace {

// Returns true when the value differs from the stored one. An empty field counts as different, so
// the first update reports every setting as changed, even one that equals its default. Both
// arguments must deduce the same T, hence the casts at the calls.
template <typename T> bool store(std::optional<T> &field, T value)
{
	if (field && *field == value)
		return false;
	field = value;
	return true;
}

} // namespace

void Instance::update(void *data, zoz_data_t *settings)
{
	Instance *self = static_cast<Instance *>(data);
	if (!self)
		return;
	blog(LOG_INFO, "%s", "QlorVedeSource::Instance::update");

	const std::string deviceName = zoz_data_get_string(settings, "video_device_id");
	// Cameras are listed and the resolution is checked before groupLock is taken, so GetProperties
	// does not wait for that work.
	const std::vector<CameraDevice> devices = GetDevices();
	const int index = FindCameraIndex(devices, deviceName);

	const std::string resolution = zoz_data_get_string(settings, "resolution");
	int w = 0, h = 0;
	// "1280*720" gives w = 1280 and h = 720. "1280x720" stops after the first number and yields 1,
	// so the size is left as it was and a warning is logged.
	const bool sizeRead = !resolution.empty() && sscanf(resolution.c_str(), "%d*%d", &w, &h) == 2;
	if (sizeRead)
		CheckResolution(devices, deviceName, w, h);
	else
		blog(LOG_WARNING, "%s: ResolutionValid failed(%s)", zoz_source_get_name(self->source),
		     resolution.c_str());

	std::lock_guard<std::mutex> guard(self->groupLock);
	if (index != self->deviceIndex) {
		self->deviceIndex = index;
		self->deviceChanged = true;
	}
	if (sizeRead && (w != self->width || h != self->height)) {
		self->width = w;
		self->height = h;
		self->resolutionChanged = true;
	}

	// The |= operator evaluates its right side even when the flag is already true. With || the
	// first change found would keep the later settings from being stored.
	bool shape = store(self->faceSizeOn, zoz_data_get_bool(settings, "isfacesize"));
	for (int i = 0; i < 21; i++)
		shape |= store(self->shapeSettings[i], zoz_data_get_double(settings, kShapeKeys[i]));
	// The slider runs from 1 to 100 and 50 is neutral: 25 becomes 0.5, 50 becomes 1.0 and 100
	// becomes 2.0.
	shape |= store(self->faceSizeCorrection, (double)zoz_data_get_int(settings, "facesizecorrection") / 50.0);
	self->shapeChanged |= shape;

	bool skin = store(self->skinCorrectionOn, zoz_data_get_bool(settings, "isskincorrection"));
	for (int i = 0; i < 8; i++)
		skin |= store(self->skinSettings[i], (double)zoz_data_get_int(settings, kSkinKeys[i]));

	bool sticker = store(self->stickerCorrectionOn, zoz_data_get_bool(settings, "isbundlecorrection"));
	sticker |= store(self->stickerCategory, (int)zoz_data_get_int(settings, "bundleCategory"));
	const std::string name = zoz_data_get_string(settings, "bundleName");
	// stickerNameSet does for the plain string what the empty optional does for the other fields:
	// the first update counts as a change even when the name is empty.
	if (!self->stickerNameSet || name != self->stickerName) {
		self->stickerName = name;
		self->stickerNameSet = true;
		sticker = true;
	}
	sticker |= store(self->stickerDocn, (int)zoz_data_get_int(settings, "bundleDocn"));
	self->stickerChanged |= sticker;

	skin |= store(self->skinSharpenOn, zoz_data_get_bool(settings, "isskinsharpen"));
	// The sharpen switch belongs to the skin group, so the flag is raised only after it has been
	// stored. Or-ing into the flag keeps an earlier change that is still waiting to be picked up.
	self->skinChanged |= skin;

	const std::string resourcePath = zoz_data_get_string(settings, "resource_path");
	// The warning appears only when the path changes, not at each update. The path is stored even
	// if unusable, and GetProperties passes it to FaceEngineProblem for the message shown to the
	// user.
	if (resourcePath != self->resourcePath && !resourcePath.empty() && !UsableResourceFolder(resourcePath))
		blog(LOG_WARNING, "%s: resource_path is not an existing absolute folder: %s",
		     zoz_source_get_name(self->source), resourcePath.c_str());
	self->resourcePath = resourcePath;
	/* Once a resource path is set the camera picture goes out; without a usable folder the worker runs with the
	 * face effects off and the properties say why. */
	if (self->resourcePath.empty())
		return;
	bool expected = true;
	// Only the call that turns stop from true to false starts a worker; while one is running the
	// exchange fails and nothing happens. A finished thread must be joined first, because
	// assigning to a joinable std::thread terminates the process. If the start fails, stop returns
	// to true and the next update tries again.
	if (self->stop.compare_exchange_strong(expected, false)) {
		if (self->worker.joinable())
			self->worker.join();
		if (!startWorker(self)) {
			self->stop.exchange(true);
			blog(LOG_ERROR, "%s: the face-mask worker thread could not be started",
			     zoz_source_get_name(self->source));
		}
	}
}

namespace {

const char *GetName(void *)
{
	return zoz_module_text("QlorVedeSource");
}

void *Create(zoz_data_t *settings, zoz_source_t *source)
{
	Instance *instance = new Instance(source);
	zoz_source_update(source, settings);
	return instance;
}

// The worker holds a bare pointer to the instance, so it is told to stop and then joined before
// the delete. Destroying a std::thread that is still joinable would end the process as well.
void Destroy(void *data)
{
	Instance *instance = static_cast<Instance *>(data);
	if (!instance)
		return;
	instance->stop.exchange(true);
	if (instance->worker.joinable())
		instance->worker.join();
	delete instance;
}

// One shape parameter: its settings key, its default and the ends of its slider. Parameters that
// work in both directions run from -50 to 50 around 0, the others from 0 to 100.
struct ShapeDefault {
	const char *key;
	double value;
	int min, max;
};

const ShapeDefault kShapeDefaults[21] = {
	{"cheek_thinning_mode2", 0, 0, 100},
	{"eye_enlarging_mode3", 40, 0, 100},
	{"intensity_eye_circle", 0, 0, 100},
	{"intensity_chin", -20, -50, 50},
	{"intensity_forehead_mode2", -20, -50, 50},
	{"intensity_nose_mode2", 50, 0, 100},
	{"intensity_mouth_mode3", -10, -50, 50},
	{"cheek_v", 50, 0, 100},
	{"cheek_narrow_mode2", 0, 0, 100},
	{"cheek_short", 0, 0, 100},
	{"cheek_small_mode2", 0, 0, 100},
	{"intensity_cheekbones", 0, 0, 100},
	{"intensity_lower_jaw", 0, 0, 100},
	{"intensity_canthus", 0, 0, 100},
	{"intensity_eye_space", 0, -50, 50},
	{"intensity_eye_rotate", 0, -50, 50},
	{"intensity_long_nose", 0, -50, 50},
	{"intensity_philtrum", 0, -50, 50},
	{"intensity_smile", 0, 0, 100},
	{"intensity_brow_height", 0, -50, 50},
	{"intensity_brow_space", 0, -50, 50},
};

// Matched to kSkinKeys by position: blur_level starts at 70, sharpen at 20 and the last four at 0.
// They are set as doubles but read as integers in update, so they should stay whole numbers.
const double kSkinDefaults[8] = {70, 30, 30, 20, 0, 0, 0, 0};

void GetDefaults(zoz_data_t *settings)
{
	zoz_data_set_default_bool(settings, "isfacesize", true);
	for (const ShapeDefault &d : kShapeDefaults)
		zoz_data_set_default_double(settings, d.key, d.value);
	zoz_data_set_default_bool(settings, "isskincorrection", true);
	for (int i = 0; i < 8; i++)
		zoz_data_set_default_double(settings, kSkinKeys[i], kSkinDefaults[i]);
	zoz_data_set_default_bool(settings, "isbundlecorrection", false);
	// The same "no category" value that currentCategory starts with; the lower limit of the
	// property below must admit it.
	zoz_data_set_default_int(settings, "bundleCategory", -999);
	zoz_data_set_default_string(settings, "bundleName", "");
	zoz_data_set_default_int(settings, "bundleDocn", 0);
	zoz_data_set_default_bool(settings, "isskinsharpen", false);
	zoz_data_set_default_bool(settings, "isbackgroundsubstractor", false);
	zoz_data_set_default_bool(settings, "isbgstatic", true);
	zoz_data_set_default_string(settings, "bgfilepath", "");
	zoz_data_set_default_bool(settings, "ispartition", false);
	zoz_data_set_default_int(settings, "col", 1);
	zoz_data_set_default_int(settings, "row", 1);
	zoz_data_set_default_string(settings, "video_device_id", "");
	zoz_data_set_default_int(settings, "video_resolution_cx", 0);
	zoz_data_set_default_int(settings, "video_resolution_cy", 0);
}

void AddSlider(zoz_properties_t *props, const char *key, const char *label, int min, int max)
{
	zoz_properties_add_int_slider(props, key, zoz_module_text(label), min, max, 1);
}

zoz_properties_t *GetProperties(void *data)
{
	zoz_properties_t *props = zoz_properties_create();
	if (!data)
		return props;
	// The camera list travels as JSON in the argument that holds the label in the other calls, so
	// a reader of the properties finds it in the description of "video_device_ids".
	const std::string cameras = BuildCameraListJson();
	blog(LOG_INFO, "video device ids : %s", cameras.c_str());
	zoz_properties_add_text(props, "video_device_ids", cameras.c_str(), ZOZ_TEXT_DEFAULT);

	zoz_properties_add_bool(props, "isfacesize", zoz_module_text("QlorVedeSource.isfacesize"));
	for (const ShapeDefault &d : kShapeDefaults)
		AddSlider(props, d.key, (std::string("QlorVedeSource.") + d.key).c_str(), d.min, d.max);
	AddSlider(props, "facesizecorrection", "QlorVedeSource.facesize", 1, 100);
	zoz_properties_add_bool(props, "isskincorrection", zoz_module_text("QlorVedeSource.isskincorrection"));
	for (const char *key : kSkinKeys)
		AddSlider(props, key, (std::string("QlorVedeSource.") + key).c_str(), 0, 100);
	zoz_properties_add_bool(props, "isbundlecorrection", zoz_module_text("QlorVedeSource.isbundlecorrection"));
	zoz_properties_add_int(props, "bundleCategory", zoz_module_text("QlorVedeSource.bundleCategory"), -999, 100, 1);
	zoz_properties_add_text(props, "bundleName", zoz_module_text("QlorVedeSource.bundleName"), ZOZ_TEXT_DEFAULT);
	zoz_properties_add_int(props, "bundleDocn", zoz_module_text("QlorVedeSource.bundleDocn"), 0, 2, 1);
	zoz_properties_add_bool(props, "isskinsharpen", zoz_module_text("QlorVedeSource.isskinsharpen"));
	zoz_properties_add_bool(props, "isbackgroundsubstractor",
				zoz_module_text("QlorVedeSource.isbackgroundsubstractor"));
	zoz_properties_add_bool(props, "isbgstatic", zoz_module_text("QlorVedeSource.isbgstatic"));
	zoz_properties_add_text(props, "bgfilepath", zoz_module_text("QlorVedeSource.bgfilepath"), ZOZ_TEXT_DEFAULT);
	zoz_properties_add_bool(props, "ispartition", zoz_module_text("QlorVedeSource.ispartition"));
	zoz_properties_add_int(props, "col", zoz_module_text("QlorVedeSource.Col"), 1, 5, 1);
	zoz_properties_add_int(props, "row", zoz_module_text("QlorVedeSource.Row"), 1, 2, 1);

	std::string resourcePath;
	{
		// The path is copied under the lock and examined after its release, so update is not held
		// up while FaceEngineProblem runs.
		Instance *instance = static_cast<Instance *>(data);
		std::lock_guard<std::mutex> guard(instance->groupLock);
		resourcePath = instance->resourcePath;
	}
	const std::string problem = FaceEngineProblem(resourcePath);
	if (!problem.empty()) {
		zoz_property_t *off =
			zoz_properties_add_text(props, "face_effects_off", problem.c_str(), ZOZ_TEXT_INFO);
		zoz_property_text_set_info_type(off, ZOZ_TEXT_INFO_WARNING);
	}
	return props;
}

// Shared by activate, deactivate, show and hide: the worker follows update and Destroy alone, so
// hiding the source does not stop it.
void Nothing(void *) {}

} // namespace

} // namespace QlorVedeSource

const struct zoz_source_info qlor_vede_source_info = [] {
	// Value-initialised, so callbacks not set below stay null.
	struct zoz_source_info info = {};
	info.id = "qlor_vede_source";
	info.type = ZOZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZOZ_SOURCE_ASYNC_VIDEO | ZOZ_SOURCE_DO_NOT_DUPLICATE;
	info.icon_type = ZOZ_ICON_TYPE_CAMERA;
	info.get_name = QlorVedeSource::GetName;
	info.create = QlorVedeSource::Create;
	info.destroy = QlorVedeSource::Destroy;
	info.get_defaults = QlorVedeSource::GetDefaults;
	info.get_properties = QlorVedeSource::GetProperties;
	info.update = QlorVedeSource::Instance::update;
	info.activate = QlorVedeSource::Nothing;
	info.deactivate = QlorVedeSource::Nothing;
	info.show = QlorVedeSource::Nothing;
	info.hide = QlorVedeSource::Nothing;
	return info;
}();
