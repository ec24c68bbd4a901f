/*
 * Keeps a process-wide registry of items, scenes and instances behind the C-style fu* calls and
 * draws items onto an RGBA buffer with OpenCV. The calls that change the registry take its one
 * lock, log themselves and then edit it; the functions of fu_standin read the same state back
 * under that lock. Rendering needs a context made earlier on the same thread, which holds the face
 * finder. A render finds the faces first, then applies the listed items and whatever is bound to
 * them. Scenes and instances are only kept and reported: drawing does not look at them.
 */
#include "fu-sdk.h"

#include "fu-sdk-beauty.hpp"
#include "face-finder.hpp"
#include "picture-decode.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

namespace {

// Used when the environment variable read in fuStandinCreateContext is unset or empty.
const char *const kDefaultCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";

// What one item handle owns. Parameters are stored under whatever name the caller gives, with no
// check, and the presence of certain names (`key_color`, `blur_level`, `makeup_lip_color`) decides
// which effects applyItem runs.
struct Item {
	size_t bytes = 0;
	std::map<std::string, std::vector<double>> numbers;
	std::map<std::string, std::string> texts;
	std::map<std::string, cv::Mat> textures; /* RGBA */
	// Handles, not pointers: an entry may name an item that does not exist, and render then skips
	// it.
	std::vector<int> bound;
	cv::Mat picture; /* RGBA; set when the bundle holds an image: a sticker */
};

// `lock` guards every other field. It is not recursive, so a function holding it must not call
// another fu* function that takes it; record, bindInto and unbindFrom take no lock themselves and
// rely on the caller's.
struct Sdk {
	std::mutex lock;
	// Starts at 1 because 0 is what a failed fuCreateItemFromPackage returns. Neither Reset nor
	// fuDestroyAllItems winds it back, so an old handle does not come to name a new object.
	int nextHandle = 1;
	std::map<int, Item> items;
	std::map<int, std::vector<int>> scenes;
	std::map<int, std::vector<int>> instances;
	/* The latest calls only: every frame records its calls, and a session may last for hours. */
	std::deque<fu_standin::Call> calls;
	int maxFaces = 4;
	int currentScene = -1;
	bool setup = false;
	// Stays set until fuGetSystemError reads it, which also clears it.
	int error = 0;
	std::vector<cv::Rect> lastFaces;
};

Sdk &sdk()
{
	// Allocated once and not deleted, so a call from another thread or a static destructor during
	// process exit still finds a live object.
	static Sdk *instance = new Sdk;
	return *instance;
}

/* What the GL context is to the real SDK: per-thread render state, here the face finder. */
struct RenderContext {
	// The finder may be null; render then goes on with no faces.
	explicit RenderContext(const std::string &cascade) : finder(MakeFaceFinder(cascade)) {}
	std::unique_ptr<FaceFinder> finder;
};

// One per thread, so a finder that follows faces from frame to frame sees just the pictures of its
// own thread. It is destroyed with the thread unless fuStandinDestroyContext does so earlier.
thread_local std::unique_ptr<RenderContext> threadContext;

// The caller must hold `s.lock`. Most entry points record before they check their arguments, so
// refused calls appear in the log too. `handle` is also used for a level, a type or a count where
// a call has no handle.
void record(Sdk &s, const char *call, int handle = 0, const char *name = nullptr, std::vector<double> values = {},
	    const char *text = nullptr)
{
	fu_standin::Call c;
	c.call = call;
	c.handle = handle;
	if (name)
		c.name = name;
	c.values = std::move(values);
	if (text)
		c.text = text;
	s.calls.push_back(std::move(c));
	if (s.calls.size() > fu_standin::kMaxRecordedCalls)
		s.calls.pop_front();
}

double number(const Item &item, const char *name, double fallback)
{
	return ParamNumber(item.numbers, name, fallback);
}

// Appends in order and drops duplicates: {3, 5} bound with {5, 7, 7} becomes {3, 5, 7}. The order
// matters because render draws bound items in it. A null `items` adds nothing, whatever `count`
// says.
void bindInto(std::vector<int> &list, const int *items, int count)
{
	for (int i = 0; items && i < count; i++)
		if (std::find(list.begin(), list.end(), items[i]) == list.end())
			list.push_back(items[i]);
}

void unbindFrom(std::vector<int> &list, const int *items, int count)
{
	for (int i = 0; items && i < count; i++)
		list.erase(std::remove(list.begin(), list.end(), items[i]), list.end());
}

/* Largest side of a sticker picture: a header of a few bytes may declare any size, and the decoder allocates it. */
constexpr int kMaxPictureSide = 4096;

/* The size a PNG or JPEG picture declares, or an empty size for any other bytes (a bundle without a picture). */
cv::Size declaredPictureSize(const unsigned char *p, size_t n)
{
	// Neither reader checks bounds: the caller makes sure that the two or four bytes from `i`
	// exist.
	auto be16 = [p](size_t i) { return int(p[i]) << 8 | int(p[i + 1]); };
	// A set top bit would not fit a signed int, so it yields INT32_MAX, which then fails the side
	// limit in fuCreateItemFromPackage.
	auto be31 = [p](size_t i) {
		return p[i] & 0x80 ? INT32_MAX
				   : int(p[i]) << 24 | int(p[i + 1]) << 16 | int(p[i + 2]) << 8 | int(p[i + 3]);
	};
	static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
	// The signature fills 8 bytes, then come the chunk's length (4) and its type (4), so width and
	// height sit at offsets 16 and 20 and 24 bytes are enough.
	if (n >= 24 && std::equal(png, png + 8, p) && std::equal(p + 12, p + 16, "IHDR"))
		return cv::Size(be31(16), be31(20));
	if (n < 2 || p[0] != 0xFF || p[1] != 0xD8)
		return cv::Size();
	/* JPEG: the markers up to the first frame header, which holds the size. */
	for (size_t i = 2; i + 4 <= n;) {
		// Each step below must land on a marker; any other byte means the segments do not line up.
		if (p[i] != 0xFF)
			return cv::Size();
		const int marker = p[i + 1];
		if (marker == 0xFF) {
			// A marker may be preceded by extra 0xFF fill bytes, so move one byte and look again.
			i++;
		} else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
			// These markers stand alone, with no length field after them.
			i += 2;
		} else if (marker == 0xD9 || marker == 0xDA) {
			// The picture ends or its coded data starts before a frame header was met, so there is
			// no size to read.
			return cv::Size();
		} else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
			// After the marker (2 bytes), length (2) and precision (1) comes the height at i + 5,
			// then the width at i + 7. The last byte read is i + 8, hence the check for i + 9.
			return i + 9 <= n ? cv::Size(be16(i + 7), be16(i + 5)) : cv::Size();
		} else {
			// The length counts its own two bytes but not the marker: a first segment at 2 with
			// length 16 puts the next marker at 20. Even a length of 0 moves forward by 2, so the
			// loop ends.
			i += 2 + size_t(be16(i + 2));
		}
	}
	return cv::Size();
}

