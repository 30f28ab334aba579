#pragma once
// Window-manager hints that Qt offers no call for, given to the X server directly: the EWMH
// states of a top-level window (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_ABOVE, ...). Off X11
// (the offscreen platform of the tests, Wayland) every call does nothing and reads nothing.
#include <QByteArrayList>

class QWindow;

namespace X11Hints {
// Adds the states to the window, or takes them away. While no window manager manages the
// window (it is withdrawn, or there is no window manager) the property is written, for a window
// manager to read when it maps the window; a managed window's window manager is asked, as the
// EWMH says.
void setStates(QWindow* window, const QByteArrayList& states, bool on);
// The states the window's property holds now, by name.
QByteArrayList states(QWindow* window);
}
