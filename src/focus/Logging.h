#pragma once

#include <QLoggingCategory>

// The focus timer's log: off unless QT_LOGGING_RULES turns "tavrenhold.focus" on. It names
// decisions and failures, never a secret or what the user copied or typed.
Q_DECLARE_LOGGING_CATEGORY(lcFocus)
