#include "jxr-writer.hpp"

#include <util/base.h>
#include <util/platform.h>

extern "C" {
#include <JXRGlue.h>
}

#include <cstdio>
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
		/* The file first: an encoder released before it got a stream
		 * crashes, and so does closing a stream whose open failed. */
		FILE *probe = os_fopen(path, "wb");
		if (!probe)
			break;
		fclose(probe);
		if (Failed(CreateWS_File(&stream, path, "wb"))) {
			stream = nullptr;
			break;
		}
		if (Failed(PKCreateCodecFactory(&factory, WMP_SDK_VERSION)))
			break;
		if (Failed(factory->CreateCodec(&IID_PKImageWmpEncode, (void **)&encoder)))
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

		/* From here the encoder owns the stream and closes it when released. */
		ERR err = encoder->Initialize(encoder, stream, &params, sizeof(params));
		stream = nullptr;
		if (Failed(err))
			break;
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