/* Blends an RGBA picture over `area` of the image, weighted by its alpha times `strength`. */
void blendPicture(cv::Mat &image, const cv::Mat &picture, cv::Rect area, double strength)
{
	if (picture.empty() || area.width <= 0 || area.height <= 0 || strength <= 0.0)
		return;
	cv::Mat scaled;
	// Scaled to the whole area before clipping, so a picture that hangs over an edge is cropped
	// rather than squeezed.
	cv::resize(picture, scaled, area.size(), 0, 0, cv::INTER_LINEAR);
	const cv::Rect clipped = area & cv::Rect(0, 0, image.cols, image.rows);
	if (clipped.area() <= 0)
		return;
	// How far into the scaled picture the visible part starts: an area at x = -20 is clipped to 0,
	// giving ox = 20.
	const int ox = clipped.x - area.x, oy = clipped.y - area.y;
	for (int y = 0; y < clipped.height; y++) {
		uint8_t *d = image.ptr<uint8_t>(clipped.y + y) + clipped.x * 4;
		const uint8_t *s = scaled.ptr<uint8_t>(oy + y) + ox * 4;
		for (int x = 0; x < clipped.width; x++, d += 4, s += 4) {
			// Capped at 1, since a strength above 1 would otherwise make the weight of the image
			// negative.
			const double a = std::min(1.0, s[3] / 255.0 * strength);
			// The image's own alpha is left as it was. With a = 0.25, a value of 200 under a
			// picture value of 40 becomes 160.
			for (int c = 0; c < 3; c++)
				d[c] = cv::saturate_cast<uint8_t>(d[c] * (1.0 - a) + s[c] * a);
		}
	}
}

