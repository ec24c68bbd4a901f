/* The keys of user.ini, the user's settings that are not a profile's: the one list of their sections, names, kinds and
 * defaults. */

#pragma once

#include "config-keys.hpp"

/* KEY(Section, Id, "Key", Kind), DEF(Group, Section, Id, "Key", Kind, value), RUN(Group, Section, Id, "Key", Kind,
 * field of Defaults): see config-keys.hpp. */
// clang-format off
#define TAVIX_USER_INI_KEYS(KEY, DEF, RUN) \
	RUN(Names, Basic, Profile, "Profile", String, untitled) \
	RUN(Names, Basic, ProfileDir, "ProfileDir", String, untitled) \
	RUN(Names, Basic, SceneCollection, "SceneCollection", String, untitled) \
	RUN(Names, Basic, SceneCollectionFile, "SceneCollectionFile", String, untitled) \
	DEF(Names, Basic, ConfigOnNewProfile, "ConfigOnNewProfile", Bool, true) \
	DEF(General, General, ConfirmOnExit, "ConfirmOnExit", Bool, true) \
	DEF(General, General, HotkeyFocusType, "HotkeyFocusType", String, "NeverDisableHotkeys") \
	DEF(General, BasicWindow, PreviewEnabled, "PreviewEnabled", Bool, true) \
	DEF(General, BasicWindow, PreviewProgramMode, "PreviewProgramMode", Bool, false) \
	DEF(General, BasicWindow, SceneDuplicationMode, "SceneDuplicationMode", Bool, true) \
	DEF(General, BasicWindow, SwapScenesMode, "SwapScenesMode", Bool, true) \
	DEF(General, BasicWindow, SnappingEnabled, "SnappingEnabled", Bool, true) \
	DEF(General, BasicWindow, ScreenSnapping, "ScreenSnapping", Bool, true) \
	DEF(General, BasicWindow, SourceSnapping, "SourceSnapping", Bool, true) \
	DEF(General, BasicWindow, CenterSnapping, "CenterSnapping", Bool, false) \
	DEF(General, BasicWindow, SpacingHelpersEnabled, "SpacingHelpersEnabled", Bool, true) \
	DEF(General, BasicWindow, RecordWhenStreaming, "RecordWhenStreaming", Bool, false) \
	DEF(General, BasicWindow, KeepRecordingWhenStreamStops, "KeepRecordingWhenStreamStops", Bool, false) \
	DEF(General, BasicWindow, SysTrayEnabled, "SysTrayEnabled", Bool, true) \
	DEF(General, BasicWindow, SysTrayWhenStarted, "SysTrayWhenStarted", Bool, false) \
	DEF(General, BasicWindow, SaveProjectors, "SaveProjectors", Bool, false) \
	DEF(General, BasicWindow, ShowTransitions, "ShowTransitions", Bool, true) \
	DEF(General, BasicWindow, ShowListboxToolbars, "ShowListboxToolbars", Bool, true) \
	DEF(General, BasicWindow, ShowStatusBar, "ShowStatusBar", Bool, true) \
	DEF(General, BasicWindow, ShowSourceIcons, "ShowSourceIcons", Bool, true) \
	DEF(General, BasicWindow, ShowContextToolbars, "ShowContextToolbars", Bool, true) \
	DEF(General, BasicWindow, StudioModeLabels, "StudioModeLabels", Bool, true) \
	DEF(General, BasicWindow, VerticalVolControl, "VerticalVolControl", Bool, false) \
	DEF(General, BasicWindow, MultiviewMouseSwitch, "MultiviewMouseSwitch", Bool, true) \
	DEF(General, BasicWindow, MultiviewDrawNames, "MultiviewDrawNames", Bool, true) \
	DEF(General, BasicWindow, MultiviewDrawAreas, "MultiviewDrawAreas", Bool, true) \
	DEF(General, BasicWindow, MediaControlsCountdownTimer, "MediaControlsCountdownTimer", Bool, true) \
	DEF(General, BasicWindow, SnapDistance, "SnapDistance", Double, 10.0) \
	KEY(Accessibility, ColorPreset, "ColorPreset", Int) \
	KEY(Accessibility, OverrideColors, "OverrideColors", Bool) \
	KEY(Appearance, AutoReload, "AutoReload", Bool) \
	KEY(Appearance, Theme, "Theme", String) \
	KEY(Audio, LowLatencyAudioBuffering, "LowLatencyAudioBuffering", Bool) \
	KEY(BasicWindow, AdvAudioVolumeType, "AdvAudioVolumeType", Int) \
	KEY(BasicWindow, AlwaysOnTop, "AlwaysOnTop", Bool) \
	KEY(BasicWindow, DockState, "DockState", String) \
	KEY(BasicWindow, DocksLocked, "DocksLocked", Bool) \
	KEY(BasicWindow, EditPropertiesMode, "EditPropertiesMode", Bool) \
	KEY(BasicWindow, ExtraBrowserDocks, "ExtraBrowserDocks", String) \
	KEY(BasicWindow, FrameGeometry, "FrameGeometry", String) \
	KEY(BasicWindow, FrameMaximized, "FrameMaximized", Bool) \
	KEY(BasicWindow, HideProjectorCursor, "HideProjectorCursor", Bool) \
	KEY(BasicWindow, HideZOZWindowsFromCapture, "HideZOZWindowsFromCapture", Bool) \
	KEY(BasicWindow, KeepReplayBufferStreamStops, "KeepReplayBufferStreamStops", Bool) \
	KEY(BasicWindow, MultiviewLayout, "MultiviewLayout", Int) \
	KEY(BasicWindow, OverflowAlwaysVisible, "OverflowAlwaysVisible", Bool) \
	KEY(BasicWindow, OverflowHidden, "OverflowHidden", Bool) \
	KEY(BasicWindow, OverflowSelectionHidden, "OverflowSelectionHidden", Bool) \
	KEY(BasicWindow, ProjectorAlwaysOnTop, "ProjectorAlwaysOnTop", Bool) \
	KEY(BasicWindow, ReplayBufferWhileStreaming, "ReplayBufferWhileStreaming", Bool) \
	KEY(BasicWindow, ShowSafeAreas, "ShowSafeAreas", Bool) \
	KEY(BasicWindow, SideDocks, "SideDocks", Bool) \
	KEY(BasicWindow, StudioPortraitLayout, "StudioPortraitLayout", Bool) \
	KEY(BasicWindow, SysTrayMinimizeToTray, "SysTrayMinimizeToTray", Bool) \
	KEY(BasicWindow, TransitionOnDoubleClick, "TransitionOnDoubleClick", Bool) \
	KEY(BasicWindow, WarnBeforeStartingStream, "WarnBeforeStartingStream", Bool) \
	KEY(BasicWindow, WarnBeforeStoppingRecord, "WarnBeforeStoppingRecord", Bool) \
	KEY(BasicWindow, WarnBeforeStoppingStream, "WarnBeforeStoppingStream", Bool) \
	KEY(BasicWindow, geometry, "geometry", String) \
	KEY(BasicWindow, gridMode, "gridMode", Bool) \
	KEY(General, AutoSearchPrompt, "AutoSearchPrompt", Bool) \
	KEY(General, AutomaticCollectionSearch, "AutomaticCollectionSearch", Bool) \
	KEY(General, CurrentTheme3, "CurrentTheme3", String) \
	KEY(General, DisableHotkeysInFocus, "DisableHotkeysInFocus", Bool) \
	KEY(General, EnableCustomServerVodTrack, "EnableCustomServerVodTrack", Bool) \
	KEY(General, FirstRun, "FirstRun", Bool) \
	KEY(General, Language, "Language", String) \
	KEY(General, Pre19Defaults, "Pre19Defaults", Bool) \
	KEY(General, Pre23Defaults, "Pre23Defaults", Bool) \
	KEY(General, Pre24_1Defaults, "Pre24.1Defaults", Bool) \
	KEY(General, ResetDockLock23, "ResetDockLock23", Bool) \
	KEY(General, WarnedAboutHideZOZFromCapture, "WarnedAboutHideZOZFromCapture", Bool) \
	KEY(General, WarnedAboutReplayBufferPausing, "WarnedAboutReplayBufferPausing", Bool) \
	KEY(General, WarnedAboutUnassignedSources, "WarnedAboutUnassignedSources", Bool) \
	KEY(LogViewer, ShowLogStartup, "ShowLogStartup", Bool) \
	KEY(LogViewer, geometry, "geometry", String) \
	KEY(Video, AdapterIdx, "AdapterIdx", UInt)
