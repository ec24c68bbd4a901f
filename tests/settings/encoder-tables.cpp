/* The audio bitrate tables are built once per process, from the encoders registered when they are first asked for. In
 * the studio the encoder modules are loaded before that; here the tests start engines with the real modules, with fake
 * encoder types or with none, in the order of the binary. So that no test's tables depend on the tests run before it,
 * they are built first, over the real modules and a main window on a 48 kHz profile, as the studio builds them. */

#include "output-settings-fixture.hpp"

#include "app/ZOZApp.hpp"
#include "outputs/audio-encoders.hpp"

#include <gtest/gtest.h>

namespace {

class TableBuilder : public outputsettingstest::OutputSettingsTest {
public:
	void TestBody() override {}

	void Build()
	{
		SetUp();
		if (!HasFatalFailure()) {
			EXPECT_FALSE(GetAACSimpleEncoderBitrateMap().empty()) << "no AAC encoder in the modules";
			EXPECT_FALSE(GetOpusSimpleEncoderBitrateMap().empty()) << "no Opus encoder in the modules";
		}
		TearDown();
	}
};

class EncoderTables : public testing::Environment {
public:
	void SetUp() override
	{
		/* A death-test child that makes its own application builds nothing here. */
		if (App())
			TableBuilder().Build();
	}
};

[[maybe_unused]] testing::Environment *const encoderTables = testing::AddGlobalTestEnvironment(new EncoderTables);

} // namespace