// Tints the lips with a flat colour, then lays the textures over the face. `box` must lie inside
// the image, or taking the region `image(box)` makes OpenCV throw.
void applyMakeup(cv::Mat &image, const cv::Rect &box, const Item &item)
{
	auto lip = item.numbers.find("makeup_lip_color");
	const double overall = number(item, "makeup_intensity", 1.0);
	if (lip != item.numbers.end() && lip->second.size() >= 3) {
		// With both intensities at 1 the strength is 0.7, so three tenths of the skin still shows
		// through.
		const double strength = overall * number(item, "makeup_intensity_lip", 1.0) * 0.7;
		cv::Mat mask = cv::Mat::zeros(box.size(), CV_8UC1);
		// For a box of 200 x 280 the ellipse is centred at (100, 212) with half-axes 40 and 20.
		// The lower bound of 1 keeps some height on boxes under 14 pixels high.
		cv::ellipse(mask, cv::Point(box.width / 2, (int)(box.height * 0.76)),
			    cv::Size(box.width / 5, std::max(1, box.height / 14)), 0, 0, 360, cv::Scalar(255), -1);
		cv::Mat roi = image(box);
		// The lip colour is given from 0 to 1 and scaled here, unlike `key_color`, which is
		// compared with pixel values as it stands.
		const double rgb[3] = {lip->second[0] * 255.0, lip->second[1] * 255.0, lip->second[2] * 255.0};
		for (int y = 0; y < roi.rows; y++) {
			uint8_t *p = roi.ptr<uint8_t>(y);
			const uint8_t *m = mask.ptr<uint8_t>(y);
			for (int x = 0; x < roi.cols; x++, p += 4)
				if (m[x])
					for (int c = 0; c < 3; c++)
						p[c] = cv::saturate_cast<uint8_t>(p[c] * (1.0 - strength) +
										  rgb[c] * strength);
		}
	}
	const double w = box.width, h = box.height;
	// `area` holds fractions of the face box: left, top, width, height.
	struct Place {
		const char *texture, *intensity;
		cv::Rect2d area;
	};
	// The blusher is listed twice, once per cheek, at places that mirror each other about the
	// middle of the box; the texture itself is not mirrored.
	const Place places[] = {
		{"tex_blusher", "makeup_intensity_blusher", {0.12, 0.5, 0.28, 0.18}},
		{"tex_blusher", "makeup_intensity_blusher", {0.60, 0.5, 0.28, 0.18}},
		{"tex_eye", "makeup_intensity_eye", {0.2, 0.3, 0.6, 0.16}},
		{"tex_brow", "makeup_intensity_eyeBrow", {0.18, 0.22, 0.64, 0.1}},
	};
	for (const Place &p : places) {
		auto tex = item.textures.find(p.texture);
		if (tex == item.textures.end())
			continue;
		// A box of 200 x 280 at (100, 50) puts the first blusher at (124, 190), 56 x 50 in size.
		// On a tiny box a side may truncate to 0, and blendPicture then draws nothing.
		const cv::Rect area(box.x + (int)(p.area.x * w), box.y + (int)(p.area.y * h), (int)(p.area.width * w),
				    (int)(p.area.height * h));
		blendPicture(image, tex->second, area, overall * number(item, p.intensity, 1.0));
	}
}

// Works on the whole picture, faces or not, and does nothing unless the key has three components.
void applyGreenScreen(cv::Mat &image, const Item &item)
{
	auto key = item.numbers.find("key_color");
	if (key == item.numbers.end() || key->second.size() < 3)
		return;
	// The threshold is a share of 255, so the default is a distance of 127.5. With the key (0,
	// 255, 0), a pixel (60, 200, 40) lies about 91 away and is cleared.
	const double limit = number(item, "chroma_thres", 0.5) * 255.0;
	for (int y = 0; y < image.rows; y++) {
		uint8_t *p = image.ptr<uint8_t>(y);
		for (int x = 0; x < image.cols; x++, p += 4) {
			const double dr = p[0] - key->second[0], dg = p[1] - key->second[1], db = p[2] - key->second[2];
			// Alpha is zeroed along with the colour, which makes the pixel transparent. The
			// comparison is strict, so a threshold of 0 clears nothing.
			if (std::sqrt(dr * dr + dg * dg + db * db) < limit)
				p[0] = p[1] = p[2] = p[3] = 0;
		}
	}
}

