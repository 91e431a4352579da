/*
 * Defines the platform log category; messages below warning level stay off by default.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "tavrenhold.platform", QtWarningMsg)
