// The desktop backend's entry: free of GTK headers, so that the program can include it.
#pragma once

#include "platform/platform.h"

// Opens the display and returns the desktop backend (it lives for the whole process), or nullptr
// when there is no display to open.
platform_backend* gtk_backend_open();

// The backend vaskrun runs on: the desktop one when a display opens, unless the environment
// variable VASKRUN_HEADLESS is "1"; nullptr means staying headless.
platform_backend* desktop_backend_choose();

// Without a session bus of the user's, GLib and the accessibility bridge would start one (a
// program: dbus-launch) as GTK starts and in a file chooser. true, before GTK starts: this process
// is given a bus address that cannot be used and settings in memory, where the user set neither;
// programs the game starts get the user's own environment. false undoes it (the desktop is not
// used after all).
void session_bus_start_prevent(bool prevent);
