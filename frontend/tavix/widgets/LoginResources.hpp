#pragma once

/* Registers the sign-in unit's images (":/tavix/...") with Qt's resource system; safe to call more than once. */
void InitLoginResources();
