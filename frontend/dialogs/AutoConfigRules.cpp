/*
 * Turns measurements and machine facts into the wizard's choices, with free functions that keep no
 * state between calls. For the network, a byte count becomes a bitrate through MeasuredKbps and
 * ServerBitrate, and ChooseBestServer compares the results over a list shaped by TrimServerList
 * and MergeConfigServers. For the encoders, CandidateList gives sizes from large to small, which
 * have to go through SoftwareCandidate or AddHardwareCandidate in that order while `accepted`
 * fills up to three entries. ChooseIdealCandidate relies on that order, because it looks at the
 * first two entries.
 */
#include "AutoConfigRules.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

void ClampBaseResolution(int &cx, int &cy)
{
	// The product is taken in 64 bits so that huge sizes cannot overflow, and a height of 0 or
	// less leaves before the division below.
	if ((long long)cx * cy <= 2304000 || cy <= 0)
		return;
	double aspect = (double)cx / (double)cy;
	// Both sides are rounded down, the width from the rounded height: 3440 x 1440 has the aspect
	// 2.389 and becomes 2224 x 931.
	cy = (int)std::sqrt(2073600.0 / aspect);
	cx = (int)((double)cy * aspect);
}

double EstimateMinimumBitrate(int cx, int cy, int fpsNum, int fpsDen)
{
	/* The bitrate grows with the area to the power 0.85 and with the frame rate to the power 0.55, scaled so that
	 * 1920 x 1080 at 60 fps needs 5800 kbit/s. */
	int fps = fpsDen ? (int)((double)fpsNum / (double)fpsDen) : 0;
	// Multiplying as unsigned avoids signed overflow, which is undefined behaviour.
	int32_t area = (int32_t)((uint32_t)cx * (uint32_t)cy);
	// The root of fps to the power 1.1 is the power 0.55; half the rate at 1920 x 1080 thus needs
	// about 3961 instead of 5800.
	double value = std::sqrt(std::pow((double)fps, 1.1)) * std::pow((double)area, 0.85);
	double reference = std::sqrt(std::pow(60.0, 1.1)) * std::pow(2073600.0, 0.85) / 5800.0;
	return value / reference;
}

