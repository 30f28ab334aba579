#include "MovieHost.h"

#include "FlashBridge.h"
#include "FlashPlayer.h"

bool CallMovie(FlashPlayer* movie, const QString& function, const QStringList& args) {
  return movie && movie->callFunction(BuildCall(function, args));
}

void SetupMovieHost(FlashPlayer* movie, bool menu) {
  // Window mode, play, loop, quality, scale, network access and full screen have one fixed
  // setting in our player; only the menu differs between hosts.
  movie->setMenu(menu);
}
