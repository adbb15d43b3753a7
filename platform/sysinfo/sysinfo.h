#pragma once
// Stands in for the Windows version checks (VerifyVersionInfo, GetVersionEx),
// the WOW64 query and the screen DPI of the process. On Linux every desktop
// counts as a supported client edition, a 64-bit build never runs under WOW64,
// and the DPI comes from the screen Qt reports.

namespace sysinfo
{

// True: a Linux desktop is a supported client system.
bool isSupportedClient();

// The preview host asks whether it runs on Windows 6.x other than 6.1; no.
bool isVistaOr8();

// A native 64-bit process: never a 32-bit process on a 64-bit system.
bool isWow64();

// The larger of the primary screen's horizontal and vertical logical DPI;
// 96 when no GUI application or screen exists yet.
int screenDpi();

// Raises the process's soft limit on open descriptors to its hard limit, so
// that the network servers' caps, not the default of 1,024, bound what a
// flood of connections can take. True when the limit is at the hard one.
bool raiseDescriptorLimit();

} // namespace sysinfo
