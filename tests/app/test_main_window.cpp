// The main window driven on the offscreen platform: start-up and its refusals, advanced mode,
// expand and collapse, the site editor writing into the first site, Save, and the callbacks.
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QtTest>
#include <filesystem>
#include <map>
#include <memory>

#include "app/window/Application.h"
#include "app/window/GetSourceMain.h"
#include "app/window/QtDialogs.h"
#include "app/window/SpinEdit.h"
#include "tests/app/PrivateRuntimeDir.h"
#include "tests/peers/PeerProcess.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFolder.h"

namespace {

// The fields are split by bars, here twelve: the type is the third, then host, user, password and
// directory, then proxy server, port, user and password, and last a number. In the first line that
// number is the proxy kind 3, which proxyKindAndBasicAuthenticationWriteBack steps to 4. Start-up
// selects the first line's site, so tests read the second only to see that it was left alone.
const char* const kTwoSites =
    "Main|First|FTP|ftp.host|anon|secret|pub|proxy|8021|pu|pp|3\r\n"
    "Other|Second|HTTP|www.host|||dir|px|3128|||1\r\n";

// A program folder with a site list (unless siteList is null) and an optional profile file,
// and a source folder, for one window.
struct TWindowSetup {
    // A test declares its window after this setup, so the window is destroyed first and its
    // program folder and source folder are still there while it closes.
    TTempFolder ExeDir;
    TTempFolder SourceRoot;
    // What follows the program's name on the command line: the language number, then the source
    // folder. Tests that need other arguments replace them before Start.
    std::vector<std::string> Arguments;

    // A null siteList writes no file while an empty text writes an empty one, and start-up refuses
    // the two with different messages. An empty profile writes no file at all. The folder "src" is
    // only named here, not made.
    explicit TWindowSetup(const char* siteList = kTwoSites, const std::string& profile = "") {
        if (siteList) ExeDir.Write("StreamSiteList.txt", siteList);
        if (!profile.empty()) ExeDir.Write("streamconfig.txt", profile);
        Arguments = {"7", SourceRoot / "src"};
    }

    // The window started with Arguments; null when start-up refused.
    std::unique_ptr<TForm_GetSourceMain> Start() const {
        // Built anew from the fields on each call, so one setup can start several windows in turn
        // or at the same time, as secondCopyIsRefused does.
        TStartup startup;
        startup.Arguments = Arguments;
        startup.ExeDir = ExeDir.Path();
        try {
            // The constructor does the whole start-up and refuses by throwing, so a refused window
            // never exists half built.
            return std::make_unique<TForm_GetSourceMain>(startup);
        } catch (const EStartupRefused&) {
            // Only a refusal becomes null. Any other exception goes on to the test and fails it,
            // so a test that expects null cannot pass because of an unrelated error.
            return nullptr;
        }
    }
};

// Makes the site editor reachable and keeps a shown window idle until Start is pressed. Without it
// a run begins by itself after the first paint, so tests that show the window and need it at rest
// pass this profile.
const char* const kAdvanced = "[Options]\r\nAdvanced=1\r\n";

// The window's controls by the names the tests' data tables use.
std::map<QString, QWidget*> ControlsOf(const TForm_GetSourceMain& window) {
    // The pointers belong to the window, so the map must not be used after the window is gone. The
    // radio buttons are looked up by their id in the button group, which is the site type constant
    // itself. Tests read the map with at(), so a misspelt name throws instead of giving a null
    // widget.
    return {
        {"ProgressBar_Data", window.ProgressBar_Data},
        {"Label_Progress", window.Label_Progress},
        {"Button_Start", window.Button_Start},
        {"Button_Cancel", window.Button_Cancel},
        {"Button_Advanced", window.Button_Advanced},
        {"Panel_Image", window.Panel_Image},
        {"Panel_Site", window.Panel_Site},
        {"RadioGroup_Type", window.RadioGroup_Type},
        {"Type FTP", window.RadioGroup_TypeButtons->button(stFTP)},
        {"Type HTTP", window.RadioGroup_TypeButtons->button(stHTTP)},
        {"Type Local", window.RadioGroup_TypeButtons->button(stLOCAL)},
        {"Edit_Host", window.Edit_Host},
        {"Edit_User", window.Edit_User},
        {"Edit_PW", window.Edit_PW},
        {"Edit_Dir", window.Edit_Dir},
        {"GroupBox_Proxy", window.GroupBox_Proxy},
        {"Edit_ProxyServer", window.Edit_ProxyServer},
        {"SpinEdit_ProxyPort", window.SpinEdit_ProxyPort},
        {"Edit_ProxyUser", window.Edit_ProxyUser},
        {"Edit_ProxyPW", window.Edit_ProxyPW},
        {"ComboBox_ProxyFTPType", window.ComboBox_ProxyFTPType},
        {"CheckBox_ProxyHTTPBasic", window.CheckBox_ProxyHTTPBasic},
        {"Button_Save", window.Button_Save},
        {"ListBox_Debug", window.ListBox_Debug},
    };
}

// Counts the paint events of the widget it watches.
class TPaintsSeen : public QObject {
  public:
    // Only grows. A reader compares it with zero or keeps a copy taken at the moment of interest.
    int Count = 0;
    // Returning false lets the event go on to the widget. With true the window would never be
    // painted, and a run that waits for the first paint would never begin.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Count;
        return false;
    }
};

// Scripted dialogs that note how often the window had been painted when the first one came.
class TDialogsNotingPaints : public TScriptedDialogs {
  public:
    // Keeps a reference, not a copy, so that the count read later is the current one. The counter
    // must therefore be declared before the dialogs and outlive them.
    explicit TDialogsNotingPaints(const TPaintsSeen& paints) : Paints(paints) {}
    const TPaintsSeen& Paints;
    // -1 means that no dialog has come yet, which keeps that case apart from 0, a dialog that came
    // before any paint.
    int PaintsBeforeTheRun = -1;
    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind,
                            const std::vector<TMsgDlgBtn>& buttons) override {
        // Only the first dialog finds the value negative and sets it. If the window has been
        // painted twice by then, the value stays 2 however many paints and dialogs follow.
        if (PaintsBeforeTheRun < 0) PaintsBeforeTheRun = Paints.Count;
        // The base class still records the dialog and gives the answer, so Shown and Answers work
        // as in the plain scripted dialogs.
        return TScriptedDialogs::MessageDlg(text, kind, buttons);
    }
};

}  // namespace

