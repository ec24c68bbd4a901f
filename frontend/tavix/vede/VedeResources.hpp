#pragma once

/* Registers the face-mask panel's images and the switch and window pictures it shares; safe to call more than once. */
void InitVedeResources();
