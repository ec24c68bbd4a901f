#include "jxr-writer.hpp"

#include <util/base.h>

extern "C" {
#include <JXRGlue.h>
}

#include <cstring>

bool SaveJxr(const char *path, const uint8_t *halfPixels, uint32_t cx, uint32_t cy)
{
	if (!path || !*path || !halfPixels || !cx || !cy)
		return false;

	PKCodecFactory *factory = nullptr;
	PKImageEncode *encoder = nullptr;
	struct WMPStream *stream = nullptr;
	bool ok = false;

	do {
		if (Failed(PKCreateCodecFactory(&factory, WMP_SDK_VERSION)))
			break;
		if (Failed(factory->CreateCodec(&IID_PKImageWmpEncode, (void **)&encoder)))
			break;
		if (Failed(CreateWS_File(&stream, path, "wb")))
			break;

		CWMIStrCodecParam params;
		memset(&params, 0, sizeof(params));
		params.bVerbose = FALSE;
		params.cfColorFormat = YUV_444;
		params.bdBitDepth = BD_LONG;
		params.bfBitstreamFormat = FREQUENCY;
		params.bProgressiveMode = TRUE;
		params.olOverlap = OL_ONE;
		params.sbSubband = SB_ALL;
		/* Quantiser index 1 is lossless; alpha travels as its own plane. */
		params.uiDefaultQPIndex = 1;
		params.uiDefaultQPIndexAlpha = 1;
		params.uAlphaMode = 2;

		if (Failed(encoder->Initialize(encoder, stream, &params, sizeof(params))))
			break;
		/* The encoder now owns the stream and closes it when released. */
		stream = nullptr;
		if (Failed(encoder->SetPixelFormat(encoder, GUID_PKPixelFormat64bppRGBAHalf)))
			break;
		if (Failed(encoder->SetSize(encoder, (I32)cx, (I32)cy)))
			break;
		if (Failed(encoder->SetResolution(encoder, 72.0f, 72.0f)))
			break;
		if (Failed(encoder->WritePixels(encoder, cy, const_cast<U8 *>(halfPixels), cx * 8)))
			break;
		ok = true;
	} while (false);

	if (encoder)
		encoder->Release(&encoder);
	if (stream)
		stream->Close(&stream);
	if (factory)
		factory->Release(&factory);

	if (!ok)
		blog(LOG_ERROR, "Failed to write JPEG XR file '%s'", path);
	return ok;
}
