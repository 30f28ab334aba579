/*
 * Switches the process's effective user and groups to an unprivileged account and back, and hands
 * files to that account. The constructor saves root's supplementary groups in g_groups, and the
 * destructor puts them back. The account's ids are looked up by name each time.
 */
#include "OtherUser.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {
std::vector<gid_t> g_groups;
}

uid_t AsOtherUser::uid() {
  const passwd* p = ::getpwnam("nobody");
  return p ? p->pw_uid : 65534;
}

gid_t AsOtherUser::gid() {
  const passwd* p = ::getpwnam("nobody");
  return p ? p->pw_gid : 65534;
}

AsOtherUser::AsOtherUser() {
  // Root's own groups would still open root's group-writable files.
  g_groups.resize(size_t(std::max(::getgroups(0, nullptr), 0)));
  // The first call only counts the groups and the second fills the list. If it fails, the list is
  // emptied, and the destructor then restores no supplementary groups.
  if (::getgroups(int(g_groups.size()), g_groups.data()) < 0) g_groups.clear();
  const gid_t group = gid();
  // Groups are changed before the user id, while the process still has root's rights to change
  // them.
  ok_ = ::setgroups(1, &group) == 0 && ::setegid(group) == 0 && ::seteuid(uid()) == 0;
}

AsOtherUser::~AsOtherUser() {
  // The saved set-user-id is still root's: the way back is always open.
  if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(g_groups.size(), g_groups.data()) != 0) ::abort();
}

bool giveToOtherUser(const QString& path) {
  bool ok = ::lchown(QFile::encodeName(path).constData(), AsOtherUser::uid(), AsOtherUser::gid()) == 0;
  QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    ok = ::lchown(QFile::encodeName(it.next()).constData(), AsOtherUser::uid(), AsOtherUser::gid()) == 0 && ok;
  return ok;
}
