#pragma once

#include <QLoggingCategory>

// The platform layer's log: off unless QT_LOGGING_RULES turns "tavrenhold.platform" on. It names
// decisions and failures, never a secret or what the user copied.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
