#pragma once

#include <QLoggingCategory>

// The AI usage library's log: off unless QT_LOGGING_RULES turns "tavrenhold.usage" on. It names
// decisions and failures, never a secret or what the user copied or typed.
Q_DECLARE_LOGGING_CATEGORY(lcUsage)
