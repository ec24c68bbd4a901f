/* Mixer strips follow audio activation, in locale-aware name order; renaming from a strip refuses bad names. */

#include "sources-fixture.hpp"

#include "components/VolControl.hpp"

#include <QAction>
#include <QLayout>
#include <QSlider>

using namespace sourcestest;

namespace {

// Follows the order of main->volumes, which is the order the tests compare; LayoutNames gives the
// order on screen separately, as the two are different containers that must agree.
QStringList StripNames(ZOZBasic *main)
{
	QStringList names;
	for (VolControl *vol : main->volumes)
		names << vol->objectName();
	return names;
}

/* Names of the strips as the horizontal mixer lays them out. */
QStringList LayoutNames(ZOZBasic *main)
{
	QStringList names;
	QLayout *layout = main->Ui()->hVolControlLayout;
	for (int i = 0; i < layout->count(); i++) {
		// A layout item without a widget yields null, and the cast turns null or another widget
		// type into null, so only strips are counted.
		if (auto *vol = qobject_cast<VolControl *>(layout->itemAt(i)->widget()))
			names << vol->objectName();
	}
	return names;
}

} // namespace

TEST_F(SourcesTest, StripsComeAndGoWithActivationInLocaleAwareOrder)
{
	// The mixed case and shuffled order make activation order, byte order and locale order differ:
	// by bytes "Mic C" would come before "mic a".
	const char *names[] = {"mic b", "Mic C", "mic a", "Desk"};
	std::vector<ZOZSource> sources;
	uint32_t channel = 10;
	for (const char *name : names) {
		sources.push_back(MakeSource("wasapi_input_capture", name));
		// Putting a source on an output channel activates it. The channels run from 10 to 13 in
		// the order of the names, so channel 10 holds "mic b".
		zoz_set_output_source(channel++, sources.back());
	}
	ASSERT_TRUE(WaitFor([&]() { return main->volumes.size() == 4; }));

	QStringList expected;
	for (const char *name : names)
		expected << QString::fromUtf8(name);
	// Sorted with the platform's own collation instead of a fixed list, because the result depends
	// on the locale the test runs in.
	std::stable_sort(expected.begin(), expected.end(),
			 [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
	EXPECT_EQ(StripNames(main.get()), expected);
	EXPECT_EQ(LayoutNames(main.get()), expected);

	/* deactivation removes the source's strip only */
	zoz_set_output_source(10, nullptr);
	// The vector still holds a reference to "mic b", so its strip goes because the source was
	// deactivated, not because it was destroyed.
	ASSERT_TRUE(WaitFor([&]() { return main->volumes.size() == 3; }));
	EXPECT_FALSE(StripNames(main.get()).contains("mic b"));

	// Three sources are still active here; the strips must be gone on return, as nothing waits for
	// events.
	main->ClearVolumeControls();
	EXPECT_TRUE(main->volumes.empty());
	EXPECT_TRUE(LayoutNames(main.get()).isEmpty());
}

TEST_F(SourcesTest, HiddenSourcesGetNoStripAndLockedOnesADisabledSlider)
{
	struct Case {
		const char *name;
		bool hidden;
		bool locked;
	} cases[] = {{"Plain", false, false}, {"Hidden", true, false}, {"Locked", false, true}};
	std::vector<ZOZSource> sources;
	uint32_t channel = 20;
	for (const Case &c : cases) {
		ZOZSource source = MakeSource("wasapi_input_capture", c.name);
		ZOZData priv = ZOZData::Adopt(zoz_source_get_private_settings(source));
		// Both flags are written before the source goes on a channel, so they are in place when
		// activation creates the strip.
		zoz_data_set_bool(priv, "mixer_hidden", c.hidden);
		zoz_data_set_bool(priv, "volume_locked", c.locked);
		zoz_set_output_source(channel++, source);
		sources.push_back(source);
	}
	// Three sources become active but the hidden one gets no strip, which leaves two.
	ASSERT_TRUE(WaitFor([&]() { return main->volumes.size() == 2; }));
	for (VolControl *vol : main->volumes) {
		SCOPED_TRACE(vol->objectName().toStdString());
		EXPECT_NE(vol->objectName(), "Hidden");
		EXPECT_EQ(vol->GetSlider()->isEnabled(), vol->objectName() != "Locked");
	}
}

TEST_F(SourcesTest, MixerRenameRefusesEmptyAndTakenNames)
{
	// Held for the whole test so that the name "Taken" stays in use.
	ZOZSource other = MakeSource("color_source", "Taken");
	ZOZSource source = MakeSource("wasapi_input_capture", "Voice");
	zoz_set_output_source(30, source);
	ASSERT_TRUE(WaitFor([&]() { return main->volumes.size() == 1; }));
	VolControl *vol = main->volumes.front();

	QAction rename;
	// The slot takes no argument; the action carries the strip to rename in this property.
	rename.setProperty("volControl", QVariant::fromValue<VolControl *>(vol));
	QObject::connect(&rename, SIGNAL(triggered()), main.get(), SLOT(MixerRenameSource()));

	// The answers are given to the name prompt in turn. In the last case "Taken" is refused with
	// one warning and "Narrator" is accepted. The source's own current name counts as taken too.
	// The order matters, since the earlier cases must leave "Voice" in place.
	struct Case {
		const char *name;
		std::deque<QString> answers;
		std::vector<const char *> warnings;
		const char *finalName;
	} cases[] = {
		{"own name", {"Voice"}, {"NameExists.Title"}, "Voice"},
		{"empty then taken", {"", "Taken"}, {"NoNameEntered.Title", "NameExists.Title"}, "Voice"},
		{"refused then good", {"Taken", "Narrator"}, {"NameExists.Title"}, "Narrator"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ModalScript script(c.answers);
		rename.trigger();
		std::vector<QString> expected;
		for (const char *key : c.warnings)
			expected.push_back(QTStr(key));
		EXPECT_EQ(script.boxTitles, expected);
		EXPECT_STREQ(zoz_source_get_name(source), c.finalName);
	}
	/* the strip follows the new name */
	ASSERT_TRUE(WaitFor([&]() { return vol->objectName() == "Narrator"; }));
}
