/*
 * Defines the shared flags with their start-up values, and the point-size conversion.
 */
#include "appglobals.h"

bool AppActive = true;
int UiLanguage = 0;
int ScreenDpi = 96;
const int BaseDpi = 96;
bool Wow64Process = false;
bool WindowsVistaOr8 = false;

bool SettingDialogOpen = false;
bool RemoteDialogOpen = false;
bool DrawingDialogOpen = false;
bool AboutDialogOpen = false;

MainWindowView *g_mainWindow = nullptr;

int scaledPointSize(int pointSize)
{
    // Integer division rounds down: 9 points at 120 DPI give 864 / 120 = 7.
    if (ScreenDpi > BaseDpi)
        return pointSize * BaseDpi / ScreenDpi;
    return pointSize;
}
