#pragma once

/* The face SDK calls the face-mask source makes, served by an in-tree CPU implementation: items, scenes and
 * instances are int handles with their parameters and bindings kept in a table, and rendering draws simple
 * effects with OpenCV around the faces it finds. Every call is made from the worker thread that holds the
 * render context (fuStandinCreateContext). */

#include <opencv2/core.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

void fuSetLogLevel(int level);
int fuSetup(const float *v3Data, int v3Size, const void *arData, const char *authData = nullptr, int authSize = 0);
int fuLoadTongueModel(const void *data, int size);
int fuPreprocessAIModelFromPackage(const void *data, int size, int type);
int fuLoadAIModelFromPackage(const void *data, int size, int type);
/* New item handle (above 0) for the bundle bytes; 0 when there are no bytes. Bundle bytes that are a PNG or JPEG
 * picture of at most 4096 pixels a side make the item a sticker. */
int fuCreateItemFromPackage(const void *data, int size);
int fuItemSetParamd(int item, const char *name, double value);
int fuItemSetParams(int item, const char *name, const char *value);
int fuItemSetParamdv(int item, const char *name, const double *values, int count);
/* Copies a tightly packed 8-bit RGBA texture into the item. */
int fuCreateTexForItem(int item, const char *name, const void *pixels, int width, int height);
int fuSetFaceTrackParam(const char *name, const void *value);
int fuSetMaxFaces(int n);
int fuCreateScene();
int fuCreateInstance(int scene);
int fuSetCurrentScene(int scene);
int fuSetInstanceHumanProcessorType(int instance, int type);
int fuSetInstanceEnableHumanAnimDriver(int instance, int on);
int fuEnableHumanProcessor(int scene, int on);
int fuBindItemsToScene(int scene, const int *items, int count);
int fuBindItems(int item, const int *items, int count);
int fuUnbindItems(int item, const int *items, int count);
int fuBindItemsToInstance(int instance, const int *items, int count);
int fuUnbindItemsFromInstance(int instance, const int *items, int count);
int fuDestroyItem(int item);
void fuDestroyAllItems();
int fuHumanProcessorSet3DScene(int scene, int on);
int fuEnableFaceProcessor(int scene, int on);
int fuHumanProcessorSetAvatarAnimFilterParams(int nBufferFrames, float pos, float angle);
int fuSetInstanceRiggingRetargeterAvatarFixModeTransScale(int scene, float x, float y, float z);
int fuSetInstanceTargetPosition(int instance, float x, float y, float z);
int fuSetInstanceRiggingRetargeterAvatarFollowMode(int scene, int mode);
int fuSetInputCameraBufferMatrix(int matrix);
int fuSetInputCameraTextureMatrix(int matrix);
/* Renders the items over `in` into `out` (format 4: RGBA bytes, rows packed); in and out may be the same. */
int fuRender(int outFormat, void *out, int inFormat, void *in, int width, int height, int frameId, const int *items,
	     int count, int flags, void *masks);
int fuRenderBundles(int outFormat, void *out, int inFormat, void *in, int width, int height, int frameId,
		    const int *items, int count);
int fuGetSystemError();
const char *fuGetSystemErrorString(int code);
void fuOnCameraChange();
void fuOnDeviceLost();
void fuDestroyLibData();

/* The render context of the calling thread: what a GL context is to the real SDK. It holds the face detector. */
bool fuStandinHasContext();
/* Creates the calling thread's render context once; true when it exists afterwards. */
bool fuStandinCreateContext();
/* Destroys the calling thread's render context, if any. */
void fuStandinDestroyContext();

/* Read access to the SDK's bookkeeping, for diagnostics and tests. */
namespace fu_standin {

struct Call {
	std::string call;
	int handle = 0;
	std::string name;
	std::vector<double> values;
	std::string text;
};

/* How many of the latest calls are kept. */
constexpr size_t kMaxRecordedCalls = 4096;

/* The recorded calls since the last ClearCalls (the latest kMaxRecordedCalls), oldest first. */
std::vector<Call> Calls();
void ClearCalls();
/* Forgets every item, scene, instance, call and setting: a freshly loaded SDK. */
void Reset();

bool ItemAlive(int item);
int LiveItemCount();
std::optional<double> Param(int item, const std::string &name);
std::vector<double> ParamVector(int item, const std::string &name);
std::optional<std::string> ParamText(int item, const std::string &name);
cv::Size TextureSize(int item, const std::string &name);
std::vector<int> BoundItems(int item);
std::vector<int> InstanceItems(int instance);
std::vector<int> SceneItems(int scene);
int MaxFaces();
int CurrentScene();
bool SetupDone();
/* Faces found by the last render, in image pixels. */
std::vector<cv::Rect> LastFaces();

} // namespace fu_standin
