#pragma once
// One press, one result. A movie's request may let events run before it is done (a dialog, a
// message, the wait for pictures or for the shop), and a second press of the same button sends
// the same request again meanwhile. A window keeps the names of the requests it is handling; a
// request that finds its own name there is ignored.
#include <QSet>
#include <QString>

class OneAtATime {
public:
  OneAtATime(QSet<QString>& handling, const QString& name)
      : handling_(handling), name_(name), entered_(!handling.contains(name)) {
    if (entered_) handling_.insert(name_);
  }
  ~OneAtATime() {
    if (entered_) handling_.remove(name_);
  }
  OneAtATime(const OneAtATime&) = delete;
  OneAtATime& operator=(const OneAtATime&) = delete;

  // False when a request of the same name was being handled already: this one does nothing.
  bool entered() const { return entered_; }

private:
  QSet<QString>& handling_;
  const QString name_;
  const bool entered_;
};
