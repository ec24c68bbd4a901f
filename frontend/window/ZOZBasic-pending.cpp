/* Main-window operations whose real bodies live elsewhere or come later; each stays a no-op until its owner
 * moves it into its own file. */

#include "ZOZBasic.hpp"

#include <QCloseEvent>
#include <QDragEnterEvent>

// clang-format off

/* front-end bridge, undo, hotkeys, virtual camera dialog */
void ZOZBasic::UpdateVirtualCamConfig(const VCamConfig &config) { vcamConfig = config; }

/* docks, browser docks */

/* context bar */

/* drag and drop */

/* tool windows, logs and updates */

/* preview, projectors and mixer */

// clang-format on
