// A stand-in desktop for the end-to-end roads: a window manager and a notification area (tray)
// that do just what the uploader's window relies on, and say what they do, one line each, on
// standard output:
//   ready                                    both roles are taken
//   managed 0x<window> <states>              a window mapped, with the _NET_WM_STATE it asked for
//   state 0x<window> <states>                its states changed on the client's request
//   iconic 0x<window> <states>               minimised (a WM_CHANGE_STATE request)
//   withdrawn 0x<window>                     the client hid it
//   docked 0x<icon>                          a tray icon embedded
// As the EWMH has it, a window's states are read from its property when it is mapped, and
// changed afterwards only by requests to the root window; the window manager forgets them when
// the window is withdrawn. The tray's icons sit at the top-left corner of the screen, 22 pixels
// square each, the first at 0,0.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
xcb_connection_t* c = nullptr;
xcb_screen_t* screen = nullptr;

template <class T>
using Reply = std::unique_ptr<T, decltype(&free)>;

xcb_atom_t atom(const char* name) {
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr),
                                   &free);
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string nameOf(xcb_atom_t a) {
  Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr), &free);
  return r ? std::string(xcb_get_atom_name_name(r.get()), size_t(xcb_get_atom_name_name_length(r.get()))) : "?";
}

std::vector<xcb_atom_t> atoms(xcb_window_t w, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_ATOM, 0, 1024), nullptr), &free);
  if (!r || r->format != 32) return {};
  const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
  return std::vector<xcb_atom_t>(data, data + xcb_get_property_value_length(r.get()) / 4);
}

void say(const char* what, xcb_window_t w, const std::vector<xcb_atom_t>& states) {
  std::string line = std::string(what) + " 0x" + [&] {
    char buf[16];
    snprintf(buf, sizeof buf, "%x", w);
    return std::string(buf);
  }();
  for (const xcb_atom_t a : states) line += " " + nameOf(a);
  printf("%s\n", line.c_str());
  fflush(stdout);
}

struct Managed {
  std::vector<xcb_atom_t> states;
  int ownUnmaps = 0;  // unmaps of ours still to come back as events
};
std::map<xcb_window_t, Managed> managed;

xcb_atom_t NET_WM_STATE, NET_WM_STATE_HIDDEN, WM_STATE, WM_CHANGE_STATE, TRAY_OPCODE, XEMBED, MANAGER;

void setWmState(xcb_window_t w, uint32_t state) {
  const uint32_t data[2] = {state, XCB_WINDOW_NONE};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, WM_STATE, WM_STATE, 32, 2, data);
}

void writeStates(xcb_window_t w, const std::vector<xcb_atom_t>& states) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, NET_WM_STATE, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                      states.data());
}

void change(std::vector<xcb_atom_t>& states, xcb_atom_t a, uint32_t action) {
  if (a == XCB_ATOM_NONE) return;
  const auto at = std::find(states.begin(), states.end(), a);
  const bool has = at != states.end();
  const bool want = action == 1 || (action == 2 && !has);
  if (has && !want) states.erase(at);
  if (!has && want) states.push_back(a);
}

void mapRequest(xcb_window_t w) {
  auto it = managed.find(w);
  if (it == managed.end()) {
    // A window newly mapped: its states as its property asks.
    Managed m;
    m.states = atoms(w, NET_WM_STATE);
    it = managed.emplace(w, m).first;
    say("managed", w, m.states);
  } else {
    // Brought back from minimised: the states the window manager keeps.
    change(it->second.states, NET_WM_STATE_HIDDEN, 0);
    say("restored", w, it->second.states);
  }
  setWmState(w, 1);
  writeStates(w, it->second.states);
  xcb_map_window(c, w);
}

void withdraw(xcb_window_t w) {
  if (!managed.erase(w)) return;
  xcb_delete_property(c, w, WM_STATE);
  xcb_delete_property(c, w, NET_WM_STATE);
  say("withdrawn", w, {});
}

xcb_window_t tray = XCB_WINDOW_NONE;
int icons = 0;

