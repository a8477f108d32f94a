#include "SetupProgress.h"

SetupProgress::SetupProgress(QObject *parent)
    : QObject(parent) {}

void SetupProgress::setStep(int step) {
    m_step = step;
    Q_EMIT stepChanged(step);
}

void SetupProgress::setWantsClipboard(bool wants) {
    m_wantsClipboard = wants;
    Q_EMIT wantsClipboardChanged(wants);
}

void SetupProgress::setWantsSystemCapture(bool wants) {
    m_wantsSystemCapture = wants;
    Q_EMIT wantsSystemCaptureChanged(wants);
}

void SetupProgress::setTestPassed(bool passed) {
    m_testPassed = passed;
    Q_EMIT testPassedChanged(passed);
}

void SetupProgress::reset(bool wantsClipboard, bool wantsSystemCapture) {
    setStep(0);
    setTestPassed(false);
    m_waiting = false;
    setWantsClipboard(wantsClipboard);
    setWantsSystemCapture(wantsSystemCapture);
}

void SetupProgress::beginTest(int receivedCount) {
    m_baseline = receivedCount;
    m_waiting = true;
    setTestPassed(false);
    setStep(2);
}

void SetupProgress::receivedCountChanged(int receivedCount) {
    if (m_waiting && receivedCount > m_baseline)
        setTestPassed(true);
}
