/*
 * Holds the uploader's shared settings as namespace globals. Only shopHost is set when the program
 * starts; initConst fills the rest from compiled-in values.
 */
#include "Module1.h"

namespace Module1 {
QString shopHost = QStringLiteral(QUORVEL_SHOP_HOST);
QString upServerURL;
QString ftpHostName;
QString ftpPortNo;
QString ftpUserName;
QString ftpPassword;
QString upTitle;

void initConst() {
  // Built from shopHost as it stands when initConst runs.
  upServerURL = "http://" + shopHost + "/Client/Server.aspx";
  ftpHostName = QStringLiteral(QUORVEL_FTP_HOST);
  ftpPortNo = QStringLiteral(QUORVEL_FTP_PORT);
  ftpUserName = QStringLiteral(QUORVEL_FTP_USER);
  ftpPassword = QStringLiteral(QUORVEL_FTP_PASSWORD);
  upTitle = QStringLiteral("Quorvel设计上传程序");
}
}  // namespace Module1
