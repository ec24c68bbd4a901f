/* The wizard's test arithmetic: the bitrate a measured server is credited with, the choice of the best server, the
 * server list the bandwidth test tries, the sizes the encoder tests try and keep, and the results' limits. */

#include "dialogs/AutoConfigRules.hpp"

#include <gtest/gtest.h>

#include <climits>

using namespace autoconfig;

TEST(AutoConfigRules, ClampBaseResolution)
{
	struct Case {
		int cx, cy, wantCX, wantCY;
	} cases[] = {
		{1920, 1080, 1920, 1080}, {1920, 1200, 1920, 1200}, /* exactly the limit: kept */
		{3840, 2160, 1920, 1080}, {2560, 1600, 1820, 1138}, {1280, 720, 1280, 720},
	};
	for (const Case &c : cases) {
		int cx = c.cx, cy = c.cy;
		ClampBaseResolution(cx, cy);
		EXPECT_EQ(cx, c.wantCX) << c.cx << "x" << c.cy;
		EXPECT_EQ(cy, c.wantCY) << c.cx << "x" << c.cy;
	}
}

TEST(AutoConfigRules, EstimateMinimumBitrate)
{
	EXPECT_NEAR(EstimateMinimumBitrate(1920, 1080, 60, 1), 5800.0, 0.01);
	EXPECT_EQ((int)EstimateMinimumBitrate(1920, 1080, 30, 1), 3961);
	EXPECT_EQ((int)EstimateMinimumBitrate(1280, 720, 60, 1), 2911);
	EXPECT_EQ((int)EstimateMinimumBitrate(1280, 720, 30, 1), 1988);
	EXPECT_EQ((int)EstimateMinimumBitrate(853, 480, 60, 1), 1460);
	EXPECT_EQ((int)EstimateMinimumBitrate(853, 480, 30, 1), 997);
	/* 29.97 counts as 29 whole frames. */
	EXPECT_DOUBLE_EQ(EstimateMinimumBitrate(1280, 720, 30000, 1001), EstimateMinimumBitrate(1280, 720, 29, 1));
}

TEST(AutoConfigRules, ServerBitrateAndMeasurement)
{
	struct Case {
		int measured;
		bool dropped;
		int want;
	} cases[] = {
		{2000, false, 2500}, /* not below 2500 x 75 % = 1875 */
		{1875, false, 2500}, {1874, false, 1311},
		{1800, false, 1260}, {2400, true, 1680}, /* dropped frames always take 70 % */
		{0, false, 0},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ServerBitrate(c.measured, 2500, c.dropped), c.want) << c.measured;

	EXPECT_EQ(MeasuredKbps(312500, 1000000000ULL), 2500);
	EXPECT_EQ(MeasuredKbps(1, 0), 8000000); /* no elapsed time counts as 1 ns */
	EXPECT_EQ(MeasuredKbps(1000, 0), INT_MAX);
	/* Past 2 GiB the byte count still measures right. */
	EXPECT_EQ(MeasuredKbps(5000000000ULL, 10000000000ULL), 4000000);
}

TEST(AutoConfigRules, ChooseBestServer)
{
	auto server = [](int bitrate, int connectMs) {
		TestServer s;
		s.bitrate = bitrate;
		s.connectMs = connectMs;
		s.measured = true;
		return s;
	};
	TestServer unmeasured;

	/* Close bitrates (under 400 apart): the faster connection wins. */
	EXPECT_EQ(ChooseBestServer({server(2500, 80), server(2300, 40)}), 1);
	EXPECT_EQ(ChooseBestServer({server(2300, 40), server(2500, 80)}), 0);
	/* Far apart: the higher bitrate wins whatever the connection time. */
	EXPECT_EQ(ChooseBestServer({server(2000, 10), server(2500, 90)}), 1);
	/* A server that was never reached is never chosen, even after a measured one under 400 kbit/s. */
	EXPECT_EQ(ChooseBestServer({server(300, 50), unmeasured}), 0);
	EXPECT_EQ(ChooseBestServer({unmeasured, unmeasured}), -1);
	EXPECT_EQ(ChooseBestServer({}), -1);
}

TEST(AutoConfigRules, BandwidthTestKey)
{
	EXPECT_EQ(BandwidthTestKey(ServiceKind::Twitch, "Twitch", "live_123 \t\r\n"), "live_123?bandwidthtest");
	EXPECT_EQ(BandwidthTestKey(ServiceKind::AmazonIVS, "Amazon IVS", "sk_x"), "sk_x?bandwidthtest");
	EXPECT_EQ(BandwidthTestKey(ServiceKind::Other, "castmesh.tv", "re_1\n"), "re_1?test=true");
	EXPECT_EQ(BandwidthTestKey(ServiceKind::Other, "castmesh.tv - RTMP", "re_1"), "re_1?test=true");
	EXPECT_EQ(BandwidthTestKey(ServiceKind::Other, "Tavix", "key \n"), "key \n");
}