void applyItem(cv::Mat &image, const std::vector<cv::Rect> &faces, const Item &item)
{
	// Keying comes first, so the makeup and sticker this item draws afterwards are not cut out by
	// its own key.
	if (item.numbers.count("key_color"))
		applyGreenScreen(image, item);
	for (const cv::Rect &box : faces) {
		// The presence of the parameter counts here, not its value: a level of 0 still calls
		// DrawBeauty.
		if (item.numbers.count("blur_level"))
			DrawBeauty(image, box, item.numbers);
		applyMakeup(image, box, item);
		if (!item.picture.empty()) {
			/* A sticker covers the face box, centred on it, at the box's width. */
			const int height = std::max(1, item.picture.rows * box.width / std::max(1, item.picture.cols));
			// A 400 x 200 sticker on a box 100 wide is 50 high; with the box at y = 40 and 120
			// high it starts at 40 + 60 - 25 = 75. A tall sticker may pass the image's edges,
			// which blendPicture clips.
			const cv::Rect area(box.x, box.y + box.height / 2 - height / 2, box.width, height);
			blendPicture(image, item.picture, area, 1.0);
		}
	}
}

// Returns 1 once the picture is drawn and 0 when it cannot be; of the failures just the missing
// context sets `error`. The lock is held throughout, so renders on different threads take turns
// and an item cannot change or vanish halfway through.
int render(void *out, void *in, int width, int height, const int *items, int count)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuRender", 0, nullptr, {(double)width, (double)height, (double)count});
	if (!threadContext) {
		s.error = 1;
		return 0;
	}
	if (!in || !out || width <= 0 || height <= 0)
		return 0;
	// A view on the caller's buffer, not a copy: drawing on `image` writes straight to `out`. Rows
	// are taken to be packed at width * 4 bytes.
	cv::Mat image(height, width, CV_8UC4, out);
	// Size and type match, so copyTo fills the buffer in place instead of allocating a new one and
	// detaching `image` from `out`.
	if (in != out)
		cv::Mat(height, width, CV_8UC4, in).copyTo(image);
	// Searched before anything is drawn, so the effects of one item do not disturb the detection
	// for the next and the items share the same boxes.
	s.lastFaces = threadContext->finder ? threadContext->finder->Find(image, s.maxFaces) : std::vector<cv::Rect>();
	// Each handle is drawn at most once per render. This also ends cycles: with 1 bound to 2 and 2
	// to 1, the order is 1, 2 and then stop.
	std::set<int> done;
	// A lambda cannot name itself, so it is handed to itself as `self` to recurse.
	auto run = [&](int handle, auto &&self) -> void {
		auto it = s.items.find(handle);
		if (it == s.items.end() || !done.insert(handle).second)
			return;
		// An item is drawn before those bound to it, depth first: if 4 holds {5, 6} and 5 holds
		// {7}, the order is 4, 5, 7, 6.
		applyItem(image, s.lastFaces, it->second);
		for (int child : it->second.bound)
			self(child, self);
	};
	for (int i = 0; items && i < count; i++)
		run(items[i], run);
	return 1;
}

} // namespace

void fuSetLogLevel(int level)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuSetLogLevel", level);
}

// Ignores its arguments. The flag set here is reported by SetupDone, but no call in this file
// requires it.
int fuSetup(const float *, int, const void *, const char *, int)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	s.setup = true;
	record(s, "fuSetup");
	return 1;
}

int fuLoadTongueModel(const void *, int size)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuLoadTongueModel", 0, nullptr, {(double)size});
	return 1;
}

int fuPreprocessAIModelFromPackage(const void *, int size, int type)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuPreprocessAIModelFromPackage", type, nullptr, {(double)size});
	return 1;
}

int fuLoadAIModelFromPackage(const void *, int size, int type)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuLoadAIModelFromPackage", type, nullptr, {(double)size});
	return 1;
}

// Decoding happens before the lock is taken, so a large picture does not hold up a render on
// another thread. Bytes without a usable picture still give a valid item, which can be driven by
// parameters; null or empty data returns 0.
int fuCreateItemFromPackage(const void *data, int size)
{
	Item item;
	item.bytes = size > 0 ? (size_t)size : 0;
	const cv::Size declared = data && size > 8
					  ? declaredPictureSize(static_cast<const unsigned char *>(data), size_t(size))
					  : cv::Size();
	/* Stickers are PNG or JPEG pictures of a sane size; other bundles (and larger pictures) hold no picture. */
	if (declared.width >= 1 && declared.height >= 1 && declared.width <= kMaxPictureSide &&
	    declared.height <= kMaxPictureSide) {
		// The declared size has been checked by now, so a header alone cannot make the decoder
		// allocate a huge picture.
		item.picture = DecodePicture(static_cast<const unsigned char *>(data), size_t(size));
	}
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	if (!data || size <= 0) {
		record(s, "fuCreateItemFromPackage", 0);
		return 0;
	}
	const int handle = s.nextHandle++;
	s.items[handle] = std::move(item);
	record(s, "fuCreateItemFromPackage", handle, nullptr, {(double)size});
	return handle;
}

