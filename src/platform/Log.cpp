#include "Log.h"

Q_LOGGING_CATEGORY(lcLine, "app.vormelic.local.line", QtInfoMsg)
