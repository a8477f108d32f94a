#pragma once

#include <QLoggingCategory>

// The one logger of the application ("app.vormelic.local" / "line").
Q_DECLARE_LOGGING_CATEGORY(lcLine)
