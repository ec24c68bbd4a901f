#pragma once

/* The arithmetic of the auto-configuration wizard's tests, apart from the engine and the widgets: the bitrate the
 * bandwidth test credits a server with, the choice of the best server, the list of servers to try, the output sizes
 * and frame rates the encoder tests try and keep, and the limits the results page applies. */

#include "util/basic-ini-keys.hpp"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/* Shrinks a base size above 1920 x 1200 pixels to the 1920 x 1080 area with the same aspect, in place. */
void ClampBaseResolution(int &cx, int &cy);

/* The lowest video bitrate (kbit/s) that still looks good at a size and a frame rate; 5800 at 1920 x 1080, 60 fps. */
double EstimateMinimumBitrate(int cx, int cy, int fpsNum, int fpsDen);

namespace autoconfig {

/* The kinds of streaming service the tests tell apart (the wizard's service kinds, by value). */
enum class ServiceKind { Twitch = 0, AmazonIVS = 2, Other = 3 };

/* One ingest server of the bandwidth test. */
struct TestServer {
	std::string name;
	std::string address;
	int bitrate = 0;    /* usable video bitrate in kbit/s; 0 until measured */
	int connectMs = -1; /* connection time; -1 until measured */
	bool measured = false;
};

/* One output size and frame rate. */
struct ResolutionCandidate {
	int cx = 0;
	int cy = 0;
	int fpsNum = 0;
	int fpsDen = 0;
};

/* One size and rate to try; a frame rate of 0/0 stands for the wizard's specific rate. */
struct CandidateRequest {
	int height;
	int fpsNum;
	int fpsDen;
	bool force;
};

/* What the encoder tests know before they try a candidate. */
struct ResolutionSearch {
	int baseCX = 1920;
	int baseCY = 1080;
	long long dataRateLimit = 0; /* pixels x frames per second */
	int specificFPSNum = 0;
	int specificFPSDen = 0;
	bool recording = false;
	int idealBitrate = (int)basic_ini::SimpleOutput::VBitrate.value;
	std::vector<ResolutionCandidate> accepted;
};

/* Kilobits per second of `bytes` sent in `elapsedNs` nanoseconds (an elapsed time of 0 counts as 1). */
int MeasuredKbps(uint64_t bytes, uint64_t elapsedNs);

/* The bitrate a measured server is credited with: the starting bitrate when the link carried it (at least 75 % of it
 * and no dropped frames), else 70 % of the measurement. */
int ServerBitrate(int measuredKbps, int startingBitrate, bool droppedFrames);

/* Index of the best measured server: the highest bitrate, and of servers within 400 kbit/s of each other the one
 * that connected faster; -1 when none was measured. */
int ChooseBestServer(const std::vector<TestServer> &servers);

/* The stream key the bandwidth test publishes with: Twitch and Amazon IVS keys trimmed and marked
 * "?bandwidthtest", the restreaming service's keys trimmed and marked "?test=true", other keys unchanged. */
std::string BandwidthTestKey(ServiceKind kind, const std::string &serviceName, const std::string &key);

/* Whether a server of a region-based service may be tested with the chosen regions. */
bool RegionAllows(const std::string &serverName, bool us, bool eu, bool asia, bool other);

/* Cuts the service's server list to the servers worth testing (one for small lists and single-ingest services,
 * three around the automatic entry of Twitch and Amazon IVS, else all). */
void TrimServerList(std::vector<TestServer> &servers, ServiceKind kind, const std::string &serviceName, bool twitchAuto,
		    bool amazonIVSAuto);

/* Puts the servers of the multitrack configuration (name, address) first, without duplicates. */
void MergeConfigServers(std::vector<TestServer> &servers,
			const std::vector<std::pair<std::string, std::string>> &configServers, bool twitchAuto);

/* The candidate list of the encoder tests: seven heights at the specific rate, or fourteen height and rate pairs;
 * only the last is forced. */
std::vector<CandidateRequest> CandidateList(bool specificRate);

/* Pixels x frames per second the software test may try on a processor with these cores. */
long long SoftwareDataRateLimit(int physicalCores, int logicalCores);
/* Pixels x frames per second the hardware estimate may choose on a processor with these physical cores. */
long long HardwareDataRateLimit(int physicalCores);

/* The size the software test encodes for `request`, or nothing when the candidate is skipped (too tall, three
 * already kept, above the estimated bitrate or the data-rate limit). */
std::optional<ResolutionCandidate> SoftwareCandidate(const ResolutionSearch &search, const CandidateRequest &request);

/* Whether a candidate counts as encoded in real time: forced, or with at most 10 skipped frames. */
bool CandidateKept(bool force, uint32_t skippedFrames);

/* Adds the hardware estimate's candidate for `request` to `search.accepted` when it fits; `nvenc` when the streaming
 * encoder is NVENC. */
void AddHardwareCandidate(ResolutionSearch &search, const CandidateRequest &request, bool nvenc);

/* The ideal of the kept candidates (the first, or the 60 fps one after a 30 fps first when high frame rates are
 * preferred); the base size at the specific rate (or 30 fps) when nothing was kept. */
ResolutionCandidate ChooseIdealCandidate(const ResolutionSearch &search, bool preferHighFPS);

/* The highest bitrate worth streaming at a size and rate (3000 at 1280 x 720, 30 fps), in steps of 50; 14 % more for
 * a hardware streaming encoder. */
int UpperBitrate(const ResolutionCandidate &ideal, bool softwareEncoder);

/* Index of the listed size nearest to cx x cy (sum of width and height differences; the first of equals); -1 for an
 * empty list. */
int NearestResolution(int cx, int cy, const std::vector<std::pair<int, int>> &sizes);

/* A frame rate as shown to the user: two decimals for fractional rates ("29.97"), whole rates as they are ("60",
 * "120"). */
QString FormatFrameRate(int fpsNum, int fpsDen);

} // namespace autoconfig
