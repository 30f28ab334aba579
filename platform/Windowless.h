#pragma once
// Controls without a window of their own: labels, images, plain boxes and buttons that the widget
// holding them draws, hit-tests and offers to accessibility (as the Windows toolkit does with its
// labels and images). A widget per control costs a kilobyte or more; a window that shows
// thousands of rows of a dozen controls each pays that for every control, while these cost
// little more than their text.
//
// A control lies within the host's coordinates; the part outside the host is never drawn nor
// hit. Controls are stacked in the order they are made, the later one above. A control takes no
// keyboard focus.
#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace Windowless {
class Host;

class Control {
public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  bool isHidden() const { return hidden_; }
  void setVisible(bool visible);
  void show() { setVisible(true); }
  void hide() { setVisible(false); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // In the host's pixels.
  QRect geometry() const { return rect_; }
  void setGeometry(const QRect& rect);
  QString toolTip() const { return tip_; }
  void setToolTip(const QString& tip) { tip_ = tip; }
  // What a left click on the control (press and release over it) runs; only a control that has
  // one takes clicks.
  void setOnClick(std::function<void()> f) { onClick_ = std::move(f); }
  // Shown within the host's area: not hidden and not wholly outside it.
  bool isShowing() const;
  Host* host() const { return host_; }

  // What a screen reader is told.
  virtual int accessibleRole() const = 0;  // a QAccessible::Role
  virtual QString accessibleName() const { return QString(); }

protected:
  Control(Host* host, const QRect& rect);
  void update() const;
  // Tells a screen reader, when one listens, of a change (a QAccessible::Event).
  void announce(int event) const;
  virtual void paint(QPainter& p) const = 0;

private:
  friend class Host;
  Host* host_;
  QRect rect_;
  QString tip_;
  std::function<void()> onClick_;
  bool hidden_ = false;
  bool enabled_ = true;
};

// A line of text in the host's font and text colour, cut at its edges.
class Label : public Control {
public:
  Label(Host* host, const QRect& rect, const QString& text = QString());
  QString text() const { return text_; }
  void setText(const QString& text);
  void setAlignment(Qt::Alignment a);
  int accessibleRole() const override;
  QString accessibleName() const override { return text_; }

protected:
  void paint(QPainter& p) const override;

private:
  QString text_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// A picture that fills its box. The picture of one file is loaded once and shared by every
// image that shows it.
class Image : public Control {
public:
  Image(Host* host, const QRect& rect, const QString& file);
  int accessibleRole() const override;

protected:
  void paint(QPainter& p) const override;

private:
  QPixmap pixmap_;
};

// A box filled with one colour, with an optional frame of another.
class Box : public Control {
public:
  Box(Host* host, const QRect& rect, const QColor& fill, const QColor& frame = QColor());
  int accessibleRole() const override;

protected:
  void paint(QPainter& p) const override;

private:
  QColor fill_;
  QColor frame_;
};

// A push button with a caption.
class Button : public Control {
public:
  Button(Host* host, const QRect& rect, const QString& text);
  QString text() const { return text_; }
  int accessibleRole() const override;
  QString accessibleName() const override { return text_; }

protected:
  void paint(QPainter& p) const override;

private:
  QString text_;
};

// The widget that holds, draws and hit-tests windowless controls.
class Host : public QWidget {
  Q_OBJECT
public:
  explicit Host(QWidget* parent = nullptr);
  ~Host() override;

  // Makes a control of the host; the host owns it.
  template <class T, class... Args>
  T* make(Args&&... args) {
    auto c = std::make_unique<T>(this, std::forward<Args>(args)...);
    T* raw = c.get();
    controls_.push_back(std::move(c));
    return raw;
  }
  int controlCount() const { return int(controls_.size()); }
  Control* control(int i) const { return controls_[size_t(i)].get(); }
  int indexOf(const Control* c) const;
  // The uppermost showing control at a point of the host, or null.
  Control* controlAt(const QPoint& p) const;

protected:
  // Drawn under the controls.
  virtual void paintBackground(QPainter&) {}
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool event(QEvent* e) override;

private:
  friend class Control;
  void announce(const Control* c, int event) const;
  std::vector<std::unique_ptr<Control>> controls_;
  const Control* pressed_ = nullptr;
};
}  // namespace Windowless
