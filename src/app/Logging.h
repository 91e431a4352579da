#pragma once

#include <QLoggingCategory>

// The app layer's log: off unless QT_LOGGING_RULES turns "tavrenhold.app" on. It names decisions
// and failures, never a secret or what the user copied or typed.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
