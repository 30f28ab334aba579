/*
 * Defines the lcUpload category the header declares.
 */
#include "UploadLog.h"

Q_LOGGING_CATEGORY(lcUpload, "quorvel.upload")
