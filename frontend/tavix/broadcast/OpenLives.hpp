#pragma once

#include <QList>
#include <QtGlobal>

struct config_data;
typedef struct config_data config_t;

/* The lives this studio created on the service and has not seen ended yet, kept in tavix.ini [Live] "Open" as
 * "<vod key>:<host's user key>" entries, so that a run that ended without ending its live (killed, crashed, cut off)
 * leaves a trace the next run can clean up. Every change is saved at once. */
namespace OpenLives {

/* Records live `vodKey` of host `userKey` as open (once); false when the configuration could not be saved. */
bool add(config_t *config, qint64 vodKey, qint64 userKey);
/* Forgets live `vodKey`; false when the configuration could not be saved. */
bool remove(config_t *config, qint64 vodKey);
/* The open lives of host `userKey`, oldest first. */
QList<qint64> of(config_t *config, qint64 userKey);

} // namespace OpenLives
