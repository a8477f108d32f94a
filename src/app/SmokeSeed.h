#pragma once

#include <QString>

class Defaults;

// Seeds the smoke-test suite from the files of the smoke-test folder: "incoming-settings.json" (settings) and
// "library.json" (the stored shelf, kept unparsed).
void seedSmokeSuite(Defaults &suite, const QString &folder);
