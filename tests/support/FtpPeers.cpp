#include "FtpPeers.h"

#include "RawServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Runs a program to its end within 20 s; its exit code, or -1.
int run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(5000)) return -1;
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished(5000);
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

// A server started by a test ends with the test, even when the test is killed.
void endWithTheTest(QProcess& p) {
  p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Whether a server greets with "220" on the port within the deadline.
bool greets(int port, QDeadlineTimer deadline) {
  while (!deadline.hasExpired()) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (s.waitForConnected(500)) {
      QByteArray got;
      while (!got.contains('\n') && s.waitForReadyRead(1000)) got += s.readAll();
      return got.startsWith("220");
    }
    QThread::msleep(50);
  }
  return false;
}

// The throwaway accounts are named after the process that made them: "qvftp" and its id.
const QString kAccountPrefix = QStringLiteral("qvftp");
// The account logs in through a PAM service of its own, named as the account: the password alone
// lets it in. Debian's "vsftpd" service also wants a shell listed in /etc/shells, and the account
// has none.
const QString kPamFolder = QStringLiteral("/etc/pam.d");
QString pamService(const QString& user) { return kPamFolder + "/" + user; }
// Removes the account $1 and its PAM service $2; -f: a session of the account may still be ending.
const QByteArray kRemoveAccount = R"(userdel -f "$1" >/dev/null 2>&1; rm -f "$2")";

// Accounts (and PAM services) left by a run whose process is gone.
void reapStaleAccounts() {
  QStringList names;
  QFile passwd("/etc/passwd");
  if (passwd.open(QIODevice::ReadOnly))
    for (const QByteArray& entry : passwd.readAll().split('\n'))
      names << QString::fromUtf8(entry.left(entry.indexOf(':')));
  names += QDir(kPamFolder).entryList({kAccountPrefix + "*"}, QDir::Files);
  names.removeDuplicates();
  const QRegularExpression ours("^" + kAccountPrefix + "(\\d+)$");
  for (const QString& name : names) {
    const QRegularExpressionMatch m = ours.match(name);
    if (m.hasMatch() && !QFileInfo::exists("/proc/" + m.captured(1)))
      run("/bin/sh", {"-c", QString::fromUtf8(kRemoveAccount), "sh", name, pamService(name)});
  }
}
}  // namespace

// ---------------------------------------------------------------- the stand-in shop

StandInShop::StandInShop(const QString& dataFolder) : data_(dataFolder) {
  proc_.setProcessChannelMode(QProcess::SeparateChannels);
  endWithTheTest(proc_);
  proc_.setStandardErrorFile(QDir(dataFolder).filePath("shop.err"));
  QDir().mkpath(dataFolder);
  proc_.start("/usr/bin/python3", {QStringLiteral(QUORVEL_SOURCE_DIR) + "/tools/shop/shop.py", "--http-port", "0",
                                   "--ftp-port", "0", "--data", dataFolder});
  const QDeadlineTimer deadline(20000);
  QByteArray line;
  while (!line.contains('\n') && !deadline.hasExpired() && proc_.state() != QProcess::NotRunning) {
    if (proc_.waitForReadyRead(200)) line += proc_.readAllStandardOutput();
  }
  const QRegularExpressionMatch m =
      QRegularExpression("^shop ready http=(\\d+) ftp=(\\d+)\n").match(QString::fromUtf8(line));
  if (!m.hasMatch()) {
    error_ = "the stand-in shop did not get ready: " + QString::fromUtf8(line);
    stop(proc_);
    return;
  }
  httpPort_ = m.captured(1).toInt();
  ftpPort_ = m.captured(2).toInt();
  ready_ = true;
}

StandInShop::~StandInShop() { stop(proc_); }

QString StandInShop::ftpHome() const { return QDir(data_).filePath("ftp"); }

// ---------------------------------------------------------------- vsftpd

LocalVsftpd::LocalVsftpd(const QString& password) {
  if (geteuid() != 0) {
    error_ = "vsftpd serves local accounts only when started as root";
    return;
  }
  if (!QFileInfo::exists("/usr/sbin/vsftpd")) {
    error_ = "vsftpd is not installed (tools/setup.sh installs it)";
    return;
  }
  dir_ = std::make_unique<QTemporaryDir>(QDir::currentPath() + "/vsftpd-XXXXXX");
  if (!dir_->isValid()) {
    error_ = "no folder for vsftpd";
    return;
  }
  // The account's session reaches its folder through this one.
  QFile::setPermissions(dir_->path(), QFile::permissions(dir_->path()) | QFile::ExeOther | QFile::ReadOther |
                                          QFile::ExeGroup | QFile::ReadGroup);
  QDir(dir_->path()).mkpath("home");
  QDir(dir_->path()).mkpath("empty");

  reapStaleAccounts();
  user_ = kAccountPrefix + QString::number(getpid());
  if (!guardAccount()) {
    error_ = "no guard for the account " + user_;
    return;
  }
  const QString home = this->home();
  const QByteArray passwordOnly =
      "auth required pam_unix.so\naccount required pam_unix.so\nsession required pam_permit.so\n";
  QFile pam(pamService(user_));
  const QStringList account = {"--system", "--no-create-home", "--home-dir", home, "--shell", "/usr/sbin/nologin"};
  if (run("useradd", account + QStringList{user_}) != 0 ||
      !pam.open(QIODevice::WriteOnly | QIODevice::Truncate) || pam.write(passwordOnly) != passwordOnly.size() ||
      !pam.flush()) {
    error_ = "the account " + user_ + " or its PAM service could not be made";
    return;
  }
  if (run("chpasswd", {}, (user_ + ":" + password + "\n").toUtf8()) != 0 ||
      run("chown", {user_, home}) != 0) {
    error_ = "the account could not be set up";
    return;
  }
  // A port picked free can be taken before vsftpd binds it: a few tries.
  for (int tries = 0; tries < 5 && !ready_; ++tries) ready_ = start();
  if (!ready_) error_ = "vsftpd did not start; see " + dir_->filePath("vsftpd.out");
}

