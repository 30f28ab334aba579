/*
 * Holds the client's single global state block and fills it at start: InitGlobals makes the
 * working folders under the program folder and derives the shop addresses from shopHost, so a
 * setShopHost call must come before it to take effect. isDesignFolder and DesignFiles::nameFits
 * check names against that state, and Command returns the real arguments until setCommand replaces
 * them.
 */
#include "mainModule.h"

#include "Cdir.h"
#include "Paths.h"

#include <QCoreApplication>

Globals g;

namespace {
// Made on first use, so that a setting made while the program's statics are built is kept.
QString& shopHostSlot() {
  static QString host = QStringLiteral(QUORVEL_SHOP_HOST);
  return host;
}
QString g_command;
bool g_commandSet = false;
}

QString shopHost() { return shopHostSlot(); }

void setShopHost(const QString& host) { shopHostSlot() = host; }

void InitGlobals() {
  g.isLogin = false;
  const QString folder = Paths::programFolder();
  g.templatePath = Paths::join(folder, "Template");
  MakeDirs(g.templatePath);
  g.pagesPath = Paths::join(folder, "Template/Pages");
  MakeDirs(g.pagesPath);
  g.myDesignPath = Paths::join(folder, "MyDesign");
  MakeDirs(g.myDesignPath);
  g.appTitle = "Quorvel";
  // The host is read only here, so a later setShopHost leaves siteURL, serverURL and registerURL
  // unchanged.
  g.siteURL = "http://" + shopHost();
  g.serverURL = g.siteURL + "/Client/Server.aspx";
  g.registerURL = g.siteURL + "/main/Register.aspx";
}

bool isDesignFolder(const QString& path) {
  const QString designs = Paths::native(g.myDesignPath) + "/";
  const QString p = Paths::native(path);
  // With designs "/p/MyDesign/", "/p/MyDesign/Cards" leaves "Cards", a bare name, while
  // "/p/MyDesign/a/b" leaves "a/b" and fails; size > 1 rejects a bare "/".
  return designs.size() > 1 && p.startsWith(designs) && Paths::isBareName(p.mid(designs.size()));
}

bool DesignFiles::nameFits(const QString& designName) {
  // For "Cards", this checks "Cards", "Cards.DPT.new" and "Cards.TMP.part".
  for (const QString& name : {designName, designName + packageSuffix + packageStaging,
                              designName + uploadSuffix + uploadStaging})
    if (!Paths::fitsNameLimit(name)) return false;
  return true;
}

QString Command() {
  if (!g_commandSet) return QCoreApplication::arguments().mid(1).join(' ');
  return g_command;
}

void setCommand(const QString& commandLine) {
  g_command = commandLine;
  g_commandSet = true;
}
