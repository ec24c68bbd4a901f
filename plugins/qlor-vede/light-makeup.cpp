/*
 * Applies a light makeup preset: textures, intensities and lip colour go to the item in
 * currentPropItem, and a matching colour filter goes to the beauty item. FindLightMakeupPreset
 * supplies the preset for a base name and ApplyLightMakeup sends it. currentPropItem must already
 * hold the makeup item by then, because the handle is taken from that global and not passed in.
 */
#include "nama.hpp"

#include "fu-sdk.h"
#include "item-catalogue.hpp"
#include "picture-decode.hpp"

#include <util/base.h>

#include <opencv2/imgproc.hpp>
#include <rapidjson/document.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

const std::map<std::string, LightMakeupPreset> &presets()
{
	// Built on the first call and constant afterwards, so the pointers FindLightMakeupPreset hands
	// out stay valid while the program runs.
	static const std::map<std::string, LightMakeupPreset> table = {
		{"light_makeup_peachblossom",
		 {"blusher/mu_blush_01.png", 0.9f, "eyeshadow/mu_eyeshadow_01.png", 0.9f, "eyebrow/mu_eyebrow_01.png",
		  0.5f, "lipstick/mu_lip_01.json", 0.9f, "fennen3", 1.0f}},
		{"light_makeup_grapefruit",
		 {"blusher/mu_blush_23.png", 1.0f, "eyeshadow/mu_eyeshadow_21.png", 0.75f, "eyebrow/mu_eyebrow_19.png",
		  0.6f, "lipstick/mu_lip_21.json", 0.8f, "lengsediao4", 0.7f}},
		{"light_makeup_clear",
		 {"blusher/mu_blush_22.png", 0.9f, "eyeshadow/mu_eyeshadow_20.png", 0.65f, "eyebrow/mu_eyebrow_18.png",
		  0.45f, "lipstick/mu_lip_20.json", 0.8f, "xiaoqingxin1", 0.8f}},
		{"light_makeup_boyfriend",
		 {"blusher/mu_blush_20.png", 0.8f, "eyeshadow/mu_eyeshadow_18.png", 0.9f, "eyebrow/mu_eyebrow_16.png",
		  0.65f, "lipstick/mu_lip_18.json", 1.0f, "xiaoqingxin3", 0.9f}},
	};
	return table;
}

/* Preset files live in the resource folder like every other resource, not beside the working directory. */
std::string presetFile(const std::string &name)
{
	return AssetsRoot() + "items/LightMakeup/" + name;
}

} // namespace

const LightMakeupPreset *FindLightMakeupPreset(const std::string &baseName)
{
	auto it = presets().find(baseName);
	return it == presets().end() ? nullptr : &it->second;
}

void LoadItemTexture(const std::string &path, const char *name)
{
	const cv::Mat rgba = ReadPicture(path);
	// An unreadable picture costs only its own texture; ApplyLightMakeup carries on with the
	// intensity and the other parts.
	if (rgba.empty()) {
		blog(LOG_WARNING, "makeup texture %s could not be read", path.c_str());
		return;
	}
	// The SDK copies the pixels, so the local picture can be released on return.
	fuCreateTexForItem(currentPropItem, name, rgba.data, rgba.cols, rgba.rows);
}

void ApplyLightMakeup(Nama *nama, const LightMakeupPreset &preset)
{
	fuItemSetParamd(currentPropItem, "is_makeup_on", 1);
	LoadItemTexture(presetFile(preset.blusherTexture), "tex_blusher");
	fuItemSetParamd(currentPropItem, "makeup_intensity_blusher", preset.blusherIntensity);
	LoadItemTexture(presetFile(preset.eyeTexture), "tex_eye");
	fuItemSetParamd(currentPropItem, "makeup_intensity_eye", preset.eyeIntensity);
	LoadItemTexture(presetFile(preset.browTexture), "tex_brow");
	fuItemSetParamd(currentPropItem, "makeup_intensity_eyeBrow", preset.browIntensity);

	const std::string lipPath = presetFile(preset.lipColorFile);
	std::ifstream lipFile(lipPath);
	// Without the lip file the function ends here, before the overall intensity and the filter are
	// sent. A file that opens but doesn't parse skips only the lip colour.
	if (!lipFile.is_open()) {
		fprintf(stderr, "fail to read json file: %s\n", lipPath.c_str());
		return;
	}
	const std::string text((std::istreambuf_iterator<char>(lipFile)), std::istreambuf_iterator<char>());
	rapidjson::Document doc;
	doc.Parse(text.c_str());
	// The object test must precede FindMember, which may only be called on a JSON object.
	if (!doc.HasParseError() && doc.IsObject()) {
		auto rgba = doc.FindMember("rgba");
		if (rgba != doc.MemberEnd() && rgba->value.IsArray()) {
			std::vector<double> values;
			// A value that isn't a number becomes 0 instead of being dropped, so later components
			// keep their place: ["x", 0.5] gives 0 and 0.5.
			for (const rapidjson::Value &v : rgba->value.GetArray())
				values.push_back(v.IsNumber() ? v.GetDouble() : 0.0);
			fuItemSetParamdv(currentPropItem, "makeup_lip_color", values.data(), (int)values.size());
		}
	}
	fuItemSetParamd(currentPropItem, "makeup_intensity", preset.makeupIntensity);
	// The filter belongs to the beauty item, so with a null nama the makeup is applied without it.
	if (nama) {
		fuItemSetParams(nama->beautyItem, "filter_name", preset.filterName.c_str());
		fuItemSetParamd(nama->beautyItem, "filter_level", preset.filterLevel);
	}
}
