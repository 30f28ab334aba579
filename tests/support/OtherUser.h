#pragma once
// The tests run as root, for whom no permission bit counts. For a while, this process acts as
// an ordinary user instead (nobody), as a customer's programs run: files and folders of root's
// that the user may not change then stay unchanged.
#include <QString>

#include <sys/types.h>

class AsOtherUser {
public:
  AsOtherUser();   // takes the user's ids, with the user's group alone
  ~AsOtherUser();  // root again
  bool ok() const { return ok_; }
  static uid_t uid();
  static gid_t gid();
  AsOtherUser(const AsOtherUser&) = delete;
  AsOtherUser& operator=(const AsOtherUser&) = delete;

private:
  bool ok_ = false;
};

// Gives a file or folder (and everything under a folder) to that user; false when it cannot.
bool giveToOtherUser(const QString& path);
