#pragma once
// The movie control as the client's windows host it: calls handed to a movie, and the settings
// every movie host gets.
#include <QString>
#include <QStringList>

class FlashPlayer;

// Builds the call and hands it to the movie; false when the movie refused it.
bool CallMovie(FlashPlayer* movie, const QString& function, const QStringList& args);

// The settings of every movie host; the player's own menu only where `menu` is true.
void SetupMovieHost(FlashPlayer* movie, bool menu);
