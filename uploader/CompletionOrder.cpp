#include "CompletionOrder.h"

#include "UploadLog.h"
#include "orderRequest.h"

#include <QPointer>

#include <utility>

CompletionOrder::CompletionOrder(QObject* parent) : QObject(parent) {
  retry.setSingleShot(true);
  retry.setInterval(kRetryMs);
  connect(&retry, &QTimer::timeout, this, &CompletionOrder::retryDue);
}

bool CompletionOrder::post(const QString& address, const QString& wDNO) {
  if (cancel_) return false;
  retry.stop();
  QPointer<CompletionOrder> self(this);
  cancel_ = new OrderCancel(this);  // a child: it goes with the row, which ends the wait
  const QString reply = postOrder(address, orderBody("Uploaded", {{"dNO", wDNO}}), orderTimeoutMs, cancel_);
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
  if (cancel_) cancel_->cancel();
}
