#pragma once

#include "net/RemoteTextThread.hpp"

#include <QObject>

#include <memory>
#include <string>

/* The supporters document fetched once per run; kept by the main window so it outlives any About dialog. */
class SupportersList : public QObject {
	Q_OBJECT

public:
	explicit SupportersList(QObject *parent = nullptr);
	~SupportersList() override;

	/* UTF-8 JSON text, empty until a fetch succeeded. */
	std::string patronJson;
	/* The fetch thread, null until the first fetch. */
	std::unique_ptr<RemoteTextThread> patronJsonThread;

public slots:
	/* Stores the fetched text unless the fetch failed. */
	void UpdatePatronJson(const QString &text, const QString &errorText);
};
