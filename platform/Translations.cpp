#include "Translations.h"

#include "Logging.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Translations {
void install() { installCatalogue("qtbase"); }

void installCatalogue(const char* catalogue) {
  // Only the catalogues: the user's regional formats (dates in the design list) stay the user's.
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  auto* t = new QTranslator(QCoreApplication::instance());
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (t->load(chinese, catalogue, "_", folder)) {
    QCoreApplication::installTranslator(t);
  } else {
    qCWarning(lcPlatform, "Qt's Chinese catalogue %s cannot be read in %s: Qt's own texts stay in English", catalogue,
              qUtf8Printable(folder));
    delete t;
  }
}
}  // namespace Translations