namespace autoconfig {

/* The restreaming service's list name; its RTMP variant adds " - RTMP". */
static const char *const RestreamName = "castmesh.tv";

int MeasuredKbps(uint64_t bytes, uint64_t elapsedNs)
{
	if (elapsedNs == 0)
		elapsedNs = 1;
	// Bytes times 8 bits times 10^9 ns, over 1000 for kilobits, is a factor of 8000000; 12500000
	// bytes in 10 s give 10000. The product needs 128 bits because 64 overflow beyond about 2.3 *
	// 10^12 bytes.
	unsigned __int128 product = (unsigned __int128)bytes * 8000000u;
	uint64_t kbps = (uint64_t)(product / elapsedNs);
	return kbps > (uint64_t)INT_MAX ? INT_MAX : (int)kbps;
}

int ServerBitrate(int measuredKbps, int startingBitrate, bool droppedFrames)
{
	// With a starting bitrate of 6000 the limit is 4500: a clean 4500 is credited with the full
	// 6000, while 4400 is credited with 3080.
	if (droppedFrames || measuredKbps < startingBitrate * 75 / 100)
		return (int)((long long)measuredKbps * 70 / 100);
	return startingBitrate;
}

int ChooseBestServer(const std::vector<TestServer> &servers)
{
	int best = -1;
	int bestBitrate = 0;
	int bestConnect = INT_MAX;
	for (size_t i = 0; i < servers.size(); i++) {
		const TestServer &server = servers[i];
		/* A server that was never reached tells nothing about the link. */
		if (!server.measured)
			continue;
		// Each server is compared with the current best, not with the highest bitrate seen, so
		// list order can matter: after 6000 at 50 ms, 5700 at 30 ms takes over, and a later 6050
		// at 80 ms is close but slower and loses.
		bool close = std::abs(server.bitrate - bestBitrate) < 400;
		if ((close && server.connectMs < bestConnect) || (!close && server.bitrate > bestBitrate)) {
			best = (int)i;
			bestBitrate = server.bitrate;
			bestConnect = server.connectMs;
		}
	}
	return best;
}

static std::string TrimTrailing(std::string text)
{
	// Trailing blanks have to go before a marker is appended, or they would end up between the key
	// and its "?" suffix.
	while (!text.empty() &&
	       (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
		text.pop_back();
	return text;
}

std::string BandwidthTestKey(ServiceKind kind, const std::string &serviceName, const std::string &key)
{
	if (kind == ServiceKind::Twitch || kind == ServiceKind::AmazonIVS)
		return TrimTrailing(key) + "?bandwidthtest";
	std::string restream = RestreamName;
	if (serviceName == restream || serviceName == restream + " - RTMP")
		return TrimTrailing(key) + "?test=true";
	return key;
}

static bool StartsWith(const std::string &text, const char *prefix)
{
	return text.rfind(prefix, 0) == 0;
}

bool RegionAllows(const std::string &serverName, bool us, bool eu, bool asia, bool other)
{
	if (StartsWith(serverName, "US West:") || StartsWith(serverName, "US East:") ||
	    StartsWith(serverName, "US Central:"))
		return us;
	if (StartsWith(serverName, "EU:"))
		return eu;
	if (StartsWith(serverName, "Asia:"))
		return asia;
	return other;
}

void TrimServerList(std::vector<TestServer> &servers, ServiceKind kind, const std::string &serviceName, bool twitchAuto,
		    bool amazonIVSAuto)
{
	// The first 11 characters are exactly RestreamName, so one comparison covers the plain name
	// and its RTMP variant.
	if (servers.size() < 3 || serviceName.compare(0, 11, RestreamName) == 0 || serviceName == "Nimo TV") {
		servers.resize(1);
	} else if ((kind == ServiceKind::Twitch && twitchAuto) || (kind == ServiceKind::AmazonIVS && amazonIVSAuto)) {
		// The automatic entry stays first, its neighbour goes and the next two stay: auto, A, B, C
		// becomes auto, B, C.
		servers.erase(servers.begin() + 1);
		servers.resize(3);
	}
}

void MergeConfigServers(std::vector<TestServer> &servers,
			const std::vector<std::pair<std::string, std::string>> &configServers, bool twitchAuto)
{
	if (configServers.empty())
		return;
	// Relies on the automatic entry being first; the servers of the configuration take its place.
	if (twitchAuto && !servers.empty())
		servers.erase(servers.begin());
	// Walking backwards while inserting at the front keeps the configuration's own order. With
	// auto, A, B, C and the configuration X, A under twitchAuto, the list becomes X, A, B.
	for (auto it = configServers.rbegin(); it != configServers.rend(); ++it) {
		auto same = std::find_if(servers.begin(), servers.end(),
					 [&](const TestServer &s) { return s.address == it->second; });
		if (same != servers.end())
			servers.erase(same);
		TestServer entry;
		entry.name = it->first;
		entry.address = it->second;
		servers.insert(servers.begin(), entry);
	}
	if (twitchAuto)
		servers.resize(3);
}

std::vector<CandidateRequest> CandidateList(bool specificRate)
{
	static const int heights[] = {2160, 1440, 1080, 720, 480, 360, 240};
	std::vector<CandidateRequest> list;
	for (int height : heights) {
		if (specificRate) {
			list.push_back({height, 0, 0, false});
		} else {
			list.push_back({height, 60, 1, false});
			list.push_back({height, 30, 1, false});
		}
	}
	// The last entry, 240 rows at the lower or specific rate, skips the bitrate and speed checks,
	// so that slow machines still get a result.
	list.back().force = true;
	return list;
}

long long SoftwareDataRateLimit(int physicalCores, int logicalCores)
{
	// The cases run from strong to weak, so each later one can assume that the earlier ones
	// failed; 4 cores with 8 threads reach 1920 x 1080 at 60.
	if (logicalCores > 8 || physicalCores > 4)
		return 1920LL * 1200 * 60 + 1000;
	if (physicalCores == 4 && logicalCores > 4)
		return 1920LL * 1080 * 60 + 1000;
	if (physicalCores == 4)
		return 1920LL * 1080 * 30 + 1000;
	return 960LL * 540 * 30 + 1000;
}

long long HardwareDataRateLimit(int physicalCores)
{
	return physicalCores < 4 ? 1280LL * 720 * 30 + 1000 : 1920LL * 1200 * 60 + 1000;
}

static void ResolveRate(const ResolutionSearch &search, const CandidateRequest &request, int &num, int &den)
{
	num = request.fpsNum;
	den = request.fpsDen;
	if (!num || !den) {
		num = search.specificFPSNum;
		den = search.specificFPSDen;
	}
}

/* The width of a candidate `height` rows high with the canvas's aspect, rounded down to an even number: the engine's
 * 4:2:0 output formats take only even sizes, so an odd width (853 for 480 rows of a 16:9 canvas) could be neither
 * tested nor applied. */
static int CandidateWidth(const ResolutionSearch &search, int height)
{
	return (int)((double)search.baseCX / (double)search.baseCY * height) & ~1;
}

std::optional<ResolutionCandidate> SoftwareCandidate(const ResolutionSearch &search, const CandidateRequest &request)
{
	// These limits hold for forced candidates too, and the height check must come before
	// CandidateWidth, which divides by baseCY.
	if (request.height > search.baseCY || search.accepted.size() >= 3 || search.baseCY <= 0)
		return std::nullopt;
	int num, den;
	ResolveRate(search, request, num, den);
	if (!num || !den)
		return std::nullopt;
	int cx = CandidateWidth(search, request.height);
	int cy = request.height;
	double fps = (double)num / (double)den;
	if (!request.force) {
		// At an ideal bitrate of 2500 on a 16:9 canvas, 1280 x 720 at 60 needs about 2911 and is
		// skipped, while 30 fps needs about 1988 and passes. Recordings have no such bitrate
		// bound.
		if (!search.recording && EstimateMinimumBitrate(cx, cy, (int)fps, 1) > search.idealBitrate)
			return std::nullopt;
		if ((double)cx * cy * fps > (double)search.dataRateLimit)
			return std::nullopt;
	}
	return ResolutionCandidate{cx, cy, num, den};
}

bool CandidateKept(bool force, uint32_t skippedFrames)
{
	return force || skippedFrames <= 10;
}

void AddHardwareCandidate(ResolutionSearch &search, const CandidateRequest &request, bool nvenc)
{
	if (request.height > search.baseCY || search.accepted.size() >= 3 || search.baseCY <= 0)
		return;
	int num, den;
	ResolveRate(search, request, num, den);
	if (!num || !den)
		return;
	int cx = CandidateWidth(search, request.height);
	if (!request.force && (double)num / den * ((double)cx * request.height) > (double)search.dataRateLimit)
		return;
	int minimum = (int)EstimateMinimumBitrate(cx, request.height, num, den);
	// Other encoders are asked for 14 % more bitrate for the same picture: 2911 becomes 3318.
	if (!nvenc)
		minimum = minimum * 114 / 100;
	if (request.force || search.recording || search.idealBitrate >= minimum)
		search.accepted.push_back({cx, request.height, num, den});
}

ResolutionCandidate ChooseIdealCandidate(const ResolutionSearch &search, bool preferHighFPS)
{
	const auto &list = search.accepted;
	if (list.empty()) {
		/* Nothing fitted (a base below 240 lines): keep the base size. */
		bool specific = search.specificFPSNum && search.specificFPSDen;
		return {search.baseCX, search.baseCY, specific ? search.specificFPSNum : 30,
			specific ? search.specificFPSDen : 1};
	}
	// With a specific rate all candidates share it, so the first is simply the largest.
	if (search.specificFPSNum)
		return list.front();
	// At 4000 kbit/s on a 1920 x 1080 canvas the list starts with 1080 rows at 30 and 720 rows at
	// 60, and the second wins. The area floor keeps a drop to 480 rows from being traded for frame
	// rate.
	if (preferHighFPS && list.size() >= 2 && list[0].fpsNum == 30 && list[1].fpsNum == 60 &&
	    (long long)list[1].cx * list[1].cy >= 960 * 540 + 1000)
		return list[1];
	return list.front();
}

int UpperBitrate(const ResolutionCandidate &ideal, bool softwareEncoder)
{
	int fps = ideal.fpsDen ? (int)((double)ideal.fpsNum / (double)ideal.fpsDen) : 0;
	double value = std::sqrt(std::pow((double)fps, 1.1)) * std::pow((double)ideal.cx * ideal.cy, 0.85);
	double reference = std::sqrt(std::pow(30.0, 1.1)) * std::pow(921600.0, 0.85) / 3000.0;
	// Rounding down to 50 comes before the hardware surcharge: 1920 x 1080 at 30 gives 5976, then
	// 5950, and 6783 with a hardware encoder.
	int upper = (int)(std::floor(value / reference / 50.0) * 50.0);
	if (!softwareEncoder)
		upper = upper * 114 / 100;
	return upper;
}

int NearestResolution(int cx, int cy, const std::vector<std::pair<int, int>> &sizes)
{
	int best = -1;
	long long bestDistance = 0;
	for (size_t i = 0; i < sizes.size(); i++) {
		long long distance =
			std::llabs((long long)sizes[i].first - cx) + std::llabs((long long)sizes[i].second - cy);
		// The strict comparison keeps the earlier of two equally distant sizes.
		if (best == -1 || distance < bestDistance) {
			best = (int)i;
			bestDistance = distance;
		}
	}
	return best;
}

QString FormatFrameRate(int fpsNum, int fpsDen)
{
	double fps = fpsDen ? (double)fpsNum / (double)fpsDen : 0.0;
	if (fpsDen > 1)
		return QString::number(fps, 'f', 2);
	return QString::number(fps, 'g', 6);
}

} // namespace autoconfig
