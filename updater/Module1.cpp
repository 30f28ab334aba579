/*
 * Keeps the updater's shared settings; updateUrl stays empty until initUpdater joins the
 * compiled-in host and the release folder.
 */
#include "Module1.h"

#include "ProcessList.h"
#include "releaseList.h"

namespace Module1 {

QString shopHost = QStringLiteral(QUORVEL_SHOP_HOST);
int connectLimit = 20;
QString updateUrl;

QString initUpdater() {
  updateUrl = "http://" + shopHost + releaseList::shopFolder;
  return QString::fromUtf8("Quorvel在线更新......");
}

QString getProcessName(qint64 pid) { return ProcessList::processName(pid); }

}  // namespace Module1
