/* Scripts the kit sources run in their pages (events, style, sound capture), the captured sound's decoding and the
 * placement of page-call arguments. */

#include "browser-engine.hpp"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace kit {

namespace {
// The engine shared by the kit sources. It stays null until SetBrowserEngine is called, and this
// code only stores the pointer and does not delete it, so the engine's lifetime is the business of
// whoever sets it.
BrowserEngine *current_engine = nullptr;
}

// May return null; a caller has to check before use, as BrowserSource::CreateBrowser does inside
// its engine task.
BrowserEngine *GetBrowserEngine()
{
	return current_engine;
}

void SetBrowserEngine(BrowserEngine *engine)
{
	current_engine = engine;
}

// Builds the script that raises a window event whose detail is the payload. For the name "x" and
// the payload {"a":1} it gives window.dispatchEvent(new CustomEvent("x", {"detail":{"a":1}})); and
// for a payload that is not JSON it gives an empty string, so callers must take an empty result as
// nothing to run.
std::string BuildDispatchEventScript(const std::string &name, const std::string &payload_json)
{
	// The payload is parsed and written out again rather than pasted in, so only well-formed JSON
	// gets into the script. The false argument turns parse exceptions off; a bad text comes back
	// as a discarded value instead.
	nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
	if (payload.is_discarded())
		return {};
	// The JSON library reads a list of pairs that begin with a string as an object, so this is
	// {"detail": payload} and not a nested array. The replace handler used for both dumps puts
	// U+FFFD in place of invalid UTF-8, where the default handler would throw.
	nlohmann::json wrapper = {{"detail", payload}};
	/* The name goes in as a JSON string literal, so no character of it can end the literal. */
	return "window.dispatchEvent(new CustomEvent(" +
	       nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", " +
	       wrapper.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "));";
}

