#include "SetupProgress.h"

#include "MainThread.h"

SetupProgress::SetupProgress(QObject *parent)
    : QObject(parent) {}

void SetupProgress::setStep(int step) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_step = step;
    Q_EMIT stepChanged(step);
}

void SetupProgress::setWantsClipboard(bool wants) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_wantsClipboard = wants;
    Q_EMIT wantsClipboardChanged(wants);
}

void SetupProgress::setWantsSystemCapture(bool wants) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_wantsSystemCapture = wants;
    Q_EMIT wantsSystemCaptureChanged(wants);
}

void SetupProgress::setTestPassed(bool passed) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_testPassed = passed;
    Q_EMIT testPassedChanged(passed);
}

void SetupProgress::reset(bool wantsClipboard, bool wantsSystemCapture) {
    VORMELIC_MAIN_THREAD_ONLY();
    setStep(0);
    setTestPassed(false);
    m_waiting = false;
    setWantsClipboard(wantsClipboard);
    setWantsSystemCapture(wantsSystemCapture);
}

void SetupProgress::beginTest(int receivedCount) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_baseline = receivedCount;
    m_waiting = true;
    setTestPassed(false);
    setStep(2);
}

void SetupProgress::receivedCountChanged(int receivedCount) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_waiting && receivedCount > m_baseline)
        setTestPassed(true);
}
