#pragma once

#include <QList>
#include <QtGlobal>

struct config_data;
typedef struct config_data config_t;

/* The lives this studio created on the service and has not seen ended yet, kept in tavix.ini [Live] "Open" as
 * "<vod key>:<host's user key>:<owner's process id>:<owner's start time>" entries, so that a run that ended without
 * ending its live (killed, crashed, cut off) leaves a trace the next run can clean up. The owner tells a live left
 * behind from one another studio on the same configuration still runs. Entries written before owners were noted
 * ("<vod key>:<user key>") have no owner. Every change is saved at once. */
namespace OpenLives {

/* Records live `vodKey` of host `userKey` as open (once), owned by this process; false when the configuration could
 * not be saved. */
bool add(config_t *config, qint64 vodKey, qint64 userKey);
/* Forgets live `vodKey`; false when the configuration could not be saved. */
bool remove(config_t *config, qint64 vodKey);
/* The open lives of host `userKey` this process may end, oldest first: its own, and those whose owner no longer
 * runs or is not known. The lives of another studio that still runs are not among them. */
QList<qint64> endable(config_t *config, qint64 userKey);

/* The process's start time as the system counts it (0 when it is unknown or no such process runs); together with
 * the process id it names one run, also after the id was given to another process. */
quint64 processStartTime(qint64 pid);

} // namespace OpenLives