namespace {

/* The page's sound capture. Every audio context the page makes keeps running but plays into a stream that is
 * mixed, with the page's media elements, into one capture context of our own; that context hands blocks of 1024
 * frames to the bridge through an audio worklet where the page is a secure context (else a script processor).
 * Blocks of pure silence are not sent. Evaluates to the function that attaches the bridge, or null. */
const char *const kAudioCapture = R"JS(
(function (channels) {
	if (window.top !== window)
		return null;
	var Native = window.AudioContext || window.webkitAudioContext;
	if (!Native || typeof Native.prototype.createMediaElementSource !== "function")
		return null;
	var proto = Native.prototype;
	var connect = AudioNode.prototype.connect;
	var disconnect = AudioNode.prototype.disconnect;
	var elementSource = proto.createMediaElementSource;
	var streamSource = proto.createMediaStreamSource;
	var streamDestination = proto.createMediaStreamDestination;
	var nativePlay = HTMLMediaElement.prototype.play;
	var destinationGetter = null;
	for (var p = proto; p && !destinationGetter; p = Object.getPrototypeOf(p)) {
		var d = Object.getOwnPropertyDescriptor(p, "destination");
		if (d && d.get) destinationGetter = d.get;
	}
	if (!destinationGetter)
		return null;
	var BLOCK = 1024;
	var LATE = 0.5;
	var sink = null;
	var mix = null;
	var routed = new WeakMap();
	var pageRouted = new WeakSet();
	var processor = "registerProcessor('zoz-capture', class extends AudioWorkletProcessor {" +
		"constructor(options) { super(); this.size = options.processorOptions.size;" +
		" this.channels = options.processorOptions.channels; this.fresh(); }" +
		"fresh() { this.planes = []; for (var c = 0; c < this.channels; c++)" +
		" this.planes.push(new Float32Array(this.size)); this.at = 0; }" +
		"process(inputs) { var input = inputs[0] || []; var n = input.length ? input[0].length : 128;" +
		" var take = Math.min(n, this.size - this.at);" +
		" for (var c = 0; c < this.channels && c < input.length; c++)" +
		" this.planes[c].set(input[c].subarray(0, take), this.at);" +
		" this.at += take;" +
		" if (this.at >= this.size) { this.port.postMessage({planes: this.planes, end: currentTime + n / sampleRate}," +
		" this.planes.map(function (b) { return b.buffer; })); this.fresh(); }" +
		" return true; } });";

	function realDestination(context) {
		return destinationGetter.call(context);
	}
	function shape(node) {
		node.channelCount = channels;
		node.channelCountMode = "explicit";
		node.channelInterpretation = "speakers";
		return node;
	}
	function encode(samples) {
		var bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
		var text = "";
		for (var i = 0; i < bytes.length; i += 0x8000)
			text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
		return btoa(text);
	}
	function deliver(planes, rate, end) {
		if (!sink || !mix)
			return;
		/* A block the page was too busy to hand on in time is dropped rather than sent late. */
		if (mix.context.currentTime - end > LATE)
			return;
		var frames = planes[0].length;
		var all = new Float32Array(frames * planes.length);
		var sound = false;
		for (var c = 0; c < planes.length; c++) {
			var plane = planes[c];
			all.set(plane, c * frames);
			for (var i = 0; i < frames && !sound; i++)
				sound = plane[i] !== 0;
		}
		if (sound)
			sink.block(encode(all), frames, planes.length, rate);
	}
	function ensureMix() {
		if (mix)
			return mix;
		var context = new Native();
		var bus = shape(context.createGain());
		var output = realDestination(context);
		mix = {context: context, bus: bus};
		function viaScriptProcessor() {
			var node = context.createScriptProcessor(BLOCK, channels, 1);
			node.onaudioprocess = function (event) {
				var planes = [];
				for (var c = 0; c < channels; c++)
					planes.push(event.inputBuffer.getChannelData(c).slice());
				deliver(planes, context.sampleRate, event.playbackTime);
			};
			connect.call(bus, node);
			connect.call(node, output);
		}
		if (window.isSecureContext && context.audioWorklet && typeof AudioWorkletNode === "function") {
			var url = URL.createObjectURL(new Blob([processor], {type: "application/javascript"}));
			context.audioWorklet.addModule(url).then(function () {
				var node = new AudioWorkletNode(context, "zoz-capture", {
					numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1],
					channelCount: channels, channelCountMode: "explicit", channelInterpretation: "speakers",
					processorOptions: {size: BLOCK, channels: channels}});
				node.port.onmessage = function (event) {
					deliver(event.data.planes, context.sampleRate, event.data.end);
				};
				connect.call(bus, node);
				connect.call(node, output);
			}).catch(viaScriptProcessor);
		} else {
			viaScriptProcessor();
		}
		if (context.state === "suspended")
			context.resume();
		return mix;
	}
	/* The page's context keeps its clock; what it plays goes to the capture (and silently to its own output,
	 * which keeps its graph pulled). */
	function tap(context) {
		try {
			var target = shape(context.createGain());
			var silent = context.createGain();
			silent.gain.value = 0;
			var stream = shape(streamDestination.call(context));
			var m = ensureMix();
			connect.call(streamSource.call(m.context, stream.stream), m.bus);
			connect.call(target, stream);
			connect.call(target, silent);
			connect.call(silent, realDestination(context));
			Object.defineProperty(target, "maxChannelCount", {
				get: function () { return realDestination(context).maxChannelCount; }});
			Object.defineProperty(context, "destination", {get: function () { return target; }, configurable: true});
		} catch (e) {
		}
	}
	function route(element) {
		if (!(element instanceof HTMLMediaElement) || routed.has(element) || pageRouted.has(element))
			return;
		var m = ensureMix();
		var node;
		try {
			node = elementSource.call(m.context, element);
		} catch (e) {
			return;
		}
		routed.set(element, node);
		connect.call(node, m.bus);
		if (m.context.state === "suspended")
			m.context.resume();
	}
	var Tapped = class AudioContext extends Native {
		constructor(options) {
			super(options);
			tap(this);
		}
	};
	window.AudioContext = Tapped;
	if (window.webkitAudioContext)
		window.webkitAudioContext = Tapped;
	HTMLMediaElement.prototype.play = function () {
		route(this);
		return nativePlay.apply(this, arguments);
	};
	window.addEventListener("play", function (event) { route(event.target); }, true);
	proto.createMediaElementSource = function (element) {
		var ours = routed.get(element);
		if (!ours || (mix && this === mix.context)) {
			var made = elementSource.call(this, element);
			pageRouted.add(element);
			return made;
		}
		/* Already routed here: the page's graph gets the element's sound as a stream, and only through it. */
		disconnect.call(ours);
		var stream = shape(streamDestination.call(mix.context));
		connect.call(ours, stream);
		var node = streamSource.call(this, stream.stream);
		Object.defineProperty(node, "mediaElement", {value: element});
		return node;
	};
	return function (bridge) { sink = bridge; };
})
)JS";

} // namespace

// Turns the capture function into a call of itself, with the channel count as its argument. The
// script has to run before the page makes its audio contexts, since only those built through the
// replaced constructor are tapped. Its value is null in a subframe or without web audio; otherwise
// it is a function that must be called with the bridge, and until then blocks are dropped.
std::string BuildAudioCaptureScript(int channels)
{
	// The count is held to 1 to 8, so 0 becomes 1 and 12 becomes 8. The kAudioCapture text ends
	// with the closing parenthesis of a function expression, which is why appending "(2)" calls
	// it.
	return std::string(kAudioCapture) + "(" + std::to_string(std::clamp(channels, 1, 8)) + ")";
}

