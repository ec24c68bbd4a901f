#pragma once

/* A main window over an engine with 48 kHz stereo audio and no sound server, a source type that plays a sine in
 * real time, and helpers to drive the mixer's menus. */

#include "test-docks-fixture.hpp"

#include "components/VolControl.hpp"
#include "components/VolumeMeter.hpp"
#include "ui_ZOZBasic.h"

#include <zoz-audio.h>
#include <util/config-file.h>
#include <util/platform.h>

#include <QApplication>
#include <QMenu>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace mixertest {

/* A source that plays a stereo sine of amplitude "amplitude" (default 0.5, about -6 dBFS) as the clock runs. */
struct SineSource {
	zoz_source_t *source;
	float amplitude;
	std::atomic<bool> stop{false};
	std::thread thread;

	static constexpr uint32_t rate = 48000;
	static constexpr uint32_t packet = rate / 100;

	static const char *Name(void *) { return "sine"; }

	static void *Create(zoz_data_t *settings, zoz_source_t *source)
	{
		auto *self = new SineSource{source, (float)zoz_data_get_double(settings, "amplitude")};
		self->thread = std::thread([self]() { self->Run(); });
		return self;
	}

	static void Destroy(void *data)
	{
		auto *self = static_cast<SineSource *>(data);
		self->stop = true;
		self->thread.join();
		delete self;
	}

	static void Defaults(zoz_data_t *settings) { zoz_data_set_default_double(settings, "amplitude", 0.5); }

	void Run()
	{
		std::vector<float> samples(packet);
		uint64_t start = os_gettime_ns();
		uint64_t frame = 0;
		while (!stop) {
			for (uint32_t i = 0; i < packet; i++)
				samples[i] =
					amplitude * (float)std::sin(2.0 * M_PI * 440.0 * (double)(frame + i) / rate);
			zoz_source_audio audio = {};
			audio.data[0] = (const uint8_t *)samples.data();
			audio.data[1] = (const uint8_t *)samples.data();
			audio.frames = packet;
			audio.speakers = SPEAKERS_STEREO;
			audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
			audio.samples_per_sec = rate;
			audio.timestamp = start + frame * 1000000000ULL / rate;
			zoz_source_output_audio(source, &audio);
			frame += packet;
			uint64_t next = start + frame * 1000000000ULL / rate;
			uint64_t now = os_gettime_ns();
			if (next > now)
				os_sleepto_ns(next);
		}
	}
};

inline void RegisterSineType()
{
	zoz_source_info info = {};
	info.id = "test_sine";
	info.type = ZOZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZOZ_SOURCE_AUDIO;
	info.get_name = SineSource::Name;
	info.create = SineSource::Create;
	info.destroy = SineSource::Destroy;
	info.get_defaults = SineSource::Defaults;
	zoz_register_source(&info);
}

/* Runs the next popup menu that opens: records its entries, triggers the one labelled `choice` (mnemonic
 * marks aside; none when empty) and closes the menu. */
class MenuDriver {
public:
	explicit MenuDriver(QString choice) : choice(std::move(choice))
	{
		timer.setInterval(0);
		QObject::connect(&timer, &QTimer::timeout, [this]() { Drive(); });
		timer.start();
	}

	struct Entry {
		QString text;
		bool enabled;
		bool checkable;
		bool checked;
	};
	std::vector<Entry> entries;
	int menus = 0;

	const Entry *Find(const QString &text) const
	{
		for (const Entry &entry : entries)
			if (entry.text == text)
				return &entry;
		return nullptr;
	}

private:
	void Drive()
	{
		QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
		if (!menu)
			return;
		/* One menu each: a driver left alive must not answer the next test step's menu. */
		timer.stop();
		menus++;
		entries.clear();
		QAction *chosen = nullptr;
		for (QAction *action : menu->actions()) {
			if (action->isSeparator())
				continue;
			QString text = action->text().remove(QLatin1Char('&'));
			entries.push_back({text, action->isEnabled(), action->isCheckable(), action->isChecked()});
			if (!choice.isEmpty() && text == choice)
				chosen = action;
		}
		if (chosen)
			chosen->trigger();
		menu->close();
	}

