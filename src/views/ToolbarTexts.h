#pragma once

#include <QString>

// The texts of the shelf toolbars in the user's current language; n is spliced into each language's phrase.
namespace ToolbarTexts {
QString count(int n);
QString clearSelection();
QString orderNote();
QString copy(int n);
QString text(int n);
QString preview();
QString compare();
QString exportCount(int n);
QString pinOrUnpin();
QString remove(int n);
QString undo();
QString undoNote();
QString previewHelp();
QString pinHelpSuffix(); // " · " and the pin shortcut
QString more();
} // namespace ToolbarTexts
