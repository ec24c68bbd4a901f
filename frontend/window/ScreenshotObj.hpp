#pragma once

#include "util/ZOZRef.hpp"

#include <graphics/graphics.h>

#include <QImage>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

/* One screenshot: rendered and read back on three video ticks, named on the UI thread, written on its own thread;
 * deletes itself when done and reports to the main window when destroyed. */
class ScreenshotObj : public QObject {
	Q_OBJECT

public:
	/* Captures `source` (a weak reference is kept), or the whole program output when it is null. */
	explicit ScreenshotObj(zoz_source_t *source);
	~ScreenshotObj() override;

	/* The video tick callback (video thread); `param` is the screenshot. */
	static void ScreenshotTick(void *param, float seconds);

	/* The file the screenshot goes to ("" before Save or when no folder could be used). */
	const std::string &Path() const { return path; }

public slots:
	/* Names the file from the profile's recording settings and starts the writer (UI thread). */
	void Save();

private:
	void Render();
	void Download();
	void Copy();
	void Write();

	gs_texrender_t *texrender = nullptr;
	gs_stagesurf_t *stagesurf = nullptr;
	ZOZWeakSource weakSource;
	std::string path;
	QImage image;
	std::vector<uint8_t> halfBytes;
	uint32_t cx = 0;
	uint32_t cy = 0;
	std::thread thread;
	int stage = 0;
	std::atomic<bool> written = false;
};
