#pragma once
// The updater's log category (the policy: Logging.h). Its messages also go to the log file
// "log/Novrel.log" of the program folder.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcNovrel)
