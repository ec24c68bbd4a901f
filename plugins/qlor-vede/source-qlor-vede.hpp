#pragma once

/* The face-mask source "qlor_vede_source": per-source state, settings contract and change tracking. */

#include <zoz-source.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace QlorVedeSource {

struct Instance {
	explicit Instance(zoz_source_t *source) : source(source) {}

	/* Stores changed settings and raises their groups' flags; starts the worker once a resource path is known. */
	static void update(void *data, zoz_data_t *settings);

	std::atomic<bool> stop{true};
	bool deviceChanged = false;
	bool resolutionChanged = false;
	bool skinChanged = false;
	bool shapeChanged = false;
	bool stickerChanged = false;
	std::optional<bool> faceSizeOn;
	std::optional<double> shapeSettings[21];
	std::optional<double> faceSizeCorrection;
	std::optional<bool> skinCorrectionOn;
	std::optional<double> skinSettings[8];
	std::optional<bool> stickerCorrectionOn;
	std::optional<int> stickerCategory;
	std::string stickerName;
	bool stickerNameSet = false;
	std::optional<int> stickerDocn;
	std::optional<bool> skinSharpenOn;
	std::string resourcePath;
	int deviceIndex = 0;
	int width = 0;
	int height = 0;
	struct zoz_source_frame2 frame = {};
	zoz_source_t *source;
	std::thread worker;

	/* Held by update while it stores a group and raises its flag, and by the worker while it takes a group. */
	std::mutex groupLock;
};

/* The settings keys of the face-shape values and the skin values, in the engine's parameter order. */
extern const char *const kShapeKeys[21];
extern const char *const kSkinKeys[8];

/* Starts the worker of `instance`; replaced in tests. Returns false when no thread could be made. */
extern std::function<bool(Instance *)> startWorker;
/* Called by a worker right after it took the process's one worker slot, when set; tests use it to stop the worker
 * at that moment. */
extern std::function<void(Instance *)> onWorkerSlotTaken;

} // namespace QlorVedeSource

extern const struct zoz_source_info qlor_vede_source_info;

/* Worker body of a face-mask source (the frame loop). */
int WorkerMain(QlorVedeSource::Instance *instance);
