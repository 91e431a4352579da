#pragma once

#include <QLoggingCategory>

// The notes' log: off unless QT_LOGGING_RULES turns "tavrenhold.notes" on. It names decisions and
// failures, never what the user typed.
Q_DECLARE_LOGGING_CATEGORY(lcNotes)
