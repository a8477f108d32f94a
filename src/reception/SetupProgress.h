#pragma once

#include <QObject>

// The state of the three-page first-run setup and its live test, driven by the setup window. A test is under
// way from beginTest() until the next reset(); it passes when the received count rises above the count at its
// start. Every published property announces every assignment through its signal. Main thread only.
class SetupProgress : public QObject {
    Q_OBJECT
public:
    explicit SetupProgress(QObject *parent = nullptr);

    int step() const { return m_step; }
    void setStep(int step);
    bool wantsClipboard() const { return m_wantsClipboard; }
    void setWantsClipboard(bool wants);
    bool wantsSystemCapture() const { return m_wantsSystemCapture; }
    void setWantsSystemCapture(bool wants);
    bool testPassed() const { return m_testPassed; }
    void setTestPassed(bool passed);

    // Back to the first page with the given choices; a test under way ends without passing.
    void reset(bool wantsClipboard, bool wantsSystemCapture);
    // Starts the test from the reception status's current received count and shows the test page.
    void beginTest(int receivedCount);
    // Every new received count of the reception status.
    void receivedCountChanged(int receivedCount);

    bool waiting() const { return m_waiting; }

Q_SIGNALS:
    void stepChanged(int step);
    void wantsClipboardChanged(bool wants);
    void wantsSystemCaptureChanged(bool wants);
    void testPassedChanged(bool passed);

private:
    int m_step = 0;
    bool m_wantsClipboard = true;
    bool m_wantsSystemCapture = false;
    bool m_testPassed = false;
    int m_baseline = 0;
    bool m_waiting = false;
};
