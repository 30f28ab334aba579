#pragma once
// The ports of a real program: message boxes, file dialogs, processes, the clipboard and the tray
// icon on Qt's widgets.
#include "Platform.h"

Platform& qtPlatform();
