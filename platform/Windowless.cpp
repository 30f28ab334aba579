/*
 * Draws, hit-tests and offers to screen readers controls that have no widget of their own. A Host
 * keeps them in creation order: it paints them in that order over its background and hit-tests
 * them in reverse, so the last one made wins. A click counts only when press and release land on
 * the same enabled control that has a click function. For accessibility, a factory installed once
 * per process turns each Host into a HostAccessible whose children are its child widgets followed
 * by one ControlAccessible per control. Each ControlAccessible is made lazily and keeps a guarded
 * host pointer and an index, not the control. Changes of visibility, enabled state and text are
 * announced through that same child index.
 */
#include "Windowless.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>
#include <QToolTip>

namespace Windowless {
namespace {

// What a screen reader sees of one control: made when it first asks, dropped with the host.
class ControlAccessible : public QAccessibleInterface {
public:
  // The control is looked up by index on every call, so once the host is gone or its list is
  // cleared in ~Host the interface turns invalid instead of pointing at a deleted control.
  ControlAccessible(Host* host, int index) : host_(host), index_(index) {}
  bool isValid() const override { return control() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return host_ ? host_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return host_ ? QAccessible::queryAccessibleInterface(host_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    const Control* c = control();
    if (!c) return QString();
    if (t == QAccessible::Name) return c->accessibleName();
    if (t == QAccessible::Description) return c->toolTip();
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const Control* c = control();
    if (!c) return QRect();
    // Geometry is in the host's pixels; only the corner is mapped to screen coordinates, because
    // the size is the same in both.
    return QRect(host_->mapToGlobal(c->geometry().topLeft()), c->geometry().size());
  }
  QAccessible::Role role() const override {
    const Control* c = control();
    return c ? QAccessible::Role(c->accessibleRole()) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    const Control* c = control();
    // Hidden, lying wholly outside the host, or in a host that is not visible all read as both
    // invisible and offscreen.
    if (!c || !c->isShowing() || !host_->isVisible()) {
      s.invisible = true;
      s.offscreen = true;
    }
    if (c && !c->isEnabled()) s.disabled = true;
    return s;
  }
  const Host* host() const { return host_.data(); }
  int index() const { return index_; }

private:
  Control* control() const { return host_ && index_ < host_->controlCount() ? host_->control(index_) : nullptr; }
  QPointer<Host> host_;
  int index_;
};

// The host as a screen reader sees it: its child widgets, then its controls.
class HostAccessible : public QAccessibleWidget {
public:
  explicit HostAccessible(Host* host) : QAccessibleWidget(host, QAccessible::Client) {}
  ~HostAccessible() override {
    // An id of 0 marks a control that was never asked for and so has nothing registered to delete.
    for (const QAccessible::Id id : ids_)
      if (id) QAccessible::deleteAccessibleInterface(id);
  }
  // Child widgets come first, then controls. With 2 child widgets and 3 controls, child(4) is
  // control 4 - 2 = 2.
  int childCount() const override { return QAccessibleWidget::childCount() + host()->controlCount(); }
  QAccessibleInterface* child(int i) const override {
    const int widgets = QAccessibleWidget::childCount();
    if (i < widgets) return QAccessibleWidget::child(i);
    const int index = i - widgets;
    if (index < 0 || index >= host()->controlCount()) return nullptr;
    // Grows to the current control count when a control made since the last request is asked for;
    // the new slots start at 0.
    if (ids_.size() <= size_t(index)) ids_.resize(size_t(host()->controlCount()), 0);
    if (!ids_[size_t(index)]) ids_[size_t(index)] = QAccessible::registerAccessibleInterface(
                                  new ControlAccessible(host(), index));
    return QAccessible::accessibleInterface(ids_[size_t(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (const auto* c = dynamic_cast<const ControlAccessible*>(child))
      return c->host() == host() ? QAccessibleWidget::childCount() + c->index() : -1;
    return QAccessibleWidget::indexOfChild(child);
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Controls are tried before child widgets; the screen point is mapped into the host first, and
    // controlAt gives null outside the host or over hidden controls.
    if (const Control* c = host()->controlAt(host()->mapFromGlobal(QPoint(x, y))))
      return child(QAccessibleWidget::childCount() + host()->indexOf(c));
    return QAccessibleWidget::childAt(x, y);
  }

private:
  Host* host() const { return static_cast<Host*>(widget()); }
  mutable std::vector<QAccessible::Id> ids_;  // by control, 0 until asked for
};

QAccessibleInterface* hostFactory(const QString&, QObject* object) {
  if (auto* host = qobject_cast<Host*>(object)) return new HostAccessible(host);
  return nullptr;
}

// One picture per file for the whole program.
QPixmap sharedPixmap(const QString& file) {
  static QHash<QString, QPixmap> loaded;
  // The cache is kept for the whole process. A QPixmap shares its data implicitly, so every Image
  // holds a cheap copy of one loaded picture.
  auto it = loaded.constFind(file);
  if (it == loaded.constEnd()) it = loaded.insert(file, QPixmap(file));
  return *it;
}
}  // namespace

// ---------------------------------------------------------------- controls

Control::Control(Host* host, const QRect& rect) : host_(host), rect_(rect) {}

Control::~Control() = default;

void Control::update() const {
  // A hidden control has nothing on screen to repaint.
  if (!hidden_) host_->update(rect_);
}

void Control::announce(int event) const { host_->announce(this, event); }

bool Control::isShowing() const { return !hidden_ && rect_.intersects(host_->rect()); }

void Control::setVisible(bool visible) {
  if (hidden_ == !visible) return;
  hidden_ = !visible;
  // This calls host_->update directly, because update() would skip the repaint now that hidden_
  // may be true, and the area a control leaves must be redrawn.
  host_->update(rect_);
  announce(QAccessible::StateChanged);
}

void Control::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  update();
  announce(QAccessible::StateChanged);
}

void Control::setGeometry(const QRect& rect) {
  if (rect == rect_) return;
  // The old area is repainted before the move and the new one after, so no trace is left where the
  // control was.
  update();
  rect_ = rect;
  update();
}

Label::Label(Host* host, const QRect& rect, const QString& text) : Control(host, rect), text_(text) {}

void Label::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
  announce(QAccessible::NameChanged);
}

void Label::setAlignment(Qt::Alignment a) {
  alignment_ = a;
  update();
}

int Label::accessibleRole() const { return QAccessible::StaticText; }

void Label::paint(QPainter& p) const {
  p.setPen(host()->palette().color(host()->foregroundRole()));
  p.drawText(geometry(), int(alignment_), text_);
}

Image::Image(Host* host, const QRect& rect, const QString& file) : Control(host, rect), pixmap_(sharedPixmap(file)) {}

int Image::accessibleRole() const { return QAccessible::Graphic; }

void Image::paint(QPainter& p) const { p.drawPixmap(geometry(), pixmap_); }

Box::Box(Host* host, const QRect& rect, const QColor& fill, const QColor& frame)
    : Control(host, rect), fill_(fill), frame_(frame) {}

int Box::accessibleRole() const { return QAccessible::Client; }

void Box::paint(QPainter& p) const {
  p.fillRect(geometry(), fill_);
  // A one-pixel pen draws the rectangle one pixel wider and taller than its edges, so it is pulled
  // in by one; boxes 1 pixel thin get no frame.
  if (frame_.isValid() && geometry().width() > 1 && geometry().height() > 1) {
    p.setPen(frame_);
    p.setBrush(Qt::NoBrush);
    p.drawRect(geometry().adjusted(0, 0, -1, -1));
  }
}

Button::Button(Host* host, const QRect& rect, const QString& text) : Control(host, rect), text_(text) {}

int Button::accessibleRole() const { return QAccessible::Button; }

void Button::paint(QPainter& p) const {
  QStyleOptionButton opt;
  opt.initFrom(host());
  opt.rect = geometry();
  opt.text = text_;
  // initFrom takes the host's enabled state, so a disabled control clears it itself.
  if (!isEnabled()) opt.state &= ~QStyle::State_Enabled;
  host()->style()->drawControl(QStyle::CE_PushButton, &opt, &p, host());
}

// ---------------------------------------------------------------- host

Host::Host(QWidget* parent) : QWidget(parent) {
  // A static initialised through the comma operator installs the factory on the first Host only.
  static const bool offered = (QAccessible::installFactory(&hostFactory), true);
  Q_UNUSED(offered);
}

Host::~Host() {
  // Before the widget goes: a screen reader that asks meanwhile finds no controls.
  controls_.clear();
}

int Host::indexOf(const Control* c) const {
  for (size_t i = 0; i < controls_.size(); ++i)
    if (controls_[i].get() == c) return int(i);
  return -1;
}

Control* Host::controlAt(const QPoint& p) const {
  if (!rect().contains(p)) return nullptr;
  // Later controls are drawn above earlier ones, so they are searched first.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if (!(*it)->hidden_ && (*it)->rect_.contains(p)) return it->get();
  return nullptr;
}

void Host::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  paintBackground(p);
  for (const auto& c : controls_)
    if (!c->hidden_ && c->rect_.intersects(e->rect())) c->paint(p);
}

void Host::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  const Control* c = controlAt(e->position().toPoint());
  // Only a control that can take a click is remembered; a press anywhere else clears any earlier
  // one.
  pressed_ = c && c->enabled_ && c->onClick_ ? c : nullptr;
}

void Host::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  const Control* pressed = std::exchange(pressed_, nullptr);
  // Releasing over another control or outside does nothing, as does a control disabled between
  // press and release.
  if (!pressed || controlAt(e->position().toPoint()) != pressed || !pressed->enabled_) return;
  // The click may remove the host later on; it runs on a copy of its own.
  const std::function<void()> click = pressed->onClick_;
  click();
}