static std::vector<TestServer> Servers(std::initializer_list<const char *> names)
{
	std::vector<TestServer> list;
	for (const char *name : names) {
		TestServer s;
		s.name = name;
		s.address = std::string("rtmp://") + name;
		list.push_back(s);
	}
	return list;
}

static std::vector<std::string> Names(const std::vector<TestServer> &list)
{
	std::vector<std::string> names;
	for (const TestServer &s : list)
		names.push_back(s.name);
	return names;
}

TEST(AutoConfigRules, ServerListTrimming)
{
	using V = std::vector<std::string>;
	auto list = Servers({"a", "b"});
	TrimServerList(list, ServiceKind::Other, "Tavix", false, false);
	EXPECT_EQ(Names(list), V({"a"}));

	list = Servers({"auto", "b", "c", "d", "e"});
	TrimServerList(list, ServiceKind::Twitch, "Twitch", true, false);
	EXPECT_EQ(Names(list), V({"auto", "c", "d"}));

	list = Servers({"auto", "b", "c"});
	TrimServerList(list, ServiceKind::Twitch, "Twitch", true, false);
	EXPECT_EQ(Names(list), V({"auto", "c", ""})); /* padded with an empty entry */

	list = Servers({"a", "b", "c", "d"});
	TrimServerList(list, ServiceKind::Other, "Nimo TV", false, false);
	EXPECT_EQ(Names(list), V({"a"}));
	list = Servers({"a", "b", "c", "d"});
	TrimServerList(list, ServiceKind::Other, "castmesh.tv - RTMP", false, false);
	EXPECT_EQ(Names(list), V({"a"}));
	list = Servers({"a", "b", "c", "d"});
	TrimServerList(list, ServiceKind::Other, "Tavix", false, false);
	EXPECT_EQ(Names(list), V({"a", "b", "c", "d"}));

	list = {};
	TrimServerList(list, ServiceKind::Other, "Tavix", false, false);
	ASSERT_EQ(list.size(), 1u);
	EXPECT_TRUE(list[0].address.empty());

	/* The multitrack configuration's servers come first, each once. */
	list = Servers({"auto", "b", "c"});
	MergeConfigServers(list, {{"x", "rtmp://x"}, {"c", "rtmp://c"}}, true);
	EXPECT_EQ(Names(list), V({"x", "c", "b"}));
	list = Servers({"a", "b"});
	MergeConfigServers(list, {{"x", "rtmp://x"}}, false);
	EXPECT_EQ(Names(list), V({"x", "a", "b"}));

	EXPECT_TRUE(RegionAllows("US West: Seattle", true, false, false, false));
	EXPECT_FALSE(RegionAllows("US East: Ashburn", false, true, true, true));
	EXPECT_TRUE(RegionAllows("EU: Frankfurt", false, true, false, false));
	EXPECT_TRUE(RegionAllows("Asia: Seoul", false, false, true, false));
	EXPECT_TRUE(RegionAllows("South America: Sao Paulo", false, false, false, true));
	EXPECT_FALSE(RegionAllows("eu: lower case", false, true, false, false));
}

/* Runs the software test's skipping and keeping rules with `skipped` frames for every encoded candidate; returns the
 * sizes encoded. */
static std::vector<ResolutionCandidate> RunSearch(ResolutionSearch &search, uint32_t skipped = 0)
{
	std::vector<ResolutionCandidate> encoded;
	for (const CandidateRequest &request : CandidateList(search.specificFPSNum && search.specificFPSDen)) {
		std::optional<ResolutionCandidate> c = SoftwareCandidate(search, request);
		if (!c)
			continue;
		encoded.push_back(*c);
		if (CandidateKept(request.force, skipped))
			search.accepted.push_back(*c);
	}
	return encoded;
}

static std::string Describe(const std::vector<ResolutionCandidate> &list)
{
	std::string text;
	for (const auto &c : list)
		text += std::to_string(c.cx) + "x" + std::to_string(c.cy) + "@" + std::to_string(c.fpsNum) + "/" +
			std::to_string(c.fpsDen) + " ";
	return text;
}

