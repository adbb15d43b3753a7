#pragma once
// Process-wide state that every view of the program reads: set during start-up
// (or by the dialog that owns a flag) on the GUI thread, read there too.

class MainWindowView;

extern bool AppActive;       // the program is the active application
extern int UiLanguage;       // 0 default, 1 simplified Chinese, 2 Japanese
extern int ScreenDpi;        // larger of the screen's logical DPIs
extern const int BaseDpi;    // DPI the forms' point sizes were chosen for
extern bool Wow64Process;    // read by the document preview host
extern bool WindowsVistaOr8; // read by the document preview host

// True while the dialog of that name is open; the main window ignores edge
// resizing and title-bar double clicks meanwhile.
extern bool SettingDialogOpen;
extern bool RemoteDialogOpen;
extern bool DrawingDialogOpen;
extern bool AboutDialogOpen;

// Where the application object routes native messages; null before the main
// window exists and after it is gone.
extern MainWindowView *g_mainWindow;

// Point size p chosen at BaseDpi, shown at ScreenDpi with the same pixel size:
// p * BaseDpi / ScreenDpi above BaseDpi, p unchanged at or below it.
int scaledPointSize(int pointSize);
