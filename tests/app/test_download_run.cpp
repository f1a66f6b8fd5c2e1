// The download run in the real window on the offscreen platform, from a LOCAL share: the close
// check while downloading and while expanding (Yes, No, the close box), Start disabled while
// busy, the error dialog with its answers, and a signed archive's trusted comment in the debug
// list.
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "app/window/GetSourceMain.h"
#include "tests/app/MinisignTool.h"
#include "tests/app/PrivateRuntimeDir.h"
#include "tests/app/RunFixtures.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A program folder naming one LOCAL site on a share folder, and a source folder, for one window
// that runs for language 1 as soon as it is shown.
struct TWindowRun {
    TTempFolder ExeDir;
    TTempFolder Share;
    TTempFolder SourceRoot;
    std::string Source = SourceRoot / "src";
    std::string Archive = Share / ("host/" + ArchivePathOf(1));
    std::string LanguageData = Source + "/data/sources/source1";

    TWindowRun() {
        ExeDir.Write("StreamSiteList.txt", "Share|Test share|LOCAL|host|||\r\n");
        ExeDir.Write("streamconfig.txt", "[Options]\r\nShareRoot=" + Share.Path() + "\r\n");
        fs::create_directories(Share / "host");  // mounted, also where the archive is missing
        fs::create_directories(LanguageData);
        std::ofstream(LanguageData + "/earlier.txt") << "from an earlier run";
    }

    // The window, as the program makes it.
    void Start() {
        TStartup startup;
        startup.Arguments = {"1", Source};
        startup.ExeDir = ExeDir.Path();
        Window = std::make_unique<TForm_GetSourceMain>(startup);
    }

    // Shows the window, which starts the run, and waits until the run has closed it.
    bool RunToTheEnd() {
        Window->show();
        return QTest::qWaitFor([this] { return !Window->isVisible(); }, 20000);
    }

    // Whether every member of the archive lies expanded under the source folder.
    bool HelpExpanded() const {
        for (const TArchiveMember& member : HelpMembers(1))
            if (FileBytes(Source + "/" + member.Name) != member.Content) return false;
        return true;
    }

    std::unique_ptr<TForm_GetSourceMain> Window;
};

const char* const kCloseQuestion = "Download is not complete - are you sure you want to exit?";

}  // namespace

class DownloadRunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TPrivateRuntimeDir> runtimeDir;

  private slots:
    void initTestCase() { runtimeDir = std::make_unique<TPrivateRuntimeDir>(); }

    void completeRun() {
        TWindowRun setup;
        WriteArchive(setup.Archive, HelpMembers(1));
        TScriptedDialogs dialogs;
        setup.Start();
        QVERIFY(setup.RunToTheEnd());
        QVERIFY(dialogs.Shown.empty());
        QCOMPARE(setup.Window->Run.ExitCode, 0);
        QCOMPARE(setup.Window->Label_Progress->text(), QString("Download complete."));
        QVERIFY(setup.HelpExpanded());
        QVERIFY(fs::exists(setup.LanguageData + "/earlier.txt"));
        QVERIFY(!fs::exists(setup.Source + "/Temp"));
        QCOMPARE(setup.Window->ProgressBar_Data->value(), 4);  // one step per member
        QVERIFY(setup.Window->Button_Start->isEnabled() && !setup.Window->Busy);
    }

    // A close asked for when the status shows phase, answered with answer.
    void closeCheck_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("expansionBegun");
        QTest::addRow("Yes while downloading")
            << "Downloading files..." << int(mrYes) << 10 << false;
        QTest::addRow("Yes while expanding") << "Decompressing..." << int(mrYes) << 10 << true;
        QTest::addRow("No while expanding") << "Decompressing..." << int(mrNo) << 0 << true;
        QTest::addRow("close box while expanding")
            << "Decompressing..." << int(mrCancel) << 10 << true;
    }

    void closeCheck() {
        QFETCH(QString, phase);
        QFETCH(int, answer);
        QFETCH(int, exitCode);
        QFETCH(bool, expansionBegun);
        TWindowRun setup;
        WriteArchive(setup.Archive, HelpMembers(1));
        TScriptedDialogs dialogs;
        dialogs.Answers = {TModalResult(answer)};
        setup.Start();
        TForm_GetSourceMain& window = *setup.Window;
        bool asked = false;
        bool startEnabledWhileBusy = true;
        // The bar moves during the copy and once per member: close at the first move of phase.
        connect(window.ProgressBar_Data, &QProgressBar::valueChanged, &window, [&] {
            if (asked || window.Label_Progress->text() != phase) return;
            asked = true;
            startEnabledWhileBusy = window.Button_Start->isEnabled() || !window.Busy;
            QVERIFY(!window.close());
            QVERIFY(window.isVisible());
        });
        QVERIFY(setup.RunToTheEnd());
        QVERIFY(asked);
        QVERIFY(!startEnabledWhileBusy);
        QCOMPARE(dialogs.Shown.size(), 1u);
        QCOMPARE(dialogs.Shown[0].Text, std::string(kCloseQuestion));
        QVERIFY(dialogs.Shown[0].Kind == TMsgDlgType::mtConfirmation);
        QVERIFY((dialogs.Shown[0].Buttons ==
                 std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
        QCOMPARE(window.Run.ExitCode, exitCode);
        const bool cancelled = exitCode == 10;
        QCOMPARE(window.Label_Progress->text(),
                 QString(cancelled ? "Download cancelled." : "Download complete."));
        QCOMPARE(fs::exists(setup.LanguageData), !cancelled);
        QCOMPARE(setup.HelpExpanded(), !cancelled);
        QVERIFY(!fs::exists(setup.Source + "/Temp"));
        QVERIFY(window.Button_Start->isEnabled());
        const auto countLines =
            window.ListBox_Debug->findItems("*** Decompress (4 files)", Qt::MatchExactly);
        QCOMPARE(countLines.size(), expansionBegun ? 1 : 0);
    }

    // The trusted comment is the publisher's text: odd bytes in it stay in one line of the list.
    void signedArchiveShowsItsTrustedCommentInOneDebugLine() {
        TWindowRun setup;
        WriteArchive(setup.Archive, HelpMembers(1));
        TTempFolder keyDir;
        const TMinisignKeyPair keys(keyDir.Path());
        keys.Sign(setup.Archive, TSignatureForm::Prehashed, "odd\x01\x1b[31m\x7f\ttab \xc3\xa9");
        setup.ExeDir.Write("streamconfig.txt", "[Options]\r\nShareRoot=" + setup.Share.Path() +
                                                   "\r\nVerifySignature=1\r\nSignatureKey=" +
                                                   keys.PublicKey() + "\r\n");
        TScriptedDialogs dialogs;
        setup.Start();
        QVERIFY(setup.RunToTheEnd());
        QVERIFY(dialogs.Shown.empty());
        QCOMPARE(setup.Window->Run.ExitCode, 0);
        QVERIFY(setup.HelpExpanded());
        const QString line = QString::fromStdString(
            "*** Signature of Source_1.lzh by key " + keys.KeyId() +
            " verified, trusted comment: odd\\x01\\x1b[31m\\x7f\\x09tab \xc3\xa9");
        QCOMPARE(setup.Window->ListBox_Debug->findItems(line, Qt::MatchExactly).size(), 1);
    }

    void closeDuringACancelLeavesTheWindowToTheCleanUp() {
        TWindowRun setup;
        WriteArchive(setup.Archive, HelpMembers(1));
        TScriptedDialogs dialogs;
        dialogs.Answers = {mrYes};
        setup.Start();
        TForm_GetSourceMain& window = *setup.Window;
        int closes = 0;
        connect(window.ProgressBar_Data, &QProgressBar::valueChanged, &window, [&] {
            if (closes == 2 || window.Label_Progress->text() != "Decompressing...") return;
            ++closes;
            QVERIFY(!window.close());  // the second close asks nothing and waits for the run
            QVERIFY(window.isVisible());
        });
        QVERIFY(setup.RunToTheEnd());
        QCOMPARE(closes, 2);
        QCOMPARE(dialogs.Shown.size(), 1u);
        QCOMPARE(window.Run.ExitCode, 10);
        QCOMPARE(window.Label_Progress->text(), QString("Download cancelled."));
        QVERIFY(!fs::exists(setup.LanguageData));
    }

    // A failing run: the archive missing (the copy dialog answered first) or damaged.
    void errorDialog_data() {
        QTest::addColumn<bool>("archiveThere");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("exitCode");
        QTest::addRow("missing, Ignore, then Abort")
            << false << QList<int>{mrIgnore, mrAbort} << "Cannot open file" << 10;
        QTest::addRow("missing, Ignore, then the close box")
            << false << QList<int>{mrIgnore, mrCancel} << "Cannot open file" << 0;
        QTest::addRow("missing, Abort, then Abort")
            << false << QList<int>{mrAbort, mrAbort} << "File copy aborted" << 10;
        QTest::addRow("damaged, Abort") << true << QList<int>{mrAbort} << "Bad checksum" << 10;
        QTest::addRow("damaged, the close box")
            << true << QList<int>{mrCancel} << "Bad checksum" << 0;
    }

    void errorDialog() {
        QFETCH(bool, archiveThere);
        QFETCH(QList<int>, answers);
        QFETCH(QString, error);
        QFETCH(int, exitCode);
        TWindowRun setup;
        if (archiveThere) {
            WriteArchive(setup.Archive, HelpMembers(1));
            DamageLastByte(setup.Archive);
        }
        TScriptedDialogs dialogs;
        for (int answer : answers) dialogs.Answers.push_back(TModalResult(answer));
        setup.Start();
        QVERIFY(setup.RunToTheEnd());
        QCOMPARE(dialogs.Shown.size(), size_t(answers.size()));
        const TScriptedDialogs::TShown& shown = dialogs.Shown.back();
        QVERIFY2(shown.Text.rfind(error.toStdString(), 0) == 0, shown.Text.c_str());
        QVERIFY(shown.Kind == TMsgDlgType::mtError);
        QVERIFY(shown.Buttons == std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbAbort});
        QCOMPARE(setup.Window->Run.ExitCode, exitCode);
        QCOMPARE(fs::exists(setup.LanguageData), exitCode == 0);
        QVERIFY(!fs::exists(setup.Source + "/Temp"));
    }

    void idleWindowClosesWithoutAsking() {
        TWindowRun setup;
        setup.ExeDir.Write("streamconfig.txt", "[Options]\r\nAdvanced=1\r\n");
        TScriptedDialogs dialogs;
        setup.Start();
        setup.Window->show();
        QVERIFY(setup.Window->close());
        QVERIFY(dialogs.Shown.empty());
        QVERIFY(fs::exists(setup.LanguageData));
    }
};

QTEST_MAIN(DownloadRunTest)
#include "test_download_run.moc"
