/*
 * Sends the values of the beauty and green screen controls to the engine items as named
 * parameters. The globals hold them on the controls' own scale, and each update converts and sends
 * its whole set, so nothing here tracks what changed. The value arrays and the name tables are
 * matched by index. Each method returns early when its item is not there.
 */
#include "nama.hpp"

#include "fu-sdk.h"

// Parallel to kSkinParamNames: a value and its name share an index, so both must be reordered
// together.
float skinValues[8];
// Parallel to kShapeParamNames and kShapeCentred.
float shapeValues[21];
float greenScreenValues[3];
int skinDetect = 1;
int blurTypeIndex = 0;
bool lightMakeupActive = false;

// Index 0 is special: UpdateBeauty scales it to 0..6, the others to 0..1.
const char *const kSkinParamNames[8] = {
	"blur_level",
	"color_level_mode2",
	"red_level",
	"sharpen",
	"eye_bright",
	"tooth_whiten",
	"remove_pouch_strength_mode2",
	"remove_nasolabial_folds_strength_mode2",
};

const char *const kShapeParamNames[21] = {
	"cheek_thinning_mode2",     "eye_enlarging_mode3",  "intensity_eye_circle",  "intensity_chin",
	"intensity_forehead_mode2", "intensity_nose_mode2", "intensity_mouth_mode3", "cheek_v",
	"cheek_narrow_mode2",       "cheek_short",          "cheek_small_mode2",     "intensity_cheekbones",
	"intensity_lower_jaw",      "intensity_canthus",    "intensity_eye_space",   "intensity_eye_rotate",
	"intensity_long_nose",      "intensity_philtrum",   "intensity_smile",       "intensity_brow_height",
	"intensity_brow_space",
};

namespace {

/* Shape values from -50 to 50 are sent around the engine's neutral 0.5. */
const bool kShapeCentred[21] = {false, false, false, true, true, false, true, false, false, false, false,
				false, false, false, true, true, true,  true, false, true,  true};

int BlurType(int index)
{
	// Maps the list position to the engine's number: 0, 1, 2, 3 become 2, 0, 1, 3. Any other index
	// gives 0, the same as position 1.
	switch (index) {
	case 0:
		return 2;
	case 1:
		return 0;
	case 2:
		return 1;
	case 3:
		return 3;
	default:
		return 0;
	}
}

} // namespace

namespace NamaExampleNameSpace {

void Nama::UpdateBeauty()
{
	if (!engineEnabled || beautyItem == 0)
		return;
	for (int i = 0; i < 8; i++) {
		// For values from 0 to 100: a blur of 50 is sent as 50 * 6 / 100 = 3.0, while 50 in any
		// other slot is sent as 0.5.
		const double value = i == 0 ? (double)skinValues[0] * 6.0 / 100.0 : (double)(skinValues[i] / 100.0f);
		fuItemSetParamd(beautyItem, kSkinParamNames[i], value);
	}
	for (int i = 0; i < 21; i++) {
		// Shifts -50..50 to 0..100 for the division and shifts back after sending, so the array
		// keeps the control's scale. A value of 20 is sent as 0.7, and 0 as 0.5.
		if (kShapeCentred[i])
			shapeValues[i] += 50;
		fuItemSetParamd(beautyItem, kShapeParamNames[i], (double)(shapeValues[i] / 100.0f));
		if (kShapeCentred[i])
			shapeValues[i] -= 50;
	}
	fuItemSetParamd(beautyItem, "skin_detect", skinDetect);
	fuItemSetParamd(beautyItem, "blur_type", BlurType(blurTypeIndex));
	fuItemSetParamd(beautyItem, "face_shape_level", 1);
	// While light makeup is active the filter level is left alone; otherwise each update puts it
	// back to 0.4, the level ApplyDefaultFilter also sets.
	if (!lightMakeupActive)
		fuItemSetParamd(beautyItem, "filter_level", (double)(40 / 100.0f));
}

void Nama::ApplyDefaultFilter()
{
	if (!engineEnabled || beautyItem == 0)
		return;
	fuItemSetParams(beautyItem, "filter_name", "origin");
	fuItemSetParamd(beautyItem, "filter_level", (double)(40 / 100.0f));
}

void Nama::UpdateGreenScreen()
{
	// No item is marked by -1 here, unlike beautyItem, where it is 0.
	if (greenScreenItem == -1)
		return;
	const char *const names[3] = {"chroma_thres", "chroma_thres_T", "alpha_L"};
	for (int i = 0; i < 3; i++)
		fuItemSetParamd(greenScreenItem, names[i], (double)(greenScreenValues[i] / 100.0f));
}

} // namespace NamaExampleNameSpace
