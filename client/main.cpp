// The design client: loading the welcome window is the program's start.
#include "Form.h"
#include "Forms.h"
#include "Module1.h"
#include "QtPlatform.h"
#include "Translations.h"
#include "WebControls.h"
#include "WelCome.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  Translations::install();
  app.setQuitOnLastWindowClosed(false);  // hidden but loaded windows keep the client running
  WebControls::install(qtPlatform());
  setPlatform(&qtPlatform());
  // An update cut short is finished first, by the updater, which then starts the client again.
  if (Module1::FinishInstall()) return 0;
  WelCome& welcome = Forms::welcome();
  welcome.load();
  if (welcome.isLoaded() && !welcome.handedOver()) welcome.showForm();
  if (Form::loadedCount() == 0) return 0;
  return app.exec();
}