// Stores a list of one value, so this and fuItemSetParamdv share one map and the later call
// replaces the earlier one.
int fuItemSetParamd(int item, const char *name, double value)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuItemSetParamd", item, name, {value});
	auto it = s.items.find(item);
	if (it == s.items.end() || !name)
		return 0;
	it->second.numbers[name] = {value};
	return 1;
}

int fuItemSetParams(int item, const char *name, const char *value)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuItemSetParams", item, name, {}, value);
	auto it = s.items.find(item);
	if (it == s.items.end() || !name)
		return 0;
	// Texts have a map of their own, so a text does not replace a number of the same name. A null
	// value is kept as an empty text.
	it->second.texts[name] = value ? value : "";
	return 1;
}

// A null `values` or a count of 0 stores an empty list. The name then counts as present in
// applyItem, while Param reports no value.
int fuItemSetParamdv(int item, const char *name, const double *values, int count)
{
	std::vector<double> list;
	for (int i = 0; values && i < count; i++)
		list.push_back(values[i]);
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	// Passes a copy, because `list` itself is moved into the item below.
	record(s, "fuItemSetParamdv", item, name, list);
	auto it = s.items.find(item);
	if (it == s.items.end() || !name)
		return 0;
	it->second.numbers[name] = std::move(list);
	return 1;
}

int fuCreateTexForItem(int item, const char *name, const void *pixels, int width, int height)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuCreateTexForItem", item, name, {(double)width, (double)height});
	auto it = s.items.find(item);
	if (it == s.items.end() || !name || !pixels || width <= 0 || height <= 0)
		return 0;
	// The Mat wraps the caller's pixels, read as packed RGBA, just long enough to clone them; the
	// item keeps its own copy and the caller may free the buffer. The const_cast serves the
	// constructor, and nothing is written through it.
	it->second.textures[name] = cv::Mat(height, width, CV_8UC4, const_cast<void *>(pixels)).clone();
	return 1;
}

// `value` is read as a float whatever the name is, so it must point to one; null is logged as 0.
int fuSetFaceTrackParam(const char *name, const void *value)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuSetFaceTrackParam", 0, name, {value ? (double)*static_cast<const float *>(value) : 0.0});
	return 1;
}

// Takes effect at the next render and returns the former limit, so a caller can put it back.
int fuSetMaxFaces(int n)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuSetMaxFaces", n);
	const int previous = s.maxFaces;
	s.maxFaces = n;
	return previous;
}

int fuCreateScene()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	const int handle = s.nextHandle++;
	// Indexing the map is what creates the scene, with an empty list.
	s.scenes[handle];
	record(s, "fuCreateScene", handle);
	return handle;
}

// The scene goes to the log alone; the instance keeps no link to it.
int fuCreateInstance(int scene)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	const int handle = s.nextHandle++;
	s.instances[handle];
	record(s, "fuCreateInstance", handle, nullptr, {(double)scene});
	return handle;
}

int fuSetCurrentScene(int scene)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	s.currentScene = scene;
	record(s, "fuSetCurrentScene", scene);
	return 1;
}

// Body of the calls that are logged and change nothing else. It contains the `return`, so nothing
// may follow it in a function. The values land in a braced list of double, which is why the
// callers cast their ints: the braces reject a narrowing conversion.
#define RECORD_ONLY(call, handle, ...)                                              \
	do {                                                                        \
		Sdk &s = sdk();                                                     \
		std::lock_guard<std::mutex> guard(s.lock);                          \
		record(s, call, handle, nullptr, std::vector<double>{__VA_ARGS__}); \
		return 1;                                                           \
	} while (0)

int fuSetInstanceHumanProcessorType(int instance, int type)
{
	RECORD_ONLY("fuSetInstanceHumanProcessorType", instance, (double)type);
}