bool LocalVsftpd::start() {
  port_ = RawServer::unusedPort();
  const QString conf = dir_->filePath("vsftpd.conf");
  QFile f(conf);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  f.write(QStringLiteral(
              "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
              "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\nlocal_root=%2\n"
              "userlist_enable=NO\nchroot_local_user=NO\nconnect_from_port_20=NO\npasv_enable=YES\n"
              "secure_chroot_dir=%3\npam_service_name=%4\ncheck_shell=NO\nseccomp_sandbox=NO\nisolate=NO\n"
              "isolate_network=NO\nxferlog_enable=NO\nssl_enable=NO\n")
              .arg(port_)
              .arg(home(), dir_->filePath("empty"), user_)
              .toUtf8());
  f.close();
  stop(proc_);
  proc_.setProcessChannelMode(QProcess::MergedChannels);
  proc_.setStandardOutputFile(dir_->filePath("vsftpd.out"), QIODevice::Append);
  endWithTheTest(proc_);
  proc_.start("/usr/sbin/vsftpd", {conf});
  if (!proc_.waitForStarted(5000)) return false;
  if (greets(port_, QDeadlineTimer(10000)) && proc_.state() == QProcess::Running) return true;
  stop(proc_);
  return false;
}

// The account goes when this process ends, however it ends (killed by a signal, by ctest's
// timeout, which kills the test's whole process tree): a shell outside that tree, in a session of
// its own, waits for the end of a pipe that only this process holds open, then removes it.
bool LocalVsftpd::guardAccount() {
  int alive[2], done[2];
  if (pipe2(alive, O_CLOEXEC) != 0) return false;
  if (pipe2(done, O_CLOEXEC) != 0) {
    ::close(alive[0]);
    ::close(alive[1]);
    return false;
  }
  const QByteArray script = "cat >/dev/null; " + kRemoveAccount;
  const QByteArray user = user_.toUtf8(), pam = QFile::encodeName(pamService(user_));
  const char* const argv[] = {"/bin/sh", "-c", script.constData(), "sh", user.constData(), pam.constData(), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe between fork and exec in a process with threads.
    setsid();
    const pid_t guard = fork();
    if (guard != 0) _exit(guard > 0 ? 0 : 127);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (dup2(alive[0], 0) < 0 || dup2(done[1], 1) < 0 || null < 0 || dup2(null, 2) < 0) _exit(127);
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  ::close(alive[0]);
  ::close(done[1]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ::close(alive[1]);
    ::close(done[0]);
    return false;
  }
  guardAlive_ = alive[1];
  guardDone_ = done[0];
  return true;
}

LocalVsftpd::~LocalVsftpd() {
  stop(proc_);
  if (guardAlive_ < 0) return;
  // The guard removes the account now; its end of the second pipe closes once it has.
  ::close(guardAlive_);
  pollfd p{guardDone_, POLLIN, 0};
  char c;
  while (poll(&p, 1, 20000) > 0 && ::read(guardDone_, &c, 1) > 0) {
  }
  ::close(guardDone_);
}

QString LocalVsftpd::home() const { return dir_ ? dir_->filePath("home") : QString(); }

bool LocalVsftpd::place(const QString& name, const QByteArray& bytes) const {
  const QString path = QDir(home()).filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return false;
  f.close();
  const passwd* pw = getpwnam(user_.toUtf8().constData());
  return pw && chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) == 0;
}

// ---------------------------------------------------------------- nginx

LocalNginx::LocalNginx(const QString& dir, const QString& extraHttpDirectives, int port) : dir_(dir) {
  port_ = port != 0 ? port : RawServer::unusedPort();
  QFile conf(dir + "/nginx.conf");
  if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  conf.write(QStringLiteral(
                 "daemon off;\nmaster_process off;\nworker_processes 1;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                 "events { worker_connections 64; }\n"
                 "http {\n"
                 "  access_log off;\n"
                 "  client_body_temp_path %1/tmp_body; proxy_temp_path %1/tmp_proxy; fastcgi_temp_path %1/tmp_fcgi;\n"
                 "  uwsgi_temp_path %1/tmp_uwsgi; scgi_temp_path %1/tmp_scgi;\n"
                 "  %3\n"
                 "  server { listen 127.0.0.1:%2; root %1/www; }\n"
                 "}\n")
                 .arg(dir, QString::number(port_), extraHttpDirectives)
                 .toUtf8());
  conf.close();
  proc_.setProcessChannelMode(QProcess::ForwardedChannels);
  endWithTheTest(proc_);
  proc_.start("/usr/sbin/nginx", {"-p", dir, "-e", dir + "/error.log", "-c", dir + "/nginx.conf"});
  if (!proc_.waitForStarted(5000)) return;
  // Ready once it accepts connections.
  for (int i = 0; i < 100 && !ready_ && proc_.state() == QProcess::Running; ++i) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(port_));
    ready_ = probe.waitForConnected(100);
    if (!ready_) QThread::msleep(50);
  }
  if (!ready_) stop(proc_);
}

LocalNginx::~LocalNginx() { stop(proc_); }

QString LocalNginx::error() const {
  QFile log(dir_ + "/error.log");
  return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : "no error log in " + dir_;
}