TEST(AutoConfigRules, SoftwareCandidates)
{
	ResolutionSearch search;
	search.baseCX = 1920;
	search.baseCY = 1080;
	search.dataRateLimit = SoftwareDataRateLimit(6, 12);
	search.idealBitrate = 2500;
	std::vector<ResolutionCandidate> encoded = RunSearch(search);
	EXPECT_EQ(Describe(encoded), "1280x720@30/1 852x480@60/1 852x480@30/1 ");
	ResolutionCandidate ideal = ChooseIdealCandidate(search, false);
	EXPECT_EQ(ideal.cx, 1280);
	EXPECT_EQ(UpperBitrate(ideal, true), 3000);
	EXPECT_EQ(UpperBitrate(ideal, false), 3420);

	/* A slow machine skips every 11th-frame loser except the forced last candidate. */
	ResolutionSearch slow = search;
	slow.accepted.clear();
	encoded = RunSearch(slow, 11);
	EXPECT_EQ(Describe(slow.accepted), "426x240@30/1 ");

	/* A wide base is clamped before the widths are worked out. */
	ResolutionSearch wide;
	wide.baseCX = 2560;
	wide.baseCY = 1600;
	ClampBaseResolution(wide.baseCX, wide.baseCY);
	wide.dataRateLimit = SoftwareDataRateLimit(8, 16);
	wide.idealBitrate = 10000;
	encoded = RunSearch(wide);
	EXPECT_EQ(Describe(encoded), "1726x1080@60/1 1726x1080@30/1 1150x720@60/1 ");

	/* Two physical cores: 1280 x 720 at 30 is above the data-rate limit. */
	ResolutionSearch small = search;
	small.accepted.clear();
	small.dataRateLimit = SoftwareDataRateLimit(2, 4);
	encoded = RunSearch(small);
	EXPECT_EQ(Describe(encoded), "852x480@30/1 640x360@60/1 640x360@30/1 ");

	/* Recording never skips for bitrate; a specific rate tries seven heights at that rate. */
	ResolutionSearch recording;
	recording.baseCX = 1280;
	recording.baseCY = 720;
	recording.recording = true;
	recording.idealBitrate = 100;
	recording.specificFPSNum = 30000;
	recording.specificFPSDen = 1001;
	recording.dataRateLimit = SoftwareDataRateLimit(6, 12);
	encoded = RunSearch(recording);
	EXPECT_EQ(Describe(encoded), "1280x720@30000/1001 852x480@30000/1001 640x360@30000/1001 ");

	/* A base under 240 lines keeps nothing: the base size at the chosen rate stands in. */
	ResolutionSearch tiny;
	tiny.baseCX = 320;
	tiny.baseCY = 200;
	tiny.dataRateLimit = SoftwareDataRateLimit(6, 12);
	RunSearch(tiny);
	EXPECT_TRUE(tiny.accepted.empty());
	ideal = ChooseIdealCandidate(tiny, true);
	EXPECT_EQ(Describe({ideal}), "320x200@30/1 ");

	EXPECT_EQ(SoftwareDataRateLimit(4, 8), 124417000);
	EXPECT_EQ(SoftwareDataRateLimit(4, 4), 62209000);
	EXPECT_EQ(SoftwareDataRateLimit(2, 4), 15553000);
	EXPECT_EQ(HardwareDataRateLimit(2), 27649000);
	EXPECT_EQ(HardwareDataRateLimit(4), 138241000);
}

TEST(AutoConfigRules, IdealCandidateAndHardwareEstimate)
{
	ResolutionSearch search;
	search.accepted = {{1920, 1080, 30, 1}, {1280, 720, 60, 1}};
	EXPECT_EQ(Describe({ChooseIdealCandidate(search, true)}), "1280x720@60/1 ");
	EXPECT_EQ(Describe({ChooseIdealCandidate(search, false)}), "1920x1080@30/1 ");
	search.accepted = {{1280, 720, 30, 1}, {853, 480, 60, 1}};
	EXPECT_EQ(Describe({ChooseIdealCandidate(search, true)}), "1280x720@30/1 ");

	ResolutionSearch hardware;
	hardware.baseCX = 1920;
	hardware.baseCY = 1080;
	hardware.idealBitrate = 6000;
	hardware.dataRateLimit = HardwareDataRateLimit(8);
	for (const CandidateRequest &request : CandidateList(false))
		AddHardwareCandidate(hardware, request, true);
	/* NVENC at 6000 kbit/s fits 1080p60 (5800) and everything smaller; three are kept. */
	EXPECT_EQ(Describe(hardware.accepted), "1920x1080@60/1 1920x1080@30/1 1280x720@60/1 ");
	hardware.accepted.clear();
	for (const CandidateRequest &request : CandidateList(false))
		AddHardwareCandidate(hardware, request, false);
	/* Other hardware encoders need 14 % more: 1080p60 no longer fits. */
	EXPECT_EQ(Describe(hardware.accepted), "1920x1080@30/1 1280x720@60/1 1280x720@30/1 ");
}

TEST(AutoConfigRules, ServiceLimitsAndFrameRates)
{
	std::vector<std::pair<int, int>> sizes = {{1280, 720}, {1920, 1080}};
	EXPECT_EQ(NearestResolution(1600, 900, sizes), 0);
	std::vector<std::pair<int, int>> reversed = {{1920, 1080}, {1280, 720}};
	EXPECT_EQ(NearestResolution(1600, 900, reversed), 0);
	EXPECT_EQ(NearestResolution(852, 480, {{1920, 1080}, {1280, 720}, {852, 480}}), 2);
	EXPECT_EQ(NearestResolution(1, 1, {}), -1);

	EXPECT_EQ(FormatFrameRate(30000, 1001), "29.97");
	EXPECT_EQ(FormatFrameRate(60, 1), "60");
	EXPECT_EQ(FormatFrameRate(120, 1), "120");
	EXPECT_EQ(FormatFrameRate(60000, 1001), "59.94");
}