int fuSetInstanceEnableHumanAnimDriver(int instance, int on)
{
	RECORD_ONLY("fuSetInstanceEnableHumanAnimDriver", instance, (double)on);
}

int fuEnableHumanProcessor(int scene, int on)
{
	RECORD_ONLY("fuEnableHumanProcessor", scene, (double)on);
}

int fuHumanProcessorSet3DScene(int scene, int on)
{
	RECORD_ONLY("fuHumanProcessorSet3DScene", scene, (double)on);
}

int fuEnableFaceProcessor(int scene, int on)
{
	RECORD_ONLY("fuEnableFaceProcessor", scene, (double)on);
}

int fuHumanProcessorSetAvatarAnimFilterParams(int nBufferFrames, float pos, float angle)
{
	RECORD_ONLY("fuHumanProcessorSetAvatarAnimFilterParams", nBufferFrames, (double)pos, (double)angle);
}

int fuSetInstanceRiggingRetargeterAvatarFixModeTransScale(int scene, float x, float y, float z)
{
	RECORD_ONLY("fuSetInstanceRiggingRetargeterAvatarFixModeTransScale", scene, (double)x, (double)y, (double)z);
}

int fuSetInstanceTargetPosition(int instance, float x, float y, float z)
{
	RECORD_ONLY("fuSetInstanceTargetPosition", instance, (double)x, (double)y, (double)z);
}

int fuSetInstanceRiggingRetargeterAvatarFollowMode(int scene, int mode)
{
	RECORD_ONLY("fuSetInstanceRiggingRetargeterAvatarFollowMode", scene, (double)mode);
}

int fuSetInputCameraBufferMatrix(int matrix)
{
	RECORD_ONLY("fuSetInputCameraBufferMatrix", matrix);
}

int fuSetInputCameraTextureMatrix(int matrix)
{
	RECORD_ONLY("fuSetInputCameraTextureMatrix", matrix);
}

// An unknown scene is created on the spot, unlike in fuBindItems, where an unknown item returns 0.
// This call logs the count; the other bind calls log the first handle.
int fuBindItemsToScene(int scene, const int *items, int count)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuBindItemsToScene", scene, nullptr, {(double)count});
	bindInto(s.scenes[scene], items, count);
	return 1;
}

int fuBindItems(int item, const int *items, int count)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuBindItems", item, nullptr, {items && count > 0 ? (double)items[0] : 0.0});
	auto it = s.items.find(item);
	if (it == s.items.end())
		return 0;
	bindInto(it->second.bound, items, count);
	return 1;
}

int fuUnbindItems(int item, const int *items, int count)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuUnbindItems", item, nullptr, {items && count > 0 ? (double)items[0] : 0.0});
	auto it = s.items.find(item);
	if (it == s.items.end())
		return 0;
	unbindFrom(it->second.bound, items, count);
	return 1;
}

int fuBindItemsToInstance(int instance, const int *items, int count)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuBindItemsToInstance", instance, nullptr, {items && count > 0 ? (double)items[0] : 0.0});
	bindInto(s.instances[instance], items, count);
	return 1;
}

int fuUnbindItemsFromInstance(int instance, const int *items, int count)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuUnbindItemsFromInstance", instance, nullptr, {items && count > 0 ? (double)items[0] : 0.0});
	unbindFrom(s.instances[instance], items, count);
	return 1;
}

int fuDestroyItem(int item)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuDestroyItem", item);
	if (!s.items.erase(item))
		return 0;
	// The handle is taken out of the lists that may hold it, so BoundItems, InstanceItems and
	// SceneItems stop reporting an item that is gone.
	for (auto &entry : s.items)
		unbindFrom(entry.second.bound, &item, 1);
	for (auto &entry : s.instances)
		unbindFrom(entry.second, &item, 1);
	for (auto &entry : s.scenes)
		unbindFrom(entry.second, &item, 1);
	return 1;
}

// The call log, the face limit and the handle counter stay as they are.
void fuDestroyAllItems()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuDestroyAllItems");
	s.items.clear();
	s.scenes.clear();
	s.instances.clear();
}

// The unnamed parameters are ignored; this and fuRenderBundles draw the same way.
int fuRender(int, void *out, int, void *in, int width, int height, int, const int *items, int count, int, void *)
{
	return render(out, in, width, height, items, count);
}

int fuRenderBundles(int, void *out, int, void *in, int width, int height, int, const int *items, int count)
{
	return render(out, in, width, height, items, count);
}

