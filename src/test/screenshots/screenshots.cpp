// tavrin-qt-screenshots <dir>: renders every page and dialog of the window
// into <dir>/<name>.png on the offscreen platform, for a reviewer to open, and
// writes <dir>/sizes.txt ("<name> <width> <height>" of each widget grabbed).
// Test-only: the settings it reads and writes live in a temporary home.
// -?, -h, -help and --help print the usage and render nothing.

#include "test/screenshots/screenshots.h"

#include "test/lib/gui/guitest.h"
#include "test/lib/testutil.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

QLabel* GrabModal(const std::function<void()>& open)
{
    QLabel* picture = new QLabel;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        QApplication::processEvents();
        picture->setPixmap(modal->grab());
        if (QDialog* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll.start(20);
    open();
    picture->resize(picture->pixmap(Qt::ReturnByValue).isNull() ? QSize(1, 1) : picture->pixmap(Qt::ReturnByValue).size());
    picture->show();
    return picture;
}

int main(int argc, char** argv)
{
    static const char* const USAGE = "Usage: tavrin-qt-screenshots <dir>\n";
    if (IsHelpRequest(argc, argv)) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (argc != 2) {
        fputs(USAGE, stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }

    // A private home before the application, which reads HOME.
    const std::unique_ptr<::testing::Environment> privateHome(NewPrivateHomeEnvironment());
    privateHome->SetUp();
    PrepareGuiProcess();
    QApplication app(argc, argv);
    InitGuiApplication(app);

    std::vector<Screenshot> shots;
    AddShellScreenshots(shots);
    AddDebugScreenshots(shots);
    AddWindowScreenshots(shots);
    AddTradingScreenshots(shots);
    AddMasternodeScreenshots(shots);
    AddComposeScreenshots(shots);
    AddWalletModelScreenshots(shots);

    QFile sizes(dir + "/sizes.txt");
    if (!sizes.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        fprintf(stderr, "cannot write %s/sizes.txt\n", argv[1]);
        return 1;
    }
    QTextStream out(&sizes);
    int nFailed = 0;
    for (const Screenshot& shot : shots) {
        // Each picture starts from the default settings.
        GuiTestHome home;
        std::unique_ptr<QWidget> widget(shot.make());
        QApplication::processEvents();
        const QPixmap pixmap = widget->grab();
        const QString path = dir + "/" + shot.name + ".png";
        if (!pixmap.save(path, "PNG")) {
            fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            ++nFailed;
            continue;
        }
        out << shot.name << " " << widget->width() << " " << widget->height() << "\n";
        printf("%s %dx%d\n", path.toLocal8Bit().constData(), widget->width(), widget->height());
    }
    out.flush();
    privateHome->TearDown();
    return nFailed ? 1 : 0;
}
