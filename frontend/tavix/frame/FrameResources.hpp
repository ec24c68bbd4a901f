#pragma once

/* Registers the frame's images (and the logo it shares with the login page); safe to call more than once. */
void InitFrameResources();