// clang-format on

namespace user_ini {

// Each row of the list calls one of the three macros passed in, so the same list serves here for
// declarations and can serve elsewhere for registering defaults. A new setting therefore needs
// just one new row. The Id has to be a C++ identifier while the quoted key is free text, which is
// why Pre24_1Defaults goes with "Pre24.1Defaults". The expansion stands before Group and Defaults,
// so the declaring macros cannot rely on either type. An Id may repeat in another section, as
// geometry does in BasicWindow and LogViewer.
TAVIX_USER_INI_KEYS(TAVIX_CFG_DECLARE_KEY, TAVIX_CFG_DECLARE_DEF, TAVIX_CFG_DECLARE_RUN)

/* When each group of defaults is registered. */
enum class Group {
	// Four rows of this group, the name and the directory or file of the profile and of the scene
	// collection, take their default from Defaults::untitled, so that field has to be filled
	// before the group is registered. ConfigOnNewProfile is in the group as well, although its
	// default is the constant true; registering General alone does not cover it.
	Names,   /* once the locale is loaded (the untitled profile's and collection's name) */
	// Rows of this group have constant defaults, so the `defaults` argument can be left out. The
	// group shares its name with a section, but the two are separate columns: DEF(General,
	// BasicWindow, SnapDistance, ...) is group General, section BasicWindow, with the default
	// 10.0. KEY rows of the section General, such as Language, belong to no group and get no
	// default from this list, so code reading them has to cope with a value that was never set.
	General, /* when user.ini is opened */
};

/* The defaults known only at run time. */
struct Defaults {
	// Used by the Profile, ProfileDir, SceneCollection and SceneCollectionFile rows, which thus
	// share one default text. It is null unless the caller sets it, which is fine for the group
	// General, as none of its rows names this field. The struct holds a bare pointer and does not
	// own the text, so the caller must keep the text alive at least until RegisterDefaults
	// returns.
	const char *untitled = nullptr; /* the locale's "Untitled" */
};

/* Registers the defaults of the group's keys (a file's defaults are never written to it). */
void RegisterDefaults(config_t *config, Group group, const Defaults &defaults = {});

} // namespace user_ini
