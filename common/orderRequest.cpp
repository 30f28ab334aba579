/*
 * Sends the shop's orders and reads their answers: orderBody form-encodes each name and value with
 * formEncode, and postOrder sends the body and waits in a nested event loop until the request
 * completes, its timer fires or the caller cancels. readOrderReply then parses the bounded answer
 * and takes the first node's flag.
 */
#include "orderRequest.h"

#include "XMLHTTP.h"
#include "XmlDom.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

QString formEncode(const QString& text) {
  static const char hex[] = "0123456789ABCDEF";
  QString out;
  const QByteArray bytes = text.toUtf8();
  // Reserved for plain text; each escaped byte takes three characters, so the result can grow to
  // three times the byte count.
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '*' || u == '-' ||
        u == '.' || u == '_') {
      out += QChar(u);
    } else if (u == ' ') {
      out += '+';
    } else {
      out += '%';
      // High nibble, then low: "é" is UTF-8 C3 A9 and becomes "%C3%A9".
      out += QChar(hex[u >> 4]);
      out += QChar(hex[u & 0x0F]);
    }
  }
  return out;
}

QString orderBody(const QString& order, const OrderFields& fields) {
  QString body = "Order=" + formEncode(order);
  for (const auto& [name, value] : fields) body += "&" + formEncode(name) + "=" + formEncode(value);
  return body;
}

QString postOrder(const QString& address, const QString& body, int timeoutMs, OrderCancel* cancel) {
  // Cancelled before the start: no request is sent at all.
  if (cancel && cancel->isCancelled()) return QString();
  XMLHTTP request;
  request.open("post", address);
  request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  request.setRequestHeader("Content-Length", QString::number(body.toUtf8().size()));
  request.setResponseLimit(orderReplyMaxBytes);

  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&request, &XMLHTTP::readyStateChange, &loop, [&] {
    if (request.readyState() == XMLHTTP::Complete) loop.quit();
  });
  QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
    request.abort();
    loop.quit();
  });
  // The QPointer turns null when cancel is destroyed during the wait, so the check after the loop
  // never reads a freed object.
  QPointer<OrderCancel> guard(cancel);
  if (cancel) {
    QObject::connect(cancel, &OrderCancel::cancelled, &loop, [&] {
      request.abort();
      loop.quit();
    });
    // A cancel object destroyed during the wait means its owner is gone: give up as well.
    QObject::connect(cancel, &QObject::destroyed, &loop, [&] {
      request.abort();
      loop.quit();
    });
  }
  request.send(body);
  // A quit before exec does not end a later exec, so a request that is already complete after send
  // must not enter the loop.
  if (request.readyState() != XMLHTTP::Complete) {
    limit.start(timeoutMs);
    loop.exec();
  }
  // When cancelled or when the cancel object is gone, any answer that did arrive is dropped.
  if (cancel && (!guard || guard->isCancelled())) return QString();
  return request.responseText();
}

OrderReply readOrderReply(const QString& responseText) {
  OrderReply r;
  // Checked before parsing, so an oversized text is never handed to the parser.
  if (responseText.size() > orderReplyMaxChars) return r;
  QString cleaned = responseText;
  cleaned.remove(QStringLiteral("\r\n"));
  XmlDom::loadBounded(r.document, cleaned, orderReplyMaxChars);
  r.node = r.document.firstChild();
  if (!r.node.isNull()) r.flag = XmlDom::attributeValue(r.node, "flag");
  return r;
}
