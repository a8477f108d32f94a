#pragma once

#include <QWidget>

#include <functional>

class GuideSymbol;
class IncomingSettings;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ReceptionStatus;
class SetupProgress;

// The content of the first-run setup window: choose the sources (step 0), review them (step 1), then switch
// reception on as chosen and wait until one new image is really received (step 2 and any later value).
// The view keeps no state of its own: the step, the wishes and the test live in the owner's SetupProgress,
// and it acts only through the settings model and the callbacks it is given.
class SetupView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 450;
    static constexpr int padding = 28;
    static constexpr int spacing = 20;
    static constexpr int headerTextSpacing = 4;
    static constexpr int headerSymbolSide = 32;
    static constexpr int labelSymbolSide = 18;
    static constexpr int statusSymbolSide = 22;
    static constexpr int footerMinimumGap = 8;

    // setSystemCapture switches the system screenshot takeover; addFolder lets the user choose folders to
    // watch; copyTest puts a test image on the clipboard; finish ends the setup (onboarding completed, window
    // closed, shelf shown); help opens the troubleshooting window. A callback left empty is logged when used.
    SetupView(IncomingSettings &settings, ReceptionStatus &status, SetupProgress &progress,
              std::function<void(bool)> setSystemCapture, std::function<void()> addFolder,
              std::function<void()> copyTest, std::function<void()> finish, std::function<void()> help,
              QWidget *parent = nullptr);
    ~SetupView() override;

    // Places the reception summary at the end of the test step; the view takes it over. A second call
    // replaces the first summary.
    void setSummary(QWidget *summary);

private:
    void buildHeader(QVBoxLayout &root);
    QWidget *buildSourcesStep();
    QWidget *buildReadyStep();
    QWidget *buildTestStep();
    void buildFooter(QVBoxLayout &root);
    void refresh();
    void primaryClicked();
    void applyAndTest();
    void call(const char *name, const std::function<void()> &callback) const;

    IncomingSettings &m_settings;
    ReceptionStatus &m_status;
    SetupProgress &m_progress;
    std::function<void(bool)> m_setSystemCapture;
    std::function<void()> m_addFolder;
    std::function<void()> m_copyTest;
    std::function<void()> m_finish;
    std::function<void()> m_help;

    QLabel *m_title = nullptr;
    QLabel *m_stepLine = nullptr;

    QWidget *m_sourcesStep = nullptr;
    QLabel *m_sourcesHeading = nullptr;
    QCheckBox *m_clipboardToggle = nullptr;
    QCheckBox *m_takeoverToggle = nullptr;
    QLabel *m_sourcesNote = nullptr;
    QPushButton *m_addFolderButton = nullptr;
    QLabel *m_folderCount = nullptr;

    QWidget *m_readyStep = nullptr;
    QLabel *m_readyHeading = nullptr;
    QLabel *m_clipboardLine = nullptr;
    QLabel *m_takeoverLine = nullptr;
    QLabel *m_readyNote = nullptr;
    QLabel *m_takeoverNote = nullptr;    // the takeover's real outcome or why it cannot happen
    QLabel *m_takeoverOutcome = nullptr; // the same, once applied, in the test step
    bool m_askedForTakeover = false;

    QWidget *m_testStep = nullptr;
    QVBoxLayout *m_testLayout = nullptr;
    GuideSymbol *m_statusSymbol = nullptr;
    QLabel *m_statusText = nullptr;
    QPushButton *m_copyTestButton = nullptr;
    QLabel *m_copyTestNote = nullptr;
    QLabel *m_clipboardOffNote = nullptr;
    QPushButton *m_helpButton = nullptr;
    QWidget *m_summarySlot = nullptr;
    QWidget *m_summary = nullptr;

    QPushButton *m_setUpLater = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_primary = nullptr;
};
