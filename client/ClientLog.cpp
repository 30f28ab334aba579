/*
 * Defines the client's logging category lcClient under the name "quorvel.client", as ClientLog.h
 * declares it.
 */
#include "ClientLog.h"

Q_LOGGING_CATEGORY(lcClient, "quorvel.client")