// Reading clears the error, so a second call returns 0 until another render fails for want of a
// context.
int fuGetSystemError()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	const int error = s.error;
	s.error = 0;
	return error;
}

const char *fuGetSystemErrorString(int code)
{
	return code == 1 ? "render without a render context on this thread" : "no error";
}

void fuOnCameraChange()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuOnCameraChange");
}

void fuOnDeviceLost()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuOnDeviceLost");
}

// Drops just the setup flag: items, scenes and the threads' contexts live on.
void fuDestroyLibData()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	record(s, "fuDestroyLibData");
	s.setup = false;
}

bool fuStandinHasContext()
{
	return threadContext != nullptr;
}

// A second call on the same thread keeps the existing finder and the faces it follows.
bool fuStandinCreateContext()
{
	if (threadContext)
		return true;
	/* The detector data may be moved elsewhere; without it rendering finds no faces. */
	const char *path = std::getenv("TAVIX_VEDE_FACE_CASCADE");
	// The path is read at this moment; a later change of the variable needs the context destroyed
	// and created again on this thread.
	threadContext = std::make_unique<RenderContext>(path && *path ? path : kDefaultCascade);
	return true;
}

void fuStandinDestroyContext()
{
	threadContext.reset();
}

namespace fu_standin {

// Returns a copy, so the result stays valid while other threads go on logging.
std::vector<Call> Calls()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	return std::vector<Call>(s.calls.begin(), s.calls.end());
}

void ClearCalls()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	s.calls.clear();
}

// Leaves the handle counter and the render contexts alone. The values set here repeat the
// initialisers in Sdk and must change with them.
void Reset()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	s.items.clear();
	s.scenes.clear();
	s.instances.clear();
	s.calls.clear();
	s.maxFaces = 4;
	s.currentScene = -1;
	s.setup = false;
	s.error = 0;
	s.lastFaces.clear();
}

bool ItemAlive(int item)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	return s.items.count(item) != 0;
}

int LiveItemCount()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	return (int)s.items.size();
}

// No value stands for an unknown item, an unset name or an empty list alike; of a longer list the
// first value is returned.
std::optional<double> Param(int item, const std::string &name)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	auto it = s.items.find(item);
	if (it == s.items.end())
		return std::nullopt;
	auto p = it->second.numbers.find(name);
	if (p == it->second.numbers.end() || p->second.empty())
		return std::nullopt;
	return p->second[0];
}

std::vector<double> ParamVector(int item, const std::string &name)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	auto it = s.items.find(item);
	if (it == s.items.end())
		return {};
	auto p = it->second.numbers.find(name);
	return p == it->second.numbers.end() ? std::vector<double>{} : p->second;
}

// An unset text gives no value, while one set to null gives an empty string, so a test can tell
// them apart.
std::optional<std::string> ParamText(int item, const std::string &name)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	auto it = s.items.find(item);
	if (it == s.items.end())
		return std::nullopt;
	auto p = it->second.texts.find(name);
	if (p == it->second.texts.end())
		return std::nullopt;
	return p->second;
}

cv::Size TextureSize(int item, const std::string &name)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	auto it = s.items.find(item);
	if (it == s.items.end())
		return {};
	auto t = it->second.textures.find(name);
	return t == it->second.textures.end() ? cv::Size() : t->second.size();
}

// Direct bindings alone, without the items bound to those in turn.
std::vector<int> BoundItems(int item)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	auto it = s.items.find(item);
	return it == s.items.end() ? std::vector<int>{} : it->second.bound;
}

std::vector<int> InstanceItems(int instance)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	// Looked up with find rather than by index, so asking about an unknown instance does not
	// create it.
	auto it = s.instances.find(instance);
	return it == s.instances.end() ? std::vector<int>{} : it->second;
}

std::vector<int> SceneItems(int scene)
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	auto it = s.scenes.find(scene);
	return it == s.scenes.end() ? std::vector<int>{} : it->second;
}

int MaxFaces()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	return s.maxFaces;
}

int CurrentScene()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	return s.currentScene;
}

bool SetupDone()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	return s.setup;
}

// The boxes are in pixels of the rendered picture. A render refused for a missing context or a bad
// buffer leaves the former ones in place.
std::vector<cv::Rect> LastFaces()
{
	Sdk &s = sdk();
	std::lock_guard<std::mutex> guard(s.lock);
	return s.lastFaces;
}

} // namespace fu_standin
