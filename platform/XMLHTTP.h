#pragma once
// The HTTP request component: open a request, set its headers, send a body as UTF-8 text, then
// watch readyState until it is 4 (complete) and read responseText. One object carries one
// request on a connection of its own; it keeps no cookies, follows no redirect and never retries.
//
// The request is written by hand on a TCP socket, so that it carries exactly the headers its
// caller set plus what HTTP/1.1 itself needs (Host, Content-Length): an HTTP library adds headers
// of its own (User-Agent, Accept-Encoding, Accept-Language, Connection) that cannot all be
// removed. The answer is read with its framing (Content-Length, chunked, or up to the close) and,
// when a limit is set, no further than that limit.
#include "HttpAnswer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <utility>

class QTcpSocket;

class XMLHTTP : public QObject {
  Q_OBJECT
public:
  enum State { Uninitialized = 0, Opened = 1, Sent = 2, Receiving = 3, Complete = 4 };

  explicit XMLHTTP(QObject* parent = nullptr);
  ~XMLHTTP() override;

  // The method name may be given in any letter case; it goes out in capitals. Only "http://"
  // addresses are served; another address completes at once with no answer. Requests are always
  // asynchronous: completion is reported through readyState and readyStateChange.
  void open(const QString& method, const QString& url);
  // Headers go out in the order they were set. A "Content-Length" (in any letter case, blanks
  // around the name allowed) always carries the byte count of the body actually sent, whatever
  // value is given here, so the framing cannot be wrong; "Host" is always the address's own.
  void setRequestHeader(const QString& name, const QString& value);
  // The longest answer body read, in bytes (0: no limit). A longer one ends the transfer as
  // failed the moment it shows: a larger Content-Length as soon as the header arrives, a chunked
  // or unframed body once it grows past the limit. Set before send.
  void setResponseLimit(qint64 bytes) { limit_ = bytes; }
  void send(const QString& body = QString());
  // Ends a request under way; it then counts as complete with no answer.
  void abort();

  int readyState() const { return state_; }
  // The answer's text: decoded by its byte-order mark, else the charset of its Content-Type,
  // else as UTF-8. Empty until complete, and when the transfer failed or was aborted.
  QString responseText() const;
  QByteArray responseBody() const;
  // The HTTP status code, 0 when no HTTP answer came.
  int status() const;
  // Every byte taken from the connection so far (header, framing and body).
  qint64 bytesReceived() const { return received_; }

Q_SIGNALS:
  void readyStateChange();

private:
  void setState(State s);
  void onReadyRead();
  void onClosed();
  // Completes the request once the answer is complete or has failed.
  void settle(HttpAnswer::State answer);
  void fail();
  void closeSocket(bool graceful);

  QPointer<QTcpSocket> socket_;
  QByteArray method_;
  QString url_;
  QList<std::pair<QByteArray, QByteArray>> headers_;
  qint64 limit_ = 0;
  qint64 received_ = 0;
  HttpAnswer answer_;
  State state_ = Uninitialized;
};