// Reverses the page's encode step. The samples stay planar, as deliver laid them out: all frames
// of the first channel, then all of the next. On failure the function returns false and leaves the
// output vector untouched.
bool DecodePageAudio(const std::string &base64, int frames, int channels, std::vector<float> &samples)
{
	// Has to come before the size check, because a negative count cast to size_t would become a
	// huge number.
	if (frames <= 0 || channels <= 0)
		return false;
	// With this option a stray character makes the whole decoding fail; by default Qt skips such
	// characters and would return shifted bytes.
	const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
							    QByteArray::AbortOnBase64DecodingErrors);
	// The counts come from the page, so they must agree exactly with the bytes received. For
	// example, 1024 frames of 2 channels need 1024 * 2 * 4 = 8192 bytes; one byte more or less
	// rejects the block, and the copy below relies on that.
	if (!decoded || (size_t)decoded.decoded.size() != (size_t)frames * (size_t)channels * sizeof(float))
		return false;
	samples.resize((size_t)frames * (size_t)channels);
	// Copying bytes avoids reading floats through a char pointer that may not be aligned for them.
	// Both sides use the machine's own float layout, so no byte order is converted.
	memcpy(samples.data(), decoded.decoded.constData(), (size_t)decoded.decoded.size());
	return true;
}

// Builds a script that adds the CSS to the page as a style element, or an empty string when there
// is no CSS. It appends to the head element, so it must run once the document has one.
std::string BuildCssInjectionScript(const std::string &css)
{
	if (css.empty())
		return {};
	/* Percent-encoding leaves no quote, backslash or line break that could end the string literal. */
	const QByteArray encoded = QByteArray::fromStdString(css).toPercentEncoding("!'()*");
	// The CSS travels percent-encoded and the page decodes it, so a { } arrives as a%20%7B%20%7D
	// in the literal. The five characters exempted from encoding include the single quote, which
	// cannot end this literal because it is in double quotes; keep the double quotes if this text
	// is changed.
	return "const zozCSS = document.createElement('style');"
	       "zozCSS.appendChild(document.createTextNode(decodeURIComponent(\"" +
	       encoded.toStdString() +
	       "\")));"
	       "document.querySelector('head').appendChild(zozCSS);";
}

// Unwraps one argument of the form {"t": kind, "v": value}, where the kind is s, i, b or d. A
// value that does not fit its kind becomes null instead of raising an error, so PlaceArguments can
// still keep the other arguments in their places.
nlohmann::json ArgumentFromTagged(const nlohmann::json &tagged)
{
	if (!tagged.is_object() || !tagged.contains("t") || !tagged.contains("v"))
		return nullptr;
	const nlohmann::json &t = tagged["t"];
	const nlohmann::json &v = tagged["v"];
	if (t == "s" && v.is_string())
		return v;
	// The range is tested on 64 bits before narrowing, so 3000000000 tagged "i" gives null and
	// does not wrap to a negative number.
	if (t == "i" && v.is_number_integer() && v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX)
		return v.get<int32_t>();
	if (t == "b" && v.is_boolean())
		return v;
	// Integers are accepted here too and become doubles: 5 tagged "d" comes out as 5.0.
	if (t == "d" && v.is_number())
		return v.get<double>();
	return nullptr;
}

// Builds the list for a page call: the callback number at index 0, then the arguments from index
// 1. With callback 7, the arguments (reply function, "a") and ("a") alone both give [7, "a"]; only
// the flag tells them apart. If the arguments are not an array, the list holds just the callback
// number.
nlohmann::json PlaceArguments(int callback_id, bool first_is_function, const nlohmann::json &tagged_args)
{
	nlohmann::json positions = nlohmann::json::array();
	positions.push_back(callback_id);
	if (!tagged_args.is_array())
		return positions;
	for (size_t i = 0; i < tagged_args.size(); i++) {
		// When a reply function came first, it takes up index 0 of the arguments, so the rest
		// already sit at their final index. Without one, everything moves up by one to leave index
		// 0 to the callback number.
		const size_t position = first_is_function ? i : i + 1;
		if (position == 0)
			continue; /* the reply function itself is not sent */
		// Indexing a JSON array past its end is not a way to grow it here; the slot is made first,
		// holding null until the next statement fills it.
		while (positions.size() <= position)
			positions.push_back(nullptr);
		positions[position] = ArgumentFromTagged(tagged_args[i]);
	}
	/* Unset trailing positions carry nothing. */
	while (positions.size() > 1 && positions.back().is_null())
		positions.erase(positions.end() - 1);
	// Trimming from the back drops nulls only at the end: [7, null, "a", null] becomes [7, null,
	// "a"], so inner arguments keep their index. The size test keeps the callback number in place
	// whatever the arguments were.
	return positions;
}

} // namespace kit
