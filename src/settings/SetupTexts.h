#pragma once

#include <QString>

// The texts of the first-run setup window in the user's current language.
namespace SetupTexts {

QString headerTitle();
// Names the step: step is the 0-based step value, shown as step + 1 of 3.
QString stepLine(int step);

QString sourcesHeading();
QString clipboardToggle();
QString takeoverToggle();
// readsDesktopFolder: the desktop's own screenshot folder is read and no tool's settings are changed.
QString sourcesNote(bool readsDesktopFolder = false);
QString addFolderButton();
QString folderCount(int count);

QString readyHeading();
QString clipboardLine(bool on);
QString takeoverLine(bool on);
QString readyNote();

QString testWaiting();
QString testPassed();
QString copyTestButton();
QString copyTestNote();
QString clipboardOffNote();
QString helpButton();

QString setUpLaterButton();
QString backButton();
QString continueButton();
QString applyAndTestButton();
QString startUsingButton();

} // namespace SetupTexts
