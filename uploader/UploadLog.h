#pragma once
// The uploader's log category (the policy: Logging.h). Its messages also go to the log file
// "log/upload.log" of the program folder.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUpload)
