#include "Logging.h"

// Only critical messages (none are sent) pass without a rule: nothing is printed by default.
Q_LOGGING_CATEGORY(lcNotes, "tavrenhold.notes", QtCriticalMsg)
