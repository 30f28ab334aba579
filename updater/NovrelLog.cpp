/*
 * Defines the updater's logging category, which logging rules select by the name "quorvel.novrel".
 */
#include "NovrelLog.h"

Q_LOGGING_CATEGORY(lcNovrel, "quorvel.novrel")