// Drives real TForm_GetSourceMain windows, a new one per test or data row, through mouse and key
// events and through their fields. Qt Test calls the private slots in the order of their
// declaration. A slot whose name ends in _data fills a table first, and the slot of the same name
// then runs once per row, reading it with QFETCH. QCOMPARE and QVERIFY leave the current function
// on failure, so a check of a list's size protects the indexing after it. Scripted dialogs stand
// in for message boxes, except in the qtDialogs tests, which open real ones.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TPrivateRuntimeDir> runtimeDir;

  private slots:
    // Qt Test calls this name once before the first test. The folder is held by a member, not by a
    // local, so that it stays in place for all the windows started later.
    void initTestCase() { runtimeDir = std::make_unique<TPrivateRuntimeDir>(); }

    // EXE, SRC and FILE in the arguments and messages stand for paths that are known only once the
    // row runs. startupRefusals puts them in.
    void startupRefusals_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("siteList");
        QTest::addColumn<QString>("message");
        // Rows that test the arguments get a valid list, so that the refusal can only come from
        // the arguments.
        const QByteArray good = kTwoSites;
        QTest::addRow("no arguments") << QStringList{} << good << "Language number required";
        QTest::addRow("language 0")
            << QStringList{"0", "SRC"} << good << "Language number required";
        QTest::addRow("letters") << QStringList{"seven", "SRC"} << good
                                 << "Language number required";
        QTest::addRow("no source") << QStringList{"7"} << good << "Source directory required";
        QTest::addRow("blank source")
            << QStringList{"7", " \t "} << good << "Source directory required";
        // A null QByteArray means no file and the row below has an empty one that is not null.
        // startupRefusals tells them apart with isNull, since both have size 0.
        QTest::addRow("no site list") << QStringList{"7", "SRC"} << QByteArray()
                                      << "Can't find site list EXE/StreamSiteList.txt";
        QTest::addRow("empty site list") << QStringList{"7", "SRC"} << QByteArray("")
                                         << "Empty site list EXE/StreamSiteList.txt";
        // The blank line follows two valid ones and is read as a site whose type is empty, so the
        // message ends after the space behind "type". A blank line at the end is not skipped.
        QTest::addRow("blank line") << QStringList{"7", "SRC"} << good + "\r\n"
                                    << "Unknown site type ";
        QTest::addRow("unknown type")
            << QStringList{"7", "SRC"} << QByteArray("A|B|Gopher|h") << "Unknown site type Gopher";
        // FILE is an ordinary file given as the source folder, so no folder Temp can be made
        // beneath it.
        QTest::addRow("temp not creatable")
            << QStringList{"7", "FILE"} << good << "Can't create directory FILE/Temp";
    }

    // Starts a window that must refuse, and checks that exactly one error dialog came, with Abort
    // as its only button.
    void startupRefusals() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, siteList);
        QFETCH(QString, message);
        TWindowSetup setup(siteList.isNull() ? nullptr : siteList.constData());
        const std::string file = setup.SourceRoot.Write("file", "x");
        // Takes its text by value, so the replacing changes only the copy. "FILE/Temp" becomes the
        // path of the file written above followed by "/Temp". Arguments and the expected message
        // go through the same function and so name the same paths.
        const auto expand = [&](QString text) {
            return text.replace("EXE", QString::fromStdString(setup.ExeDir.Path()))
                .replace("SRC", QString::fromStdString(setup.SourceRoot / "src"))
                .replace("FILE", QString::fromStdString(file))
                .toStdString();
        };
        // Drops the default arguments of the setup; otherwise the row "no arguments" would start
        // normally.
        setup.Arguments.clear();
        for (const QString& argument : arguments) setup.Arguments.push_back(expand(argument));
        // Start is not handed this object, yet what start-up shows is read from it, so it has to
        // exist before Start is called.
        TScriptedDialogs dialogs;
        QVERIFY(!setup.Start());
        QCOMPARE(dialogs.Shown.size(), 1u);
        QCOMPARE(dialogs.Shown[0].Text, expand(message));
        QVERIFY(dialogs.Shown[0].Kind == TMsgDlgType::mtError);
        QVERIFY(dialogs.Shown[0].Buttons == std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbAbort});
    }

    // Seen: a profile file linked to an endless device hung the start.
    void profileFileThatIsNoRegularFileRefusesStartup() {
        // Without a profile text the setup writes no streamconfig.txt. The name must be free,
        // because symlink fails where a file already exists.
        TWindowSetup setup;
        const std::string profile = setup.ExeDir / "streamconfig.txt";
        QCOMPARE(symlink("/dev/zero", profile.c_str()), 0);
        TScriptedDialogs dialogs;
        QVERIFY(!setup.Start());
        QCOMPARE(dialogs.Shown.size(), 1u);
        QCOMPARE(dialogs.Shown[0].Text, "Profile file " + profile + " is not a regular file");
        QVERIFY(dialogs.Shown[0].Buttons == std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbAbort});
    }

    // The Temp folder is made before the site list is read, and a later refusal does not take it
    // away again.
    void tempFolderStaysWhenTheSiteListFails() {
        TWindowSetup setup(nullptr);
        TScriptedDialogs dialogs;
        QVERIFY(!setup.Start());
        QVERIFY(std::filesystem::is_directory(setup.SourceRoot / "src/Temp"));
    }

    // The lock belongs to the living window: while the first one exists a second start is refused
    // with a plain information and OK, not with an error and Abort.
    void secondCopyIsRefused() {
        TWindowSetup setup;
        TScriptedDialogs dialogs;
        auto first = setup.Start();
        QVERIFY(first);
        QVERIFY(!setup.Start());
        QCOMPARE(dialogs.Shown.size(), 1u);
        QCOMPARE(dialogs.Shown[0].Text, std::string("Ostrel file download is already running"));
        QVERIFY(dialogs.Shown[0].Kind == TMsgDlgType::mtInformation);
        QVERIFY(dialogs.Shown[0].Buttons == std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbOK});
        // Destroying the first window gives the lock back, so the next Start with the same setup
        // succeeds.
        first.reset();
        QVERIFY(setup.Start());
    }

    void startupState() {
        TWindowSetup setup;
        // A negative language number is accepted, while 0 is refused. Blanks and line ends around
        // the source folder are cut off but its trailing slash is kept, which is why TempDir below
        // holds two slashes: "src/" and "/Temp" give "src//Temp". The third argument has no
        // effect.
        setup.Arguments = {"-3", " " + (setup.SourceRoot / "src/") + " \r\n", "ignored"};
        const auto window = setup.Start();
        QVERIFY(window);
        QCOMPARE(window->Setup.LanguageNumber, -3);
        QCOMPARE(window->Setup.SourceDir, setup.SourceRoot / "src/");
        QCOMPARE(window->Setup.TempDir, setup.SourceRoot / "src//Temp");
        QCOMPARE(window->Setup.SiteListPath, setup.ExeDir / "StreamSiteList.txt");
        QCOMPARE(window->Setup.Sites.size(), 2u);
        // Site is a plain pointer to the first entry and Sites owns the object, so the pointer is
        // good only as long as that entry stays in the list.
        QCOMPARE(window->Setup.Site, window->Setup.Sites[0].second.get());
        QCOMPARE(window->Setup.Product->RemoteFolder, std::string("DovazuVizu"));
        QCOMPARE(window->Setup.Product->TargetPattern, std::string("data\\sources\\source%d"));
        QCOMPARE(window->Label_Progress->text(), QString("Ready to download..."));
        QCOMPARE(window->height(), 193);
        QCOMPARE(window->width(), 504);
        QCOMPARE(window->windowTitle(), QString("Download Vexmoor help"));
        // The window has not been shown, so no run has begun by itself although advanced mode is
        // off.
        QVERIFY(!window->Busy && !window->Run.Cancelled && !window->ProgressOn);
    }

    // The number counts only by its lowest byte: 256 is 0x100, whose low byte is 0, so the mode is
    // off, and 257 is 0x101, whose low byte is 1, so it is on. Text that is no number counts as 0,
    // and the case of section and key does not matter.
    void advancedMode_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("advanced");
        QTest::addRow("no profile file") << "" << false;
        QTest::addRow("key absent") << "[Options]\nOther=1\n" << false;
        QTest::addRow("zero") << "[Options]\nAdvanced=0\n" << false;
        QTest::addRow("not a number") << "[Options]\nAdvanced=yes\n" << false;
        QTest::addRow("one") << "[Options]\nAdvanced=1\n" << true;
        QTest::addRow("two") << "[Options]\nAdvanced=2\n" << true;
        QTest::addRow("small letters") << "[options]\nadvanced=1\n" << true;
        QTest::addRow("256: low byte 0") << "[Options]\nAdvanced=256\n" << false;
        QTest::addRow("257: low byte 1") << "[Options]\nAdvanced=257\n" << true;
    }

    void advancedMode() {
        QFETCH(QString, profile);
        QFETCH(bool, advanced);
        TWindowSetup setup(kTwoSites, profile.toStdString());
        const auto window = setup.Start();
        QVERIFY(window);
        QCOMPARE(window->Started.AdvancedMode != 0, advanced);
        // The window is never shown here, so isVisible would be false in each row. isVisibleTo
        // asks whether the button would appear if its window did.
        QCOMPARE(window->Button_Advanced->isVisibleTo(window.get()), advanced);
    }

    void advancedModeWaitsForStart() {
        TWindowSetup setup(kTwoSites, kAdvanced);
        const auto window = setup.Start();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->Activated);
        // A start that was merely queued would run in this turn of the event loop, so the checks
        // below would notice it.
        QCoreApplication::processEvents();
        QVERIFY(!window->Busy && window->Button_Start->isEnabled());
        QCOMPARE(window->Label_Progress->text(), QString("Ready to download..."));
    }

    // Both sizes are fixed ones. The expanded height is the sum of the parts that layout_data
    // places: 193 for the upper part, 192 for the site panel and 252 for the debug list make 637.
    void expandAndCollapse() {
        TWindowSetup setup(kTwoSites, kAdvanced);
        const auto window = setup.Start();
        window->show();
        QCOMPARE(window->Button_Advanced->text(), QString(">>>"));
        // A failed QCOMPARE in here leaves only the lambda. The test is still marked as failed,
        // but its remaining steps run.
        const auto expectFixedSize = [&](QSize size) {
            QCOMPARE(window->size(), size);
            QCOMPARE(window->minimumSize(), size);
            QCOMPARE(window->maximumSize(), size);
            // 600 by 700 is larger than either fixed size, so the resize must be cut back to the
            // size the window had.
            window->resize(600, 700);
            QCOMPARE(window->size(), size);
        };
        QVERIFY(window->windowType() == Qt::Tool);
        // Qt sets this attribute by itself for ordinary windows but not for tool windows. Without
        // it, closing the window would not end the event loop.
        QVERIFY(window->testAttribute(Qt::WA_QuitOnClose));  // still the program's main window
        expectFixedSize(QSize(504, 193));
        QTest::mouseClick(window->Button_Advanced, Qt::LeftButton);
        QVERIFY(window->Expanded);
        QCOMPARE(window->Button_Advanced->text(), QString("<<<"));
        expectFixedSize(QSize(504, 637));
        QVERIFY(window->Edit_Host->isVisible() && window->ListBox_Debug->isVisible());
        QTest::mouseClick(window->Button_Advanced, Qt::LeftButton);
        QVERIFY(!window->Expanded);
        QCOMPARE(window->Button_Advanced->text(), QString(">>>"));
        expectFixedSize(QSize(504, 193));
    }

    // The expanded window is taller than many screens' free area: ">>>" moves it up so that it
    // ends within it, or, where it cannot, so that its caption stays at the area's top.
    void expandingKeepsTheWindowWithinTheScreen() {
        TWindowSetup setup(kTwoSites, kAdvanced);
        const auto window = setup.Start();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QRect available = window->screen()->availableGeometry();
        // 250 pixels above the lower edge there is room for the collapsed height of 193 but not
        // for 637, so expanding has to move the window.
        window->move(available.left() + 40, available.bottom() - 250);
        QTest::mouseClick(window->Button_Advanced, Qt::LeftButton);
        const QRect frame = window->frameGeometry();
        QCOMPARE(frame.left(), available.left() + 40);  // only moved up
        // Which branch runs depends on the screen of the test machine. QRect's bottom is the last
        // row inside, top + height - 1, for both rectangles, so they can be compared directly: in
        // an area of rows 0 to 799 a frame 637 high ends at 799 and begins at 163.
        if (frame.height() <= available.height())
            QCOMPARE(frame.bottom(), available.bottom());
        else
            QCOMPARE(frame.top(), available.top());
        // Collapsing leaves the window where it is; a window that fits is not moved.
        QTest::mouseClick(window->Button_Advanced, Qt::LeftButton);
        QCOMPARE(window->frameGeometry().topLeft(), frame.topLeft());
        // From the top left corner no move is needed in either case: a window that fits stays, and
        // one that is too tall keeps its caption at the top anyway.
        window->move(available.topLeft());
        QTest::mouseClick(window->Button_Advanced, Qt::LeftButton);
        QCOMPARE(window->frameGeometry().topLeft(), available.topLeft());
    }

    // Every control has a name for screen readers, told apart where two labels read alike.
    void accessibleNames_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        // The role is stored as an int because the column is declared as one; QFETCH needs the
        // same type in accessibleNames. The control's name also serves as the row's name, so a
        // failure says which control it was.
        const auto row = [](const char* control, const char* name, QAccessible::Role role) {
            QTest::addRow("%s", control) << control << name << int(role);
        };
        row("ProgressBar_Data", "Download progress", QAccessible::ProgressBar);
        row("Label_Progress", "Status", QAccessible::StaticText);
        row("Button_Start", "Start", QAccessible::Button);
        row("Button_Cancel", "Cancel", QAccessible::Button);
        row("Button_Advanced", "Site editor", QAccessible::Button);
        row("RadioGroup_Type", "Site type", QAccessible::Grouping);
        row("Type FTP", "FTP", QAccessible::RadioButton);
        row("Type HTTP", "HTTP", QAccessible::RadioButton);
        row("Type Local", "Local", QAccessible::RadioButton);
        row("Edit_Host", "Host", QAccessible::EditableText);
        row("Edit_User", "User", QAccessible::EditableText);
        row("Edit_PW", "Password", QAccessible::EditableText);
        row("Edit_Dir", "Directory", QAccessible::EditableText);
        row("GroupBox_Proxy", "Proxy", QAccessible::Grouping);
        row("Edit_ProxyServer", "Proxy server", QAccessible::EditableText);
        row("SpinEdit_ProxyPort", "Proxy port", QAccessible::SpinBox);
        row("Edit_ProxyUser", "Proxy user", QAccessible::EditableText);
        row("Edit_ProxyPW", "Proxy password", QAccessible::EditableText);
        row("ComboBox_ProxyFTPType", "Proxy type", QAccessible::ComboBox);
        row("CheckBox_ProxyHTTPBasic", "Basic Authentication", QAccessible::CheckBox);
        row("Button_Save", "Save", QAccessible::Button);
        row("ListBox_Debug", "Debug list", QAccessible::List);
    }

    void accessibleNames() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(int, role);
        TWindowSetup setup(kTwoSites, kAdvanced);
        const auto window = setup.Start();
        window->show();
        // Expands without the button, so a fault in the button's handling cannot spoil this test.
        window->SetExpanded(true);
        const auto controls = ControlsOf(*window);
        QWidget* widget = controls.at(control);
        // Qt owns the returned interface and keeps it for the widget, so it is not deleted here.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        QCOMPARE(int(accessible->role()), role);
        if (role != QAccessible::ComboBox) {
            QCOMPARE(accessible->text(QAccessible::Name), name);
            return;
        }
        // On Linux a list's name is its value, as screen readers there expect: its label comes
        // from the label it is linked to, "Type:" (beside its group's title).
        QCOMPARE(widget->accessibleName(), name);
        // "Open" is the entry the list shows for proxy kind 3 of the first site in kTwoSites.
        // Another first site there would change this text.
        QCOMPARE(accessible->text(QAccessible::Name), QString("Open"));
        QStringList labels;
        // Each relation is a pair of another object's interface and the kind of relation. There
        // may be several labels, so the test looks for "Type:" among them instead of expecting it
        // alone.
        for (const auto& [label, relation] : accessible->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        QVERIFY2(labels.contains("Type:"), qPrintable(labels.join(", ")));
    }

    // Enter and keypad Enter, pressed where the focus is, while Start is enabled or not.
    void enterPressesStartWhileItIsEnabled_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("startPressed");
        // Qt has two keys for this: Key_Return is the main one and Key_Enter the one on the
        // keypad. A handler that knows only one of them fails half of the rows.
        const int enter = Qt::Key_Enter, ret = Qt::Key_Return;
        QTest::addRow("Return on Start") << ret << "Button_Start" << false << true;
        QTest::addRow("keypad Enter on Start") << enter << "Button_Start" << false << true;
        QTest::addRow("Return in the host edit") << ret << "Edit_Host" << false << true;
        QTest::addRow("keypad Enter in the password") << enter << "Edit_PW" << false << true;
        QTest::addRow("Return in the port field") << ret << "SpinEdit_ProxyPort" << false << true;
        QTest::addRow("Return on the type buttons") << ret << "Type FTP" << false << true;
        QTest::addRow("keypad Enter in the debug list")
            << enter << "ListBox_Debug" << false << true;
        // A focused button takes the key for itself, so Save is pressed and the default button
        // Start is not.
        QTest::addRow("Return on Save presses Save") << ret << "Button_Save" << false << false;
        QTest::addRow("Return in the host edit, busy") << ret << "Edit_Host" << true << false;
        // Start has the focus when SetBusy disables it, and Qt then moves the focus on. The key
        // must not press Start, nor Cancel, which may be where the focus went.
        QTest::addRow("keypad Enter, busy, Start had the focus")
            << enter << "Button_Start" << true << false;
    }

    void enterPressesStartWhileItIsEnabled() {
        QFETCH(int, key);
        QFETCH(QString, focus);
        QFETCH(bool, busy);
        QFETCH(bool, startPressed);
        TWindowSetup setup(kTwoSites, kAdvanced);
        const auto window = setup.Start();
        window->show();
        window->SetExpanded(true);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        const auto controls = ControlsOf(*window);
        controls.at(focus)->setFocus();
        // A composite control such as the port field may pass the focus to a part of itself, so
        // its focus proxy and its children count as the control.
        QVERIFY(QApplication::focusWidget() == controls.at(focus) ||
                QApplication::focusWidget() == controls.at(focus)->focusProxy() ||
                controls.at(focus)->isAncestorOf(QApplication::focusWidget()));
        // Made busy only after the focus is set, because a disabled Start could not take the focus
        // in the row that needs it there.
        window->SetBusy(busy);
        QSignalSpy started(window->Button_Start, &QPushButton::clicked);
        TScriptedDialogs dialogs;
        // Used only by the Save row: Cancel keeps Save from writing the file.
        dialogs.Answers = {mrCancel};
        const Qt::KeyboardModifiers modifiers =
            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        // Sent to the widget that has the focus now, not to the one named in the row: in the busy
        // rows the two can differ, and a user's key would go to the first as well.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        QCOMPARE(started.count(), startPressed ? 1 : 0);
        QVERIFY(window->isVisible());  // Cancel was not pressed
        if (focus == "Button_Save") {
            QCOMPARE(dialogs.Shown.size(), 1u);  // Save asks before it writes
            QCOMPARE(dialogs.Shown[0].Text,
                     std::string("Write all current site settings back to disk - are you sure?"));
        } else {
            QVERIFY(dialogs.Shown.empty());
        }
    }

    void passwordFieldsShowAStarPerCharacter() {
        TWindowSetup setup;
        const auto window = setup.Start();
        for (QLineEdit* edit : {window->Edit_PW, window->Edit_ProxyPW}) {
            // The text is "sécret": seven bytes in UTF-8 but six characters, hence six stars. The
            // literal is cut in two because the "c" after \xA9 is a hex digit and would be read as
            // part of the escape.
            edit->setText(
                QString::fromUtf8("s\xC3\xA9"
                                  "cret"));
            QCOMPARE(edit->displayText(), QString("******"));
        }
    }

    // Fixed positions in pixels. The parts join without a gap: the site panel begins at 193, where
    // the collapsed window ends, and the debug list at 193 + 192 = 385.
    void layout_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("place");
        // Places relative to the window, or to the site panel for the editor's controls.
        QTest::addRow("progress bar") << "ProgressBar_Data" << QRect(204, 36, 289, 17);
        QTest::addRow("start") << "Button_Start" << QRect(340, 156, 75, 25);
        QTest::addRow("cancel") << "Button_Cancel" << QRect(420, 156, 75, 25);
        QTest::addRow("advanced") << "Button_Advanced" << QRect(206, 158, 41, 25);
        QTest::addRow("image panel") << "Panel_Image" << QRect(0, 2, 199, 188);
        QTest::addRow("site panel") << "Panel_Site" << QRect(0, 193, 504, 192);
        QTest::addRow("debug list") << "ListBox_Debug" << QRect(0, 385, 504, 252);
        QTest::addRow("type") << "RadioGroup_Type" << QRect(64, 8, 169, 33);
        QTest::addRow("host") << "Edit_Host" << QRect(64, 48, 169, 21);
        QTest::addRow("dir") << "Edit_Dir" << QRect(64, 120, 169, 21);
        QTest::addRow("proxy group") << "GroupBox_Proxy" << QRect(248, 8, 241, 145);
        QTest::addRow("save") << "Button_Save" << QRect(416, 160, 75, 25);
    }

    void layout() {
        QFETCH(QString, control);
        QFETCH(QRect, place);
        TWindowSetup setup;
        const auto window = setup.Start();
        const auto controls = ControlsOf(*window);
        QWidget* widget = controls.at(control);
        // Controls lying directly on the site panel are measured from the panel, the others, the
        // panel itself among them, from the window.
        QWidget* frame = widget->parentWidget() == window->Panel_Site
                             ? static_cast<QWidget*>(window->Panel_Site)
                             : window.get();
        QCOMPARE(QRect(widget->mapTo(frame, QPoint(0, 0)), widget->size()), place);
        QVERIFY(window->Button_Start->isDefault());
        QCOMPARE(window->Image1->pixmap().size(), QSize(197, 197));
    }

    // Filling the controls sets off their change signals. Were these written back, the lone byte
    // E9, which is no valid UTF-8, would come back altered, and proxy kind 7, which has no list
    // entry, would be lost.
    void fillingShowsTheFirstSiteAndWritesNothing() {
        TWindowSetup setup("A|B|ftp|h\xE9st|u|p|d|px|8021|pu|pp|7\r\n");
        const auto window = setup.Start();
        const TOurSite& site = *window->Setup.Site;
        QCOMPARE(site.Host, std::string("h\xE9st"));  // bytes kept although shown as UTF-8
        QCOMPARE(window->Edit_User->text(), QString("u"));
        QCOMPARE(window->SpinEdit_ProxyPort->value(), 8021);
        QCOMPARE(window->ComboBox_ProxyFTPType->currentIndex(), -1);  // kind 7 has no entry
        QCOMPARE(site.ProxyFtpType, 7);
        // The flag has to be down again after the start, otherwise later edits by the user would
        // not reach the site either.
        QVERIFY(!window->Filling);
    }

    void editsWriteIntoTheSiteKeystrokeByKeystroke() {
        TWindowSetup setup(kTwoSites, kAdvanced);
        const auto window = setup.Start();
        window->show();
        window->SetExpanded(true);
        // Pairs each edit with the member it must write. A control wired to the wrong member shows
        // at once, since the value is read through the pointer to member.
        const std::pair<QLineEdit*, std::string TOurSite::*> edits[] = {
            {window->Edit_Host, &TOurSite::Host},
            {window->Edit_User, &TOurSite::User},
            {window->Edit_PW, &TOurSite::Password},
            {window->Edit_Dir, &TOurSite::Directory},
            {window->Edit_ProxyServer, &TOurSite::ProxyServer},
            {window->Edit_ProxyUser, &TOurSite::ProxyUser},
            {window->Edit_ProxyPW, &TOurSite::ProxyPassword},
        };
        for (const auto& [edit, field] : edits) {
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QCOMPARE(window->Setup.Site->*field, std::string());
            // Each entry holds the key, the text it types and what the site must hold after it.
            // The last one adds two bytes, because the site keeps é as UTF-8.
            const std::tuple<Qt::Key, QString, std::string> keystrokes[] = {
                {Qt::Key_A, "a", "a"},
                {Qt::Key_Bar, "|", "a|"},
                {Qt::Key_Eacute, QString::fromUtf8("\xC3\xA9"), "a|\xC3\xA9"}};
            for (const auto& [key, text, expected] : keystrokes) {
                // The text is given with the key because QTest's simpler calls take plain
                // characters, which could not carry the é.
                QTest::sendKeyEvent(QTest::Click, edit, key, text, Qt::NoModifier);
                QCOMPARE(window->Setup.Site->*field, expected);
            }
        }
        // The edits went into the selected site only; the second one still has its host.
        QCOMPARE(window->Setup.Sites[1].second->Host, std::string("www.host"));
    }

    void portTextIsReadAsANumber() {
        TWindowSetup setup(kTwoSites, kAdvanced);
        const auto window = setup.Start();
        window->show();
        window->SetExpanded(true);
        // The field's own line edit, needed to select the old digits so that typing replaces them
        // instead of adding to them.
        QLineEdit* text = window->SpinEdit_ProxyPort->findChild<QLineEdit*>();
        text->selectAll();
        QTest::keyClicks(window->SpinEdit_ProxyPort, "3128");
        QCOMPARE(window->Setup.Site->ProxyPort, 3128);
        text->selectAll();
        // Text that is no number sets the port to 0; the 3128 typed before does not stay behind.
        QTest::keyClicks(window->SpinEdit_ProxyPort, "port");
        QCOMPARE(window->Setup.Site->ProxyPort, 0);
    }

    void proxyKindAndBasicAuthenticationWriteBack() {
        TWindowSetup setup(kTwoSites, kAdvanced);
        const auto window = setup.Start();
        window->show();
        window->SetExpanded(true);
        // The first site has kind 3, so one step down the list gives 4.
        QTest::keyClick(window->ComboBox_ProxyFTPType, Qt::Key_Down);
        QCOMPARE(window->Setup.Site->ProxyFtpType, 4);
        QTest::mouseClick(window->RadioGroup_TypeButtons->button(stHTTP), Qt::LeftButton);
        // The 3 at the end of the FTP line is the proxy kind and does not count as basic
        // authentication: after the switch to HTTP the flag is still 0 until the box is clicked.
        QCOMPARE(window->Setup.Site->ProxyHttpBasic, 0);
        QTest::mouseClick(window->CheckBox_ProxyHTTPBasic, Qt::LeftButton);
        QCOMPARE(window->Setup.Site->ProxyHttpBasic, 1);
    }

    void typeSwitchesTheProxyGroup() {
        TWindowSetup setup(kTwoSites, kAdvanced);
        const auto window = setup.Start();
        window->show();
        window->SetExpanded(true);
        // The id of the clicked button must arrive in the site unchanged, which ties the ids of
        // the group to the site type constants.
        const auto click = [&](int type) {
            QTest::mouseClick(window->RadioGroup_TypeButtons->button(type), Qt::LeftButton);
            QCOMPARE(window->Setup.Site->SiteType, type);
        };
        click(stLOCAL);
        QVERIFY(!window->Edit_ProxyServer->isEnabled() && !window->SpinEdit_ProxyPort->isEnabled());
        QVERIFY(!window->ComboBox_ProxyFTPType->isEnabled());
        // For a local site the controls in the group are disabled one by one, while the group
        // itself stays enabled.
        QVERIFY(window->GroupBox_Proxy->isEnabled());
        click(stFTP);
        QVERIFY(window->Edit_ProxyServer->isEnabled());
        QVERIFY(window->ComboBox_ProxyFTPType->isVisible() &&
                !window->CheckBox_ProxyHTTPBasic->isVisible());
        click(stHTTP);
        QVERIFY(!window->ComboBox_ProxyFTPType->isVisible() &&
                window->CheckBox_ProxyHTTPBasic->isVisible());
        QCOMPARE(window->CheckBox_ProxyHTTPBasic->text(), QString("Basic Authentication"));
    }

    // The same rules as in typeSwitchesTheProxyGroup, but applied when the first site is filled
    // in, with no click. The lists end after the host, so the fields left out must not stop the
    // start. A local site shows the kind list, disabled.
    void proxyGroupFollowsTheFirstSite_data() {
        QTest::addColumn<QByteArray>("siteList");
        QTest::addColumn<bool>("kindListShown");
        QTest::addColumn<bool>("checkBoxShown");
        QTest::addColumn<bool>("enabled");
        QTest::addRow("FTP") << QByteArray("A|B|FTP|h") << true << false << true;
        QTest::addRow("HTTP") << QByteArray("A|B|HTTP|h") << false << true << true;
        QTest::addRow("LOCAL") << QByteArray("A|B|LOCAL|h") << true << false << false;
    }

    void proxyGroupFollowsTheFirstSite() {
        QFETCH(QByteArray, siteList);
        QFETCH(bool, kindListShown);
        QFETCH(bool, checkBoxShown);
        QFETCH(bool, enabled);
        TWindowSetup setup(siteList.constData(), kAdvanced);
        const auto window = setup.Start();
        window->show();
        window->SetExpanded(true);
        QCOMPARE(window->ComboBox_ProxyFTPType->isVisible(), kindListShown);
        QCOMPARE(window->Label_ProxyFTPType->isVisible(), kindListShown);  // "Type:" with it
        QCOMPARE(window->CheckBox_ProxyHTTPBasic->isVisible(), checkBoxShown);
        QCOMPARE(window->Edit_ProxyUser->isEnabled(), enabled);
    }

    // For HTTP the check box lies where the label "Type:" and the list were: its caption from
    // its left edge, its box at its right edge, which is the list's right edge.
    void basicAuthenticationTakesThePlaceOfTypeAndList() {
        TWindowSetup setup("A|B|HTTP|h", kAdvanced);
        const auto window = setup.Start();
        window->show();
        window->SetExpanded(true);
        QCheckBox* box = window->CheckBox_ProxyHTTPBasic;
        QCOMPARE(window->Label_ProxyFTPType->text(), QString("Type:"));
        // From x 8 with a width of 225 the last column is 232, which must also be the last column
        // of the list.
        QCOMPARE(box->geometry(), QRect(8, 120, 225, 17));
        QCOMPARE(box->geometry().right(), window->ComboBox_ProxyFTPType->geometry().right());
        const QImage image = box->grab().toImage();
        // Taken from the middle of the top row, where neither the caption nor the box is expected,
        // so pixels that differ from it belong to one of them.
        const QRgb background = image.pixel(image.width() / 2, 0);
        // The start values lie outside the image on the wrong sides. If nothing were drawn they
        // would stay 225 and -1, and both checks below would fail.
        int leftmost = image.width(), rightmost = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) != background) {
                    leftmost = std::min(leftmost, x);
                    rightmost = std::max(rightmost, x);
                }
        QVERIFY2(leftmost <= 4, qPrintable(QString("caption begins at x %1").arg(leftmost)));
        QVERIFY2(rightmost >= image.width() - 4,
                 qPrintable(QString("box ends at x %1").arg(rightmost)));
        // x 3 and y 8 lie at the left end, half way down the height of 17. The click must toggle
        // the box from there, far from the box itself.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(3, 8));  // on the caption
        QVERIFY(box->isChecked());
        QCOMPARE(window->Setup.Site->ProxyHttpBasic, 1);
    }

    // Cancel is the only answer that keeps the file as it was; an answer that is neither OK nor
    // Cancel writes too.
    void save_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("written");
        QTest::addRow("OK") << int(mrOk) << true;
        QTest::addRow("Cancel") << int(mrCancel) << false;
        QTest::addRow("any other answer") << int(mrNone) << true;
    }

    void save() {
        QFETCH(int, answer);
        QFETCH(bool, written);
        // Differs on purpose from the form that Save writes: types in small letters, lines ending
        // in a bare line feed, a byte that is no UTF-8, a proxy kind without a list entry and a
        // local site with an eighth field.
        const char* list = "A|B|ftp|h\xE9|u|p|d|px|1|pu|pp|9\nB|C|local|s|u|p|d|x\n";
        TWindowSetup setup(list, kAdvanced);
        const auto window = setup.Start();
        window->show();
        window->SetExpanded(true);
        // The key goes in at the end of the text already there, so the user "u" becomes "u2".
        QTest::keyClicks(window->Edit_User, "2");
        // Set after the start and to a mode that a newly created file would hardly get, so that
        // the check at the end shows the mode was carried over.
        chmod((setup.ExeDir / "StreamSiteList.txt").c_str(), 0640);
        TScriptedDialogs dialogs;
        dialogs.Answers.push_back(TModalResult(answer));
        QTest::mouseClick(window->Button_Save, Qt::LeftButton);
        QCOMPARE(dialogs.Shown.size(), 1u);
        QCOMPARE(dialogs.Shown[0].Text,
                 std::string("Write all current site settings back to disk - are you sure?"));
        QVERIFY(dialogs.Shown[0].Kind == TMsgDlgType::mtConfirmation);
        QVERIFY((dialogs.Shown[0].Buttons ==
                 std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}));
        const std::string saved = setup.ExeDir.Read("StreamSiteList.txt");
        if (!written) {
            QCOMPARE(saved, std::string(list));
            return;
        }
        // Types come out in capitals and lines end in CR LF. A local site is written with seven
        // fields, so its "x" is dropped. The byte E9 and kind 9 pass through unchanged, and only
        // "u2" comes from the edit.
        QCOMPARE(saved, std::string("A|B|FTP|h\xE9|u2|p|d|px|1|pu|pp|9\r\nB|C|LOCAL|s|u|p|d\r\n"));
        struct stat info;
        QCOMPARE(stat((setup.ExeDir / "StreamSiteList.txt").c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0640u);  // the mode the list had
    }

    // A window's run begins once the window has been painted: its first dialog (no server
    // listens) comes after a paint.
    void runBeginsAfterTheFirstPaint() {
        // The port is written behind the host with a colon. It is a free one on the loopback
        // address, so the connection fails quickly and the run has to show a dialog.
        const std::string site = "Main|First|FTP|127.0.0.1:" + std::to_string(FreeLoopbackPort()) +
                                 "|anon|pw||||||0\r\n";
        TWindowSetup setup(site.c_str());
        // Declared before the window, so it is still there while the window that reports to it is
        // destroyed.
        TPaintsSeen paints;
        TDialogsNotingPaints dialogs(paints);
        const auto window = setup.Start();
        QVERIFY(window);
        window->installEventFilter(&paints);
        window->show();
        // show() itself must not begin the run; that waits for the event loop, which turns in the
        // next line.
        QVERIFY(dialogs.Shown.empty());
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.Shown.size(), size_t(1), 5000);
        QVERIFY(QString::fromStdString(dialogs.Shown[0].Text).contains("127.0.0.1"));
        // Rules out both 0, a dialog before the first paint, and -1, no dialog noted.
        QVERIFY(dialogs.PaintsBeforeTheRun > 0);
    }

    void debugList() {
        TWindowSetup setup;
        const auto window = setup.Start();
        // One call with two lines makes two entries, each with the prefix, and the line end behind
        // the last adds no empty one. The password after PASS is masked before it reaches the
        // list.
        window->AddDebugLines("->> ", "USER anonymous\r\nPASS secret\r\n");
        window->Run.DebugFmt("Decompress (%d files)", 12);
        // The count is exact because the window is not shown, so no run adds lines of its own.
        QCOMPARE(window->ListBox_Debug->count(), 3);
        QCOMPARE(window->ListBox_Debug->item(0)->text(), QString("->> USER anonymous"));
        QCOMPARE(window->ListBox_Debug->item(1)->text(), QString("->> PASS ******"));
        QCOMPARE(window->ListBox_Debug->item(2)->text(), QString("*** Decompress (12 files)"));
        // Waits, because the list moves to its last line in a later turn of the event loop and not
        // while the lines are added.
        QTRY_COMPARE(window->ListBox_Debug->currentRow(), 2);
    }

    // A peer that talks without end must not make each new line dearer than the last: the list
    // measures one line for all, and follows its last line once per turn of the event loop,
    // not once per line.
    void debugListTakesManyLinesAtAnEvenCost() {
        TWindowSetup setup;
        const auto window = setup.Start();
        window->show();
        window->SetExpanded(true);
        QListWidget* list = window->ListBox_Debug;
        // With this set Qt measures one entry and uses its size for all. Otherwise each layout
        // would measure the whole list again.
        QVERIFY(list->uniformItemSizes());
        // The run begins once the window is painted; its lines come before those counted here.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
        // The run has already written lines of its own, so the checks below count from here and
        // not from zero.
        const int before = list->count();
        const int current = list->currentRow();
        for (int i = 0; i < 20000; ++i) {
            window->AddDebugLines("<<- ", "220-line " + std::to_string(i) + "\r\n");
            // After the first line no event has been processed yet, so the current row must still
            // be the old one.
            if (i == 0) QCOMPARE(list->currentRow(), current);
            // One turn after each thousand lines makes 20 turns for 20000 lines, so the list
            // follows its end about 20 times.
            if (i % 1000 == 999) QCoreApplication::processEvents();
        }
        QCOMPARE(list->count(), before + 20000);
        QTRY_COMPARE(list->currentRow(), before + 19999);
    }

    void progressAndBusy() {
        TWindowSetup setup;
        const auto window = setup.Start();
        QProgressBar* bar = window->ProgressBar_Data;
        window->ProgressBegin(5000);
        window->ProgressUpdate(1200);
        QCOMPARE(bar->maximum(), 5000);
        QCOMPARE(bar->value(), 1200);
        // A size of 0 means that the length is not known: progress is switched off, and the update
        // to 300 leaves the bar at 1200 of 5000.
        window->ProgressBegin(0);
        window->ProgressUpdate(300);
        QVERIFY(!window->ProgressOn);
        QCOMPARE(bar->maximum(), 5000);
        QCOMPARE(bar->value(), 1200);
        // Must also be harmless when the begin before it switched progress off.
        window->ProgressEnd();
        window->SetBusy(true);
        QVERIFY(window->Busy && !window->Button_Start->isEnabled());
        window->SetBusy(false);
        QVERIFY(!window->Busy && window->Button_Start->isEnabled());
    }

    // The site's directory and the product's folder are joined with the separator passed in. With
    // no directory, or with no site selected, the product's folder stands alone without a
    // separator before it.
    void productDirectory() {
        TWindowSetup setup;
        const auto window = setup.Start();
        QCOMPARE(window->Run.ProductDirectory("/"), std::string("pub/DovazuVizu"));
        window->Setup.Site->Directory = "";
        QCOMPARE(window->Run.ProductDirectory("/"), std::string("DovazuVizu"));
        window->SelectSite(-1);
        QCOMPARE(window->Run.ProductDirectory("/"), std::string("DovazuVizu"));
    }

    void saveFailureReachesTheApplicationWideHandler() {
        TWindowSetup setup(kTwoSites, kAdvanced);
        const auto window = setup.Start();
        window->show();
        window->SetExpanded(true);
        const std::string path = setup.ExeDir / "StreamSiteList.txt";
        // Read-only from here on, after the start has read the list, so that only the writing
        // fails.
        chmod(path.c_str(), 0444);
        TScriptedDialogs dialogs;
        // The first answer is for the question whether to save, the second for the error that
        // follows. Ignore keeps the window open; Abort would close it and the check for visibility
        // would fail.
        dialogs.Answers = {mrOk, mrIgnore};
        QTest::mouseClick(window->Button_Save, Qt::LeftButton);
        QCOMPARE(dialogs.Shown.size(), 2u);
        QCOMPARE(dialogs.Shown[1].Text, "Cannot create file \"" + path + "\": Permission denied");
        QVERIFY(window->isVisible());
        QCOMPARE(setup.ExeDir.Read("StreamSiteList.txt"), std::string(kTwoSites));
    }

    void pumpHookProcessesPendingEventsWhileTheWindowLives() {
        bool delivered = false;
        {
            // The inner block ends the window's life before the second half, which tests that
            // PumpEvents no longer processes events once the window is gone.
            TWindowSetup setup;
            const auto window = setup.Start();
            QMetaObject::invokeMethod(
                window.get(), [&] { delivered = true; }, Qt::QueuedConnection);
            PumpEvents();
            QVERIFY(delivered);
        }
        delivered = false;
        QObject receiver;
        QMetaObject::invokeMethod(
            &receiver, [&] { delivered = true; }, Qt::QueuedConnection);
        PumpEvents();
        QVERIFY(!delivered);
        // Delivers the call that PumpEvents left waiting, while the receiver and the flag it
        // writes still exist.
        QCoreApplication::processEvents();
    }

    void qtDialogsAnswerWithTheButtonOrCancelForTheCloseBox_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::addColumn<int>("answer");
        QTest::addRow("Ignore pressed") << false << int(mrIgnore);
        QTest::addRow("close box") << true << int(mrCancel);
    }

    void qtDialogsAnswerWithTheButtonOrCancelForTheCloseBox() {
        QFETCH(bool, closeBox);
        QFETCH(int, answer);
        QString shownText;
        // MessageDlg does not return until its box is answered, so the answer has to be arranged
        // beforehand. The timer fires in the box's own event loop, when the box is the active
        // modal widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shownText = box->text();
            if (closeBox)
                box->close();
            else
                for (QAbstractButton* button : box->buttons())
                    if (button->text().remove('&') == "Ignore") button->click();
        });
        TQtDialogs dialogs;
        const TModalResult result = dialogs.MessageDlg("Disk full", TMsgDlgType::mtError,
                                                       {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore});
        QCOMPARE(shownText, QString("Disk full"));
        QCOMPARE(int(result), answer);
    }

    // QMessageBox by itself arranges buttons by their role and the platform's habit. These rows
    // fix that the order asked for is the order seen.
    void qtDialogsShowTheButtonsInTheOrderAsked_data() {
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<QStringList>("captions");
        using B = TMsgDlgBtn;
        QTest::addRow("copy error")
            << QList<int>{int(B::mbAbort), int(B::mbRetry), int(B::mbIgnore)}
            << QStringList{"Abort", "Retry", "Ignore"};
        QTest::addRow("application error")
            << QList<int>{int(B::mbAbort), int(B::mbIgnore)} << QStringList{"Abort", "Ignore"};
        QTest::addRow("save question")
            << QList<int>{int(B::mbOK), int(B::mbCancel)} << QStringList{"OK", "Cancel"};
        QTest::addRow("close question")
            << QList<int>{int(B::mbYes), int(B::mbNo)} << QStringList{"Yes", "No"};
    }

    // The buttons left to right, the first one the default, and Enter answers with it.
    void qtDialogsShowTheButtonsInTheOrderAsked() {
        QFETCH(QList<int>, buttons);
        QFETCH(QStringList, captions);
        QStringList shown;
        bool firstIsDefault = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            QList<QAbstractButton*> placed = box->buttons();
            // box->buttons() need not follow the places on the screen, so the buttons are sorted
            // by their left edge.
            std::sort(placed.begin(), placed.end(), [](QAbstractButton* a, QAbstractButton* b) {
                return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
            });
            for (QAbstractButton* button : placed) shown << button->text().remove('&');
            firstIsDefault = box->defaultButton() == placed.front();
            // Return goes to the box and not to a button, so it reaches whichever button is the
            // default.
            QTest::keyClick(box, Qt::Key_Return);
        });
        std::vector<TMsgDlgBtn> asked;
        for (int button : buttons) asked.push_back(TMsgDlgBtn(button));
        TQtDialogs dialogs;
        const TModalResult answer = dialogs.MessageDlg("Question", TMsgDlgType::mtError, asked);
        QCOMPARE(shown, captions);
        QVERIFY(firstIsDefault);
        // For Abort, Retry and Ignore, Enter must answer with the result of Abort.
        QCOMPARE(int(answer), int(ModalResultOf(asked.front())));
    }

    // The same error comes twice and the answers are used in order: after Ignore the window stays,
    // after Abort it closes.
    void appExceptionAbortClosesIgnoreKeeps() {
        TWindowSetup setup(kTwoSites, kAdvanced);
        const auto window = setup.Start();
        window->show();
        TScriptedDialogs dialogs;
        dialogs.Answers = {mrIgnore, mrAbort};
        window->AppException(std::runtime_error("Disk full"));
        QVERIFY(window->isVisible());
        window->AppException(std::runtime_error("Disk full"));
        QVERIFY(!window->isVisible());
        QCOMPARE(dialogs.Shown[0].Text, std::string("Disk full"));
        QVERIFY((dialogs.Shown[0].Buttons ==
                 std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore}));
    }
};

// The program's own application object, so that uncaught errors reach the window's handler.
int main(int argc, char** argv) {
    // Must exist before the first widget is made. saveFailureReachesTheApplicationWideHandler
    // depends on it being this class, as a plain QApplication would not pass the error on to the
    // window.
    TApplication application(argc, argv);
    MainWindowTest test;
    // qExec returns the number of failed tests, so the process ends with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}
#include "test_main_window.moc"
