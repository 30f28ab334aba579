#include "CompletionOrder.h"

#include "UploadLog.h"
#include "orderRequest.h"

#include <QList>
#include <QPointer>

#include <utility>

namespace {
// The order of the program that waits for its answer, and those waiting for their turn, in the
// order they came.
QPointer<CompletionOrder> underWay;
QList<QPointer<CompletionOrder>> waiting;
}  // namespace

CompletionOrder::CompletionOrder(QObject* parent) : QObject(parent) {
  retry.setSingleShot(true);
  retry.setInterval(kRetryMs);
  connect(&retry, &QTimer::timeout, this, &CompletionOrder::retryDue);
}

CompletionOrder::~CompletionOrder() { waiting.removeAll(this); }

bool CompletionOrder::post(const QString& address, const QString& wDNO) {
  if (cancel_) return false;
  retry.stop();
  if (underWay) {
    if (!waiting.contains(this)) waiting.append(this);
    return false;
  }
  underWay = this;
  QPointer<CompletionOrder> self(this);
  cancel_ = new OrderCancel(this);  // a child: it goes with the row, which ends the wait
  const QString reply = postOrder(address, orderBody("Uploaded", {{"dNO", wDNO}}), orderTimeoutMs, cancel_);
  underWay = nullptr;
  QTimer::singleShot(0, &CompletionOrder::nextTurn);
  if (!self) return false;  // the row went away during the wait
  const bool givenUp = cancel_->isCancelled();
  delete std::exchange(cancel_, nullptr);
  if (givenUp) return false;
  const OrderReply answer = readOrderReply(reply);
  if (answer.accepted()) return true;
  qCWarning(lcUpload, "order Uploaded of %s not confirmed by %s (%s): tried again in %d ms", qUtf8Printable(wDNO),
            qUtf8Printable(address), answer.node.isNull() ? "no answer that can be read" : "not accepted",
            retry.interval());
  retry.start();
  return false;
}

void CompletionOrder::stop() {
  retry.stop();
  waiting.removeAll(this);
  if (cancel_) cancel_->cancel();
}

void CompletionOrder::nextTurn() {
  while (!underWay && !waiting.isEmpty()) {
    const QPointer<CompletionOrder> next = waiting.takeFirst();
    if (next) {
      Q_EMIT next->retryDue();
      return;
    }
  }
}
