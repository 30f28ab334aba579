#pragma once
// The completion order "Uploaded" of one task whose package the server holds. The row posts it
// when its completion notice comes; an order the shop does not confirm is posted again by itself
// once a minute, so that a shop that was down for a while still learns of the upload and the
// design gets printed.
#include <QObject>
#include <QString>
#include <QTimer>

class OrderCancel;

class CompletionOrder : public QObject {
  Q_OBJECT
public:
  static constexpr int kRetryMs = 60000;

  explicit CompletionOrder(QObject* parent = nullptr);
  ~CompletionOrder() override;

  // The next try of an order not yet confirmed: one-shot, kRetryMs; its tick is retryDue().
  QTimer retry;

  // Posts "Order=Uploaded&dNO=" & wDNO to address and waits for the answer, yielding to the
  // event loop. True when the shop confirmed it. Any other outcome arms the retry, unless stop()
  // came during the wait. While an order is under way, a second one sends nothing and returns
  // false: the first one's outcome stands for both.
  //
  // One order of the whole program waits at a time: an order whose turn has not come sends
  // nothing, returns false and is posted (retryDue) once the orders before it have ended. Waits
  // inside waits would otherwise pile up, one for every task of a long list, until the stack
  // gives out.
  bool post(const QString& address, const QString& wDNO);
  // No more tries, and a wait under way is given up: the task is being sent again or removed.
  void stop();

Q_SIGNALS:
  void retryDue();

private:
  // The next order waiting for its turn is posted, from the event loop.
  static void nextTurn();

  OrderCancel* cancel_ = nullptr;  // of the order under way
};
