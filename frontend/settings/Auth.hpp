#pragma once

/* The stream-service sign-in that the main window may hold, and its per-profile persistence. No concrete sign-in
 * type exists in this program, so the main window never holds one. */

#include <string>

class Auth {
public:
	virtual ~Auth() = default;

	/* The sign-in type's id, written to the profile's [Auth] "Type". */
	virtual std::string Type() const = 0;
	/* Lets the sign-in adjust the stream settings before an output handler sets up streaming. */
	virtual void OnStreamConfig() {}
	/* Writes the sign-in's own state into the active profile configuration. */
	virtual void SaveInternal() {}

	/* Writes the main window's sign-in into the active profile (or removes [Auth] "Type") and saves it. */
	static void SaveToProfile();
	/* Recreates the active profile's sign-in in the main window; none exists here, so it announces no sign-in. */
	static void LoadFromProfile();
};