void dock(xcb_window_t icon) {
  xcb_reparent_window(c, icon, tray, int16_t(22 * icons), 0);
  const uint32_t size[2] = {22, 22};
  xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  ++icons;
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = icon;
  e.type = XEMBED;
  e.data.data32[0] = XCB_CURRENT_TIME;
  e.data.data32[1] = 0;  // XEMBED_EMBEDDED_NOTIFY: the client maps the icon itself
  e.data.data32[3] = tray;
  xcb_send_event(c, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
  say("docked", icon, {});
}

void clientMessage(const xcb_client_message_event_t* e) {
  if (e->type == NET_WM_STATE) {
    auto it = managed.find(e->window);
    if (it == managed.end()) return;  // the property is the client's own until it is mapped
    change(it->second.states, e->data.data32[1], e->data.data32[0]);
    change(it->second.states, e->data.data32[2], e->data.data32[0]);
    writeStates(e->window, it->second.states);
    say("state", e->window, it->second.states);
  } else if (e->type == WM_CHANGE_STATE && e->data.data32[0] == 3) {
    auto it = managed.find(e->window);
    if (it == managed.end()) return;
    change(it->second.states, NET_WM_STATE_HIDDEN, 1);
    ++it->second.ownUnmaps;
    xcb_unmap_window(c, e->window);
    setWmState(e->window, 3);
    writeStates(e->window, it->second.states);
    say("iconic", e->window, it->second.states);
  } else if (e->type == TRAY_OPCODE && e->data.data32[1] == 0) {
    dock(e->data.data32[2]);
  }
}
}  // namespace

int main() {
  c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "no X display\n");
    return 1;
  }
  screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  NET_WM_STATE = atom("_NET_WM_STATE");
  NET_WM_STATE_HIDDEN = atom("_NET_WM_STATE_HIDDEN");
  WM_STATE = atom("WM_STATE");
  WM_CHANGE_STATE = atom("WM_CHANGE_STATE");
  TRAY_OPCODE = atom("_NET_SYSTEM_TRAY_OPCODE");
  XEMBED = atom("_XEMBED");
  MANAGER = atom("MANAGER");

  // The window manager: the one client that redirects the root's children.
  const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  if (xcb_request_check(c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &rootMask))) {
    fprintf(stderr, "another window manager runs\n");
    return 1;
  }

  // The tray: a window of its own, outside the window manager's care, owning the selection.
  tray = xcb_generate_id(c);
  const uint32_t trayValues[2] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 22 * 8, 22, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, trayValues);
  xcb_map_window(c, tray);
  char selection[32];
  snprintf(selection, sizeof selection, "_NET_SYSTEM_TRAY_S%d", 0);
  const xcb_atom_t trayAtom = atom(selection);
  xcb_set_selection_owner(c, tray, trayAtom, XCB_CURRENT_TIME);
  xcb_client_message_event_t announce{};
  announce.response_type = XCB_CLIENT_MESSAGE;
  announce.format = 32;
  announce.window = screen->root;
  announce.type = MANAGER;
  announce.data.data32[0] = XCB_CURRENT_TIME;
  announce.data.data32[1] = trayAtom;
  announce.data.data32[2] = tray;
  xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announce));
  xcb_flush(c);
  printf("ready\n");
  fflush(stdout);

  while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
    const Reply<xcb_generic_event_t> hold(ev, &free);
    const bool synthetic = ev->response_type & 0x80;
    switch (ev->response_type & 0x7f) {
      case XCB_MAP_REQUEST: mapRequest(reinterpret_cast<xcb_map_request_event_t*>(ev)->window); break;
      case XCB_CONFIGURE_REQUEST: {
        const auto* e = reinterpret_cast<xcb_configure_request_event_t*>(ev);
        std::vector<uint32_t> values;
        const uint16_t mask = e->value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                               XCB_CONFIG_WINDOW_HEIGHT);
        if (mask & XCB_CONFIG_WINDOW_X) values.push_back(uint32_t(e->x));
        if (mask & XCB_CONFIG_WINDOW_Y) values.push_back(uint32_t(e->y));
        if (mask & XCB_CONFIG_WINDOW_WIDTH) values.push_back(e->width);
        if (mask & XCB_CONFIG_WINDOW_HEIGHT) values.push_back(e->height);
        xcb_configure_window(c, e->window, mask, values.data());
        break;
      }
      case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
        auto it = managed.find(e->window);
        if (it == managed.end()) break;
        if (!synthetic && it->second.ownUnmaps > 0) --it->second.ownUnmaps;
        else withdraw(e->window);
        break;
      }
      case XCB_DESTROY_NOTIFY: managed.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window); break;
      case XCB_CLIENT_MESSAGE: clientMessage(reinterpret_cast<xcb_client_message_event_t*>(ev)); break;
      default: break;
    }
    xcb_flush(c);
  }
  return 0;
}
