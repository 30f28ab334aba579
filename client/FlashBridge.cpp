/*
 * Builds the `invoke` texts handed into a movie and reads the `invoke` requests a movie sends out,
 * parsing the latter through a size-bounded DOM load.
 */
#include "FlashBridge.h"

#include "Invoke.h"
#include "XmlDom.h"

#include <QDomDocument>

QString BuildCall(const QString& function, const QStringList& args) {
  QString text = "<invoke name=\"" + function + "\"  returntype=\"xml\"><arguments><string>";
  for (int i = 0; i < args.size(); ++i) {
    if (i > 0) text += "</string><string>";
    text += args[i];
  }
  return text + "</string></arguments></invoke>";
}

QString escapeForCall(QString text) {
  return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

bool ReadRequest(const QString& request, QString& name, QString& argument) {
  QDomDocument doc;
  if (!XmlDom::loadBounded(doc, request, Invoke::maxChars)) return false;
  const QDomElement first = doc.firstChild().toElement();
  if (first.isNull() || !first.hasAttribute("name")) return false;
  // The root's first child holds the arguments, and the first node inside that is taken as the
  // argument.
  const QDomNode arg = first.firstChild().firstChild();
  if (arg.isNull()) return false;
  name = first.attribute("name");
  // A bare text node gives its own value; an element gives the joined text of all its descendants.
  argument = arg.toElement().isNull() ? arg.nodeValue() : arg.toElement().text();
  return true;
}
