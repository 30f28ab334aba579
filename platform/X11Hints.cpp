/*
 * When built with xcb support, reads and changes the _NET_WM_STATE atom list of a Qt window over
 * the X connection Qt itself uses. Otherwise both calls are stubs that do nothing and return
 * empty. setStates first asks whether a window manager manages the window. If one does, it sends
 * client messages to the root window; if not, it rewrites the property itself. Each helper makes
 * one blocking round trip and frees its reply through a unique_ptr with free.
 */
#include "X11Hints.h"

#include <QGuiApplication>
#include <QWindow>

#include <memory>
#include <vector>

#if __has_include(<xcb/xcb.h>) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

namespace {
// Null when there is no application or it does not run on X11; every public call then returns at
// once.
xcb_connection_t* connection() {
  const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// An only_if_exists of 0 creates the atom if the server does not know the name yet. A failed reply
// gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr), &free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The length is in 32-bit units, so at most 1024 atoms are read. A missing property, or one that
// is not a format-32 ATOM list, gives an empty list. The value length is in bytes, hence the
// division by 4.
std::vector<xcb_atom_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name) {
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, XCB_ATOM_ATOM, 0, 1024), nullptr), &free);
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM) return {};
  const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  return std::vector<xcb_atom_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

// The root window is where the client messages for the window manager are sent.
xcb_window_t root(xcb_connection_t* c, xcb_window_t w) {
  const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> reply(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &free);
  return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Whether a window manager manages the window: it keeps WM_STATE Normal (1) or Iconic (3) on it.
bool managed(xcb_connection_t* c, xcb_window_t w) {
  const xcb_atom_t wmState = atom(c, "WM_STATE");
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmState, wmState, 0, 2), nullptr), &free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return false;
  const quint32 state = *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
  return state == 1 || state == 3;
}
}  // namespace

namespace X11Hints {
void setStates(QWindow* window, const QByteArrayList& states, bool on) {
  xcb_connection_t* c = connection();
  // An empty list returns before anything is sent or flushed.
  if (!c || !window || !window->handle() || states.isEmpty()) return;
  const auto w = xcb_window_t(window->winId());
  const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE");
  if (managed(c, w)) {
    // The window manager owns the property of a window it manages: one request per two states.
    for (qsizetype i = 0; i < states.size(); i += 2) {
      xcb_client_message_event_t e{};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.format = 32;
      e.window = w;
      e.type = netWmState;
      e.data.data32[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
      e.data.data32[1] = atom(c, states[i]);
      e.data.data32[2] = i + 1 < states.size() ? atom(c, states[i + 1]) : xcb_atom_t(XCB_ATOM_NONE);
      e.data.data32[3] = 1;  // from an application
      // The mask makes the event reach a window manager that selects redirect or notify on the
      // root.
      xcb_send_event(c, 0, root(c, w), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                     reinterpret_cast<const char*>(&e));
    }
  } else {
    // For example, held {ABOVE} with states {ABOVE, SKIP_TASKBAR} and on gives {ABOVE,
    // SKIP_TASKBAR}. With off it gives {}. Erasing before pushing keeps each atom once.
    std::vector<xcb_atom_t> held = property(c, w, netWmState);
    for (const QByteArray& name : states) {
      const xcb_atom_t a = atom(c, name);
      std::erase(held, a);
      if (on) held.push_back(a);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmState, XCB_ATOM_ATOM, 32, uint32_t(held.size()),
                        held.data());
  }
  // xcb buffers requests; without the flush they could wait in the client until some later
  // request.
  xcb_flush(c);
}

QByteArrayList states(QWindow* window) {
  xcb_connection_t* c = connection();
  if (!c || !window || !window->handle()) return {};
  QByteArrayList names;
  // Each atom's name costs one round trip; an atom whose name lookup fails is left out.
  for (const xcb_atom_t a : property(c, xcb_window_t(window->winId()), atom(c, "_NET_WM_STATE"))) {
    const std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&free)> reply(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr), &free);
    if (reply) names << QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
  }
  return names;
}
}  // namespace X11Hints

#else

namespace X11Hints {
void setStates(QWindow*, const QByteArrayList&, bool) {}
QByteArrayList states(QWindow*) { return {}; }
}  // namespace X11Hints

#endif
