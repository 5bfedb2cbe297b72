// Where a window of the program opens: its client area in logical pixels scaled by the DPI of the
// monitor it opens on, centred in that monitor's work area, and kept there: a window larger than
// the work area is made smaller (never below its minimum), and its title bar, with the close
// button, never starts above or left of the work area.
#pragma once

#include <windows.h>

#include <functional>

namespace tarnel::shell::webview2 {

struct Extent {
  int width;
  int height;
};

struct Placement {
  RECT frame;   // the whole window, in physical pixels
  UINT dpi;     // the DPI it was scaled for
};

// The window's outer size for a client area, both in physical pixels at `dpi`.
using FrameAround = std::function<Extent(Extent client, UINT dpi)>;

// The pure rule, for a work area and DPI.
Placement placeIn(const RECT& work, UINT dpi, Extent client, Extent minClient, const FrameAround& frameAround);

// The rule on `monitor` (its work area and DPI as the system reports them), for a window of
// `style`. The main window opens on the primary monitor, the print window on the main one's.
Placement placeOnMonitor(HMONITOR monitor, Extent client, Extent minClient, DWORD style);

// The outer size of a window of `style` around `client` at `dpi`, with the frame metrics of that
// DPI where the system has them (Windows 10 1607 and later), else the system's.
Extent frameAround(Extent client, UINT dpi, DWORD style);

// The DPI a window is shown at: its monitor's, else the system's.
UINT windowDpi(HWND window);

}  // namespace tarnel::shell::webview2
