// Messages a kit page sends its source: the input is one message as the page's bridge carries it. A first line
// "call <function>" with a second line "<callback id> <first argument is a function: 0 or 1>" and the tagged
// arguments' JSON after it is a page call; it is placed and answered at every control level, against a studio
// that records what it is asked to do. A first line "block" with "<frames> <channels>" and base64 samples is a block
// of the page's captured sound. Nothing may crash; a page may act on the studio only at the level its action needs,
// and decoded sound holds exactly the samples announced.

#include "fuzz-support.h"

#include "kit-source.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The studio as page calls see it, with what the page made it do.
class RecordingStudio : public kit::FrontendOps {
public:
	std::vector<std::string> acted;

	bool RecordingActive() override { return true; }
	bool StreamingActive() override { return false; }
	bool RecordingPaused() override { return false; }
	bool ReplayBufferActive() override { return true; }
	bool VirtualcamActive() override { return false; }
	std::vector<std::string> SceneNames() override { return {"장면 1", "Game"}; }
	std::vector<std::string> TransitionNames() override { return {"Fade", "Cut"}; }
	bool CurrentScene(std::string &name, uint32_t &width, uint32_t &height) override
	{
		name = "Game";
		width = 1920;
		height = 1080;
		return true;
	}
	std::string CurrentTransition() override { return "Fade"; }
	void Act(const std::string &function, const std::string &, const std::string &) override
	{
		acted.push_back(function);
	}
};

// The lowest level at which a page may make the studio do `function`.
int level_needed(const std::string &function)
{
	if (function == "saveReplayBuffer")
		return kit::Basic;
	if (function == "startReplayBuffer" || function == "stopReplayBuffer" || function == "setCurrentScene" ||
	    function == "setCurrentTransition")
		return kit::Advanced;
	return kit::All;
}

void page_call(const std::string &function, const std::string &numbers, const std::string &args)
{
	char *end = nullptr;
	const long id = strtol(numbers.c_str(), &end, 10);
	const bool first_is_function = end && strtol(end, nullptr, 10) != 0;
	const nlohmann::json tagged = nlohmann::json::parse(args, nullptr, false);
	const nlohmann::json positions = kit::PlaceArguments(int(id), first_is_function, tagged);
	if (!positions.is_array() || positions.empty() || positions[0] != int(id))
		abort();

	for (int level = kit::None - 1; level <= kit::All + 1; level++) {
		RecordingStudio studio;
		nlohmann::json reply;
		if (!kit::AnswerPageCall(level, function, positions, "Kit overlay", studio, reply))
			continue;
		(void)reply.dump();
		for (const std::string &acted : studio.acted)
			if (acted != function || level < level_needed(acted) || level > kit::All)
				abort();
	}
}

void sound_block(const std::string &numbers, const std::string &base64)
{
	char *end = nullptr;
	const long frames = strtol(numbers.c_str(), &end, 10);
	const long channels = end ? strtol(end, nullptr, 10) : 0;
	if (frames < -1 || frames > 192000 || channels < -1 || channels > 8)
		return;
	std::vector<float> samples;
	if (kit::DecodePageAudio(base64, int(frames), int(channels), samples) &&
	    samples.size() != size_t(frames) * size_t(channels))
		abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_engine_log();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string text(reinterpret_cast<const char *>(data), size);
	const size_t first = text.find('\n');
	const size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
	if (second == std::string::npos)
		return 0;
	const std::string head = text.substr(0, first);
	const std::string numbers = text.substr(first + 1, second - first - 1);
	const std::string body = text.substr(second + 1);
	if (head.rfind("call ", 0) == 0)
		page_call(head.substr(5), numbers, body);
	else if (head == "block")
		sound_block(numbers, body);
	return 0;
}