bool Host::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(e);
    const Control* c = controlAt(help->pos());
    if (c && !c->tip_.isEmpty()) {
      // Passing the control's rect makes Qt hide the tip once the pointer leaves that control.
      QToolTip::showText(help->globalPos(), c->tip_, this, c->rect_);
    } else {
      QToolTip::hideText();
      e->ignore();
    }
    return true;
  }
  return QWidget::event(e);
}

void Host::announce(const Control* c, int event) const {
  // No interfaces are made while no screen reader listens.
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* self = QAccessible::queryAccessibleInterface(const_cast<Host*>(this));
  // The control's child index is the total count minus the controls, that is the child widget
  // count, plus its position, matching HostAccessible::child.
  QAccessibleInterface* child = self ? self->child(self->childCount() - controlCount() + indexOf(c)) : nullptr;
  if (!child) return;
  if (event == QAccessible::StateChanged) {
    QAccessible::State changed;
    // Both flags are always reported as changed, whichever one moved; the reader then reads the
    // state afresh.
    changed.invisible = true;
    changed.disabled = true;
    QAccessibleStateChangeEvent ev(child, changed);
    QAccessible::updateAccessibility(&ev);
  } else {
    QAccessibleEvent ev(child, QAccessible::Event(event));
    QAccessible::updateAccessibility(&ev);
  }
}
}  // namespace Windowless