	QString choice;
	QTimer timer;
};

/* The locale text of `key` without mnemonic marks, as the menus show it. */
inline QString Plain(const char *key)
{
	return QTStr(key).remove(QLatin1Char('&'));
}

class MixerTest : public dockstest::MainWindowTest {
protected:
	void StartEngine() override
	{
		hadPulse = qEnvironmentVariableIsSet("PULSE_SERVER");
		savedPulse = qgetenv("PULSE_SERVER");
		qputenv("PULSE_SERVER", "unix:/nonexistent/tavix-mixer-test-no-sound-server");
		dockstest::MainWindowTest::StartEngine();
		zoz_audio_info2 info = {SineSource::rate, SPEAKERS_STEREO, 0, false};
		ASSERT_TRUE(zoz_reset_audio2(&info));
	}

	void StopEngine() override
	{
		dockstest::MainWindowTest::StopEngine();
		if (hadPulse)
			qputenv("PULSE_SERVER", savedPulse);
		else
			qunsetenv("PULSE_SERVER");
	}

	void RegisterTypes() override
	{
		dockstest::MainWindowTest::RegisterTypes();
		RegisterSineType();
		zoz_source_info filter =
			dockstest::StandInType("test_audio_filter", ZOZ_SOURCE_TYPE_FILTER, ZOZ_SOURCE_AUDIO);
		zoz_register_source(&filter);
	}

	void BuildWindow() override
	{
		dockstest::MainWindowTest::BuildWindow();
		/* The strips and rows record their edits in the application's main window. */
		App()->SetWindows(nullptr, main.get());
		main->Ui()->mixerDock->show();
	}

	void TearDown() override
	{
		App()->SetWindows(nullptr, nullptr);
		for (uint32_t channel = 1; channel < nextChannel; channel++)
			zoz_set_output_source(channel, nullptr);
		dockstest::MainWindowTest::TearDown();
	}

	/* A sine source named `name` playing in the program (active, audio active), or only created when `play` is
	 * false. */
	ZOZSource Sine(const char *name, bool play = true, double amplitude = 0.5)
	{
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_double(settings, "amplitude", amplitude);
		ZOZSource source = MakeSource("test_sine", name, settings);
		zoz_source_set_audio_active(source, true);
		if (play)
			zoz_set_output_source(nextChannel++, source);
		return source;
	}

	/* Runs the main window's slot `slot` now, with `source` when given (slots are reached by name). */
	void Call(const char *slot, zoz_source_t *source = nullptr)
	{
		bool ok = source ? QMetaObject::invokeMethod(main.get(), slot, Qt::DirectConnection,
							     Q_ARG(ZOZSource, ZOZSource(source)))
				 : QMetaObject::invokeMethod(main.get(), slot, Qt::DirectConnection);
		EXPECT_TRUE(ok) << slot;
	}

	/* The strip of `source`, or null. */
	VolControl *Strip(zoz_source_t *source) const
	{
		for (VolControl *vol : main->volumes)
			if (vol->GetSource() == source)
				return vol;
		return nullptr;
	}

	QStringList StripNames() const
	{
		QStringList names;
		for (VolControl *vol : main->volumes)
			names << vol->objectName();
		return names;
	}

	static bool PrivateFlag(zoz_source_t *source, const char *key)
	{
		ZOZData priv = ZOZData::Adopt(zoz_source_get_private_settings(source));
		return zoz_data_get_bool(priv, key);
	}

	/* Whether the meter's last reported peak of channel 0 satisfies `test`, waiting for it. */
	static bool WaitForPeak(VolumeMeter *meter, const std::function<bool(float)> &test)
	{
		return dockstest::WaitFor([&]() { return test(meter->CurrentPeak(0)); });
	}

	bool hadPulse = false;
	QByteArray savedPulse;
	uint32_t nextChannel = 1;
};

} // namespace mixertest
