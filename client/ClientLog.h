#pragma once
// The client's log category (the policy: Logging.h).
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcClient)
