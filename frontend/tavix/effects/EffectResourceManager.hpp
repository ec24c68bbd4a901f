#pragma once

#include <QObject>
#include <QString>

#include <functional>

/* Walks the service's gift catalogue once, type by type (type 3 month by month), one request at a time, and has the
 * asset downloader fetch every gift's effect and sound file ahead of the first donation. */
class EffectResourceManager : public QObject {
	Q_OBJECT

public:
	/* Hands one address to the cache; by default the process's asset downloader prefetches it. */
	using Prefetch = std::function<void(const QString &address)>;

	/* The one walker of the process, built on first call (borrowed, never freed). */
	static EffectResourceManager *instance();

	explicit EffectResourceManager(Prefetch prefetch = Prefetch(), QObject *parent = nullptr);

	/* Sends the catalogue request of the current type and month; nothing once the walk is over or while a request
	 * is under way. */
	void loadNext();

	int typeCode() const { return type; }
	int eventMonth() const { return month; }
	/* Whether every catalogue type was asked for. */
	bool finished() const { return type > lastType; }

	static constexpr int lastType = 6;

private:
	void advance();

	Prefetch prefetch;
	int type = 1;
	int month = 1;
	bool pending = false;
};
